// The editor's tooltips follow the mouse events: a tip appears once the pointer rests on a
// control, follows at once to the next control, goes on a click or over a control without one,
// and nothing of them runs while the pointer rests.
#include <gtest/gtest.h>

#include "support/ScriptedView.h"
#include "ui/Tooltips.h"

#include <cstdlib>

namespace
{
using kr::test::pumpFor;
using kr::test::pumpUntil;

// Puts three buttons side by side in one desktop window and feeds mouse events straight into the
// window's peer, so the tests don't move the real pointer. The peer exists only once the window is
// on the desktop, so SetUp does that before it asks for focus.
struct TooltipsTest : ::testing::Test
{
    juce::Component window;
    juce::TextButton first { "first" }, second { "second" }, plain { "plain" };
    std::unique_ptr<kr::Tooltips> tips;

    void SetUp() override
    {
        // A skip here leaves SetUp at once and the test body doesn't run, but TearDown still does,
        // with tips null and the window never on the desktop.
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X server";
        first.setTooltip ("The first control");
        second.setTooltip ("The second control");
        window.setOpaque (true);
        window.setBounds (80, 80, 300, 60);
        first.setBounds (0, 0, 100, 60);
        second.setBounds (100, 0, 100, 60);
        plain.setBounds (200, 0, 100, 60);
        for (auto* c : { &first, &second, &plain })
            window.addAndMakeVisible (c);
        window.addToDesktop (0);
        window.setVisible (true);
        // Tips show only while the editor is in front, as with juce::TooltipWindow.
        window.getPeer()->grabFocus();
        ASSERT_TRUE (pumpUntil ([&] { return juce::Process::isForegroundProcess(); }));
        tips = std::make_unique<kr::Tooltips> (300);
    }
    void TearDown() override
    {
        tips.reset();
        window.removeFromDesktop();
    }

    // Sends one event at the centre of c, in window coordinates: (50, 30) for first, (150, 30) for
    // second, (250, 30) for plain. Without buttons it is a move or, after a press, the release.
    void event (juce::Component& c, juce::ModifierKeys buttons = {})
    {
        const auto at = c.getBoundsInParent().getCentre().toFloat();
        window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, buttons,
                                            juce::MouseInputSource::defaultPressure,
                                            juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }
};
} // namespace

TEST_F (TooltipsTest, ATipAppearsOnARestingPointerFollowsAtOnceAndGoesOnAClickOrAPlainControl)
{
    event (first);
    EXPECT_TRUE (tips->isWaitingToShow());
    EXPECT_TRUE (tips->getTipShowing().isEmpty()) << "not before the pointer has rested";
    ASSERT_TRUE (pumpUntil ([&] { return tips->getTipShowing() == "The first control"; }));
    EXPECT_TRUE (tips->isVisible());
    EXPECT_FALSE (tips->isWaitingToShow()) << "nothing runs while the pointer rests";
    pumpFor (400);
    EXPECT_EQ (tips->getTipShowing(), "The first control") << "it stays while the pointer rests";

    // Nothing is pumped before the check, so the new tip has to be set within this call.
    event (second);
    EXPECT_EQ (tips->getTipShowing(), "The second control") << "the next control's tip follows at once";

    event (second, juce::ModifierKeys::leftButtonModifier);
    EXPECT_TRUE (tips->getTipShowing().isEmpty()) << "a click takes it away";
    EXPECT_FALSE (tips->isVisible());
    // Releases the button at the same spot. The wait that follows is longer than the 300 given to
    // Tooltips, so a tip started again by the release would be seen.
    event (second);
    pumpFor (500);
    EXPECT_TRUE (tips->getTipShowing().isEmpty()) << "not back where the click was made";

    event (first);
    ASSERT_TRUE (pumpUntil ([&] { return tips->getTipShowing() == "The first control"; }));
    event (plain);
    EXPECT_TRUE (tips->getTipShowing().isEmpty());
    // Checked before the wait as well as after it: the old tip goes at once, and no delayed one is
    // pending.
    EXPECT_FALSE (tips->isWaitingToShow());
    pumpFor (500);
    EXPECT_TRUE (tips->getTipShowing().isEmpty()) << "a control without a tip shows none";
}
