#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/StrandedInput.h"
#include "model/Nodes.h"
#include "app/PresetDocument.h"

namespace kr
{
/** The one main window: builds the parameter tree, then its content. */
class MainWindow : public juce::DocumentWindow
{
public:
    explicit MainWindow (const juce::String& title);
    ~MainWindow() override;

    void closeButtonPressed() override;

private:
    std::unique_ptr<Croot> tree;
    std::unique_ptr<presetDocument> presets;
    // Shows the tooltips of the controls under the mouse (none show without one).
    juce::TooltipWindow tooltips;
    // Clicks and keys never left waiting in Xlib's queue (see StrandedInput.h).
    std::unique_ptr<StrandedInputWaker> waker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
} // namespace kr
