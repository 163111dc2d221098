// Stereo and Bridge in the real editor against an amplifier that plays channel A alone in
// them: krv-emulator --strict-linked leaves channel 2's parameter messages unanswered while
// its mode links the channels, so that one edit of channel B sent in that state ends the
// link. Edits on every page, an undo and a redo, the other setting, and leaving the mode:
// the link holds, the amplifier holds channel A's values, and after the mode is left every
// value of the editor's (see EndToEnd.h).
#include "gui/EndToEnd.h"

using namespace kr::e2e;
using juce::String;

namespace
{
struct LinkedEndToEnd : PageEndToEnd
{
    /** The main window once it shows the tab captioned `tab` with an item of `kind` and `name`. */
    std::optional<Window> show (const String& tab, const String& kind, const String& name)
    {
        auto main = waitForMain ([] (const Window&) { return true; });
        if (! main)
            return std::nullopt;
        click (main->find ("button", tab));
        return waitForMain ([&] (const Window& w) { return w.find (kind, name) != nullptr; });
    }

    void chooseMode (const String& mode)
    {
        auto page = show ("  Configuration  ", "button", "Mode " + mode);
        ASSERT_TRUE (page.has_value());
        click (page->find ("button", "Mode " + mode));
        clickInBox ("Changing Amplifier Mode...", "Yes");
        ASSERT_TRUE (waitForMain ([&] (const Window& w) {
                         auto* b = w.find ("button", "Mode " + mode);
                         return b != nullptr && b->on();
                     }).has_value());
    }

    /** The link still stands: no failure was told and the editor is online. */
    void expectTheLinkHolds (const std::string& when)
    {
        EXPECT_FALSE (waitForTitle ("USB connection error!", 3000).has_value()) << when;
        ASSERT_TRUE (editor->alive()) << when;
    }

    /** The amplifier (its state file) holds the editor's values of channel A and the mode. */
    void expectAmplifierHoldsChannelA (const std::string& when)
    {
        juce::Thread::sleep (1500);
        const auto inEditor = editorValues();
        const auto amplifier = amplifierValues (stateFile);
        for (const auto& [address, values] : inEditor)
            if (address == "/ampmode" || address.rfind ("/channel/1/", 0) == 0)
            {
                EXPECT_EQ (values, amplifier.at (address)) << when << ": " << address;
            }
    }
};
} // namespace

TEST_F (LinkedEndToEnd, StereoAndBridgeSessionsHoldTheLinkOfAnAmplifierThatPlaysChannelAAlone)
{
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    Child* amp = nullptr;
    ASSERT_TRUE (openPage ("  Configuration  ", "button", "Mode Stereo", amp, { "--strict-linked" }).has_value());

    for (const String mode : { "Stereo", "Bridge" })
    {
        SCOPED_TRACE (mode);
        const std::string m = mode.toStdString();
        chooseMode (mode);
        expectTheLinkHolds (m + ": the mode");

        // The Configuration page: a delay typed with a decimal comma, the polarity, the threshold.
        auto page = show ("  Configuration  ", "field", "Channel A delay in milliseconds");
        ASSERT_TRUE (page.has_value());
        fillIn (page->find ("field", "Channel A delay in milliseconds"), "12,5");
        key ("Return");
        click (page->find ("button", "Channel A phase"));
        dragBy (page->find ("other", "Channel A limiter threshold in dBfs"), 0, 30, 6, 20);

        // The crossover: its knob and a typed frequency.
        page = show ("  Filter/Crossover  ", "field", "High Pass [1] frequency in Hz");
        ASSERT_TRUE (page.has_value());
        dragBy (page->find ("other", "High Pass [1] frequency"), 0, -20, 6, 20);
        fillIn (page->find ("field", "High Pass [1] frequency in Hz"), "95");
        key ("Return");

        // The parametric EQ: a gain knob and a typed frequency.
        page = show ("  Parametric EQ  ", "other", "Band 2 gain in dB");
        ASSERT_TRUE (page.has_value());
        dragBy (page->find ("other", "Band 2 gain in dB"), 0, -30, 6, 20);
        fillIn (page->find ("field", "Band 2 frequency in Hz"), "2k5");
        key ("Return");

        // The dynamic EQ: a gain knob and a typed frequency.
        page = show ("  Dynamic EQ  ", "other", "DEQ 1 gain in dB");
        ASSERT_TRUE (page.has_value());
        dragBy (page->find ("other", "DEQ 1 gain in dB"), 0, -20, 6, 20);
        fillIn (page->find ("field", "DEQ 1 frequency in Hz"), "300");
        key ("Return");
        expectTheLinkHolds (m + ": the edits");

        // An undo and a redo of the last step, then the other setting, an edit there, and back.
        const auto edited = editorValues();
        key ("ctrl+z");
        key ("ctrl+shift+z");
        EXPECT_TRUE (waitFor ([&] { return editorValues() == edited; }, 5000)) << "undo and redo";
        key ("ctrl+b");
        // Setting B still holds the mode of the round before: the switch asks, and is answered.
        clickInBox ("Changing Amplifier Mode...", "Yes");
        ASSERT_TRUE (waitForMain ([] (const Window& w) { return w.frame.name.contains (" - Setting B"); }).has_value());
        page = show ("  Dynamic EQ  ", "other", "DEQ 1 gain in dB");
        ASSERT_TRUE (page.has_value());
        dragBy (page->find ("other", "DEQ 1 gain in dB"), 0, 30, 6, 20);
        key ("ctrl+b");
        clickInBox ("Changing Amplifier Mode...", "Yes");
        ASSERT_TRUE (waitForMain ([] (const Window& w) { return w.frame.name.contains (" - Setting A"); }).has_value());
        expectTheLinkHolds (m + ": undo, redo and the settings");

        // Channel B holds channel A's values in the editor; the amplifier channel A's.
        const auto values = editorValues();
        for (const auto& [address, v] : values)
            if (address.rfind ("/channel/1/", 0) == 0)
            {
                EXPECT_EQ (values.at ("/channel/2/" + address.substr (11)), v) << m << ": " << address;
            }
        expectAmplifierHoldsChannelA (m + " in the mode");

        // Leaving the mode: channel B is sent after "/ampmode", and the amplifier holds everything.
        chooseMode ("Dual");
        expectTheLinkHolds (m + ": leaving it");
        expectAmplifierHoldsEverything (m + " left");
    }
}
