#pragma once
// Every file the programs write and every file a user hands them to read goes through here.
//
// Writing: the bytes go into a hidden temporary file beside the file written, are synced to the
// disk and only then renamed over it, so that an existing file is either replaced whole or left
// as it was, whatever fails (a full disk, a file size limit, a kill). A target that is a
// symbolic link is written where the link leads (the link stays); the file replaced keeps its
// permissions. Only regular files are replaced: a folder, a FIFO, a socket or a device is refused,
// when the write starts and again just before the rename (a rename would replace it).
//
// Reading: only regular files are read (a FIFO, a device or a socket could block the reader
// without end, or never end), opened without blocking, up to a limit given with its reason.
//
// Core library: no GUI.
#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <string_view>

namespace kr
{
/** Why a file operation failed, in a few plain words ("the disk is full"), from an errno value. */
std::string fileErrorText (int error);

/** `reason` as a sentence: its first letter capital, a full stop at its end. */
std::string asSentence (const std::string& reason);

/** The outcome of a write: ok, or why not (a fragment such as "the disk is full"). */
struct FileWrite
{
    bool ok = false;
    std::string reason;

    explicit operator bool() const { return ok; }
};

/** One write in progress. The bytes go into a hidden temporary file beside the file written,
    ".<name>.saving-<8 hex digits>", which the writer holds under an exclusive flock from its
    creation until it has been renamed over the file or removed. The kernel drops the lock when the
    writer's process dies, so a file of that pattern that can be locked has no writer any more:
    removeAbandonedSaves takes those away, and leaves the files of live writers (other processes,
    other threads) alone. */
class CheckedFileWriter
{
public:
    /** Finds the file to write (`target`, or where its symbolic links lead), and creates and locks
        the temporary file beside it; failed() tells when that did not work, reason() why. A file
        that does not exist yet gets `newFileMode` (less the umask). */
    explicit CheckedFileWriter (const juce::File& target, int newFileMode = 0666);
    /** Removes the temporary file unless finish() has renamed it over the file. */
    ~CheckedFileWriter();

    bool failed() const { return fd < 0 || ! ok; }
    const std::string& reason() const { return why; }
    const juce::File& temporaryFile() const { return temp; }
    /** The file replaced by finish(): the target, or the file its symbolic links lead to. */
    const juce::File& destination() const { return destinationFile; }

    /** Appends bytes to the temporary file; false when not all of them could be written. */
    bool write (const void* data, std::size_t size);
    /** Syncs the temporary file to the disk, gives it the permissions of the file it replaces and
        renames it over that file. */
    FileWrite finish();

private:
    bool fail (std::string reason);

    juce::File destinationFile, temp;
    int fd = -1;
    bool ok = true;
    std::string why;

    JUCE_DECLARE_NON_COPYABLE (CheckedFileWriter)
};

/** Writes `bytes` as the whole content of `target` through a CheckedFileWriter, after removing
    from its folder the temporary files that writes there left behind when their process died. */
FileWrite writeWholeFile (const juce::File& target, std::string_view bytes, int newFileMode = 0666);

/** Whether `name` is a temporary file name of CheckedFileWriter. */
bool isSaveTemporaryName (const char* name);

/** Removes from `folder` the temporary files of CheckedFileWriter whose writer has gone; the
    number removed. */
int removeAbandonedSaves (const juce::File& folder);

/** The reason given for a file that is not a regular file (a folder, a FIFO, a device). */
extern const char* const notRegularFileReason; // "not a regular file"

/** Reads the whole of `file` into `bytes` when it is a regular file of at most `maxBytes` bytes.
    Never blocks on what is no regular file: that is refused with notRegularFileReason before it is
    opened (and again after, should it have been swapped meanwhile). A file larger than the limit
    is refused before it is read, with `tooLargeReason`. On failure returns false with the reason
    ("no such file", "cannot read the file (...)"), `bytes` empty. */
bool readRegularFile (const juce::File& file, std::string& bytes, std::string& reason, juce::int64 maxBytes,
                      const std::string& tooLargeReason);

/** The same checks as readRegularFile, for a file read as a stream (a recording of hundreds of
    megabytes): the file opened, or nothing with the reason. */
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file, std::string& reason, juce::int64 maxBytes,
                                                    const std::string& tooLargeReason);

/** Which of the standard descriptors 0, 1 and 2 were closed at start. */
struct ClosedStandardDescriptors
{
    bool input = false, output = false, error = false;
};

/** Opens a null device on each of the descriptors 0-2 that is closed, so that no file or socket the
    program opens later takes one of them (and a program's output would go into it). Standard
    input gets /dev/null; standard output and error get /dev/full, on which every write fails, so
    that output that cannot be shown is noticed. Call first thing in main. */
ClosedStandardDescriptors openClosedStandardDescriptors();
} // namespace kr
