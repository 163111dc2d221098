#include "app/PresetDocument.h"

#include "model/Nodes.h"
#include "session/AmpSession.h"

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

presetDocument::presetDocument (AmpSession& s, presetSettings& store)
    : FileBasedDocument (presetFileExtension, "*.krp", "Open a preset file...", "Save as preset file..."),
      session (&s),
      settings (store)
{
}

presetDocument::~presetDocument() = default;

void presetDocument::setSession (AmpSession& s) { session = &s; }

Croot& presetDocument::getTree() const { return session->tree(); }

juce::String presetDocument::getDocumentTitle() { return textFromBytes (session->presetName()); }

juce::Result presetDocument::loadDocument (const juce::File& file)
{
    std::string text, reason;
    if (! readPresetFile (withPresetExtension (file), text, reason))
    {
        loadProblem = textFromBytes (reason);
        return juce::Result::fail (invalidPresetMessage);
    }
    // The editor shows a preset as the amplifier will play it: with its mode applied (channel B
    // takes channel A's values while the mode links them).
    const auto check = session->takePreset (text);
    if (check)
    {
        session->matchFile (withPresetExtension (file).getFullPathName().toStdString());
        loadProblem.clear();
        return juce::Result::ok();
    }
    loadProblem = (check.line > 0 ? "line " + juce::String (check.line) + ": " : juce::String())
        + textFromBytes (check.reason);
    return juce::Result::fail (invalidPresetMessage);
}

juce::Result presetDocument::saveDocument (const juce::File& file)
{
    const auto target = withPresetExtension (file);
    lastSave = savePresetFile (session->tree(), session->presetName(), target);
    if (lastSave.wasOk())
        session->matchFile (target.getFullPathName().toStdString());
    return lastSave;
}

juce::File presetDocument::getLastDocumentOpened() { return settings.newestRecentFile(); }

void presetDocument::setLastDocumentOpened (const juce::File& file) { settings.addRecentFile (file); }

void presetDocument::setPresetName (const juce::String& name) { session->setPresetName (name.toStdString()); }

juce::Result presetDocument::savePreset (const juce::File& file, const juce::String& presetName)
{
    setPresetName (presetName);
    lastSave = juce::Result::fail (presetWriteFailedMessage);
    return saveAs (file, false, false, false) == savedOk ? juce::Result::ok() : lastSave;
}
} // namespace kr
