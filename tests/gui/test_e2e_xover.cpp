// The Filter/Crossover page of the real editor against krv-emulator (see EndToEnd.h),
// with the amplifier in a bi-amp mode.
#include "gui/EndToEnd.h"

using namespace kr::e2e;
using juce::String;

namespace
{
struct XoverEndToEnd : PageEndToEnd
{
    /** The amplifier starts in Bi-Amp 1: its state file holds the default with that mode. */
    void startInBiAmpMode()
    {
        String settings (kr::INIT_DATA);
        settings = settings.replace ("/ampmode s DUAL", "/ampmode s BIAMP1");
        stateFile.replaceWithText ("krv-emulator state 1\nname PAGE-E2E\nlock 0\n[current]\n" + settings.trimEnd() + "\n");
    }

    std::optional<Window> openXoverPage (Child*& amp)
    {
        // "X-Over Link" shows only once the page knows the amplifier's bi-amp mode.
        return openPage ("  Filter/Crossover  ", "button", "X-Over Link", amp);
    }

    static const std::vector<std::string>& crossoverNodes()
    {
        static const std::vector<std::string> nodes { "/channel/1/xover/hp", "/channel/1/xover/lp", "/channel/1/xover/gain",
                                                      "/channel/2/xover/hp", "/channel/2/xover/lp", "/channel/2/xover/gain" };
        return nodes;
    }
};
} // namespace

TEST_F (XoverEndToEnd, LinkedCrossoverEditedByKnobTextMarkerAndWheelReachesTheAmplifier)
{
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    startInBiAmpMode();
    Child* amp = nullptr;
    auto page = openXoverPage (amp);
    ASSERT_TRUE (page.has_value()) << "the Filter/Crossover page did not show its link button";

    // The link, with its default crossover: channel A's low-pass and channel B's high-pass one
    // 12 dB Butterworth at step 300.
    click (page->find ("button", "X-Over Link"));
    clickInBox ("Link Crossover frequencies...", "Yes");
    auto linked = waitForMain ([] (const Window& w) { return text (w, "label", "Channel A - LOW") == "Channel A - LOW"; });
    ASSERT_TRUE (linked.has_value()) << "the captions did not change";
    auto values = editorValues();
    EXPECT_EQ (values.at ("/channel/1/xover/lp"), (std::vector<int> { 2, 300000 }));
    EXPECT_EQ (values.at ("/channel/2/xover/hp"), values.at ("/channel/1/xover/lp"));

    // Channel B's high-pass knob, channel A's low-pass field, the marker and its wheel: the
    // linked filters move together.
    dragBy (linked->find ("other", "High Pass [3] frequency"), 0, -30, 10, 20);
    values = editorValues();
    EXPECT_GT (values.at ("/channel/2/xover/hp")[1], 300000) << "the knob moved no frequency";
    EXPECT_EQ (values.at ("/channel/1/xover/lp"), values.at ("/channel/2/xover/hp"));

    fillIn (linked->find ("field", "Low Pass [2] frequency in Hz"), "1k5");
    key ("Return");
    auto shown = waitForMain ([] (const Window& w) { return text (w, "field", "High Pass [3] frequency in Hz") == "1k50"; });
    EXPECT_TRUE (shown.has_value()) << "the linked field does not show the typed frequency";

    const int before = editorValues().at ("/channel/1/xover/lp")[1];
    auto now = waitForMain ([] (const Window&) { return true; }); // the marker stands at 1k50 now
    ASSERT_TRUE (now.has_value());
    dragBy (now->find ("other", "Crossover Low Pass [2] marker"), -30, 0, 10, 20);
    now = waitForMain ([] (const Window&) { return true; });
    ASSERT_TRUE (now.has_value());
    const auto marker = now->find ("other", "Crossover Low Pass [2] marker");
    ASSERT_NE (marker, nullptr);
    ASSERT_TRUE (xdotool ("mousemove " + String (marker->bounds.getCentreX()) + " " + String (marker->bounds.getCentreY())
                          + " sleep 0.1 click 4 sleep 0.1 click 4"));
    // The wheel's two steps reach the editor when its message loop gets to them: wait for the
    // slope they lead to, not for a time (a loaded machine takes longer).
    waitFor ([&] { return editorValues().at ("/channel/1/xover/lp")[0] == 4; }, 5000);
    values = editorValues();
    EXPECT_LT (values.at ("/channel/1/xover/lp")[1], before) << "the marker moved no frequency";
    EXPECT_EQ (values.at ("/channel/1/xover/lp")[0], 4) << "two wheel steps up from BUT12: LR12";
    EXPECT_EQ (values.at ("/channel/1/xover/lp"), values.at ("/channel/2/xover/hp"));

    // A gain, unlinked.
    dragBy (linked->find ("other", "Channel A gain in dB"), 0, -25, 10, 20);
    EXPECT_GT (editorValues().at ("/channel/1/xover/gain")[0], 120) << "the knob raised no gain";

    expectAmplifierHolds (*amp, crossoverNodes());
}
