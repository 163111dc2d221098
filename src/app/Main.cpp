#include <juce_gui_basics/juce_gui_basics.h>

#include "app/InstanceChannel.h"
#include "app/TestHooks.h"

#include <cstring>
#include <iostream>
#include "app/MainWindow.h"
#include "app/QuitSignals.h"
#include "pages/SetupPage.h"
#include "presets/CheckedFile.h"
#include "version/Version.h"

namespace kr
{
class JUCEStartupApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "KR Edit"; }
    const juce::String getApplicationVersion() override { return version::label(); }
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
        channel->onAmpRequest = [this] (const juce::String& request) {
            return mainWindow != nullptr ? mainWindow->answerCliRequest (request) : juce::String ("notheld\n");
        };
        channel->onShow = [this] {
            if (mainWindow != nullptr)
                mainWindow->bringToFront();
        };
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
        if (mainWindow != nullptr)
            mainWindow->openPresetFiles (paths);
    }

    std::unique_ptr<InstanceChannel> channel;
    std::unique_ptr<TestHookChannel> hooks;
    std::unique_ptr<QuitSignals> signals;
    std::unique_ptr<MainWindow> mainWindow;
};

const char* const usage = "usage: kredit [FILE ...]\n"
                          "Edits and remote-controls KRseries DSP power amplifiers.\n"
                          "  FILE        preset files (.krp) to open; an editor already running in\n"
                          "              this session opens them in its window, which comes to the\n"
                          "              front (as it does for a second start without files)\n"
                          "  --help      this text\n"
                          "  --version   the version\n";
} // namespace kr

JUCE_CREATE_APPLICATION_DEFINE (kr::JUCEStartupApplication)

// --version and --help are answered before the framework starts, so they need no display.
int main (int argc, char* argv[])
{
    // Before anything opens a descriptor: JUCE's message queue would take a closed 0-2.
    kr::openClosedStandardDescriptors();
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--version") == 0)
        {
            std::cout << kr::version::line ("kredit") << std::endl;
            return 0;
        }
        if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "-h") == 0)
        {
            std::cout << kr::usage << std::flush;
            return 0;
        }
    }
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
