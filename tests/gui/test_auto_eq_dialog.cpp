// "Auto EQ..." on the Parametric EQ page: the fit of a channel's bands to its measurement in a
// dialog of its own, run on a thread the dialog owns, applied as one step.
#include "PeqPageFixture.h"
#include "graph/ResponseMath.h"
#include "pages/AutoEqDialog.h"
#include "pages/MeasureDialog.h"
#include "presets/MeasurementFile.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <set>

using namespace kr;
using namespace kr::test;

namespace
{
juce::File sample (const char* folder, const char* name)
{
    return juce::File (KREDIT_TEST_DATA).getChildFile (folder).getChildFile (name);
}

/** How many threads of this process carry the fit thread's name. */
int fitThreads()
{
    int n = 0;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == "Auto EQ fit")
            ++n;
    return n;
}

std::string addressOf (const OscPacket& packet)
{
    osc::ReceivedPacket p (packet.bytes(), (osc::osc_bundle_element_size_t) packet.size);
    return osc::ReceivedMessage (p).AddressPattern();
}

struct AutoEqDialogTest : PeqPageFixture
{
    /** The dialog of channel A with room-a's measurement loaded. */
    juce::Component::SafePointer<AutoEqDialog> openWithMeasurement()
    {
        EXPECT_TRUE (page->loadMeasurement (sample ("autoeq", "room-a.txt")));
        sink.packets.clear();
        return page->openAutoEq();
    }
};
} // namespace

TEST_F (AutoEqDialogTest, TheButtonWaitsForAMeasurementOfTheChannelOnDisplay)
{
    auto& button = page->autoEqButton;
    EXPECT_FALSE (button.isEnabled());
    EXPECT_TRUE (button.getTooltip().contains ("Load a measurement")) << button.getTooltip();
    EXPECT_EQ (page->openAutoEq(), nullptr);

    ASSERT_TRUE (page->loadMeasurement (sample ("autoeq", "room-a.txt")));
    EXPECT_TRUE (button.isEnabled());
    page->getTabs().setCurrentTabIndex (1); // channel B has none
    EXPECT_FALSE (button.isEnabled());
    EXPECT_EQ (page->openAutoEq(), nullptr);
    page->getTabs().setCurrentTabIndex (0);
    EXPECT_TRUE (button.isEnabled());
    page->removeMeasurement();
    EXPECT_FALSE (button.isEnabled());
}

TEST_F (AutoEqDialogTest, AFitAppliedIsOneStepThatSendsTheBandsAndOneUndoRestoresThemAll)
{
    // Band 8 is locked: it keeps its values (a boost the fit must count with).
    edits.setNode (*tree.channel[0]->peq->band[7], { 1, 400000, 36, 50000 });
    const auto before = bands (0);
    const auto channelB = bands (1);
    auto dialog = openWithMeasurement();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (page->openAutoEq(), dialog.getComponent()); // one dialog per page
    dialog->bandButtons[7].setToggleState (false, juce::sendNotificationSync);

    ASSERT_TRUE (dialog->startFit());
    EXPECT_TRUE (dialog->isFitting());
    EXPECT_FALSE (dialog->applyButton.isEnabled());
    ASSERT_TRUE (pumpUntil ([&] { return ! dialog->isFitting(); }, 20000));
    const auto* result = dialog->result();
    ASSERT_NE (result, nullptr);
    ASSERT_TRUE (result->ok) << result->error;
    EXPECT_LT (result->rmsAfterDb, result->rmsBeforeDb);
    EXPECT_EQ (result->bands[7], fit::bandsOf (*tree.channel[0])[7]);
    EXPECT_TRUE (dialog->reportView.getText().contains ("Band 8: ")) << dialog->reportView.getText();
    EXPECT_TRUE (dialog->reportView.getText().contains ("(kept)"));
    EXPECT_TRUE (dialog->applyButton.isEnabled());
    EXPECT_EQ (bands (0), before); // nothing changes before "Apply"
    EXPECT_TRUE (sink.packets.empty());

    // A proposal belongs to its settings: a change asks for another fit.
    dialog->typesBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (dialog->result(), nullptr);
    EXPECT_FALSE (dialog->applyButton.isEnabled());
    EXPECT_FALSE (dialog->applyResult());
    ASSERT_TRUE (dialog->startFit());
    ASSERT_TRUE (pumpUntil ([&] { return ! dialog->isFitting(); }, 20000));
    ASSERT_NE (dialog->result(), nullptr);
    const auto proposal = dialog->result()->bands;
    const auto fitted = dialog->result()->fitted;

    ASSERT_TRUE (dialog->applyResult());
    const auto after = bands (0);
    const auto now = fit::bandsOf (*tree.channel[0]);
    std::set<std::string> changed;
    for (int b = 0; b < 8; ++b)
    {
        EXPECT_EQ (now[(size_t) b].type, proposal[(size_t) b].type) << b;
        if (fitted[(size_t) b])
        {
            EXPECT_EQ (now[(size_t) b], proposal[(size_t) b]) << b;
        }
        if (after[(size_t) b] != before[(size_t) b])
            changed.insert (tree.channel[0]->peq->band[b]->address);
    }
    EXPECT_EQ (after[7], before[7]);
    ASSERT_FALSE (changed.empty());
    std::set<std::string> sent;
    for (auto& p : sink.packets)
        sent.insert (addressOf (*p));
    EXPECT_EQ (sent, changed); // every changed band sent, nothing else
    EXPECT_EQ (bands (1), channelB);

    EXPECT_EQ (history.undoText(), "Undo Auto EQ on PEQ A");
    history.undo();
    EXPECT_EQ (bands (0), before);
    history.redo();
    EXPECT_EQ (bands (0), after);

    EXPECT_TRUE (pumpUntil ([&] { return dialog == nullptr; })); // the dialog closed
}

