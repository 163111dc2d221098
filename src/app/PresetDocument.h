#pragma once
// The preset document: reads and writes preset files for the editor on JUCE's
// FileBasedDocument, keeps the preset name as its title and remembers the
// recently opened files. It works on the editor's current tree, the one `rootNode`
// names at the time of each load or save. Message thread only.
#include <juce_gui_extra/juce_gui_extra.h>

#include "presets/PresetFile.h"
#include "app/PresetSettings.h"

namespace kr
{
class presetDocument : public juce::FileBasedDocument
{
public:
    /** The failure text of a load that found no valid preset. */
    static constexpr const char* invalidPresetMessage = "Not a valid Preset (.krp) file";
    /** The text for a preset made for another amplifier model than the connected one. */
    static constexpr const char* modelMismatchMessage = "Preset doesn't match to current speaker model!";

    /** Applies the built-in default preset to `rootNode`, which must exist. */
    explicit presetDocument (presetSettings& settings = presetSettings::instance());
    ~presetDocument() override;

    juce::String getDocumentTitle() override;
    /** Reads the file named like `file` with the extension ".krp" into `rootNode`. An unreadable
        or invalid file (or no tree) changes nothing (no parameter, no title, no recent file) and
        fails with invalidPresetMessage; lastLoadProblem() then says where and why. */
    juce::Result loadDocument (const juce::File& file) override;
    /** Writes `rootNode` to the file named like `file` with the extension ".krp"; without a tree
        nothing is written and the save fails. */
    juce::Result saveDocument (const juce::File& file) override;
    juce::File getLastDocumentOpened() override;
    void setLastDocumentOpened (const juce::File& file) override;

    /** Sets the preset name, written as the first line of saved files and shown as the title. */
    void setPresetName (const juce::String& name);

    /** Why the last failed load failed, e.g. "line 5: no parameter node at \"/channel/1/peq/9\"". */
    const juce::String& lastLoadProblem() const { return loadProblem; }

    presetSettings& getSettings() { return settings; }

private:
    presetSettings& settings;
    juce::String loadProblem;

    JUCE_DECLARE_NON_COPYABLE (presetDocument)
};

/** The one preset document of the editor, created by the main window. */
extern presetDocument* thePresetDocument;
} // namespace kr
