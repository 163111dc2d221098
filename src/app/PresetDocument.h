#pragma once
// The preset document: reads and writes preset files for the editor on JUCE's
// FileBasedDocument, keeps the preset name (the session's) as its title and remembers the
// recently opened files. It works on the session shown, given by its owner. Message thread
// only.
#include <juce_gui_extra/juce_gui_extra.h>

#include "presets/PresetFile.h"
#include "app/PresetSettings.h"
#include "pages/PresetFiles.h"

namespace kr
{
class AmpSession;

class presetDocument : public juce::FileBasedDocument,
                       public PresetFiles
{
public:
    /** Works on `session` (the built-in default is its tree's from the start); both outlive the
        document, or the session is replaced first (setSession). */
    explicit presetDocument (AmpSession& session, presetSettings& settings = presetSettings::instance());
    ~presetDocument() override;

    /** The session whose tree and preset name the document works on from now on. */
    void setSession (AmpSession& session);

    juce::String getDocumentTitle() override;
    /** Reads the file named like `file` with the extension ".krp" into the tree. An unreadable
        or invalid file changes nothing (no parameter, no title, no recent file) and
        fails with invalidPresetMessage; lastLoadProblem() then says where and why. */
    juce::Result loadDocument (const juce::File& file) override;
    /** Writes the tree to the file named like `file` with the extension ".krp". */
    juce::Result saveDocument (const juce::File& file) override;
    juce::File getLastDocumentOpened() override;
    void setLastDocumentOpened (const juce::File& file) override;

    /** Sets the preset name, written as the first line of saved files and shown as the title. */
    void setPresetName (const juce::String& name) override;

    const juce::String& lastLoadProblem() const override { return loadProblem; }
    Croot& getTree() const override;
    juce::Result loadPreset (const juce::File& file) override { return loadFrom (file, false); }
    juce::Result savePreset (const juce::File& file, const juce::String& name) override;

    presetSettings& getSettings() { return settings; }

private:
    AmpSession* session;
    presetSettings& settings;
    juce::String loadProblem;
    juce::Result lastSave = juce::Result::ok();

    JUCE_DECLARE_NON_COPYABLE (presetDocument)
};
} // namespace kr
