// The Parametric EQ page's import and export of other programs' filter files, and a
// measured response under its curve.
#include "PeqPageFixture.h"
#include "support/FullDisk.h"
#include "graph/ResponseMath.h"
#include "presets/EqImport.h"

#include <sys/stat.h>

using namespace kr;
using namespace kr::test;

namespace
{
juce::File sample (const char* name) { return juce::File (KREDIT_TEST_DATA).getChildFile ("eq").getChildFile (name); }

using PeqInterchangeTest = PeqPageFixture;

/** Looks at the page while the import's report is up. */
struct PeekingDialogs : ScriptedDialogs
{
    int askChoice (const juce::String& title, const juce::String& text, const juce::StringArray& buttons) override
    {
        if (whileAsked)
            whileAsked();
        return ScriptedDialogs::askChoice (title, text, buttons);
    }
    std::function<void()> whileAsked;
};
} // namespace

TEST_F (PeqInterchangeTest, TheImportedCurveShowsWhileAskedAndThePreampMayGoToTheCrossoverGain)
{
    PeekingDialogs peek;
    auto& graph = page->getGraph();
    auto& gain = *tree.channel[0]->xover->gain->gain;
    const auto paint = [&] { page->createComponentSnapshot (page->getLocalBounds()); };
    int previewCurve = -1;
    float previewAt100 = 0.0f, eqAt100 = 0.0f;
    peek.whileAsked = [&] {
        paint();
        previewCurve = page->previewCurve();
        if (previewCurve >= 0)
        {
            previewAt100 = graph.curve (previewCurve, 100.0f);
            eqAt100 = graph.curve (0, 100.0f);
        }
    };
    const auto before = bands (0);
    const float gainBefore = gain.getValue();

    // Cancelled: the file's curve was drawn over the bands' while asked, and is gone.
    peek.choice = -1;
    EXPECT_FALSE (page->importEqFile (sample ("autoeq-ParametricEQ.txt")));
    ASSERT_GE (previewCurve, 0) << "no curve of the file while asked";
    EXPECT_GT (std::abs (previewAt100 - eqAt100), 1.0f);
    ASSERT_EQ (peek.questions.size(), 1u);
    EXPECT_TRUE (peek.questions[0].contains ("The file's preamp is -6.4 dB; channel A's crossover gain is 0.0 dB now."))
        << peek.questions[0];
    EXPECT_TRUE (peek.questions[0].endsWith (" / Import / Add the preamp / Set the gain to the preamp"));
    paint();
    EXPECT_EQ (page->previewCurve(), -1);
    EXPECT_EQ (bands (0), before);
    EXPECT_TRUE (sink.packets.empty());

    // With the preamp: the bands draw what was shown, the gain takes the preamp, one step.
    peek.choice = 1;
    ASSERT_TRUE (page->importEqFile (sample ("autoeq-ParametricEQ.txt")));
    EXPECT_NEAR (graph.curve (0, 100.0f), previewAt100, 0.01f);
    EXPECT_NEAR (gain.getValue(), -6.4f, 0.05f);
    EXPECT_EQ (history.undoText(), "Undo Import EQ into PEQ A");
    history.undo();
    EXPECT_EQ (bands (0), before);
    EXPECT_FLOAT_EQ (gain.getValue(), gainBefore);

    // A tweeter padded to -4 dB and a file with a preamp of -11 dB: added, the pad stays (-15 dB);
    // that lies outside the gain's range, so only the gain in its place is offered; within the
    // range both are, and the box says both numbers.
    const auto padded = dir.getChildFile ("padded.txt");
    ASSERT_TRUE (padded.replaceWithText ("Preamp: -11 dB\nFilter 1: ON PK Fc 100 Hz Gain -3 dB Q 1\n"));
    edits.setValue (*tree.channel[0]->xover->gain, gain, -4.0f);
    peek.choice = -1;
    EXPECT_FALSE (page->importEqFile (padded));
    EXPECT_TRUE (peek.questions.back().contains ("\"Add the preamp\": the gain -15.0 dB (-4.0 dB and the preamp's -11.0 dB), outside "
                                                 "the gain's range (-12 to +12 dB): not offered."))
        << peek.questions.back();
    EXPECT_TRUE (peek.questions.back().endsWith (" / Import / Set the gain to the preamp")) << peek.questions.back();
    EXPECT_FLOAT_EQ (gain.getValue(), -4.0f);

    const auto gentle = dir.getChildFile ("gentle.txt");
    ASSERT_TRUE (gentle.replaceWithText ("Preamp: -3 dB\nFilter 1: ON PK Fc 100 Hz Gain -3 dB Q 1\n"));
    peek.choice = 1; // added
    ASSERT_TRUE (page->importEqFile (gentle));
    EXPECT_NEAR (gain.getValue(), -7.0f, 0.05f);
    EXPECT_TRUE (peek.questions.back().contains ("\"Add the preamp\": the gain -7.0 dB (-4.0 dB and the preamp's -3.0 dB)."));
    EXPECT_TRUE (peek.questions.back().contains ("\"Set the gain to the preamp\": the gain -3.0 dB."));
    history.undo();
    peek.choice = 2; // in its place
    ASSERT_TRUE (page->importEqFile (gentle));
    EXPECT_NEAR (gain.getValue(), -3.0f, 0.05f);
}

