// The real editor measures a simulated loudspeaker (support/SimulatedSpeaker.h: a JACK client of
// the test's own that plays the emulated amplifier's current settings in a room) on a JACK dummy
// server of the test's own: "Measure...", the result drawn and saved, Auto EQ with "Apply", and
// "Measure again" beside the fit's prediction (see EndToEnd.h). KREDIT_E2E_SHOTS=DIR keeps
// screenshots of the steps there.
#include "gui/EndToEnd.h"

#include "presets/MeasurementFile.h"
#include "support/JackServer.h"
#include "support/SimulatedSpeaker.h"

#include <cmath>
#include <regex>

using namespace kr::e2e;
using juce::String;

namespace
{
struct MeasureEndToEnd : PageEndToEnd
{
    void shot (const String& name)
    {
        if (const char* folder = std::getenv ("KREDIT_E2E_SHOTS"))
            run ("DISPLAY=" + String (x->display) + " import -window root " + quoted (String (folder) + "/" + name + ".png"));
    }

    std::optional<Window> waitForLabel (const String& title, const String& label, const String& start, int timeoutMs)
    {
        return waitForWindow ([&] (const Window& w) { return w.frame.name == title && text (w, "label", label).startsWith (start); },
                              timeoutMs);
    }

    std::optional<Window> waitForEnabled (const String& title, const String& button, int timeoutMs = 10000)
    {
        return waitForWindow (
            [&] (const Window& w) {
                auto* b = w.frame.name == title ? w.find ("button", button) : nullptr;
                return b != nullptr && b->enabled();
            },
            timeoutMs);
    }

    bool amplifierHoldsTheEditorsBands()
    {
        const auto inEditor = editorValues();
        const auto amplifier = amplifierValues (stateFile);
        for (int b = 1; b <= 8; ++b)
        {
            const auto address = "/channel/1/peq/" + std::to_string (b);
            if (inEditor.count (address) == 0 || amplifier.count (address) == 0 || inEditor.at (address) != amplifier.at (address))
                return false;
        }
        return true;
    }
};
} // namespace

