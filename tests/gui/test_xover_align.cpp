// "Align" on the Filter/Crossover page in the whole panel: what it sends is what the user's own
// delay and polarity edits on the Configuration page send, and it is one step.
#include "gui/PanelFixture.h"

using namespace kr;
using namespace kr::test;

namespace
{
struct XoverAlignTest : PanelFixture
{
};
} // namespace

TEST_F (XoverAlignTest, AlignSendsWhatTheDelayAndPhaseControlsSendAsOneStep)
{
    // Bi-Amp 1, X-Over Link on (no default), an LR24 pair at 1 kHz, the high way 0.3 ms late.
    chooseMode (2);
    auto& xover = panel->getXoverPage();
    dialogs.answerYes = false;
    click (xover.linkButton);
    ASSERT_TRUE (xover.isLinked());
    auto& lowPass = xover.filters[1];
    lowPass.typeBox.setSelectedId (4, juce::sendNotificationSync);
    lowPass.slopeBox.setSelectedId (2, juce::sendNotificationSync);
    typeInto (lowPass.freqEditor, "1k");
    auto& channelB = panel->getConfigPage().channels[1];
    typeInto (channelB.delayEditors[0], "0.3");
    Cdelay& delayB = *tree.channel[1]->delay;
    ASSERT_EQ (tree.channel[1]->xover->hp->type->text(), "LR24");
    ASSERT_FLOAT_EQ (delayB.del->getValue(), 0.3f);

    struct Case
    {
        const char* name;
        std::function<void()> setUp;
        std::function<void()> userEdit; // what Align should amount to
    };
    const Case cases[] = {
        { "delay", [] {}, [&] { typeInto (channelB.delayEditors[0], "0"); } },
        { "polarity",
          [&] {
              typeInto (channelB.delayEditors[0], "0");
              lowPass.slopeBox.setSelectedId (1, juce::sendNotificationSync); // LR12: cancels in phase
              pumpFor (20);
          },
          [&] { click (channelB.phaseButton); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.setUp();
        sent();
        const auto before = EditPath::indexesOf (delayB);
        const int steps = panel->history().stepsHeld();

        dialogs.answerYes = true;
        click (xover.alignButton);
        const auto byAlign = sent();
        const auto aligned = EditPath::indexesOf (delayB);
        EXPECT_NE (aligned, before);
        EXPECT_EQ (panel->history().stepsHeld(), steps + 1);
        ASSERT_TRUE (panel->undo());
        EXPECT_EQ (EditPath::indexesOf (delayB), before);
        sent();

        c.userEdit();
        EXPECT_EQ (sent(), byAlign);
        EXPECT_EQ (EditPath::indexesOf (delayB), aligned);
    }
}