TEST_F (AutoEqDialogTest, CancelDuringAFitClosesTheDialogWithNothingChangedAndNoThreadLeft)
{
    const auto before = bands (0);
    auto dialog = openWithMeasurement();
    ASSERT_NE (dialog, nullptr);
    ASSERT_TRUE (dialog->startFit());
    ASSERT_TRUE (dialog->isFitting());
    dialog->cancelButton.triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return dialog == nullptr; }));
    EXPECT_EQ (fitThreads(), 0);
    pumpFor (50); // whatever the fit posted finds no dialog
    EXPECT_EQ (bands (0), before);
    EXPECT_TRUE (sink.packets.empty());
    EXPECT_FALSE (history.canUndo());
}

TEST_F (AutoEqDialogTest, ThePageGoingAwayWithAFitRunningTakesTheDialogAndItsThread)
{
    auto dialog = openWithMeasurement();
    ASSERT_NE (dialog, nullptr);
    ASSERT_TRUE (dialog->startFit());
    page.reset(); // the editor shutting down
    EXPECT_EQ (dialog, nullptr);
    EXPECT_EQ (fitThreads(), 0);
    pumpFor (50);
    EXPECT_TRUE (sink.packets.empty());
}

TEST_F (AutoEqDialogTest, TheFieldsMakeTheRequest)
{
    auto dialog = openWithMeasurement();
    ASSERT_NE (dialog, nullptr);

    // Defaults: flat, 40 Hz - 8 kHz, every band, PEQ only, cuts only, and the measurement's
    // answer: loaded while the channel had no crossover, it was taken without one.
    auto r = dialog->makeRequest();
    ASSERT_TRUE (r);
    EXPECT_EQ (r->lowHz, 40.0);
    EXPECT_EQ (r->highHz, 8000.0);
    EXPECT_EQ (r->free, (std::array<bool, 8> { true, true, true, true, true, true, true, true }));
    EXPECT_EQ (r->types, fit::BandTypes::peqOnly);
    EXPECT_EQ (r->maxBoostDb, 0.0);
    EXPECT_EQ (r->maxTotalBoostDb, 0.0);
    EXPECT_FALSE (dialog->includesCrossover.getToggleState());
    EXPECT_TRUE (r->addCrossover);
    EXPECT_EQ (r->target.bassRiseDb, 0.0);
    EXPECT_TRUE (r->target.file.hz.empty());

    // Typed text: a unit may follow, "k" stands for thousands; text without a number leaves the
    // value; a number out of range is clamped.
    struct Typed
    {
        AutoEqDialog::NumberField& field;
        const char* text;
        double value;
    };
    const Typed typed[] = {
        { dialog->lowHz, "60 Hz", 60.0 },
        { dialog->highHz, "2k5", 2500.0 },
        { dialog->highHz, "abc", 2500.0 },
        { dialog->maxBoost, "-3", 0.0 },
        { dialog->maxBoost, "40 dB", 15.0 },
        { dialog->maxTotalBoost, " 4.5 ", 4.5 },
        { dialog->flatness, "", 0.5 },
        { dialog->flatness, "0,75", 0.75 },
        { dialog->bassRise, "\xe2\x88\x92"
                            "2",
          -2.0 },
        { dialog->bassRise, "6", 6.0 },
        { dialog->bassCorner, "120", 120.0 },
        { dialog->tilt, "-0.8 dB/oct", -0.8 },
    };
    for (auto& t : typed)
    {
        t.field.setText (juce::String::fromUTF8 (t.text), juce::dontSendNotification);
        t.field.commit();
        EXPECT_NEAR (t.field.getValue(), t.value, 1e-6) << t.text;
        EXPECT_EQ (readTypedNumber (t.field.getText()), t.field.getValue()) << t.text; // shows its value
    }
    dialog->targetBox.setSelectedId (AutoEqDialog::houseCurve, juce::sendNotificationSync);
    dialog->typesBox.setSelectedId (2, juce::sendNotificationSync);
    dialog->bandButtons[0].setToggleState (false, juce::sendNotificationSync);
    dialog->includesCrossover.setToggleState (false, juce::sendNotificationSync);
    edits.setNode (*tree.channel[0]->xover->hp, { 4, 80000 });
    r = dialog->makeRequest();
    ASSERT_TRUE (r);
    EXPECT_EQ (r->lowHz, 60.0);
    EXPECT_EQ (r->highHz, 2500.0);
    EXPECT_FALSE (r->free[0]);
    EXPECT_TRUE (r->free[1]);
    EXPECT_EQ (r->types, fit::BandTypes::peqAndShelves);
    EXPECT_EQ (r->maxBoostDb, 15.0);
    EXPECT_EQ (r->maxTotalBoostDb, 4.5);
    EXPECT_NEAR (r->flatnessDb, 0.75, 1e-6);
    EXPECT_EQ (r->target.bassRiseDb, 6.0);
    EXPECT_EQ (r->target.bassCornerHz, 120.0);
    EXPECT_NEAR (r->target.tiltDbPerOctave, -0.8, 1e-6);
    ASSERT_TRUE (r->addCrossover);
    EXPECT_EQ (r->addCrossover->highPassType, 4);
    EXPECT_FLOAT_EQ (r->addCrossover->highPassHz, tree.channel[0]->xover->hp->freq->getValue());

    // A target file: read in any measurement format; one that cannot be read says why.
    const auto bad = dir.getChildFile ("bad.csv");
    ASSERT_TRUE (bad.replaceWithText ("Frequency,SPL\n100,abc\n"));
    EXPECT_FALSE (dialog->loadTargetFile (bad));
    ASSERT_EQ (dialogs.warnings.size(), 1u);
    EXPECT_TRUE (dialogs.warnings[0].contains ("line 2: ")) << dialogs.warnings[0];
    dialog->targetBox.setSelectedId (AutoEqDialog::targetFile, juce::sendNotificationSync);
    EXPECT_FALSE (dialog->makeRequest());
    EXPECT_TRUE (dialog->statusLabel.getText().contains ("target file")) << dialog->statusLabel.getText();
    ASSERT_TRUE (dialog->loadTargetFile (sample ("autoeq", "headphone-target.csv")));
    r = dialog->makeRequest();
    ASSERT_TRUE (r);
    EXPECT_FALSE (r->target.file.hz.empty());
    EXPECT_EQ (r->target.bassRiseDb, 0.0); // the house curve is a target of its own

    // Requests the fit cannot take: a match range under an octave, no band to fit.
    dialog->highHz.setText ("100", juce::dontSendNotification);
    EXPECT_FALSE (dialog->makeRequest());
    EXPECT_TRUE (dialog->statusLabel.getText().contains ("octave"));
    dialog->highHz.setValue (8000.0);
    for (auto& b : dialog->bandButtons)
        b.setToggleState (false, juce::dontSendNotification);
    EXPECT_FALSE (dialog->makeRequest());
    EXPECT_FALSE (dialog->startFit());
    EXPECT_FALSE (dialog->isFitting());
    dialog->close();
}

