#include "presets/PresetFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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

std::string presetFileText()
{
    std::string name = presetName;
    for (auto& c : name)
        if (c == '\n' || c == '\r')
            c = ' ';
    presetLines.clear();
    presetLines.push_back (name);
    return writePresetText();
}

bool readPresetFile (const juce::File& file, std::string& text, std::string& reason)
{
    text.clear();
    if (! file.existsAsFile())
    {
        reason = file.exists() ? "not a file" : "no such file";
        return false;
    }

    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        reason = "cannot read the file (" + in.getStatus().getErrorMessage().toStdString() + ")";
        return false;
    }
    // Read to the end rather than to the size given by the file system: pipes have none.
    char buffer[65536];
    for (;;)
    {
        const int n = in.read (buffer, (int) sizeof (buffer));
        if (n <= 0)
            break;
        if ((juce::int64) text.size() + n > maxPresetFileSize)
        {
            text.clear();
            reason = "the file is too large to be a preset";
            return false;
        }
        text.append (buffer, (std::size_t) n);
    }
    if (in.getStatus().failed())
    {
        text.clear();
        reason = "cannot read the file";
        return false;
    }
    // Preset files carry no byte-order mark, but text editors may add one.
    if (text.compare (0, 3, "\xEF\xBB\xBF") == 0)
        text.erase (0, 3);
    return true;
}

PresetTextCheck loadPresetFile (const juce::File& file)
{
    std::string text, reason;
    if (! readPresetFile (file, text, reason))
    {
        PresetTextCheck check;
        check.valid = false;
        check.reason = reason;
        return check;
    }
    return loadPresetText (text);
}

juce::Result savePresetFile (const juce::File& file)
{
    const std::string text = presetFileText();
    const auto failed = juce::Result::fail (presetWriteFailedMessage);
    if (file == juce::File() || file.isDirectory())
        return failed;

    // The temporary file lives beside the target, so the rename stays on one file system and
    // replaces the target in one step. It is deleted when anything goes wrong.
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile(), 16384);
        if (! out.openedOk())
            return failed;
        if (! out.write (text.data(), text.size()))
            return failed;
        out.flush(); // writes the buffer and syncs the file to the disk
        if (out.getStatus().failed())
            return failed;
    }
    // The stream does not report a short write of its buffer (a full disk, a file size limit).
    if (temp.getFile().getSize() != (juce::int64) text.size())
        return failed;

    if (std::rename (temp.getFile().getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        return failed;
    syncDirectory (file.getParentDirectory());
    return juce::Result::ok();
}
} // namespace kr
