#include "app/MainWindow.h"

namespace kr
{
namespace
{
/** Stands in for the panel until it exists: a black area of the panel's size. */
class BlankContent : public juce::Component
{
public:
    BlankContent() { setSize (912, 516); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};
} // namespace

MainWindow::MainWindow (const juce::String& title)
    : DocumentWindow (title, juce::Colour (0xff222222),
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton, true)
{
    // The tree exists before any page, so pages can look up their nodes.
    tree = std::make_unique<Croot>();
    rootNode = tree.get();
    buildAddresses (*tree);
    speaker = std::make_unique<Ciospeaker>();
    speakerNode = speaker.get();

    setUsingNativeTitleBar (false);
    setResizable (false, false);
    setContentOwned (new BlankContent(), true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

MainWindow::~MainWindow()
{
    // The tree goes first, then the content (whose pages never touch a node while dying).
    rootNode = nullptr;
    speakerNode = nullptr;
    tree.reset();
    speaker.reset();
    clearContentComponent();
}

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
} // namespace kr