TEST_F (AutoEqDialogTest, TheCrossoverAnswerIsAskedOnceAndThePagesPredictionAndTheFitFollowIt)
{
    // Bi-Amp 1's LOW way: an LR24 low-pass at 1.8 kHz on channel A.
    auto& lp = *tree.channel[0]->xover->lp;
    lp.freq->setValue (1800.0f);
    const int at1800 = lp.freq->index;
    edits.setNode (lp, { XOVER_LR24, at1800 });
    pumpFor (20);

    // Asked on loading; "With the crossover": the prediction adds only the PEQ bands.
    dialogs.choice = 0;
    ASSERT_TRUE (page->loadMeasurement (sample ("autoeq", "room-a.txt")));
    ASSERT_EQ (dialogs.questions.size(), 1u);
    EXPECT_TRUE (dialogs.questions[0].contains ("measured with channel A's crossover in place")) << dialogs.questions[0];
    const auto* m = page->measurementOf (0);
    ASSERT_TRUE (m->includesCrossover());
    const int column = columnOf (4000.0, m->width());
    const float lr24At4k = responses.channel (0).crossoverCurve ((float) columnFrequency (column, m->width())) / 2.0f; // -28 dB
    EXPECT_NEAR (m->predictedDb (column) - m->measuredDb (column), 0.0, 0.01);

    // The dialog starts from that answer and from the way's pass band; its Measured curve is
    // the page's, at the page's level.
    modes.choose (AmpMode::biAmp1);
    pumpFor (20);
    auto dialog = page->openAutoEq();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->includesCrossover.getToggleState());
    const auto band = fit::passBand (fit::crossoverOf (*tree.channel[0]));
    EXPECT_EQ (dialog->lowHz.getValue(), band.first);
    EXPECT_NEAR (dialog->highHz.getValue(), band.second, 0.05);
    EXPECT_LT (dialog->highHz.getValue(), 1200.0) << "not 8 kHz on a way crossed at 1.8 kHz";
    auto r = dialog->makeRequest();
    ASSERT_TRUE (r);
    EXPECT_FALSE (r->addCrossover);
    EXPECT_EQ (r->smoothing, Smoothing::octave12);
    ASSERT_TRUE (dialog->startFit());
    ASSERT_TRUE (pumpUntil ([&] { return ! dialog->isFitting(); }, 20000));
    const auto* result = dialog->result();
    ASSERT_TRUE (result != nullptr && result->ok);
    for (size_t i = 0; i < result->gridHz.size(); i += 10)
        EXPECT_NEAR (result->measuredDb[i] - m->referenceLevelDb(), m->measuredDbAt (result->gridHz[i]), 0.35) << result->gridHz[i];
    for (size_t i = 0; i < result->gridHz.size(); ++i)
        EXPECT_LE (result->predictedDb[i] - result->measuredDb[i], 0.0 + 1e-9) << "cuts only, no crossover added";

    // Changed in the dialog, the answer is the measurement's: the page's prediction adds the
    // crossover now, and so does the fit.
    dialog->includesCrossover.triggerClick();
    pumpFor (20);
    EXPECT_FALSE (m->includesCrossover());
    EXPECT_NEAR (m->predictedDb (column) - m->measuredDb (column), lr24At4k, 0.05);
    r = dialog->makeRequest();
    ASSERT_TRUE (r && r->addCrossover);
    EXPECT_EQ (r->addCrossover->lowPassType, XOVER_LR24);
    dialog->close();
    pumpFor (20);

    // Loaded again "Without the crossover"; closing the question loads nothing.
    dialogs.choice = 1;
    ASSERT_TRUE (page->loadMeasurement (sample ("autoeq", "room-b.csv")));
    EXPECT_FALSE (page->measurementOf (0)->includesCrossover());
    dialogs.choice = -1;
    const auto* kept = page->measurementOf (0);
    EXPECT_FALSE (page->loadMeasurement (sample ("autoeq", "room-a.txt")));
    EXPECT_EQ (page->measurementOf (0), kept);
    EXPECT_EQ (kept->names(), (std::vector<std::string> { "room-b.csv" }));
}

