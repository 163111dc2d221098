// The real main window (needs an X server: run under xvfb-run).
#include "support/UniqueDirectory.h"
#include <gtest/gtest.h>

#include "app/MainWindow.h"
#include "support/TestRack.h"
#include "app/RemoteControl.h"

#include <cstdlib>

using namespace kr;

TEST (MainWindowPanel, StartsWithThePanelAndTheNotConnectedTitle)
{
    // The window's preset settings must not land in the user's configuration.
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const char* configHome = std::getenv ("XDG_CONFIG_HOME");
    juce::File scratch;
    if (configHome == nullptr || ! juce::File (configHome).isAChildOf (temp))
    {
        scratch = kr::test::uniqueTempDirectory ("kredit-panel-config");
        scratch.createDirectory();
        setenv ("XDG_CONFIG_HOME", scratch.getFullPathName().toRawUTF8(), 1);
    }

    {
        MainWindow window ("KR Edit", [] { return std::make_unique<test::NoDevices>(); });
        EXPECT_EQ (window.getName(), "KR Edit [not connected!] - Setting A");
        EXPECT_TRUE (window.isOnDesktop());
        EXPECT_TRUE (window.isVisible());

        auto* panel = dynamic_cast<RemoteControl*> (window.getContentComponent());
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getWidth(), 912);
        EXPECT_EQ (panel->getHeight(), 516);
        EXPECT_EQ (window.getContentComponentBorder().subtractedFrom (window.getLocalBounds()).getWidth(), 912);

        // The window at start-up, kept beside the test run for a person to look at.
        const auto shot = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("panel-startup.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, out));
    }

    if (scratch != juce::File())
        scratch.deleteRecursively();
}
