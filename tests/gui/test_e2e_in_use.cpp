// One amplifier, one program: the real editor (see EndToEnd.h) finds the amplifier held by
// another program of the project (a link in this test's process, as kredit-cli holds it), says
// which program holds it, and connects once that program has let it go.
#include "gui/EndToEnd.h"

#include "link/OscCom.h"
#include "link/VirtualHidBus.h"
#include "support/ScriptedView.h"

using namespace kr::e2e;

TEST_F (EndToEnd, TheEditorSaysWhichProgramHoldsTheAmplifierAndConnectsOnceItIsFree)
{
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    startEmulator ("amp0.sock", { "--name", "HELD" });

    // Another program holds the amplifier: its link is online with it.
    kr::Croot tree;
    kr::buildAddresses (tree);
    kr::Ciospeaker speaker;
    kr::test::ScriptedView view;
    auto other = std::make_unique<kr::OscCom> (view, tree, &speaker,
                                               std::make_unique<kr::VirtualHidBus> (bus.getFullPathName().toStdString()));
    ASSERT_TRUE (kr::test::pumpUntil ([&] { return other->linkActive && other->isIdle(); }, 10000));

    startEditor();
    auto box = waitForTitle ("USB connection error!", 15000);
    ASSERT_TRUE (box.has_value()) << "the editor did not say that the amplifier is in use";
    const auto said = box->frame.text + " " + [&] {
        String all;
        for (auto& i : box->items)
            all << i.text << " ";
        return all;
    }();
    EXPECT_TRUE (said.contains ("The amplifier is in use by")) << said;
    EXPECT_TRUE (said.contains ("(process " + String (::getpid()) + ")")) << said;
    EXPECT_FALSE (waitForTitle ("KRseries amplifier connected", 500).has_value());
    clickInBox ("USB connection error!", "Ok");

    // Let go: the editor greets the amplifier and asks, as when it is plugged in.
    other.reset();
    acceptConnection();
    EXPECT_TRUE (waitForMain ([] (const Window& w) { return w.frame.name.contains ("HELD"); }, 15000).has_value());
}
