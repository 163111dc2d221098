// "Auto EQ..." on the Parametric EQ page: the fit of a channel's bands to its measurement in a
// dialog of its own, run on a thread the dialog owns, applied as one step.
#include "PeqPageFixture.h"
#include "graph/ResponseMath.h"
#include "pages/AutoEqDialog.h"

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

    // Defaults: flat, 40 Hz - 8 kHz, every band, PEQ only, cuts only, the crossover measured.
    auto r = dialog->makeRequest();
    ASSERT_TRUE (r);
    EXPECT_EQ (r->lowHz, 40.0);
    EXPECT_EQ (r->highHz, 8000.0);
    EXPECT_EQ (r->free, (std::array<bool, 8> { true, true, true, true, true, true, true, true }));
    EXPECT_EQ (r->types, fit::BandTypes::peqOnly);
    EXPECT_EQ (r->maxBoostDb, 0.0);
    EXPECT_EQ (r->maxTotalBoostDb, 0.0);
    EXPECT_FALSE (r->addCrossover);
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
