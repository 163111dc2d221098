#include "presets/PresetFile.h"
#include "presets/TextFile.h"

#include "link/Packets.h"
#include "model/ShownText.h"

namespace kr
{
const char* const presetFileExtension = ".krp";
const char* const presetWriteFailedMessage = "Couldn't write to the file.";
const char* const presetTooLargeReason = "the file is too large to be a preset (more than 1 MB)";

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
    return readWholeTextFile (file, text, reason, maxPresetFileSize, presetTooLargeReason);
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
    const auto written = writeWholeFile (file, presetFileText (tree, name));
    return written ? juce::Result::ok() : juce::Result::fail (presetWriteFailedText (written.reason));
}

ShownPresetName shownPresetName (const juce::String& nameInFile)
{
    ShownPresetName shown;
    const auto printable = withoutControlCharacters (nameInFile);
    shown.name = fitTextArgument ("/preset/save", 2, printable);
    shown.controls = printable != nameInFile;
    shown.cut = shown.name != printable;
    return shown;
}

juce::String presetWriteFailedText (const std::string& reason)
{
    return juce::String (presetWriteFailedMessage) + " " + juce::String::fromUTF8 (asSentence (reason).c_str());
}
} // namespace kr
