#pragma once
// The preset document: reads and writes preset files for the editor on JUCE's
// FileBasedDocument, keeps the preset name as its title and remembers the
// recently opened files. It works on the editor's tree, given by its owner. Message thread
// only.
#include <juce_gui_extra/juce_gui_extra.h>

#include "presets/PresetFile.h"
#include "app/PresetSettings.h"
#include "pages/PresetFiles.h"

namespace kr
{
class presetDocument : public juce::FileBasedDocument,
                       public PresetFiles
{
public:
    /** Applies the built-in default preset to `tree`, which outlives the document. */
    explicit presetDocument (Croot& tree, presetSettings& settings = presetSettings::instance());
    ~presetDocument() override;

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
    Croot& getTree() const override { return tree; }
    juce::Result loadPreset (const juce::File& file) override { return loadFrom (file, false); }
    juce::Result savePreset (const juce::File& file, const juce::String& name) override;

    presetSettings& getSettings() { return settings; }

private:
    Croot& tree;
    presetSettings& settings;
    juce::String loadProblem;
    juce::Result lastSave = juce::Result::ok();

    JUCE_DECLARE_NON_COPYABLE (presetDocument)
};

/** The one preset document of the editor, created by the main window. */
} // namespace kr
