#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/EditorQuestions.h"
#include "link/HidBus.h"
#include "app/StrandedInput.h"
#include "model/Nodes.h"
#include "app/PresetDocument.h"
#include "session/Rack.h"
#include "ui/Tooltips.h"

namespace kr
{
/** The one main window: makes the amplifiers' sessions (the rack), then its content, which shows
    one of them. */
class MainWindow : public juce::DocumentWindow
{
public:
    /** The window's X11 class, as the desktop entry's StartupWMClass names it. */
    static constexpr const char* windowClass = "kredit";

    /** Makes the HID buses the sessions' links and the list of amplifiers look at. */
    using BusMaker = std::function<std::unique_ptr<HidBus>()>;

    /** `buses`: where amplifiers are looked for; by default USB and virtual devices. */
    explicit MainWindow (const juce::String& title, BusMaker buses = makeDefaultHidBus);
    ~MainWindow() override;

    void closeButtonPressed() override;
    /** The window manager is told the window's fixed size whenever it changes (zoom) or JUCE
        has moved it. */
    void resized() override;
    void moved() override;
    void paint (juce::Graphics&) override;

    /** Opens preset files given to the editor (from its command line or another instance). */
    void openPresetFiles (const juce::StringArray& paths);
    /** Shown (again, if it was minimised), raised above the other windows and focused: the
        editor was started again. */
    void bringToFront();

    /** Draws the editor at zoom `percent` (a choice) and gives the window that size at once,
        its centre kept where the screen's work area allows. Returns an empty text; or, when the
        window at that zoom does not fit the work area of its monitor, changes nothing and
        returns why. The smallest zoom is always taken. */
    juce::String zoomTo (int percent);
    /** The window's size in pixels at zoom `percent`, without the window manager's frame. */
    juce::Rectangle<int> sizeAtZoom (int percent) const;
    /** The tree the editor shows (the test hooks describe it): the shown session's. */
    const Croot& getTree() const { return rack->current().tree(); }
    presetDocument& getPresetDocument() { return *presets; }

private:
    /** The largest zoom up to `wanted` at which the window fits `workArea` (in pixels, the frame
        included); the smallest zoom where none does. */
    int fittingZoom (int wanted, juce::Rectangle<int> workArea) const;
    /** The window manager told the window's fixed size: the one at the zoom in use. */
    void holdSize();

    bool firstPaint = true;
    // The window's size in logical units (its content and title bar), which no zoom changes.
    juce::Rectangle<int> logicalSize;
    EditorQuestions questions;
    std::unique_ptr<Rack> rack;
    std::unique_ptr<presetDocument> presets;
    // Shows the tooltips of the controls under the mouse (none show without one).
    Tooltips tooltips;
    // Clicks and keys never left waiting in Xlib's queue (see StrandedInput.h).
    std::unique_ptr<StrandedInputWaker> waker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
} // namespace kr