TEST_F (AutoEqDialogTest, SeveralMeasurementsAreAveragedAndTheChosenSmoothingIsDrawnAndFitted)
{
    ASSERT_TRUE (page->loadMeasurement (sample ("autoeq", "room-a.txt")));
    ASSERT_TRUE (page->addMeasurementToAverage (sample ("autoeq", "room-b.csv")));
    page->setMeasurementSmoothing (Smoothing::octave3);
    const auto* m = page->measurementOf (0);
    EXPECT_EQ (m->count(), 2);
    page->createComponentSnapshot (page->getLocalBounds());
    auto& graph = page->getGraph();
    ASSERT_FALSE (graph.key.empty());
    EXPECT_EQ (graph.key[0].first, "Measured: average of 2");
    const auto a = readMeasurementFile (sample ("autoeq", "room-a.txt")).measurement;
    const auto b = readMeasurementFile (sample ("autoeq", "room-b.csv")).measurement;
    const auto average = powerAverage ({ a, b });
    EXPECT_NEAR (graph.curve (0, 100.0f) / 2.0f,
                 smoothedLevel (average, columnFrequency (columnOf (100.0, 660), 660), Smoothing::octave3) - m->referenceLevelDb(), 0.01);

    auto dialog = page->openAutoEq();
    ASSERT_NE (dialog, nullptr);
    const auto r = dialog->makeRequest();
    ASSERT_TRUE (r);
    EXPECT_EQ (r->measurement.hz, average.hz);
    EXPECT_EQ (r->measurement.db, average.db);
    EXPECT_EQ (r->smoothing, Smoothing::octave3);
    EXPECT_EQ (r->measurementName, "average of 2: room-a.txt, room-b.csv");
    EXPECT_TRUE (dialog->statusLabel.getText().contains ("1/3 octave")) << dialog->statusLabel.getText();
    dialog->close();
    pumpFor (20);

    // A measurement that shares no range with the average is refused and changes nothing.
    const auto far = dir.getChildFile ("far.csv");
    ASSERT_TRUE (far.replaceWithText ("Frequency,SPL\n30000,80\n40000,80\n"));
    EXPECT_FALSE (page->addMeasurementToAverage (far));
    EXPECT_EQ (m->count(), 2);
}

