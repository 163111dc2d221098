// "Measure..." on the Parametric EQ page: the dialog measures a simulated loudspeaker (a JACK
// client of the tests' own, support/SimulatedSpeaker.h) on a JACK dummy server of the test's own,
// through JUCE's device layer as the editor does.
#include "PeqPageFixture.h"
#include "graph/ResponseMath.h"
#include "model/PresetText.h"
#include "pages/MeasureDialog.h"
#include "presets/MeasurementFile.h"
#include "support/JackServer.h"
#include "support/ScopedEnv.h"
#include "support/SimulatedSpeaker.h"

#include <cmath>

using namespace kr;
using namespace kr::test;

namespace
{
double dbfsOf (float peak) { return peak > 0.0f ? 20.0 * std::log10 ((double) peak) : -200.0; }

struct MeasureDialogTest : PeqPageFixture
{
    void SetUp() override
    {
        if (! JackServer::installed())
            GTEST_SKIP() << "jackd (Debian's jackd2) is not installed";
        // No ports of the server's own: the speaker is the device JUCE offers first.
        jack = std::make_unique<JackServer> (96000, 0);
        ASSERT_TRUE (jack->ready()) << "jackd -d dummy did not start";
        server = std::make_unique<ScopedEnv> ("JACK_DEFAULT_SERVER", jack->serverName().c_str());
        writeState();
        speaker = std::make_unique<SimulatedSpeaker> (jack->serverName(), JackServer::uniqueClientName ("speaker"), statePath(), 0);
        ASSERT_TRUE (speaker->ok()) << speaker->why();
    }
    void TearDown() override
    {
        page.reset(); // its dialog goes with it, and closes the device
        pumpFor (50);
        speaker.reset();
        server.reset();
        jack.reset();
    }

    std::string statePath() const { return dir.getChildFile ("amp.state").getFullPathName().toStdString(); }

    /** The state file the speaker plays: the amplifier holds what the page's tree holds. */
    void writeState()
    {
        const auto text = "[current]\n" + writePresetText (tree) + "\n";
        ASSERT_TRUE (juce::File (statePath()).replaceWithText (text)); // a new file moved in: the speaker hears it
    }
    /** The amplifier takes the tree as it is now. */
    void amplifierTakesTheTree()
    {
        const int seen = speaker->generation();
        writeState();
        ASSERT_TRUE (speaker->waitForGeneration (seen, 5000));
    }

    juce::Component::SafePointer<MeasureDialog> openDialog()
    {
        juce::Component::SafePointer<MeasureDialog> d (page->openMeasure());
        EXPECT_NE (d, nullptr);
        return d;
    }
    /** Measures with the dialog's settings; false when it did not start or did not end. */
    bool measure (MeasureDialog& d)
    {
        speaker->takeLoudestInput();
        return d.startMeasuring() && pumpUntil ([&] { return ! d.isBusy(); }, 40000);
    }

    std::unique_ptr<JackServer> jack;
    std::unique_ptr<ScopedEnv> server;
    std::unique_ptr<SimulatedSpeaker> speaker;
};

/** Whether a button reading `text` shows anywhere under `c`. */
bool showsButton (juce::Component& c, const juce::String& text)
{
    if (auto* b = dynamic_cast<juce::TextButton*> (&c); b != nullptr && b->getButtonText() == text && b->isShowing())
        return true;
    for (auto* child : c.getChildren())
        if (showsButton (*child, text))
            return true;
    return false;
}
} // namespace