TEST_F (PeqInterchangeTest, AnImportShowsItsReportFirstAndIsOneStep)
{
    const auto before = bands (0);
    const auto channelB = bands (1);
    dialogs.answerYes = false;
    dialogs.choice = -1; // the file has a preamp: the box offers a choice
    dialogs.files.push_back (sample ("autoeq-ParametricEQ.txt"));
    page->importEq();
    ASSERT_EQ (dialogs.questions.size(), 1u);
    EXPECT_TRUE (dialogs.questions[0].startsWith ("Import EQ settings... / "));
    EXPECT_TRUE (dialogs.questions[0].contains ("Set the Parametric EQ bands of channel A so?"));
    EXPECT_EQ (bands (0), before); // cancelled: nothing changed, nothing sent
    EXPECT_TRUE (sink.packets.empty());

    dialogs.answerYes = true;
    dialogs.choice = 0; // "Import"
    ASSERT_TRUE (page->importEqFile (sample ("autoeq-ParametricEQ.txt")));
    // the bands are the plan's, as the core maps the file
    Croot expected;
    buildAddresses (expected);
    const auto read = eq::readFilterFile (sample ("autoeq-ParametricEQ.txt"));
    ASSERT_TRUE (read);
    for (int b = 0; b < 8; ++b)
        for (int p = 0; p < 4; ++p)
            expected.channel[0]->peq->band[b]->param (p)->index = before[(size_t) b][(size_t) p];
    eq::applyImport (eq::planImport (read.file, eq::Section::all), expected, 0);
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ (EditPath::indexesOf (*tree.channel[0]->peq->band[b]), EditPath::indexesOf (*expected.channel[0]->peq->band[b])) << b;
    EXPECT_FALSE (sink.packets.empty());
    EXPECT_EQ (bands (1), channelB); // channel B untouched
    EXPECT_EQ (history.undoText(), "Undo Import EQ into PEQ A");
    history.undo();
    EXPECT_EQ (bands (0), before);
}

TEST_F (PeqInterchangeTest, AFileWithLinesForSeveralChannelsAsksWhichToImport)
{
    const auto before = bands (0);
    dialogs.choice = -1; // closed
    EXPECT_FALSE (page->importEqFile (sample ("apo-channel-sections.txt")));
    ASSERT_EQ (dialogs.questions.size(), 1u);
    EXPECT_TRUE (dialogs.questions[0].contains ("Import EQ settings... / The file has lines for several channels: all channels")) << dialogs.questions[0];
    EXPECT_TRUE (dialogs.questions[0].endsWith ("Which lines go to channel A? L and R come with the lines for all channels. / All channels / L / R"))
        << dialogs.questions[0];
    EXPECT_EQ (bands (0), before);
    EXPECT_TRUE (sink.packets.empty());

    dialogs.choice = 2;
    ASSERT_TRUE (page->importEqFile (sample ("apo-channel-sections.txt")));
    ASSERT_EQ (dialogs.questions.size(), 3u);
    EXPECT_TRUE (dialogs.questions[2].contains ("the lines for R and for all channels")) << dialogs.questions[2];
    EXPECT_NEAR (tree.channel[0]->peq->band[0]->freq->getValue(), 35.0f, 0.01f);
    EXPECT_NEAR (tree.channel[0]->peq->band[1]->freq->getValue(), 61.0f, 0.01f);
    EXPECT_EQ (tree.channel[0]->peq->band[2]->type->index, PEQ_HS12);

    // One section: nothing to ask.
    ASSERT_TRUE (page->importEqFile (sample ("autoeq-ParametricEQ.txt")));
    EXPECT_EQ (dialogs.questions.size(), 4u);
}

