#include "app/MainWindow.h"

#include "app/TestHooks.h"
#include "app/RemoteControl.h"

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
    // The panel sets the window title to show the connected device.
    setContentOwned (new RemoteControl (this, *tree), true);
    centreWithSize (getWidth(), getHeight());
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

void MainWindow::closeButtonPressed()
{
    if (testHooksOn())
        std::cerr << "kredit: quitting: the window's close button" << std::endl;
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
} // namespace kr