TEST_F (MeasureEndToEnd, TheEditorMeasuresTheSpeakerAndMeasuresAgainAfterAutoEqAsTheFitPredicted)
{
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    if (! kr::test::JackServer::installed())
        GTEST_SKIP() << "jackd (Debian's jackd2) is not installed";
    // No ports of the server's own: the speaker is the device the dialog offers first.
    kr::test::JackServer jack (96000, 0);
    ASSERT_TRUE (jack.ready()) << "jackd -d dummy did not start";
    extraEnvironment = { "JACK_DEFAULT_SERVER=" + jack.serverName(), "JACK_NO_AUDIO_RESERVATION=1" };
    Child* amp = nullptr;
    auto page = openPage ("  Parametric EQ  ", "button", "Measure...", amp);
    ASSERT_TRUE (page.has_value()) << "the Parametric EQ page did not show";
    const auto speakerName = kr::test::JackServer::uniqueClientName ("speaker");
    kr::test::SimulatedSpeaker speaker (jack.serverName(), speakerName, stateFile.getFullPathName().toStdString(), 0);
    ASSERT_TRUE (speaker.ok()) << speaker.why();
    ASSERT_NE (page->find ("button", "Auto EQ..."), nullptr);
    EXPECT_FALSE (page->find ("button", "Auto EQ...")->enabled());

    // 1. Measure: the room as it is, the amplifier flat.
    click (page->find ("button", "Measure..."));
    auto dialog = waitForLabel ("Measure - Channel A", "Audio device", "JACK", 10000);
    ASSERT_TRUE (dialog.has_value()) << "no measurement dialog on a JACK device";
    EXPECT_TRUE (text (*dialog, "label", "Audio device").contains (speakerName)) << text (*dialog, "label", "Audio device");
    EXPECT_TRUE (text (*dialog, "label", "Measured way").contains ("Dual: measuring channel A"));
    EXPECT_EQ (dialog->find ("button", "Test"), nullptr) << "JUCE's test tone is offered";
    shot ("1-measure-dialog");
    click (dialog->find ("button", "Measure"));
    auto measured = waitForLabel ("Measure - Channel A", "Measurement status", "Measured:", 60000);
    ASSERT_TRUE (measured.has_value()) << "not measured: " << text (*dialog, "label", "Measurement status");
    shot ("2-measured");

    // 2. Saved where the user says: what the speaker does, within a quarter of a dB.
    click (measured->find ("button", "Save..."));
    const auto file = root.getChildFile ("first.txt");
    chooseFile ("Save the measurement...", file);
    ASSERT_TRUE (waitFor ([&] { return file.existsAsFile(); }, 5000));
    const auto read = kr::readMeasurementFile (file);
    ASSERT_TRUE (read) << read.reason;
    const auto& m = read.measurement;
    const double at1k = *kr::levelAt (m, 1000.0) - 20.0 * std::log10 (std::abs (speaker.response (1000.0)));
    double worst = 0;
    for (size_t k = 0; k < m.hz.size(); ++k)
        if (m.hz[k] >= 40 && m.hz[k] <= 16000)
            worst = std::max (worst, std::abs (m.db[k] - at1k - 20.0 * std::log10 (std::abs (speaker.response (m.hz[k])))));
    std::printf ("editor: largest magnitude error 40 Hz - 16 kHz %.3f dB\n", worst);
    EXPECT_LT (worst, 0.25);
    click (waitForTitle ("Measure - Channel A")->find ("button", "Close"));
    ASSERT_TRUE (waitFor ([&] { return ! waitForTitle ("Measure - Channel A", 200).has_value(); }, 5000));

    // 3. The page drew it: Auto EQ has a measurement to fit; "Apply" sets the bands.
    auto main = waitForMain ([] (const Window& w) {
        auto* b = w.find ("button", "Auto EQ...");
        return b != nullptr && b->enabled();
    });
    ASSERT_TRUE (main.has_value()) << "the page did not take the measurement";
    shot ("3-page-with-measurement");
    click (main->find ("button", "Auto EQ..."));
    auto autoEq = waitForTitle ("Auto EQ - Channel A");
    ASSERT_TRUE (autoEq.has_value());
    fillIn (autoEq->find ("field", "Largest boost of one band in dB"), "6");
    key ("Return");
    fillIn (autoEq->find ("field", "Largest boost of the summed EQ in dB"), "6");
    key ("Return");
    click (autoEq->find ("button", "Fit"));
    auto fitted = waitForEnabled ("Auto EQ - Channel A", "Apply", 60000);
    ASSERT_TRUE (fitted.has_value()) << "no fit";
    click (fitted->find ("button", "Apply"));
    auto applied = waitForEnabled ("Auto EQ - Channel A", "Measure again");
    ASSERT_TRUE (applied.has_value()) << "no \"Measure again\" after \"Apply\"";
    // The amplifier has the bands, and the speaker plays them.
    ASSERT_TRUE (waitFor ([&] { return amplifierHoldsTheEditorsBands(); }, 10000)) << "the amplifier did not take the bands";
    juce::Thread::sleep (500);
    shot ("4-applied");

    // 4. Measure again: the new measurement beside the prediction, and the residual.
    click (applied->find ("button", "Measure again"));
    auto again = waitForLabel ("Auto EQ - Channel A", "Fit summary", "Measured again", 90000);
    if (! again)
    {
        const auto measuring = waitForTitle ("Measure - Channel A", 1000);
        FAIL() << "not measured again: " << (measuring ? text (*measuring, "label", "Measurement status") : String ("no dialog"));
    }
    // The measurement dialog went: the Auto EQ dialog shows the new measurement.
    EXPECT_TRUE (waitFor ([&] { return ! waitForTitle ("Measure - Channel A", 200).has_value(); }, 5000));
    shot ("5-measured-again");
    const auto summary = text (*again, "label", "Fit summary").toStdString();
    std::smatch figures;
    ASSERT_TRUE (std::regex_search (summary, figures, std::regex (R"(RMS error ([0-9.]+) dB \(([0-9.]+) dB predicted, ([0-9.]+) dB before\))")))
        << summary;
    const double measuredDb = std::stod (figures[1]), predictedDb = std::stod (figures[2]), beforeDb = std::stod (figures[3]);
    std::printf ("editor closed loop: residual RMS before %.2f dB, predicted %.2f dB, measured %.2f dB\n", beforeDb, predictedDb, measuredDb);
    EXPECT_LT (predictedDb, beforeDb - 0.3); // the fit did something
    EXPECT_NEAR (measuredDb, predictedDb, 0.5);

    click (waitForTitle ("Auto EQ - Channel A")->find ("button", "Close"));
    ASSERT_TRUE (waitFor ([&] { return ! waitForTitle ("Auto EQ - Channel A", 200).has_value(); }, 5000));
    shot ("6-page-after");
}
