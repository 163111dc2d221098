#include "app/PresetDocument.h"

#include "model/Nodes.h"

namespace kr
{
namespace
{
// Preset names are bytes from a file; show them as UTF-8 when they are, else byte by byte.
juce::String textFromBytes (const std::string& bytes)
{
    if (juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    juce::String s;
    for (const char c : bytes)
        s += (juce::juce_wchar) (unsigned char) c;
    return s;
}
} // namespace

presetDocument::presetDocument (Croot& t, presetSettings& s)
    : FileBasedDocument (presetFileExtension, "*.krp", "Open a preset file...", "Save as preset file..."),
      tree (t),
      settings (s)
{
    readPresetText (tree, INIT_DATA);
}

presetDocument::~presetDocument() = default;

juce::String presetDocument::getDocumentTitle()
{
    return textFromBytes (presetName);
}

juce::Result presetDocument::loadDocument (const juce::File& file)
{
    const auto check = loadPresetFile (tree, withPresetExtension (file));
    if (check)
    {
        loadProblem.clear();
        return juce::Result::ok();
    }
    loadProblem = (check.line > 0 ? "line " + juce::String (check.line) + ": " : juce::String())
        + textFromBytes (check.reason);
    return juce::Result::fail (invalidPresetMessage);
}

juce::Result presetDocument::saveDocument (const juce::File& file)
{
    lastSave = savePresetFile (tree, withPresetExtension (file));
    return lastSave;
}

juce::File presetDocument::getLastDocumentOpened()
{
    return settings.newestRecentFile();
}

void presetDocument::setLastDocumentOpened (const juce::File& file)
{
    settings.addRecentFile (file);
}

void presetDocument::setPresetName (const juce::String& name)
{
    presetName = name.toStdString();
}

juce::Result presetDocument::savePreset (const juce::File& file, const juce::String& name)
{
    setPresetName (name);
    lastSave = juce::Result::fail (presetWriteFailedMessage);
    return saveAs (file, false, false, false) == savedOk ? juce::Result::ok() : lastSave;
}
} // namespace kr
