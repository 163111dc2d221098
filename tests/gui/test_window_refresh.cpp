// A window's refresh: what is asked to be painted is painted, also after an idle spell, and an
// idle window does not wake the message thread (its refresh timer runs only while something
// waits to be painted).
#include <gtest/gtest.h>

#include "link/MessageWait.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include "support/ScriptedView.h"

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
