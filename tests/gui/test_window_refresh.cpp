// A window's refresh: what is asked to be painted is painted, also after an idle spell, and an
// idle window does not wake the message thread (its refresh timer runs only while something
// waits to be painted).
#include <gtest/gtest.h>

#include "link/MessageWait.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include "support/ScriptedView.h"
#include "ui/Tooltips.h"

#include <cstdlib>

namespace
{
struct CountingPaints : juce::Component
{
    int paints = 0;
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::black);
    }
};
} // namespace

TEST (WindowRefresh, AnIdleWindowSleepsAndARepaintWakesItAgain)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X server";
    CountingPaints window;
    window.setOpaque (true);
    window.setBounds (60, 60, 160, 90);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (kr::test::pumpUntil ([&] { return window.paints > 0; }));

    for (int round = 1; round <= 3; ++round)
    {
        kr::test::pumpFor (200); // whatever the window still had to do
        const auto wakeups = kr::messageWaitWakeups();
        kr::test::pumpFor (1000);
        // A refresh timer left running wakes the thread at the display's rate (100 times a
        // second under Xvfb); an idle window leaves it asleep but for the odd X event.
        EXPECT_LT (kr::messageWaitWakeups() - wakeups, 20u) << "round " << round;

        const int before = window.paints;
        window.repaint();
        EXPECT_TRUE (kr::test::pumpUntil ([&] { return window.paints > before; })) << "round " << round;
    }
}

TEST (WindowRefresh, AnIdleWindowWithTextFieldsAndTooltipsDoesNotAskForThePointer)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X server";
    // Every text field listens to the mouse everywhere, which made JUCE ask the X server where
    // the pointer is ten times a second for as long as the program ran; JUCE's tooltip window
    // asked eight times more. Each ask is a round trip that wakes the message thread.
    CountingPaints window;
    juce::TextEditor field;
    juce::TextButton button { "button" };
    button.setTooltip ("A control with a tip");
    kr::Tooltips tips;
    window.setOpaque (true);
    window.setBounds (60, 200, 200, 60);
    field.setBounds (0, 0, 100, 30);
    button.setBounds (100, 0, 100, 30);
    window.addAndMakeVisible (field);
    window.addAndMakeVisible (button);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (kr::test::pumpUntil ([&] { return window.paints > 0; }));

    kr::test::pumpFor (1500); // the pointer has rested a second by now
    const auto wakeups = kr::messageWaitWakeups();
    kr::test::pumpFor (2000);
    // Idle, this window wakes the thread four or five times a second; asking for the pointer
    // added ten (the text field) and eight (JUCE's tooltip window).
    EXPECT_LT (kr::messageWaitWakeups() - wakeups, 16u);
}
