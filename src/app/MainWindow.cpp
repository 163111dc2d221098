#include "app/MainWindow.h"

#include "app/TestHooks.h"
#include "app/RemoteControl.h"
#include "app/WindowHints.h"
#include "ui/Zoom.h"

#include <iostream>

namespace kr
{
MainWindow::MainWindow (const juce::String& title)
    : DocumentWindow (title, juce::Colour (0xff222222),
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton, true)
{
    // The tree exists before any page, so pages can look up their nodes.
    tree = std::make_unique<Croot>();
    rootNode = tree.get();
    buildAddresses (*tree);

    setUsingNativeTitleBar (false);
    setResizable (false, false);
    // The zoom chosen last, else the desktop's own scale.
    const int chosenZoom = presetSettings::instance().zoomPercent();
    zoom::apply (chosenZoom > 0 ? chosenZoom : zoom::desktopDefault());
    // The panel sets the window title to show the connected device.
    setContentOwned (new RemoteControl (this, *tree), true);
    centreWithSize (getWidth(), getHeight());
    setWindowClass (*this, windowClass);
    setVisible (true);
    waker = std::make_unique<StrandedInputWaker>();

    // The preset document applies the built-in default; the pages hear it as change messages.
    presets = std::make_unique<presetDocument>();
    thePresetDocument = presets.get();
}

MainWindow::~MainWindow()
{
    waker.reset();
    thePresetDocument = nullptr;
    presets.reset();

    // The content goes first: its pages, bindings and models are listening to the tree's nodes
    // until they are gone. Then the tree.
    clearContentComponent();
    rootNode = nullptr;
    tree.reset();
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

void MainWindow::closeButtonPressed()
{
    if (testHooksOn())
        std::cerr << "kredit: quitting: the window's close button" << std::endl;
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
} // namespace kr
