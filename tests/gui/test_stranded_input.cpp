// A click the X server delivered while the message thread was busy, read into Xlib's queue by a
// round trip to the server (as Component::isShowing makes), still reaches its button.
#include <gtest/gtest.h>

#include "app/StrandedInput.h"
#include "support/ServedPipe.h"

#include <cstdlib>

TEST (StrandedInput, AClickReadAheadByARoundTripStillReachesItsButton)
{
    if (std::getenv ("DISPLAY") == nullptr || std::system ("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "needs an X server and xdotool";
    juce::TextButton button ("Press");
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    button.setBounds (100, 100, 200, 100);
    button.addToDesktop (0);
    button.setVisible (true);
    kr::test::dispatchFor (500); // shown
    kr::StrandedInputWaker waker;

    for (int round = 1; round <= 3; ++round)
    {
        // The click happens while the message thread does something else; then a round trip.
        ASSERT_EQ (std::system (("xdotool mousemove " + std::to_string (190 + round) + " 150 sleep 0.05 click 1").c_str()), 0);
        juce::Thread::sleep (200);
        ASSERT_TRUE (button.isShowing());
        kr::test::dispatchFor (500);
        EXPECT_EQ (clicks, round) << "round " << round;
    }
}
