#pragma once
// What the Setup page needs of the editor's preset document: the tree presets are read into,
// loading and saving preset files, and the file used last. The window's document provides it;
// tests can give the page their own.
#include <juce_core/juce_core.h>

namespace kr
{
class Croot;

class PresetFiles
{
public:
    /** The failure text of a load that found no valid preset. */
    static constexpr const char* invalidPresetMessage = "Not a valid Preset (.krp) file";

    virtual ~PresetFiles() = default;

    /** The tree presets are loaded into and saved from. */
    virtual Croot& getTree() const = 0;
    /** The preset file loaded or saved last, or File() before any. */
    virtual juce::File getLastDocumentOpened() = 0;
    /** The preset's name, as loaded or as last set. */
    virtual juce::String getDocumentTitle() = 0;
    /** Sets the preset's name (what the next save writes first). */
    virtual void setPresetName (const juce::String& name) = 0;
    /** Why the last failed load failed, e.g. "line 5: no parameter node at \"/channel/1/peq/9\"". */
    virtual const juce::String& lastLoadProblem() const = 0;

    /** Reads `file` into the tree. A file that is no valid preset changes nothing and fails with
        invalidPresetMessage; a file that cannot be read fails with the reason. */
    virtual juce::Result loadPreset (const juce::File& file) = 0;
    /** Writes the tree to `file` under the preset name `name`; fails with why it could not be
        written ("Couldn't write to the file. The disk is full."). */
    virtual juce::Result savePreset (const juce::File& file, const juce::String& name) = 0;
};
} // namespace kr