TEST_F (MeasureDialogTest, InABiAmpModeItSaysWhichWayAndRefusesWhileTheHighWayHasNoHighPass)
{
    struct Case
    {
        AmpMode mode;
        int channel, highPassOfB;
        bool refused;
        const char* says;
    };
    const Case cases[] = {
        { AmpMode::dual, 0, XOVER_OFF, false, "Dual: measuring channel A." },
        { AmpMode::stereo, 0, XOVER_OFF, false, "channel B plays the same" },
        { AmpMode::biAmp1, 0, XOVER_OFF, true, "channel A, the LOW way" }, // the sweep reaches the HIGH way too
        { AmpMode::biAmp2, 1, XOVER_OFF, true, "channel B, the HIGH way" },
        { AmpMode::biAmp1, 1, XOVER_LR24, false, "channel B, the HIGH way" },
    };
    for (const auto& c : cases)
    {
        modes.choose (c.mode);
        edits.setIndex (*tree.channel[1]->xover->hp, *tree.channel[1]->xover->hp->type, c.highPassOfB, EditPath::Mirror::never);
        EXPECT_EQ (measureRefusal (tree).has_value(), c.refused) << ampModeName (c.mode);
        EXPECT_TRUE (measuredWayText (c.mode, c.channel).contains (c.says)) << measuredWayText (c.mode, c.channel);
    }

    // The dialog of the HIGH way, while it has no high-pass: it says why and plays nothing.
    modes.choose (AmpMode::biAmp1);
    edits.setIndex (*tree.channel[1]->xover->hp, *tree.channel[1]->xover->hp->type, XOVER_OFF, EditPath::Mirror::never);
    page->getTabs().setCurrentTabIndex (1);
    auto dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->wayLabel.getText().contains ("channel B, the HIGH way")) << dialog->wayLabel.getText();
    EXPECT_TRUE (dialog->statusLabel.getText().contains ("has no high-pass")) << dialog->statusLabel.getText();
    EXPECT_TRUE (dialog->deviceLabel.getText().contains ("JACK")) << dialog->deviceLabel.getText();
    EXPECT_FALSE (showsButton (*dialog, "Test")) << "JUCE's test tone would pass the refusal";
    speaker->takeLoudestInput();
    EXPECT_FALSE (dialog->startMeasuring());
    EXPECT_FALSE (dialog->isBusy());
    pumpFor (500);
    EXPECT_EQ (speaker->takeLoudestInput(), 0.0f);
}

TEST_F (MeasureDialogTest, ALoudLevelIsPlayedOnlyAfterAYesAndTheCheckPlaysTenDecibelsBelowIt)
{
    // The amplifier 8 dB down, so that the room's modes do not lift -3 dBFS to full scale.
    edits.setValue (*tree.channel[0]->xover->gain, *tree.channel[0]->xover->gain->gain, -8.0f);
    amplifierTakesTheTree();
    auto dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->level.setValue (-3.0);
    dialogs.answerYes = false;
    speaker->takeLoudestInput();
    EXPECT_FALSE (dialog->startMeasuring());
    ASSERT_EQ (dialogs.questions.size(), 1u);
    EXPECT_TRUE (dialogs.questions[0].contains ("above -6 dBFS")) << dialogs.questions[0];
    pumpFor (300);
    EXPECT_EQ (speaker->takeLoudestInput(), 0.0f);

    dialogs.answerYes = true;
    ASSERT_TRUE (dialog->startMeasuring());
    ASSERT_TRUE (pumpUntil ([&] { return dialog->statusLabel.getText().startsWith ("Measuring"); }, 20000))
        << dialog->statusLabel.getText();
    const double check = dbfsOf (speaker->takeLoudestInput());
    ASSERT_TRUE (pumpUntil ([&] { return ! dialog->isBusy(); }, 40000));
    const double sweeps = dbfsOf (speaker->takeLoudestInput());
    std::printf ("the check peaked at %.2f dBFS, the sweeps at %.2f dBFS (level -3)\n", check, sweeps);
    EXPECT_NEAR (check, -13.0, 0.1);
    EXPECT_NEAR (sweeps, -3.0, 0.1);
    EXPECT_NE (dialog->result(), nullptr) << dialog->statusLabel.getText();
}

