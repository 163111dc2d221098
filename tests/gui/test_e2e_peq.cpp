// The Parametric EQ page of the real editor against krv-emulator (see EndToEnd.h).
#include "gui/EndToEnd.h"

using namespace kr::e2e;
using juce::String;

namespace
{
struct PeqEndToEnd : PageEndToEnd
{
    std::optional<Window> openPeqPage (Child*& amp, std::vector<std::string> options = {})
    {
        return openPage ("  Parametric EQ  ", "other", "Band 2 gain in dB", amp, std::move (options));
    }

    void expectAmplifierHoldsTheEditorsBands (Child& amp)
    {
        std::vector<std::string> bands;
        for (int b = 1; b <= 8; ++b)
            bands.push_back ("/channel/1/peq/" + std::to_string (b));
        expectAmplifierHolds (amp, bands);
    }
};
} // namespace

TEST_F (PeqEndToEnd, BandsEditedByKnobTextAndMarkerReachTheAmplifier)
{
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    Child* amp = nullptr;
    auto page = openPeqPage (amp);
    ASSERT_TRUE (page.has_value()) << "the Parametric EQ page did not show";
    const auto before = editorValues();

    dragBy (page->find ("other", "Band 2 gain in dB"), 0, -40, 10, 20); // knob: up is more
    fillIn (page->find ("field", "Band 4 frequency in Hz"), "2k5");
    key ("Return");
    dragBy (page->find ("other", "PEQ A band 6 marker"), -40, -16, 10, 20);

    const auto after = editorValues();
    EXPECT_GT (after.at ("/channel/1/peq/2")[2], before.at ("/channel/1/peq/2")[2]) << "the knob changed no gain";
    EXPECT_NE (after.at ("/channel/1/peq/4")[1], before.at ("/channel/1/peq/4")[1]) << "the text changed no frequency";
    EXPECT_LT (after.at ("/channel/1/peq/6")[1], before.at ("/channel/1/peq/6")[1]) << "the marker moved no frequency";
    EXPECT_GT (after.at ("/channel/1/peq/6")[2], before.at ("/channel/1/peq/6")[2]) << "the marker raised no gain";
    auto shown = waitForMain ([] (const Window& w) { return text (w, "field", "Band 4 frequency in Hz") == "2k50"; });
    EXPECT_TRUE (shown.has_value()) << "the typed frequency is not shown as the node's text";
    expectAmplifierHoldsTheEditorsBands (*amp);
}

TEST_F (PeqEndToEnd, DragsAgainstASlowAmplifierStayInStepAndKeepPainting)
{
    // Two-second drags of a marker and of a knob against an amplifier answering after 20 ms:
    // the messages it got, whether it ends where the editor does, and the longest pause
    // between two paints of the graph.
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    Child* amp = nullptr;
    auto page = openPeqPage (amp, { "--latency-ms", "20", "--verbose" });
    ASSERT_TRUE (page.has_value()) << "the Parametric EQ page did not show";
    auto messagesFor = [&] (const std::string& address) {
        const auto log = juce::File (amp->log).loadFileAsString();
        int n = 0;
        for (auto& line : juce::StringArray::fromLines (log))
            if (line.contains ("<- " + String (address)) || line.contains ("received " + String (address)))
                ++n;
        return n;
    };
    struct Drag
    {
        const char* item;
        const char* address;
        int dx, dy;
    };
    for (const Drag& d : { Drag { "PEQ A band 3 marker", "/channel/1/peq/3", 120, -60 }, Drag { "Band 7 gain in dB", "/channel/1/peq/7", 0, -120 } })
    {
        const int before = messagesFor (d.address);
        kr::InstanceChannel::ask (runtime.getChildFile ("kredit-test.sock"), "paints", 3000); // from now on
        dragBy (page->find ("other", d.item), d.dx, d.dy, 100, 20);
        const auto paints = juce::StringArray::fromTokens (kr::InstanceChannel::ask (runtime.getChildFile ("kredit-test.sock"), "paints", 3000), " ", "");
        juce::Thread::sleep (1000);
        std::cout << "drag of " << d.item << " for 2 s against 20 ms replies: " << (messagesFor (d.address) - before)
                  << " messages to " << d.address << ", " << paints[0] << " paints, longest gap between paints "
                  << paints[1].trim() << " ms\n";
    }
    expectAmplifierHoldsTheEditorsBands (*amp);
}
