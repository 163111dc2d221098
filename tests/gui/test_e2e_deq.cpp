// The Dynamic EQ page of the real editor against krv-emulator (see EndToEnd.h).
#include "gui/EndToEnd.h"

using namespace kr::e2e;
using juce::String;

namespace
{
/** The default settings with some lines ("address tags values") in place of their own. */
std::string settingsWith (const std::vector<std::string>& lines)
{
    std::string out;
    for (auto& line : juce::StringArray::fromLines (kr::INIT_DATA))
    {
        std::string text = line.trimEnd().toStdString();
        for (auto& replacement : lines)
            if (replacement.substr (0, replacement.find (' ')) == text.substr (0, text.find (' ')))
                text = replacement;
        out += text + "\n";
    }
    return out;
}

struct DeqEndToEnd : PageEndToEnd
{
    std::optional<Window> openDeqPage (Child*& amp)
    {
        return openPage ("  Dynamic EQ  ", "other", "DEQ 1 gain in dB", amp);
    }

    /** The page once `check` holds for it. */
    std::optional<Window> waitForPage (const std::function<bool (const Window&)>& check)
    {
        return waitForMain ([&] (const Window& w) { return w.find ("other", "DEQ 1 gain in dB") != nullptr && check (w); });
    }

    static bool on (const Window& w, const String& button)
    {
        auto* b = w.find ("button", button);
        return b != nullptr && b->on();
    }

    std::vector<std::string> channelOneBands() const
    {
        std::vector<std::string> nodes;
        for (int b = 1; b <= 2; ++b)
            for (const char* part : { "comp", "time", "filt" })
                nodes.push_back ("/channel/1/deq/" + std::to_string (b) + "/" + part);
        return nodes;
    }
};
} // namespace

TEST_F (DeqEndToEnd, EditsByKnobFieldButtonAndMarkerReachTheAmplifier)
{
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    Child* amp = nullptr;
    auto page = openDeqPage (amp);
    ASSERT_TRUE (page.has_value()) << "the Dynamic EQ page did not show";
    const auto before = editorValues();

    dragBy (page->find ("other", "DEQ 1 gain in dB"), 0, -40, 10, 20); // knob: up is more
    fillIn (page->find ("field", "DEQ 2 frequency in Hz"), "5k");
    key ("Return");
    click (page->find ("button", "DEQ 2 on")); // off
    dragBy (page->find ("other", "DEQ A band 1 marker"), 30, -10, 10, 20);

    auto shown = waitForPage ([] (const Window& w) {
        return text (w, "field", "DEQ 2 frequency in Hz") == "5k00" && ! on (w, "DEQ 2 on");
    });
    EXPECT_TRUE (shown.has_value()) << "the page does not show the typed frequency and the band off";
    const auto after = editorValues();
    EXPECT_GT (after.at ("/channel/1/deq/1/comp")[0], before.at ("/channel/1/deq/1/comp")[0]) << "no gain from the knob";
    EXPECT_GT (after.at ("/channel/1/deq/1/filt")[1], before.at ("/channel/1/deq/1/filt")[1]) << "the marker moved no frequency";
    EXPECT_NE (after.at ("/channel/1/deq/2/filt")[1], before.at ("/channel/1/deq/2/filt")[1]) << "the text changed no frequency";
    EXPECT_EQ (after.at ("/channel/1/deq/2/filt")[0], 0) << "the button did not switch the band off";
    expectAmplifierHolds (*amp, channelOneBands());
}

TEST_F (DeqEndToEnd, TheAmplifiersSettingsAndARecalledSlotShowOnThePage)
{
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    // The amplifier holds dynamic-EQ settings of its own, and others in slot 3.
    const auto current = settingsWith ({ "/channel/1/deq/1/comp fff -8.0 -40.0 3.0", "/channel/1/deq/1/filt sff BP 120.0 1.5",
                                         "/channel/1/deq/2/comp fff +6.0 -30.0 2.0", "/channel/1/deq/2/filt sff HP12 5k00 1.0" });
    const auto slot = settingsWith ({ "/channel/1/deq/1/filt sff OFF 800.0 1.0", "/channel/1/deq/2/comp fff -10.0 -20.0 10.0",
                                      "/channel/1/deq/2/time ff 20.0 300.0", "/channel/1/deq/2/filt sff BP 3k00 4.0" });
    ASSERT_TRUE (stateFile.replaceWithText ("krv-emulator state 1\nname PAGE-E2E\nlock 0\n[current]\n" + current
                                            + "[slot 3] DEQ SLOT\n" + slot));

    // Connecting reads the amplifier's settings.
    Child* amp = nullptr;
    auto page = openDeqPage (amp);
    ASSERT_TRUE (page.has_value()) << "the Dynamic EQ page did not show";
    page = waitForPage ([] (const Window& w) {
        return text (w, "field", "DEQ 1 frequency in Hz") == "120.0" && text (w, "field", "DEQ 1 Q") == "1.50"
            && text (w, "field", "DEQ 2 frequency in Hz") == "5k00" && w.find ("field", "DEQ 2 Q") == nullptr
            && on (w, "DEQ 1 on") && on (w, "DEQ 2 on");
    });
    EXPECT_TRUE (page.has_value()) << "the amplifier's settings are not shown";

    // A slot recalled on the setup page: the amplifier sends every setting of it.
    auto main = waitForMain ([] (const Window&) { return true; });
    ASSERT_TRUE (main.has_value());
    click (main->find ("button", "  Setup  "));
    main = waitForMain ([] (const Window& w) { return slotToggle (w, 3) != nullptr; });
    ASSERT_TRUE (main.has_value());
    selectSlot (3);
    click (main->find ("button", "Recall"));
    main = waitForMain ([] (const Window& w) { return w.all ("field", "new text editor").size() == 2
                                                   && w.all ("field", "new text editor")[1]->text == "DEQ SLOT"; });
    ASSERT_TRUE (main.has_value()) << "the slot was not recalled";
    click (main->find ("button", "  Dynamic EQ  "));
    page = waitForPage ([] (const Window& w) {
        return text (w, "field", "DEQ 1 frequency in Hz") == "800.0" && ! on (w, "DEQ 1 on")
            && text (w, "field", "DEQ 2 frequency in Hz") == "3k00" && text (w, "field", "DEQ 2 Q") == "4.00"
            && on (w, "DEQ 2 on");
    });
    EXPECT_TRUE (page.has_value()) << "the recalled slot is not shown";
    const auto values = editorValues();
    EXPECT_EQ (values.at ("/channel/1/deq/2/time"), (std::vector<int> { 40, 112 })); // 20 ms, 300 ms in steps
    expectAmplifierHolds (*amp, channelOneBands());
}