TEST_F (MeasureDialogTest, TheMeasurementIsDrawnForTheChannelWithoutItsBandsAndSavedWhereTheUserSays)
{
    // Channel A plays a band at 1 kHz: the microphone hears it, the page takes it off.
    edits.setNode (*tree.channel[0]->peq->band[4], { PEQ_BELL, tree.channel[0]->peq->band[4]->freq->indexOfValue (1000.0f), tree.channel[0]->peq->band[4]->gain->indexOfValue (6.0f), 2000 });
    amplifierTakesTheTree();
    auto dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->referenceBox.setSelectedId (2, juce::sendNotificationSync); // the loopback of output 1
    dialog->sweeps.setValue (2);
    ASSERT_TRUE (measure (*dialog)) << dialog->statusLabel.getText();
    const auto* a = dialog->result();
    ASSERT_NE (a, nullptr) << dialog->statusLabel.getText();
    EXPECT_EQ (a->delayFrom, measure::DelayFrom::reference);
    EXPECT_EQ (a->sweepsUsed, 2);
    const double expectedMs = 1000.0 * SimulatedSpeaker::distanceSamples / SimulatedSpeaker::sampleRate;
    EXPECT_NEAR (a->delayMs(), expectedMs, 1000.0 / 96000.0 + 0.05); // one sample, and the room's treble shelf
    EXPECT_TRUE (dialog->figuresView.getText().contains ("delay: ")) << dialog->figuresView.getText();

    // Heard: the speaker's own response; drawn: the same without the band.
    const auto& heard = a->response;
    const auto* drawn = page->measurementOf (0);
    ASSERT_NE (drawn, nullptr);
    ASSERT_EQ (drawn->measurement().hz.size(), heard.hz.size());
    EXPECT_TRUE (drawn->includesCrossover());
    const auto& bands = responses.channel (0);
    const double at1k = *levelAt (heard, 1000.0) - 20.0 * std::log10 (std::abs (speaker->response (1000.0)));
    double worstHeard = 0, worstDrawn = 0;
    for (size_t k = 0; k < heard.hz.size(); ++k)
        if (heard.hz[k] >= 40 && heard.hz[k] <= 16000)
        {
            const double f = heard.hz[k];
            worstHeard = std::max (worstHeard, std::abs (heard.db[k] - at1k - 20.0 * std::log10 (std::abs (speaker->response (f)))));
            const double band = 20.0 * std::log10 (std::abs (sectionsComplexResponse (bands.peq.data(), 8, f)));
            worstDrawn = std::max (worstDrawn, std::abs (drawn->measurement().db[k] - (heard.db[k] - band)));
        }
    std::printf ("dialog: largest magnitude error 40 Hz - 16 kHz %.3f dB\n", worstHeard);
    EXPECT_LT (worstHeard, 0.25);
    EXPECT_LT (worstDrawn, 1e-6);
    // The page's prediction puts the band back: what was heard.
    EXPECT_NEAR (drawn->predictedDbAt (1000.0) - drawn->measuredDbAt (1000.0), 6.0, 0.05);

    // Saved where the user says, in REW's form, as heard.
    const auto file = dir.getChildFile ("measured.txt");
    dialogs.files.push_back (file);
    dialog->save();
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_TRUE (dialogs.requests[0].save);
    const auto read = readMeasurementFile (file);
    ASSERT_TRUE (read) << read.reason;
    EXPECT_TRUE (read.rewExport);
    ASSERT_EQ (read.measurement.hz.size(), heard.hz.size());
    for (size_t k = 0; k < heard.hz.size(); k += 37)
        EXPECT_NEAR (read.measurement.db[k], heard.db[k], 1e-3);
    EXPECT_TRUE (file.loadFileAsString().contains ("PEQ bands are in this response"));
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 2); // the state and the measurement: no temporary left
}

TEST_F (MeasureDialogTest, CancelFadesOutAndSettingsChangedDuringTheSweepsAreRefused)
{
    auto dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->sweeps.setValue (3);
    auto untilMeasuring = [&] {
        return pumpUntil ([&] { return dialog->statusLabel.getText().startsWith ("Measuring"); }, 20000);
    };
    ASSERT_TRUE (dialog->startMeasuring());
    ASSERT_TRUE (untilMeasuring()) << dialog->statusLabel.getText();
    pumpFor (300);
    dialog->cancelMeasuring();
    ASSERT_TRUE (pumpUntil ([&] { return ! dialog->isBusy(); }, 3000)) << "the fade did not end the measurement";
    EXPECT_TRUE (dialog->statusLabel.getText().startsWith ("Cancelled")) << dialog->statusLabel.getText();
    EXPECT_EQ (dialog->result(), nullptr);
    EXPECT_EQ (page->measurementOf (0), nullptr);
    pumpFor (200);
    speaker->takeLoudestInput();
    pumpFor (300);
    EXPECT_EQ (speaker->takeLoudestInput(), 0.0f) << "something still plays";

    // A band changed while the sweeps play: the measurement is not of one setting.
    ASSERT_TRUE (dialog->startMeasuring());
    ASSERT_TRUE (untilMeasuring()) << dialog->statusLabel.getText();
    edits.setValue (*tree.channel[0]->peq->band[2], *tree.channel[0]->peq->band[2]->gain, -3.0f);
    ASSERT_TRUE (pumpUntil ([&] { return ! dialog->isBusy(); }, 40000));
    EXPECT_TRUE (dialog->statusLabel.getText().contains ("settings changed during the measurement")) << dialog->statusLabel.getText();
    EXPECT_EQ (dialog->result(), nullptr);
    EXPECT_EQ (page->measurementOf (0), nullptr);
}

TEST_F (MeasureDialogTest, TheCheckStopsWithItsReasonBeforeTheSweeps)
{
    auto dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->outputBox.setSelectedId (2, juce::sendNotificationSync); // the loopback only: the microphone hears the room's noise
    ASSERT_TRUE (measure (*dialog));
    EXPECT_TRUE (dialog->statusLabel.getText().contains ("did not come back")) << dialog->statusLabel.getText();
    EXPECT_EQ (dialog->result(), nullptr);
    EXPECT_NEAR (dbfsOf (speaker->takeLoudestInput()), -200.0, 1.0) << "output 2 feeds the loopback, not the speaker";
}
