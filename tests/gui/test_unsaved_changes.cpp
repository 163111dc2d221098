// Unsaved changes: the title names the preset file and marks a setting that differs from it, and
// closing with such a setting asks first.
#include "gui/PanelFixture.h"

using namespace kr;
using namespace kr::test;

namespace
{
struct UnsavedChanges : PanelFixture
{
    juce::String title()
    {
        pumpFor (20); // the title follows the tree's changes at once, after them
        return window.getName();
    }
    auto& band() { return *tree.channel[0]->peq->band[2]; }
    void editGain (float db)
    {
        auto& path = panel->getEditPath();
        path.beginGesture ("a step");
        path.setValue (band(), *band().gain, db);
        path.endGesture();
    }
    /** Closing asked, answered with button `answer` (0 Save, 1 Discard, -1 Cancel or Escape):
        whether it closes. */
    bool close (int answer)
    {
        dialogs.choice = answer;
        return panel->mayClose();
    }
};
} // namespace

TEST_F (UnsavedChanges, TheTitleMarksASettingThatDiffersFromItsFileAndClosingAsksSaveDiscardOrCancel)
{
    const auto base = juce::String ("KR Edit [not connected!] - Setting A");
    // The built-in default: nothing to lose, no question.
    EXPECT_EQ (title(), base);
    EXPECT_TRUE (close (-1));
    EXPECT_TRUE (dialogs.questions.empty());

    editGain (4.0f);
    EXPECT_EQ (title(), base + " *");
    // Cancel (or Escape): the editor stays. Discard: it closes.
    EXPECT_FALSE (close (-1));
    ASSERT_EQ (dialogs.questions.size(), 1u);
    EXPECT_EQ (dialogs.questions[0],
               "Unsaved changes / The settings have not been saved to a file.\n\nSave them before closing? / Save / "
               "Discard");
    EXPECT_TRUE (close (1));

    // Save, its chooser cancelled: nothing written, the editor stays.
    EXPECT_FALSE (close (0));
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_TRUE (dialogs.requests.back().save);
    // Save, to a file: written, and then the editor closes.
    const auto file = dir.getChildFile ("club.krp");
    dialogs.files.push_back (file);
    EXPECT_TRUE (close (0));
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.loadFileAsString().contains ("/channel/1/peq/3"));
    EXPECT_EQ (title(), base + " - club.krp");

    // A change makes the mark, its undo takes it away: the setting is the file's again.
    editGain (-3.0f);
    EXPECT_EQ (title(), base + " - club.krp *");
    const auto asked = dialogs.questions.size();
    EXPECT_FALSE (close (-1));
    EXPECT_TRUE (dialogs.questions.back().startsWith (
        "Unsaved changes / The settings differ from the file \"club.krp\" loaded or saved last."));
    ASSERT_TRUE (panel->undo());
    EXPECT_EQ (title(), base + " - club.krp");
    EXPECT_TRUE (close (-1));
    EXPECT_EQ (dialogs.questions.size(), asked + 1);

    // Another file loaded: its name, no mark.
    const auto other = dir.getChildFile ("night.krp");
    ASSERT_TRUE (other.replaceWithText ("night\n" + file.loadFileAsString().fromFirstOccurrenceOf ("\n", false, false).replace ("+4.0", "+6.0")));
    ASSERT_TRUE (panel->getSetupPage().loadPresetFile (other)) << dialogs.warnings.back();
    EXPECT_EQ (band().gain->getValue(), 6.0f);
    EXPECT_EQ (title(), base + " - night.krp");
    EXPECT_TRUE (close (-1));
    // The mark is the setting in use's: B (a copy of A at first) edited has it, A again not.
    panel->switchSettings();
    EXPECT_EQ (title(), "KR Edit [not connected!] - Setting B - night.krp");
    editGain (0.0f);
    EXPECT_EQ (title(), "KR Edit [not connected!] - Setting B - night.krp *");
    panel->switchSettings();
    EXPECT_EQ (title(), base + " - night.krp");
}
