#include "presets/PresetFile.h"
#include "presets/TextFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kr
{
const char* const presetFileExtension = ".krp";
const char* const presetWriteFailedMessage = "Couldn't write to the file.";

namespace
{
// Makes a completed rename survive a power cut: the directory entry is on disk too.
void syncDirectory (const juce::File& directory)
{
    const int fd = ::open (directory.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}
} // namespace

juce::File withPresetExtension (const juce::File& file)
{
    return file.withFileExtension (presetFileExtension);
}

std::string presetFileText (const Croot& tree, const std::string& name)
{
    std::string line = name;
    for (auto& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return writePresetText (tree, &line);
}

bool readPresetFile (const juce::File& file, std::string& text, std::string& reason)
{
    return readWholeTextFile (file, text, reason, maxPresetFileSize, "the file is too large to be a preset");
}

PresetTextCheck loadPresetFile (Croot& tree, const juce::File& file, std::string* name)
{
    std::string text, reason;
    if (! readPresetFile (file, text, reason))
    {
        PresetTextCheck check;
        check.valid = false;
        check.reason = reason;
        return check;
    }
    return loadPresetText (tree, text, name);
}

juce::Result savePresetFile (const Croot& tree, const std::string& name, const juce::File& file)
{
    const std::string text = presetFileText (tree, name);
    const auto failed = juce::Result::fail (presetWriteFailedMessage);
    if (file == juce::File() || file.isDirectory())
        return failed;

    removeAbandonedSaves (file.getParentDirectory());
    PresetFileWriter writer (file);
    if (writer.failed() || ! writer.write (text.data(), text.size()))
        return failed;
    return writer.finish();
}

//==============================================================================
namespace
{
constexpr char temporaryMarker[] = ".saving-";
constexpr std::size_t markerLength = sizeof (temporaryMarker) - 1;
constexpr int hexDigits = 8;
// The target's name goes into the temporary file's name only up to here, so that the latter
// stays within the file system's limit of 255 bytes.
constexpr int maxNameBytes = 200;

bool sameFile (const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

juce::String temporaryName (const juce::File& target)
{
    auto name = target.getFileName();
    while (name.getNumBytesAsUTF8() > (std::size_t) maxNameBytes)
        name = name.dropLastCharacters (1);
    std::random_device random;
    return "." + name + temporaryMarker + juce::String::toHexString ((juce::int64) random()).paddedLeft ('0', hexDigits);
}

bool lockExclusively (int fd, bool wait)
{
    for (;;)
    {
        if (::flock (fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}
} // namespace

bool isSaveTemporaryName (const char* name)
{
    const std::size_t length = std::strlen (name);
    if (name[0] != '.' || length < 2 + markerLength + hexDigits)
        return false;
    const char* digits = name + length - hexDigits;
    if (std::strncmp (digits - markerLength, temporaryMarker, markerLength) != 0)
        return false;
    for (int i = 0; i < hexDigits; ++i)
        if (! std::isxdigit ((unsigned char) digits[i]) || std::isupper ((unsigned char) digits[i]))
            return false;
    return true;
}

int removeAbandonedSaves (const juce::File& folder)
{
    DIR* dir = ::opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return 0;
    const int dirFd = ::dirfd (dir);
    int removed = 0;
    while (const dirent* entry = ::readdir (dir))
    {
        if (! isSaveTemporaryName (entry->d_name))
            continue;
        const int fd = ::openat (dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Locked: its writer lives. Lockable: the writer has died (or has not yet taken the lock
        // on the file it has just created: it notices the removal and starts again). The name
        // must still be that file's while the lock is held, or another file would go.
        struct stat opened
        {
        }, named {};
        if (::fstat (fd, &opened) == 0 && S_ISREG (opened.st_mode) && lockExclusively (fd, false)
            && ::fstatat (dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile (opened, named)
            && ::unlinkat (dirFd, entry->d_name, 0) == 0)
            ++removed;
        ::close (fd);
    }
    ::closedir (dir);
    return removed;
}

PresetFileWriter::PresetFileWriter (const juce::File& t) : target (t)
{
    // A few names in turn: another file may have the name already, or a save cleaning the
    // folder may remove the new file before it is locked.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt)
    {
        temp = target.getSiblingFile (temporaryName (target));
        const juce::String pathName = temp.getFullPathName();
        const char* path = pathName.toRawUTF8();
        const int created = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (created < 0)
        {
            if (errno == EEXIST)
                continue;
            break;
        }
        // Where the file system has no flock, nobody can lock the file, so no cleaner removes it.
        const bool locked = lockExclusively (created, true);
        struct stat opened
        {
        }, named {};
        if (locked && (::fstat (created, &opened) != 0 || ::lstat (path, &named) != 0 || ! sameFile (opened, named)))
        {
            ::close (created); // taken away before the lock: the name is not ours any more
            continue;
        }
        fd = created;
    }
    if (fd < 0)
        temp = juce::File();
}

PresetFileWriter::~PresetFileWriter()
{
    if (fd >= 0)
    {
        ::unlink (temp.getFullPathName().toRawUTF8()); // before the lock goes, while the name is ours
        ::close (fd);
    }
}

bool PresetFileWriter::write (const void* data, std::size_t size)
{
    // In pieces of the size of the buffer of a stream, so that a large text does not go to
    // the file system in one call.
    constexpr std::size_t piece = 16384;
    auto* bytes = static_cast<const char*> (data);
    while (ok && fd >= 0 && size > 0)
    {
        const ssize_t n = ::write (fd, bytes, std::min (size, piece));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false; // a full disk, a file size limit
        else
        {
            bytes += n;
            size -= (std::size_t) n;
        }
    }
    return ok && fd >= 0;
}

juce::Result PresetFileWriter::finish()
{
    const auto failed = juce::Result::fail (presetWriteFailedMessage);
    if (fd < 0 || ! ok || ::fsync (fd) != 0)
        return failed;
    if (std::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return failed;
    ::close (fd); // the name is the target's now: nothing to remove
    fd = -1;
    syncDirectory (target.getParentDirectory());
    return juce::Result::ok();
}
} // namespace kr
