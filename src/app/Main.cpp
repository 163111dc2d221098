#include <juce_gui_basics/juce_gui_basics.h>

#include "app/MainWindow.h"

namespace kr
{
class JUCEStartupApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return " KR Edit "; }
    const juce::String getApplicationVersion() override { return "V1.2"; }
    bool moreThanOneInstanceAllowed() override { return false; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        mainWindow = std::make_unique<MainWindow> (getApplicationName());
    }

    void shutdown() override { mainWindow.reset(); }
    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<MainWindow> mainWindow;
};
} // namespace kr

START_JUCE_APPLICATION (kr::JUCEStartupApplication)