TEST_F (PeqInterchangeTest, AFileThatCannotBeReadSaysWhereAndChangesNothing)
{
    const auto bad = dir.getChildFile ("bad.txt");
    ASSERT_TRUE (bad.replaceWithText ("Filter 1: ON PK Fc 100 Hz Gain -3 dB\n"));
    const auto before = bands (0);
    EXPECT_FALSE (page->importEqFile (bad));
    ASSERT_EQ (dialogs.warnings.size(), 1u);
    EXPECT_TRUE (dialogs.warnings[0].startsWith ("Failed to open file..."));
    EXPECT_TRUE (dialogs.warnings[0].contains ("line 1: ")) << dialogs.warnings[0];
    EXPECT_EQ (bands (0), before);
}

// A FIFO where a file is expected would hold the window until something writes to it: every
// way a file reaches the page refuses it at once.
TEST_F (PeqInterchangeTest, WhatIsNoRegularFileIsRefusedAtOnce)
{
    const auto fifo = dir.getChildFile ("pipe.txt");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto including = dir.getChildFile ("includes.txt");
    ASSERT_TRUE (including.replaceWithText ("Include: pipe.txt\n"));
    const auto before = bands (0);
    struct Case
    {
        const char* what;
        std::function<bool()> load;
        const char* reason;
    };
    const Case cases[] = {
        { "import", [&] { return page->importEqFile (fifo); }, "\n\nnot a regular file" },
        { "an included file", [&] { return page->importEqFile (including); }, "line 1: cannot include \"pipe.txt\": not a regular file" },
        { "a measurement", [&] { return page->loadMeasurement (fifo); }, "\n\nnot a regular file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dialogs.warnings.clear();
        EXPECT_FALSE (c.load());
        ASSERT_EQ (dialogs.warnings.size(), 1u);
        EXPECT_TRUE (dialogs.warnings[0].startsWith ("Failed to open file..."));
        EXPECT_TRUE (dialogs.warnings[0].endsWith (c.reason)) << dialogs.warnings[0];
    }
    EXPECT_EQ (bands (0), before);
}

// Export over an existing file on a disk that is full: the old file stays, and the box says why.
TEST_F (PeqInterchangeTest, AnExportThatDoesNotFitKeepsTheOldFileAndSaysWhy)
{
    FullDisk disk;
    if (! disk.why().empty())
        GTEST_SKIP() << disk.why();
    const auto file = disk.dir().getChildFile ("PEQ A.txt");
    const std::string old = "Filter 1: ON PK Fc 100 Hz Gain -3.0 dB Q 1.00\n";
    ASSERT_TRUE (file.replaceWithData (old.data(), old.size()));
    ASSERT_TRUE (disk.fill());
    EXPECT_FALSE (page->exportEqFile (file, false));
    EXPECT_EQ (file.loadFileAsString().toStdString(), old);
    ASSERT_EQ (dialogs.warnings.size(), 1u);
    EXPECT_TRUE (dialogs.warnings[0].endsWith ("The disk is full.")) << dialogs.warnings[0];
}

TEST_F (PeqInterchangeTest, ExportedBandsReadBackTheSameInBothForms)
{
    page->getTabs().setCurrentTabIndex (1); // channel B
    // Steps a preset file holds, as imports give them (a knob's finer steps come back as the
    // nearest of those).
    auto kept = [] (std::vector<int> values) {
        Cpeq band (2, 1);
        for (int p = 0; p < 4; ++p)
            band.param (p)->index = values[(size_t) p];
        std::string text;
        band.formatValues (text);
        band.parseValues (text.c_str());
        return EditPath::indexesOf (band);
    };
    edits.setNode (*tree.channel[1]->peq->band[1], kept ({ 1, 250000, 40, 40000 }));
    edits.setNode (*tree.channel[1]->peq->band[4], kept ({ 3, 100000, 20, 50000 }));
    edits.setNode (*tree.channel[1]->peq->band[6], { 0, 400000, 50, 50000 }); // off: not exported
    const auto exported = bands (1);
    for (const bool rew : { false, true })
    {
        SCOPED_TRACE (rew ? "REW" : "APO");
        const auto file = dir.getChildFile (rew ? "b-rew.txt" : "b-apo.txt");
        ASSERT_TRUE (page->exportEqFile (file, rew));
        // scrambled, then read back
        for (auto* b : tree.channel[1]->peq->band)
            edits.setNode (*b, { 1, 123456, 33, 33333 });
        ASSERT_TRUE (page->importEqFile (file));
        const auto now = bands (1);
        for (std::size_t b = 0; b < 8; ++b)
        {
            if (exported[b][0] == 0)
                EXPECT_EQ (now[b][0], 0) << b;
            else if (exported[b][0] == 1)
                EXPECT_EQ (now[b], exported[b]) << b;
            else // shelves carry no Q
                EXPECT_EQ (std::vector<int> (now[b].begin(), now[b].begin() + 3),
                           std::vector<int> (exported[b].begin(), exported[b].begin() + 3))
                    << b;
        }
    }
}

TEST_F (PeqInterchangeTest, AMeasurementIsDrawnUnderTheCurveWithThePredictionAndAKey)
{
    edits.setValue (*tree.channel[0]->peq->band[4], *tree.channel[0]->peq->band[4]->gain, -6.0f);
    pumpFor (20);
    ASSERT_TRUE (page->loadMeasurement (sample ("room-measurement.txt")));
    const auto* m = page->measurementOf (0);
    ASSERT_NE (m, nullptr);
    EXPECT_EQ (m->width(), 660);
    EXPECT_EQ (page->measurementOf (1), nullptr);

    page->createComponentSnapshot (page->getLocalBounds()); // the page sets its graph up as it paints
    auto& graph = page->getGraph();
    EXPECT_EQ (graph.curveCount, 3);
    ASSERT_EQ (graph.key.size(), 3u);
    EXPECT_EQ (graph.key[0].first, "Measured: room-measurement.txt"); // the key names the file
    EXPECT_EQ (graph.key[1].first, "Predicted");
    // normalised at 1 kHz: the measured curve crosses 0 dB there; the prediction adds the EQ's -6 dB
    EXPECT_NEAR (graph.curve (0, 1000.0f), 0.0f, 0.6f);
    EXPECT_NEAR (graph.curve (1, 1000.0f) - graph.curve (0, 1000.0f), graph.curve (2, 1000.0f), 0.2f);
    // an edit of a band moves the prediction at once
    edits.setValue (*tree.channel[0]->peq->band[4], *tree.channel[0]->peq->band[4]->gain, 0.0f);
    pumpFor (20);
    EXPECT_NEAR (graph.curve (1, 1000.0f), graph.curve (0, 1000.0f), 0.2f);

    page->setMeasurementLevel (m->referenceLevelDb() + 5.0);
    EXPECT_NEAR (graph.curve (0, 1000.0f), -10.0f, 0.6f); // 5 dB lower, in display units
    EXPECT_TRUE (m->referenceIsUserLevel());

    page->removeMeasurement();
    page->createComponentSnapshot (page->getLocalBounds());
    EXPECT_EQ (graph.curveCount, 1);
    EXPECT_TRUE (graph.key.empty());
}

TEST_F (PeqInterchangeTest, ThePhaseViewDrawsAMeasurementsPhaseWithThePredictedPhase)
{
    // A bell at 1 kHz and 1 ms of delay on channel A.
    auto& band = *tree.channel[0]->peq->band[4];
    edits.setValue (band, *band.gain, -6.0f);
    EXPECT_EQ (applyLine (edits, "/channel/1/delay fi 1.00 0"), 0);
    pumpFor (20);
    auto& graph = page->getGraph();
    auto click = [] (juce::Button& b) {
        b.triggerClick();
        pumpFor (20);
    };
    const int column = (int) std::lround (660.0f * EQGraph::fraction (700.0f));
    const float hz = EQGraph::frequencyOfColumn (column, 660);
    const juce::String degrees (juce::CharPointer_UTF8 ("\xc2\xb0"));
    auto signedInt = [&] (double v) { return (v >= 0 ? "+" : "") + juce::String (juce::roundToInt (v)) + degrees; };
    const auto eq = responses.channel (0).peqPhase (hz, false);
    click (graph.phaseButton);

    // A file with a phase column: measured, predicted (measured plus the whole channel) and EQ.
    ASSERT_TRUE (page->loadMeasurement (sample ("room-measurement.txt")));
    page->createComponentSnapshot (page->getLocalBounds());
    const auto* m = page->measurementOf (0);
    ASSERT_TRUE (m->hasPhase());
    const double measured = m->measuredPhaseDegAt (hz);
    const double predicted = std::remainder (measured + responses.channel (0).phase (hz).phaseDeg(), 360.0);
    graph.showReadoutAt (column);
    EXPECT_EQ (graph.readoutText().fromFirstOccurrenceOf ("  ", false, false),
               "Measured " + signedInt (measured) + "  Predicted " + signedInt (predicted) + "  EQ " + signedInt (eq.phaseDeg()));
    // Group delay: the EQ's, its 1 ms included; a measurement's is not drawn.
    click (graph.groupDelayButton);
    EXPECT_EQ (graph.readoutText().fromFirstOccurrenceOf ("  ", false, false), "EQ +" + juce::String (eq.groupDelayMs(), 2) + " ms");
    auto undelayed = responses.channel (0);
    undelayed.delayMs = 0.0f;
    EXPECT_NEAR (eq.groupDelayMs() - undelayed.peqPhase (hz, false).groupDelayMs(), 1.0, 1e-6);

    // A file without one: the EQ's phase alone.
    click (graph.phaseButton);
    ASSERT_TRUE (page->loadMeasurement (sample ("measurement-plain.csv")));
    page->createComponentSnapshot (page->getLocalBounds());
    EXPECT_FALSE (page->measurementOf (0)->hasPhase());
    EXPECT_EQ (graph.readoutText().fromFirstOccurrenceOf ("  ", false, false), "EQ " + signedInt (eq.phaseDeg()));
}

TEST_F (PeqInterchangeTest, TheEqualizerApoExportLowersTheLevelUnlessTheUserLeavesThePreampOut)
{
    auto& band5 = *tree.channel[0]->peq->band[4]; // 1 kHz
    edits.setValue (band5, *band5.gain, 6.0f);
    pumpFor (20);
    const auto file = dir.getChildFile ("export.txt");
    const auto exportAs = [&] (int choice) {
        dialogs.questions.clear();
        dialogs.choice = choice;
        dialogs.files = { file };
        file.deleteFile();
        page->exportEq();
        return file.loadFileAsString();
    };
    for (const auto& [choice, preampLine] : { std::pair { 0, "Preamp: -6.0 dB\n" }, std::pair { 2, "" } })
    {
        SCOPED_TRACE (choice);
        const auto text = exportAs (choice);
        ASSERT_EQ (dialogs.questions.size(), 1u);
        // The choice says what the file will do.
        EXPECT_EQ (dialogs.questions[0], "Export EQ settings... / The file's form:\n\nThe bands boost by up to 6.0 dB: the "
                                         "Equalizer APO file starts with \"Preamp: -6.0 dB\", so that Equalizer APO does not "
                                         "clip. / Equalizer APO / REW filter settings / Equalizer APO without preamp");
        EXPECT_TRUE (text.startsWith (juce::String ("# KR Edit Parametric EQ, channel A\n") + preampLine + "Filter 1: ON PK"))
            << text;
    }
    // Bands that only cut: nothing to say, and no preamp to leave out.
    edits.setValue (band5, *band5.gain, -6.0f);
    pumpFor (20);
    EXPECT_FALSE (exportAs (0).contains ("Preamp"));
    ASSERT_EQ (dialogs.questions.size(), 1u);
    EXPECT_EQ (dialogs.questions[0], "Export EQ settings... / The file's form: / Equalizer APO / REW filter settings");
}
