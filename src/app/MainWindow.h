#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/StrandedInput.h"
#include "model/Nodes.h"
#include "app/PresetDocument.h"
#include "ui/Tooltips.h"

namespace kr
{
/** The one main window: builds the parameter tree, then its content. */
class MainWindow : public juce::DocumentWindow
{
public:
    /** The window's X11 class, as the desktop entry's StartupWMClass names it. */
    static constexpr const char* windowClass = "kredit";

    explicit MainWindow (const juce::String& title);
    ~MainWindow() override;

    void closeButtonPressed() override;
    /** The window manager is told the window's fixed size whenever it changes (zoom) or JUCE
        has moved it. */
    void resized() override;
    void moved() override;
    void paint (juce::Graphics&) override;

    /** Opens preset files given to the editor (from its command line or another instance). */
    void openPresetFiles (const juce::StringArray& paths);
    /** The tree the editor edits (the test hooks describe it). */
    const Croot& getTree() const { return *tree; }
    presetDocument& getPresetDocument() { return *presets; }

private:
    bool firstPaint = true;
    std::unique_ptr<Croot> tree;
    std::unique_ptr<presetDocument> presets;
    // Shows the tooltips of the controls under the mouse (none show without one).
    Tooltips tooltips;
    // Clicks and keys never left waiting in Xlib's queue (see StrandedInput.h).
    std::unique_ptr<StrandedInputWaker> waker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
} // namespace kr
