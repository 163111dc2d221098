#include <juce_gui_basics/juce_gui_basics.h>

#include "app/InstanceChannel.h"
#include "app/TestHooks.h"

#include <iostream>
#include "app/MainWindow.h"
#include "app/QuitSignals.h"
#include "pages/SetupPage.h"

namespace kr
{
class JUCEStartupApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return " KR Edit "; }
    const juce::String getApplicationVersion() override { return "V1.2"; }
    // One editor per user session is kept by the instance channel: JUCE's own lock is one
    // per machine, and its hand-over of the command line does nothing on Linux.
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // The command line is ignored, except for preset files to open (a file manager's "Open").
        juce::StringArray files;
        for (auto& arg : getCommandLineParameterArray())
            if (arg.isNotEmpty() && ! arg.startsWith ("-"))
                files.add (juce::File::getCurrentWorkingDirectory().getChildFile (arg).getFullPathName());

        channel = std::make_unique<InstanceChannel>();
        if (! channel->claim (files))
        {
            channel.reset();
            quit(); // the running editor has the files
            return;
        }

        if (testHooksOn())
            hooks = std::make_unique<TestHookChannel>();
        signals = std::make_unique<QuitSignals> ([this] (int signal) {
            note ("quitting on signal " + juce::String (signal));
            systemRequestedQuit();
        });
        mainWindow = std::make_unique<MainWindow> (getApplicationName());
        channel->onOpenFiles = [this] (const juce::StringArray& paths) { openFiles (paths); };
        if (! files.isEmpty())
            juce::MessageManager::callAsync ([this, files] { openFiles (files); });
    }

    void shutdown() override
    {
        note ("shutting down");
        mainWindow.reset();
        hooks.reset();
        channel.reset();
        signals.reset();
    }
    void systemRequestedQuit() override { quit(); }

    /** With the test hooks on, why the editor ends goes to standard error (tests show it when a
        process they started ends unasked). */
    static void note (const juce::String& what)
    {
        if (testHooksOn())
            std::cerr << "kredit: " << what << std::endl;
    }

private:
    void openFiles (const juce::StringArray& paths)
    {
        if (mainWindow == nullptr || theSetupPage == nullptr)
            return;
        mainWindow->toFront (true);
        for (auto& p : paths)
            theSetupPage->loadPresetFile (juce::File (p));
    }

    std::unique_ptr<InstanceChannel> channel;
    std::unique_ptr<TestHookChannel> hooks;
    std::unique_ptr<QuitSignals> signals;
    std::unique_ptr<MainWindow> mainWindow;
};
} // namespace kr

START_JUCE_APPLICATION (kr::JUCEStartupApplication)