TEST_F (AutoEqDialogTest, AfterApplyAChannelMeasuredHereIsMeasuredAgainBesideThePrediction)
{
    // A measurement the page took itself, as "Measure..." hands it over: "Apply" leaves the dialog
    // up with "Measure again".
    const auto room = readMeasurementFile (sample ("autoeq", "room-a.txt")).measurement;
    ChannelMeasurement taken;
    taken.heard = taken.withoutBands = room;
    taken.name = "channel A at 12:00:00";
    page->takeMeasurement (taken);
    juce::Component::SafePointer<AutoEqDialog> dialog (page->openAutoEq());
    ASSERT_NE (dialog, nullptr);
    EXPECT_FALSE (dialog->measureAgainButton.isVisible());
    dialog->maxBoost.setValue (6.0);
    dialog->maxTotalBoost.setValue (6.0);
    ASSERT_TRUE (dialog->startFit());
    ASSERT_TRUE (pumpUntil ([&] { return ! dialog->isFitting(); }, 20000));
    ASSERT_NE (dialog->result(), nullptr);
    const double predicted = dialog->result()->rmsAfterDb, before = dialog->result()->rmsBeforeDb;
    ASSERT_TRUE (dialog->applyResult());
    pumpFor (50);
    ASSERT_NE (dialog, nullptr) << "the dialog closed";
    EXPECT_TRUE (dialog->measureAgainButton.isVisible() && dialog->measureAgainButton.isEnabled());
    EXPECT_FALSE (dialog->applyButton.isEnabled());

    // What the microphone hears with the bands applied: the room through them.
    auto heard = room;
    for (size_t k = 0; k < heard.hz.size(); ++k)
        heard.db[k] += responses.channel (0).peqCurve ((float) heard.hz[k]) / 2.0;
    dialog->showMeasuredAgain (heard);
    ASSERT_TRUE (dialog->measuredAgainRmsDb().has_value());
    EXPECT_NEAR (*dialog->measuredAgainRmsDb(), predicted, 0.05);
    EXPECT_TRUE (dialog->summaryLabel.getText().startsWith ("Measured again: RMS error")) << dialog->summaryLabel.getText();
    // Taken again as it was before the bands: the error before the fit.
    dialog->showMeasuredAgain (room);
    EXPECT_NEAR (*dialog->measuredAgainRmsDb(), before, 0.05);
    dialog->close();
}
