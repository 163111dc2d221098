// The Configuration page of the real editor against krv-emulator (see EndToEnd.h).
#include "gui/EndToEnd.h"

using namespace kr::e2e;
using juce::String;

TEST_F (PageEndToEnd, AModeChangeAnsweredYesReachesTheAmplifierAndEveryPageCancelChangesNothing)
{
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    Child* amp = nullptr;
    auto page = openPage ("  Configuration  ", "button", "Mode Stereo", amp);
    ASSERT_TRUE (page.has_value()) << "the Configuration page did not show";
    const auto before = editorValues();

    // Cancel: nothing changes, on the amplifier or on any page
    click (page->find ("button", "Mode Stereo"));
    clickInBox ("Changing Amplifier Mode...", "Cancel");
    auto main = waitForMain ([] (const Window& w) {
        auto* dual = w.find ("button", "Mode Dual");
        auto* stereo = w.find ("button", "Mode Stereo");
        return dual != nullptr && dual->on() && stereo != nullptr && ! stereo->on();
    });
    EXPECT_TRUE (main.has_value()) << "Cancel left another mode button on";
    EXPECT_EQ (editorValues(), before);
    click (main->find ("button", "  Parametric EQ  "));
    EXPECT_TRUE (waitForMain ([] (const Window& w) { return w.find ("button", "Channel B") != nullptr; }).has_value());

    // Yes: the amplifier is in Stereo, channel B's controls are gone and the pages follow
    main = waitForMain ([] (const Window&) { return true; });
    click (main->find ("button", "  Configuration  "));
    main = waitForMain ([] (const Window& w) { return w.find ("button", "Mode Stereo") != nullptr; });
    ASSERT_TRUE (main.has_value());
    click (main->find ("button", "Mode Stereo"));
    clickInBox ("Changing Amplifier Mode...", "Yes");
    main = waitForMain ([] (const Window& w) {
        return text (w, "label", "channel A") == "Channel A+B" && w.find ("label", "channel B") == nullptr;
    });
    EXPECT_TRUE (main.has_value()) << "the Configuration page did not show Stereo";
    click (main->find ("button", "  Parametric EQ  "));
    main = waitForMain ([] (const Window& w) {
        return w.find ("button", "Channel A+B") != nullptr && w.find ("button", "Channel B") == nullptr;
    });
    EXPECT_TRUE (main.has_value()) << "the Parametric EQ page did not follow";
    EXPECT_EQ (editorValues().at ("/ampmode"), std::vector<int> { 1 });
    expectAmplifierHolds (*amp, { "/ampmode" });
}
