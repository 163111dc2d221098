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
    // The sessions exist before any page, so pages can look up their nodes. Of several amplifiers
    // the rack opens the one chosen last; each session's link and the list have buses of their own.
    auto& settings = presetSettings::instance();
    rack = std::make_unique<Rack> (
        [this, buses] (const std::string& path, bool hold) {
            return std::make_unique<AmpSession> (questions, AmpSession::Parts { buses(), {}, path, hold });
        },
        buses(), settings.rememberedAmplifier(),
        [] (const RememberedAmplifier& r) { presetSettings::instance().rememberAmplifier (r); });

    setUsingNativeTitleBar (false);
    setResizable (false, false);
    // The zoom chosen last, else the desktop's own scale.
    const int chosenZoom = settings.zoomPercent();
    zoom::apply (chosenZoom > 0 ? chosenZoom : zoom::desktopDefault());
    // The panel sets the window title to show the connected device.
    auto* panel = new RemoteControl (this, *rack);
    setContentOwned (panel, true);
    centreWithSize (getWidth(), getHeight());
    setWindowClass (*this, windowClass);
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

// JUCE replaces the size hints whenever it moves or resizes the window.
void MainWindow::resized()
{
    DocumentWindow::resized();
    holdWindowSize (*this);
}

void MainWindow::moved()
{
    DocumentWindow::moved();
    holdWindowSize (*this);
}

void MainWindow::paint (juce::Graphics& g)
{
    DocumentWindow::paint (g);
    // Before its first paint JUCE places the window once more (replacing the hints too).
    if (std::exchange (firstPaint, false))
        juce::MessageManager::callAsync ([window = SafePointer<MainWindow> (this)] {
            if (window != nullptr)
                holdWindowSize (*window);
        });
}

void MainWindow::openPresetFiles (const juce::StringArray& paths)
{
    auto* panel = dynamic_cast<RemoteControl*> (getContentComponent());
    if (panel == nullptr)
        return;
    toFront (true);
    for (auto& p : paths)
        panel->getSetupPage().loadPresetFile (juce::File (p));
}

void MainWindow::closeButtonPressed()
{
    if (testHooksOn())
        std::cerr << "kredit: quitting: the window's close button" << std::endl;
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
} // namespace kr
