#pragma once
// Preset files (".krp"): the preset name on the first line, then the preset text
// of the whole tree. UTF-8 without byte-order mark, lines separated by "\n", no
// line feed after the last line. Used by the editor's preset document and by
// kredit-cli; runs on the message thread (it reads and writes the tree it is given).
#include <juce_core/juce_core.h>

#include <string>

#include "model/PresetText.h"

namespace kr
{
/** The extension of preset files. */
extern const char* const presetFileExtension; // ".krp"
/** The message of a failed save. */
extern const char* const presetWriteFailedMessage; // "Couldn't write to the file."
/** Files larger than this are not read: no preset comes near it. */
constexpr juce::int64 maxPresetFileSize = 64 * 1024 * 1024;

/** `file` with its extension replaced by ".krp" ("live.txt" -> "live.krp", "live" -> "live.krp"). */
juce::File withPresetExtension (const juce::File& file);

/** `tree` as a preset file under the preset name `name`: the name line, then the preset text. A
    line break in the name would start the data early, so it is written as a blank. */
std::string presetFileText (const Croot& tree, const std::string& name);

/** Reads a file's bytes into `text`, without a leading UTF-8 byte-order mark. On failure returns
    false with the reason (`text` empty). */
bool readPresetFile (const juce::File& file, std::string& text, std::string& reason);

/** Reads `file` (the path as given) and applies it to `tree` only when the whole text is
    valid; `name` (when asked) then is its first line. An unreadable or invalid file changes
    nothing. */
PresetTextCheck loadPresetFile (Croot& tree, const juce::File& file, std::string* name = nullptr);

/** Writes presetFileText (tree, name) to `file` (the path as given): into a temporary file beside it, flushed
    to the disk, then renamed over it, so an existing file survives any failure unchanged. Fails
    with presetWriteFailedMessage. First removes the temporary files that saves into the same
    folder left behind when their process died (see PresetFileWriter). */
juce::Result savePresetFile (const Croot& tree, const std::string& name, const juce::File& file);

/** One save in progress. The bytes go into a hidden temporary file beside the target,
    ".<target name>.saving-<8 hex digits>", which the writer holds under an exclusive flock from
    its creation until it has been renamed over the target or removed. The kernel drops the lock
    when the writer's process dies, so a file of that pattern that can be locked has no writer
    any more: removeAbandonedSaves takes those away, and leaves the files of live writers (other
    processes, other threads) alone. */
class PresetFileWriter
{
public:
    /** Creates and locks the temporary file beside `target`; failed() tells when that did not work. */
    explicit PresetFileWriter (const juce::File& target);
    /** Removes the temporary file unless finish() has renamed it over the target. */
    ~PresetFileWriter();

    bool failed() const { return temp == juce::File(); }
    const juce::File& temporaryFile() const { return temp; }

    /** Appends bytes to the temporary file; false when not all of them could be written. */
    bool write (const void* data, std::size_t size);
    /** Syncs the temporary file to the disk and renames it over the target. */
    juce::Result finish();

private:
    juce::File target, temp;
    int fd = -1;
    bool ok = true;

    JUCE_DECLARE_NON_COPYABLE (PresetFileWriter)
};

/** Whether `name` is a temporary file name of PresetFileWriter. */
bool isSaveTemporaryName (const char* name);

/** Removes from `folder` the temporary files of PresetFileWriter whose writer has gone; the
    number removed. */
int removeAbandonedSaves (const juce::File& folder);
} // namespace kr
