#include "app/MainWindow.h"

#include "app/TestHooks.h"
#include "app/RemoteControl.h"
#include "app/WindowHints.h"
#include "pages/SetupPage.h"
#include "ui/Zoom.h"

#include <iostream>

namespace kr
{
MainWindow::MainWindow (const juce::String& title, BusMaker buses)
    : DocumentWindow (title, juce::Colour (0xff222222),
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton, true)
{
    // This window and every box and menu after it.
    useWindowClass (windowClass);
    // The sessions exist before any page, so pages can look up their nodes. Of several amplifiers
    // the rack opens the one chosen last; each session's link and the list have buses of their own.
    auto& settings = presetSettings::instance();
    rack = std::make_unique<Rack> (
        [this, buses] (const std::string& path, bool hold) {
            return std::make_unique<AmpSession> (questions, AmpSession::Parts { buses(), {}, path, hold });
        },
        buses(), settings.rememberedAmplifier(),
        [] (const RememberedAmplifier& r) { presetSettings::instance().rememberAmplifier (r); });

    // A window manager draws the title bar (its own look, its buttons); without one the window
    // draws its own.
    setUsingNativeTitleBar (windowManagerRunning());
    setResizable (false, false);
    // The zoom chosen last, else the desktop's own scale.
    const int chosenZoom = settings.zoomPercent();
    const int wantedZoom = zoom::nearestChoice (chosenZoom > 0 ? chosenZoom : zoom::desktopDefault());
    zoom::apply (wantedZoom);
    // The panel sets the window title to show the connected device.
    auto* panel = new RemoteControl (this, *rack);
    setContentOwned (panel, true);
    logicalSize = getLocalBounds();
    panel->zoomWindow = [this] (int percent) { return zoomTo (percent); };

    // Centred in the main monitor's work area, at the largest zoom up to the one wanted that fits
    // there (a zoom remembered from a larger screen stays remembered).
    auto& displays = juce::Desktop::getInstance().getDisplays();
    if (const auto* monitor = displays.getPrimaryDisplay())
    {
        const auto area = workAreaAround (juce::Rectangle<int> (monitor->topLeftPhysical, monitor->topLeftPhysical));
        if (const int fitting = fittingZoom (wantedZoom, area); fitting != wantedZoom)
        {
            zoom::apply (fitting);
            panel->getSetupPage().showZoom (zoom::current());
        }
        const auto pixels = sizeAtZoom (zoom::current()).withCentre (area.getCentre());
        const auto topLeft = displays.physicalToLogical (pixels.getTopLeft().toFloat())
            / juce::Desktop::getInstance().getGlobalScaleFactor();
        setBounds (logicalSize.withPosition (topLeft.roundToInt()));
    }
    else
        centreWithSize (getWidth(), getHeight());
    setVisible (true);
    waker = std::make_unique<StrandedInputWaker>();

    // The preset document works on the session shown (its tree holds the built-in default).
    presets = std::make_unique<presetDocument> (rack->current());
    panel->setPresetDocument (presets.get());
}

MainWindow::~MainWindow()
{
    waker.reset();
    if (auto* panel = dynamic_cast<RemoteControl*> (getContentComponent()))
        panel->setPresetDocument (nullptr);
    presets.reset();

    // The content goes first: its pages, bindings and models are listening to the sessions'
    // nodes until they are gone. Then the sessions.
    clearContentComponent();
    rack.reset();
}

// JUCE replaces the size hints whenever it moves or resizes the window. They hold the size the
// window is meant to have (once it has content), not the one JUCE last heard of.
void MainWindow::holdSize()
{
    holdWindowSize (*this, logicalSize.isEmpty() ? juce::Rectangle<int>() : sizeAtZoom (zoom::current()));
}

void MainWindow::resized()
{
    DocumentWindow::resized();
    holdSize();
}

void MainWindow::moved()
{
    DocumentWindow::moved();
    holdSize();
}

void MainWindow::paint (juce::Graphics& g)
{
    DocumentWindow::paint (g);
    // Before its first paint JUCE places the window once more (replacing the hints too).
    if (std::exchange (firstPaint, false))
        juce::MessageManager::callAsync ([window = SafePointer<MainWindow> (this)] {
            if (window != nullptr)
                window->holdSize();
        });
}

void MainWindow::openPresetFiles (const juce::StringArray& paths)
{
    auto* panel = dynamic_cast<RemoteControl*> (getContentComponent());
    if (panel == nullptr)
        return;
    bringToFront();
    for (auto& p : paths)
        panel->getSetupPage().loadPresetFile (juce::File (p));
}

void MainWindow::bringToFront() { kr::bringToFront (*this); }

juce::Rectangle<int> MainWindow::sizeAtZoom (int percent) const
{
    const double factor = zoom::nearestChoice (percent) / 100.0;
    return { juce::roundToInt (logicalSize.getWidth() * factor), juce::roundToInt (logicalSize.getHeight() * factor) };
}

int MainWindow::fittingZoom (int wanted, juce::Rectangle<int> workArea) const
{
    // The frame the window manager gives the window (none before it is framed).
    const auto frame = frameAround (*this);
    int best = zoom::choices[0];
    for (int z : zoom::choices)
    {
        const auto outer = frame.addedTo (sizeAtZoom (z));
        if (z <= wanted && outer.getWidth() <= workArea.getWidth() && outer.getHeight() <= workArea.getHeight())
            best = z;
    }
    return best;
}

juce::String MainWindow::zoomTo (int percent)
{
    percent = zoom::nearestChoice (percent);
    auto* peer = getPeer();
    if (peer == nullptr)
    {
        zoom::apply (percent);
        return {};
    }
    auto& desktop = juce::Desktop::getInstance();
    auto& displays = desktop.getDisplays();
    // Where the window is now, in pixels, with the frame the window manager draws around it.
    const auto frame = frameAround (*this);
    const auto before = frame.addedTo (displays.logicalToPhysical (peer->getBounds()));
    const auto area = workAreaAround (before);
    if (fittingZoom (percent, area) != percent)
    {
        const auto outer = frame.addedTo (sizeAtZoom (percent));
        return "At " + juce::String (percent) + " % the editor's window takes " + juce::String (outer.getWidth()) + " x "
            + juce::String (outer.getHeight()) + " pixels, more than the screen's work area of "
            + juce::String (area.getWidth()) + " x " + juce::String (area.getHeight()) + ".\n\nThe zoom stays at "
            + juce::String (zoom::current()) + " %.";
    }

    zoom::apply (percent);
    // The same centre, moved into the work area as far as needed.
    const auto outer = frame.addedTo (sizeAtZoom (percent)).withCentre (before.getCentre()).constrainedWithin (area);
    const auto topLeft = displays.physicalToLogical (frame.subtractedFrom (outer).getTopLeft().toFloat(),
                                                     displays.getDisplayForRect (outer, true))
        / desktop.getGlobalScaleFactor();
    // JUCE has just taken the window's logical size from its old size in pixels: it is set again,
    // which gives the window its new size in pixels.
    const auto bounds = logicalSize.withPosition (topLeft.roundToInt());
    if (getBounds() != bounds)
        setBounds (bounds);
    else
        peer->updateBounds();
    holdSize();
    return {};
}

void MainWindow::closeButtonPressed()
{
    if (testHooksOn())
        std::cerr << "kredit: quitting: the window's close button" << std::endl;
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
} // namespace kr
