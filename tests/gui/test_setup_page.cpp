// The setup page against an amplifier scripted in the test process.
#include "support/UniqueDirectory.h"
#include <gtest/gtest.h>

#include "app/EditorQuestions.h"
#include "app/RemoteControl.h"
#include "link/OscCom.h"
#include "model/Nodes.h"
#include "pages/SetupPage.h"
#include "app/PresetDocument.h"
#include "support/FakeAmplifier.h"
#include "support/ScriptedDialogs.h"
#include "support/ScriptedView.h"
#include "support/TestRack.h"
#include "ui/Refusal.h"

#include <cstdlib>
#include <sys/stat.h>

using namespace kr;
using namespace kr::test;

namespace
{
/** "address arg arg ..." of a message the editor wrote. */
std::string describe (const OscBytes& m)
{
    // Turns a packet back into readable text so that tests can compare whole messages, for example
    // "/preset/save 5 2 Live". Floats are written with one decimal place, so smaller differences
    // do not show in the result.
    osc::ReceivedPacket p (m.bytes.data(), (osc::osc_bundle_element_size_t) m.bytes.size());
    osc::ReceivedMessage msg (p);
    std::string s = msg.AddressPattern();
    for (auto a = msg.ArgumentsBegin(); a != msg.ArgumentsEnd(); ++a)
    {
        // The space is added before the type is examined, so an argument that is neither int,
        // float nor string still leaves a trace in the text.
        s += " ";
        if (a->IsInt32())
            s += std::to_string (a->AsInt32());
        else if (a->IsFloat())
            s += juce::String (a->AsFloat(), 1).toStdString();
        else if (a->IsString())
            s += a->AsString();
    }
    return s;
}

struct SetupPageTest : ::testing::Test
{
    SetupPageTest()
    {
        buildAddresses (ampState);
        dir = kr::test::uniqueTempDirectory ("kredit-setup");
        dir.createDirectory();
        settings = std::make_unique<presetSettings> (dir.getChildFile ("settings.xml"));
        document = std::make_unique<presetDocument> (*session, *settings);
        page = std::make_unique<CSetupPage>();
        page->setPresetDocument (document.get());
        page->setAmplifier (session.get(), session.get());
        page->setEditPath (&session->edits());
    }
    ~SetupPageTest() override
    {
        page.reset();
        document.reset();
        settings.reset();
        dir.deleteRecursively();
    }

    /** The session's link looks for the amplifier (it held back until now). */
    void start()
    {
        session->searchFor ({});
    }

    /** Lets every reply time-out pass until the link gives up (four transmissions). */
    bool letRepliesTimeOut()
    {
        for (int i = 0; i < 2 * OscCom::maxTransmissions && dialogs.warnings.empty(); ++i)
        {
            now += OscCom::replyTimeoutMs + 1;
            session->link().wakeSender();
            pumpUntil ([&] { return ! dialogs.warnings.empty(); }, 100);
        }
        return ! dialogs.warnings.empty();
    }

    /** Online with an amplifier of `model` whose slots hold "EMPTY". */
    void connect (int model = 1, FakeAmplifier::Script script = {})
    {
        amp.setScript (script ? script : amplifierScript (ampState, "KR-TEST", model));
        start();
        ASSERT_TRUE (pumpUntil ([&] { return ! page->isOffline() && session->link().isIdle(); }));
        ASSERT_TRUE (pumpUntil ([&] { return page->slotNameEditors[19].getText() == "EMPTY"; }));
        amp.clearWritten();
    }

    /** The messages the editor wrote since the last clear, without the meter requests. */
    std::vector<std::string> sent()
    {
        // Meter requests are not caused by the action under test and would make an exact
        // comparison depend on timing. The remaining messages keep the order in which they were
        // written.
        std::vector<std::string> result;
        for (auto& m : amp.writtenMessages())
            if (m.address() != "/meter")
                result.push_back (describe (m));
        return result;
    }

    void click (juce::Button& b)
    {
        // triggerClick only posts the click, so its effect becomes visible once the message loop
        // has run. Clicking this way also respects a disabled button, unlike calling the handler
        // directly.
        b.triggerClick();
        pumpFor (20);
    }

    void settle()
    {
        pumpUntil ([&] { return session->link().isIdle(); });
        pumpFor (20);
    }

    juce::File presetFile (const juce::String& name, const std::string& firstLine, const std::string& body)
    {
        auto f = dir.getChildFile (name);
        const std::string text = firstLine + "\nBEGIN_OSC_DATA\n" + body + "\nEND_OSC_DATA";
        f.replaceWithData (text.data(), text.size());
        return f;
    }

    ScriptedDialogs dialogs;
    EditorQuestions questions;
    Croot ampState;
    FakeAmplifier amp;
    // The reply time-out runs on a clock of the test's own, so no test races the wall clock.
    std::atomic<juce::int64> now { 1000 };
    std::unique_ptr<AmpSession> session = makeSession (
        questions, { [this] { return std::make_unique<FakeAmplifierBus> (amp); }, [this] { return now.load(); } }, {}, true);
    Croot& tree = session->tree();
    juce::File dir;
    std::unique_ptr<presetSettings> settings;
    std::unique_ptr<presetDocument> document;
    std::unique_ptr<CSetupPage> page;
};
} // namespace

TEST_F (SetupPageTest, FreshPageShowsOnlyTheOfflineControls)
{
    auto& p = *page;
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (0, 0, 720, 470));

    struct Case
    {
        juce::Component* control;
        const char* name;
        const char* text;
        juce::Rectangle<int> bounds;
        bool visible;
    };
    // Names, texts and bounds are exact, so a layout change must be made here too. The slots form
    // two columns of ten rows, 24 pixels apart: slot index 9 has its name field at 202 + 9 * 24 =
    // 418, and index 10 starts the second column at 202 again.
    const Case cases[] = {
        { &p.connectButton, "sync to amp", "Connect", { 24, 30, 124, 24 }, true },
        { &p.searchButton, "search USB", "Refresh", { 24, 62, 124, 24 }, true },
        { &p.modelLabel, "", "- offline -", { 170, 30, 116, 24 }, true },
        { &p.loadButton, "textButton", "Load", { 336, 30, 56, 24 }, true },
        { &p.saveButton, "textButton", "Save", { 336, 62, 56, 24 }, true },
        { &p.fileNameEditor, "new text editor", "", { 412, 30, 160, 24 }, true },
        { &p.fileNameLabel, "new label", "File Name", { 408, 54, 92, 20 }, true },
        { &p.renameButton, "rename Amp", "Rename Amp ", { 24, 126, 124, 24 }, false },
        { &p.ampNameEditor, "devicename", "", { 172, 126, 116, 24 }, false },
        { &p.recallButton, "textButton", "Recall", { 336, 126, 56, 24 }, false },
        { &p.storeButton, "textButton", "Store", { 336, 158, 56, 24 }, false },
        { &p.presetNameEditor, "new text editor", "", { 412, 126, 96, 24 }, false },
        { &p.presetNameLabel, "new label", "Preset Name", { 408, 150, 92, 20 }, false },
        { &p.unlockButton, "textButton", "Unlock", { 24, 180, 56, 24 }, false },
        { &p.lockButton, "textButton", "Lock", { 90, 180, 56, 24 }, false },
        { &p.lockCodeLabel, "Output", "Lock code", { 170, 180, 70, 22 }, false },
        { &p.lockCodeEditor, "password", "****", { 244, 180, 44, 24 }, false },
        { &p.slotButtons[0], "1", "1", { 372, 202, 144, 20 }, false },
        { &p.slotNameEditors[9], "preset name", "", { 412, 418, 100, 20 }, false },
        { &p.slotButtons[10], "11", "11", { 532, 202, 144, 20 }, false },
        { &p.slotNameEditors[19], "preset name", "", { 572, 418, 100, 20 }, false },
    };
    for (const auto& c : cases)
    {
        // Several controls share a name such as "textButton", so the text is added to tell them
        // apart in a failure report.
        SCOPED_TRACE (c.name + std::string (" ") + c.text);
        EXPECT_EQ (c.control->getName(), c.name);
        EXPECT_EQ (c.control->getBounds(), c.bounds);
        EXPECT_EQ (c.control->isVisible(), c.visible);
        juce::String text;
        // Button, Label and TextEditor have no common text accessor, so the control's real type
        // decides which one is asked.
        if (auto* b = dynamic_cast<juce::Button*> (c.control))
            text = b->getButtonText();
        else if (auto* l = dynamic_cast<juce::Label*> (c.control))
            text = l->getText();
        else if (auto* e = dynamic_cast<juce::TextEditor*> (c.control))
            text = e->getText();
        EXPECT_EQ (text, c.text);
    }
    // With no amplifier found there is nothing to connect to, while searching and working with
    // preset files need no amplifier.
    EXPECT_FALSE (p.connectButton.isEnabled());
    EXPECT_TRUE (p.searchButton.isEnabled());
    EXPECT_TRUE (p.loadButton.isEnabled() && p.saveButton.isEnabled() && p.fileNameEditor.isEnabled());
    EXPECT_EQ (p.modelLabel.findColour (juce::Label::textColourId), juce::Colour (0xfffdbb30));
    EXPECT_EQ (p.lockButton.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xffef464e));
    // -1 stands for no selected slot; otherwise the value is the zero-based button index.
    EXPECT_EQ (p.getSelectedSlot(), -1);

    // A click anywhere on a slot's row, its name field included, lands on the slot's toggle.
    p.setVisible (true);
    // Row 6 spans y 346 to 366, and the point is (450, 356), inside the name field of the left
    // column. A hidden child is skipped, so the page itself is found. The page must be visible, or
    // the search would return null.
    EXPECT_EQ (p.getComponentAt (450, 202 + 24 * 6 + 10), &p); // hidden while offline
    for (auto& b : p.slotButtons)
        b.setVisible (true);
    for (auto& f : p.slotNameEditors)
        f.setVisible (true);
    // The name field covers this point as well, yet the button is found, so the field has to let
    // mouse clicks through.
    EXPECT_EQ (p.getComponentAt (450, 202 + 24 * 6 + 10), &p.slotButtons[6]);
    // y is 202 + 216 + 10 = 428, the tenth row; x = 660 lies in the right column, so the index is
    // 10 + 9 = 19.
    EXPECT_EQ (p.getComponentAt (660, 202 + 24 * 9 + 10), &p.slotButtons[19]);
}

TEST_F (SetupPageTest, TextFieldsRefuseWhatTheirLimitsExclude)
{
    struct Case
    {
        juce::TextEditor* field;
        const char* typed;
        const char* kept;
    };
    const Case cases[] = {
        { &page->presetNameEditor, "Club night 2", "Club night" }, // ten characters, any
        { &page->lockCodeEditor, "12/45", "12/4" },                // four characters
        { &page->lockCodeEditor, "\xc3\xa9"
                                 "a\xe2\x82\xac"
                                 "1\t\xc3\xbc~ 9",
          "a1~ " }, // printable ASCII only
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        c.field->clear();
        c.field->insertTextAtCaret (juce::CharPointer_UTF8 (c.typed));
        EXPECT_EQ (c.field->getText(), juce::String (juce::CharPointer_UTF8 (c.kept)));
    }
    // Every printable ASCII character fits a lock code; control characters do not.
    for (juce::juce_wchar c = 0x1f; c <= 0x7f; ++c)
    {
        page->lockCodeEditor.clear();
        page->lockCodeEditor.insertTextAtCaret (juce::String::charToString (c));
        EXPECT_EQ (page->lockCodeEditor.getText().length(), c >= 0x20 && c <= 0x7e ? 1 : 0) << "character " << (int) c;
    }
    EXPECT_EQ (page->lockCodeEditor.getPasswordCharacter(), (juce::juce_wchar) '*');
    EXPECT_TRUE (page->slotNameEditors[3].isReadOnly());
}

TEST_F (SetupPageTest, ConnectQuestionThenOnlineWithTheAmplifiersNames)
{
    connect (2);
    EXPECT_EQ (dialogs.questions, std::vector<juce::String> { "KRseries amplifier connected / Connect to KR-TEST (KRV800X)?\n\n"
                                                              "The editor takes the amplifier's settings. / Connect / Cancel" });
    EXPECT_EQ (page->modelLabel.getText(), "KRV800X");
    EXPECT_EQ (page->ampNameEditor.getText(), "KR-TEST");
    EXPECT_TRUE (page->connectButton.getToggleState());
    EXPECT_TRUE (page->connectButton.isEnabled());
    EXPECT_EQ (page->connectButton.getButtonText(), "Disconnect"); // what a click does now
    EXPECT_FALSE (page->searchButton.isEnabled());
    for (auto* c : { (juce::Component*) &page->storeButton, (juce::Component*) &page->lockCodeEditor,
                     (juce::Component*) &page->slotButtons[19], (juce::Component*) &page->renameButton })
        EXPECT_TRUE (c->isVisible());
    EXPECT_EQ (page->slotNameEditors[0].getText(), "EMPTY");

    // Connect again while online parts: "/offline", names emptied, controls hidden.
    click (page->connectButton);
    EXPECT_TRUE (page->isOffline());
    EXPECT_EQ (sent(), std::vector<std::string> { "/offline" });
    for (auto& f : page->slotNameEditors)
        EXPECT_TRUE (f.getText().isEmpty());
    EXPECT_FALSE (page->slotButtons[0].isVisible());
    EXPECT_FALSE (page->connectButton.getToggleState());
    EXPECT_EQ (page->connectButton.getButtonText(), "Connect");
    EXPECT_FALSE (page->connectButton.isEnabled()); // the device is held closed
    EXPECT_TRUE (page->searchButton.isEnabled());
    EXPECT_EQ (page->modelLabel.getText(), "- offline -");

    // Refresh finds it again and asks again.
    click (page->searchButton);
    ASSERT_TRUE (pumpUntil ([&] { return dialogs.questions.size() == 2 && ! page->isOffline(); }));
}

TEST_F (SetupPageTest, CancelKeepsThePageOfflineWithTheAmplifierIdentified)
{
    // Must be set before start(), because the question comes up while the link is being
    // established.
    dialogs.answerYes = false;
    amp.setScript (amplifierScript (ampState, "KR-TEST", 0));
    start();
    ASSERT_TRUE (pumpUntil ([&] { return dialogs.questions.size() == 1; }));
    // Extra time in which a link that ignored the answer would go online or send more than the
    // "/info" checked below.
    pumpFor (50);
    EXPECT_TRUE (page->isOffline());
    EXPECT_EQ (page->modelLabel.getText(), "KRV200X");
    EXPECT_TRUE (page->connectButton.isEnabled());
    EXPECT_FALSE (page->connectButton.getToggleState());
    EXPECT_FALSE (page->storeButton.isVisible());
    EXPECT_EQ (amp.writtenAddresses(), std::vector<std::string> { "/info" });

    // Connect while offline searches like Refresh: the amplifier is greeted and asked about again.
    dialogs.answerYes = true;
    click (page->connectButton);
    ASSERT_TRUE (pumpUntil ([&] { return dialogs.questions.size() == 2 && ! page->isOffline(); }));
}

TEST_F (SetupPageTest, SlotNamesGoWhereTheirNumberSays)
{
    struct Case
    {
        int slot;
        juce::TextEditor* field; // none: no field changes
    };
    const Case cases[] = { { 1, &page->slotNameEditors[0] }, { 10, &page->slotNameEditors[9] }, { 11, &page->slotNameEditors[10] }, { 20, &page->slotNameEditors[19] }, { 0, &page->presetNameEditor }, { 21, nullptr }, { -1, nullptr } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.slot);
        for (auto& f : page->slotNameEditors)
            f.clear();
        page->presetNameEditor.clear();
        static_cast<SlotListener&> (*page).slotNamed (c.slot, "Named");
        int named = 0;
        for (auto& f : page->slotNameEditors)
            named += f.getText() == "Named" ? 1 : 0;
        named += page->presetNameEditor.getText() == "Named" ? 1 : 0;
        EXPECT_EQ (named, c.field != nullptr ? 1 : 0);
        if (c.field != nullptr)
        {
            EXPECT_EQ (c.field->getText(), "Named");
        }
    }
}

TEST_F (SetupPageTest, StoreAndRecallUseTheSelectedSlot)
{
    connect();
    // Set after connecting, so it is the mode in force when storing; it returns as the 2 in
    // "/preset/save 5 2 Live".
    tree.ampmode->mode->setCoarseIndex (2);
    page->presetNameEditor.setText ("Live", juce::dontSendNotification);

    // no slot, then slot 1 (INIT_DATA): refused with the read-only box, nothing sent
    page->storePreset();
    // Slot 1 is button index 0. The call before had no selection at all, and both lead to the same
    // warning, so two identical texts are expected.
    click (page->slotButtons[0]);
    EXPECT_EQ (page->getSelectedSlot(), 0);
    click (page->storeButton);
    const juce::String readOnly = "Save Preset to Amp... / INIT_DATA is read-only! / Ok";
    EXPECT_EQ (dialogs.warnings, (std::vector<juce::String> { readOnly, readOnly }));
    settle();
    EXPECT_TRUE (sent().empty());

    // slot 5: stored with the mode and the name; the reply names the slot
    click (page->slotButtons[4]);
    // The message carries the one-based slot, so button index 4 is sent as 5. settle() is needed
    // before the slot field is checked, because the amplifier's reply is what fills it.
    click (page->storeButton);
    settle();
    EXPECT_EQ (sent(), std::vector<std::string> { "/preset/save 5 2 Live" });
    EXPECT_EQ (page->slotNameEditors[4].getText(), "Live");
    EXPECT_EQ (page->presetNameEditor.getText(), "Live");

    // slot 7 then Recall: its number and its name
    amp.clearWritten();
    // The preset name field still holds "Live", so "Club" in the message proves that recalling
    // takes the name from the slot's own field.
    page->slotNameEditors[6].setText ("Club", juce::dontSendNotification);
    click (page->slotButtons[6]);
    // Selecting slot 7 releases slot 5, so at most one of the two is the target of Store and
    // Recall.
    EXPECT_FALSE (page->slotButtons[4].getToggleState());
    click (page->recallButton);
    settle();
    EXPECT_EQ (sent(), std::vector<std::string> { "/preset/load 7 0 Club" });
    EXPECT_EQ (page->presetNameEditor.getText(), "Club"); // the "/preset/load" reply
    EXPECT_EQ (page->fileNameEditor.getText(), "Club");
}

TEST_F (SetupPageTest, ANameLongerThanAMessageCarriesIsStoredCutAndShownSo)
{
    // The first line of a preset file is not held to the field's ten characters, and ten
    // characters of three bytes each are longer than "/preset/save" carries (27 bytes).
    connect();
    // The limit counts bytes, not characters. The first name is ASCII and keeps 27 characters. The
    // second is ten euro signs of three bytes, 30 in all, and keeps nine: 9 * 3 = 27.
    for (const auto& [name, stored] : { std::pair<juce::String, juce::String> { juce::String ("Preset name from a long first line"),
                                                                                juce::String ("Preset name from a long fir") },
                                        { juce::String::fromUTF8 ("\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"
                                                                  "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"),
                                          juce::String::fromUTF8 ("\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"
                                                                  "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac") } })
    {
        SCOPED_TRACE (name);
        amp.clearWritten();
        // setText goes around the field's ten-character limit, as loading a preset file with a
        // long first line does.
        page->presetNameEditor.setText (name, juce::dontSendNotification);
        click (page->slotButtons[4]);
        click (page->storeButton);
        EXPECT_EQ (page->presetNameEditor.getText(), stored); // at once, before the reply
        settle();
        EXPECT_EQ (sent(), std::vector<std::string> { "/preset/save 5 0 " + stored.toStdString() });
        EXPECT_EQ (page->slotNameEditors[4].getText(), stored);
    }
    // Shortening the name is neither an error nor a reason to drop the link; the user sees it in
    // the field.
    EXPECT_TRUE (dialogs.warnings.empty());
    EXPECT_FALSE (page->isOffline());
}

// Lock asks for the code that will unlock the amplifier, shown as it is typed (never the field's
// "****"); what is not a code sends nothing and says so. An unlock the amplifier refuses is said.
TEST_F (SetupPageTest, LockAsksForTheCodeAndAFailedUnlockIsSaid)
{
    int lockedWith = 0;
    connect (1, [this, &lockedWith] (const OscBytes& r) -> std::vector<OscBytes> {
        if (r.address() != "/lock" && r.address() != "/unlock")
            return amplifierScript (ampState) (r);
        osc::ReceivedPacket p (r.bytes.data(), (osc::osc_bundle_element_size_t) r.bytes.size());
        const int code = osc::ReceivedMessage (p).ArgumentsBegin()->AsInt32();
        if (r.address() == "/lock" && lockedWith == 0)
            lockedWith = code;
        else if (r.address() == "/unlock" && code == lockedWith)
            lockedWith = 0;
        const int answer = lockedWith != 0 ? packLockCode ("****") : 0;
        return { oscMessage ("/lock", [answer] (auto& s) { s << (osc::int32) answer; }) };
    });
    ASSERT_EQ (page->lockCodeEditor.getText(), "****");
    const auto asked = dialogs.questions.size(), warned = dialogs.warnings.size();
    dialogs.typed = std::nullopt; // cancelled
    click (page->lockButton);
    for (const char* code : { "", "a", "abc", "abcde", "ab\xc3\xa9"
                                                       "12" })
    {
        dialogs.typed = juce::String::fromUTF8 (code);
        click (page->lockButton);
    }
    settle();
    EXPECT_TRUE (sent().empty());
    EXPECT_FALSE (page->lockButton.getToggleState()); // clicking does not switch it on
    ASSERT_EQ (dialogs.questions.size(), asked + 6);
    EXPECT_TRUE (dialogs.questions[asked].startsWith ("Lock the amplifier... / While locked the amplifier takes no edits"))
        << dialogs.questions[asked];
    EXPECT_TRUE (dialogs.questions[asked].endsWith ("Note the code: it is shown here only. / ")) << "asked empty, not \"****\"";
    ASSERT_EQ (dialogs.warnings.size(), warned + 5);
    EXPECT_EQ (dialogs.warnings[warned + 2], "Lock the amplifier... / \"abc\" is not a lock code: four characters: A-Z, a-z, 0-9, space "
                                             "and signs such as ! # * - (no accented letters). The amplifier was not locked.");

    dialogs.typed = "ab12";
    click (page->lockButton);
    settle();
    EXPECT_EQ (sent(), std::vector<std::string> { "/lock " + std::to_string (packLockCode ("ab12")) });
    EXPECT_EQ (packLockCode ("ab12"), 'a' | 'b' << 8 | '1' << 16 | '2' << 24);
    EXPECT_TRUE (page->lockButton.getToggleState());

    // A wrong code: the amplifier stays locked, and the page says so.
    page->lockCodeEditor.setText ("zz12", juce::dontSendNotification);
    click (page->unlockButton);
    settle();
    ASSERT_EQ (dialogs.warnings.size(), warned + 6);
    EXPECT_EQ (dialogs.warnings.back(), "Unlock... / The amplifier stays locked: the code typed is not its lock code.");
    EXPECT_TRUE (page->lockButton.getToggleState());

    page->lockCodeEditor.setText ("ab12", juce::dontSendNotification);
    click (page->unlockButton);
    settle();
    EXPECT_EQ (dialogs.warnings.size(), warned + 6);
    EXPECT_TRUE (page->lockCodeEditor.getText().isEmpty());
    EXPECT_TRUE (page->unlockButton.getToggleState());
    EXPECT_FALSE (page->lockButton.getToggleState());
}

// The amplifier's name takes ten characters of a set: the field says so while it is typed into,
// keeps every letter typed, and a name the amplifier cannot take (an empty one too) is refused on
// Return, saying why, with nothing sent.
TEST_F (SetupPageTest, TheNameFieldSaysItsLimitsAndRefusesANameTheAmplifierCannotTake)
{
    connect();
    settle();
    sent();
    const juce::String name = page->ampNameEditor.getText();
    struct Case
    {
        const char* typed;
        const char* says;
    };
    const Case refused[] = {
        { "B\xc3\xbchne L\xc3\xb6", "\"\xc3\xbc\" cannot be sent: A-Z a-z 0-9 space . : _ - , ! # $ % & ' ( ) * + [ ] ?" },
        { "Stage/Left", "\"/\" cannot be sent: A-Z a-z 0-9 space . : _ - , ! # $ % & ' ( ) * + [ ] ?" },
        { "Stage-Left2024", "14 characters: the name takes 10 at most" },
        { "", "An empty name is not sent" },
    };
    for (const auto& c : refused)
    {
        const juce::String typed = juce::String::fromUTF8 (c.typed), says = juce::String::fromUTF8 (c.says);
        SCOPED_TRACE (typed);
        page->ampNameEditor.clear();
        page->ampNameEditor.insertTextAtCaret (typed);
        settle();
        EXPECT_EQ (page->ampNameEditor.getText(), typed) << "no letter dropped";
        if (typed.isNotEmpty())
        {
            EXPECT_EQ (refusalShownFor (page->ampNameEditor), says) << "said while typing";
        }
        page->textEditorReturnKeyPressed (page->ampNameEditor);
        settle();
        EXPECT_TRUE (sent().empty());
        EXPECT_EQ (page->ampNameEditor.getText(), name);
        EXPECT_EQ (refusalShownFor (page->ampNameEditor), says);
    }

    page->ampNameEditor.clear();
    page->ampNameEditor.insertTextAtCaret ("Stage-L");
    settle();
    EXPECT_EQ (refusalShownFor (page->ampNameEditor), "7 of 10 characters: A-Z a-z 0-9 space . : _ - , ! # $ % & ' ( ) * + [ ] ?");
    page->textEditorReturnKeyPressed (page->ampNameEditor);
    ASSERT_TRUE (pumpUntil ([&] { return page->getAmpName() == "Stage-L"; }));
    settle();
    EXPECT_EQ (sent(), std::vector<std::string> { "/ampname Stage-L" });
}

TEST_F (SetupPageTest, ReturnInTheNameFieldRenamesWithoutBlocking)
{
    connect();
    page->ampNameEditor.setText ("Stage L", juce::dontSendNotification);
    page->textEditorReturnKeyPressed (page->ampNameEditor);
    // The page answered at once; the identity follows 100 ms later on a timer.
    EXPECT_EQ (page->ampNameEditor.getHighlightedRegion(), juce::Range<int> (0, 7));
    ASSERT_TRUE (pumpUntil ([&] { return page->getAmpName() == "Stage L"; }));
    settle();
    EXPECT_EQ (sent(), std::vector<std::string> { "/ampname Stage L" });

    // The amplifier is unplugged in the middle of a rename: the link ends at once (the clock
    // stands still, so no reply time-out does it), with the warning, and the page goes offline.
    page->ampNameEditor.setText ("Gone", juce::dontSendNotification);
    page->renameAmp();
    amp.unplug();
    ASSERT_TRUE (pumpUntil ([&] { return ! dialogs.warnings.empty(); }, 5000));
    EXPECT_EQ (dialogs.warnings[0], "USB connection error! / Device will be disconnected\n\nGone was unplugged. / Ok");
    EXPECT_TRUE (page->isOffline());
    EXPECT_EQ (session->link().online, 0);
}

TEST_F (SetupPageTest, DeadLinkWarnsAndTakesThePageOffline)
{
    std::atomic<bool> deaf { false };
    connect (1, [this, &deaf] (const OscBytes& r) -> std::vector<OscBytes> {
        if (deaf)
            return {};
        return amplifierScript (ampState) (r);
    });
    deaf = true;
    dialogs.typed = "1234";
    page->sendLockCommand (true);
    ASSERT_TRUE (letRepliesTimeOut());
    EXPECT_EQ (dialogs.warnings[0], "USB connection error! / Device will be disconnected\n\nKR-TEST stopped answering. / Ok");
    EXPECT_TRUE (page->isOffline());
    EXPECT_EQ (page->modelLabel.getText(), "- offline -");
    EXPECT_FALSE (page->lockButton.isVisible());
    for (auto& f : page->slotNameEditors)
        EXPECT_TRUE (f.getText().isEmpty());
}

TEST_F (SetupPageTest, LoadingPresetFiles)
{
    auto& peq = *tree.channel[0]->peq->band[0];
    const auto club = presetFile ("club.krp", "Club", "/ampmode s STEREO\n/channel/1/peq/1 sfff PEQ 40.0 +3.0 1.0");
    const auto bad = presetFile ("bad.krp", "Bad", "/ampmode s STEREO\n/channel/1/peq/9 sfff PEQ 40.0 +3.0 1.0");
    const auto bridge = presetFile ("bridge.krp", "Bridge", "/ampmode s BRIDGE\n/channel/1/peq/1 sfff PEQ 40.0 +6.0 1.0");

    // Cancelled, then an empty path: nothing but the box for the latter. Before any preset the
    // chooser opens in the home folder.
    page->loadPcPreset();
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_EQ (dialogs.requests[0].start, juce::File::getSpecialLocation (juce::File::userHomeDirectory));
    dialogs.files.push_back (juce::File());
    page->loadPcPreset();
    EXPECT_EQ (dialogs.requests.at (0).title, "Please select the preset you want to load...");
    EXPECT_EQ (dialogs.requests.at (0).pattern, "*.krp");
    EXPECT_FALSE (dialogs.requests.at (0).save);
    EXPECT_EQ (dialogs.warnings, std::vector<juce::String> { "Failed to open file... / This wasn't a valid file..." });

    // Offline: fields and tree updated, nothing sent.
    start();
    dialogs.answerYes = false;
    page->slotButtons[3].setToggleState (true, juce::dontSendNotification);
    page->buttonClicked (&page->slotButtons[3]);
    dialogs.files.push_back (club);
    page->loadPcPreset();
    EXPECT_EQ (page->fileNameEditor.getText(), "club.krp");
    EXPECT_EQ (page->presetNameEditor.getText(), "Club");
    EXPECT_EQ (tree.ampmode->mode->getCoarseIndex(), 1);
    EXPECT_FLOAT_EQ (peq.gain->getValue(), 3.0f);
    EXPECT_EQ (page->getSelectedSlot(), -1);
    EXPECT_FALSE (page->slotButtons[3].getToggleState());
    pumpFor (50);
    EXPECT_TRUE (session->link().isIdle());
    // The next chooser starts at the file loaded last.
    page->loadPcPreset();
    EXPECT_EQ (dialogs.requests.back().start, club);

    // Not a preset: the message with the line and why, and nothing changed; "Failed to open
    // file..." only for a file that cannot be read.
    dialogs.warnings.clear();
    EXPECT_FALSE (page->loadPresetFile (bad));
    EXPECT_FALSE (page->loadPresetFile (dir.getChildFile ("gone.krp")));
    ASSERT_EQ (dialogs.warnings.size(), 2u);
    EXPECT_TRUE (dialogs.warnings[0].startsWith ("Failed to load preset... / "));
    EXPECT_TRUE (dialogs.warnings[0].endsWith ("Not a valid Preset (.krp) file\nline 4: no parameter node at \"/channel/1/peq/9\""))
        << dialogs.warnings[0];
    EXPECT_TRUE (dialogs.warnings[1].startsWith ("Failed to open file... / ")) << dialogs.warnings[1];
    EXPECT_TRUE (dialogs.warnings[1].contains ("gone.krp"));
    EXPECT_EQ (page->fileNameEditor.getText(), "club.krp");
    EXPECT_EQ (document->getDocumentTitle(), "Club");
    EXPECT_FLOAT_EQ (peq.gain->getValue(), 3.0f);
}

// Preset files as an attacker (or a broken program) writes them: the name a widget gets is one the
// field and a slot hold, and said so when cut; what is no regular file is refused at once.
TEST_F (SetupPageTest, HostilePresetFilesReachNoWidgetAsTheyAre)
{
    connect(); // the name field shows online only
    const std::string body = "/ampmode s STEREO";
    const std::string longest (27, 'n');
    struct Case
    {
        const char* what;
        std::string nameInFile, shown;
        bool said;
    };
    const Case cases[] = {
        { "a name line of 64 KB", std::string (65536, 'x'), std::string (27, 'x'), true },
        { "a name of control characters", "\x1b[31mLive\a\tA\x7f", "?[31mLive??A?", true },
        { "a name a slot holds whole", longest, longest, false },
        { "a short name", "Club", "Club", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dialogs.warnings.clear();
        ASSERT_TRUE (page->loadPresetFile (presetFile ("hostile.krp", c.nameInFile, body)));
        pumpFor (50); // the field's own change message sets its text again
        page->createComponentSnapshot (page->getLocalBounds());
        EXPECT_EQ (page->presetNameEditor.getText().toStdString(), c.shown);
        EXPECT_EQ (document->getDocumentTitle().toStdString(), c.shown) << "saved as shown";
        ASSERT_EQ (dialogs.warnings.size(), c.said ? 1u : 0u);
        if (c.said)
        {
            EXPECT_TRUE (dialogs.warnings[0].startsWith ("Preset name / The preset name in \"hostile.krp\" ")) << dialogs.warnings[0];
        }
    }

    const auto fifo = dir.getChildFile ("pipe.krp");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    dialogs.warnings.clear();
    EXPECT_FALSE (page->loadPresetFile (fifo)) << "returns at once, nobody writes to it";
    ASSERT_EQ (dialogs.warnings.size(), 1u);
    EXPECT_TRUE (dialogs.warnings[0].startsWith ("Failed to open file... / ")) << dialogs.warnings[0];
    EXPECT_TRUE (dialogs.warnings[0].endsWith ("not a regular file")) << dialogs.warnings[0];
}

// A value that is no value of its parameter (a decimal comma, a number far outside the range)
// refuses the whole file, as a name that is no node does: the line and why, and online nothing
// changed nor sent, the lines before it included.
TEST_F (SetupPageTest, APresetValueOutsideItsParameterRefusesTheFile)
{
    connect (1);
    auto indexes = [this] {
        std::vector<int> v;
        tree.forEachParameterNode ([&] (const Cnode& n) {
            for (int i = 0; i < static_cast<const CparamNode&> (n).paramCount(); ++i)
                v.push_back (static_cast<const CparamNode&> (n).param (i)->index);
        });
        return v;
    };
    const auto before = indexes();
    const struct
    {
        const char* file;
        const char* body;
        const char* why;
    } cases[] = {
        { "comma.krp", "/channel/1/peq/1 sfff PEQ 40.0 +6.0 1.0\n/channel/1/xover/lp sf LR24 1,8k",
          "line 4: cannot read the freq value of \"/channel/1/xover/lp\" from \"1,8k\"" },
        { "negative.krp", "/ampmode s BIAMP1\n/channel/1/xover/lp sf LR24 -1800",
          "line 4: the freq value of \"/channel/1/xover/lp\", -1800, lies outside its range, 20.0 to 20k00" },
        { "gain.krp", "/channel/2/xover/gain f -400.0", "line 3: the gain value of \"/channel/2/xover/gain\", -400.0, lies outside its range, -12.0 to +12.0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        dialogs.warnings.clear();
        dialogs.questions.clear();
        EXPECT_FALSE (page->loadPresetFile (presetFile (c.file, "Bad", c.body)));
        ASSERT_EQ (dialogs.warnings.size(), 1u);
        EXPECT_TRUE (dialogs.warnings[0].endsWith (juce::String ("Not a valid Preset (.krp) file\n") + c.why)) << dialogs.warnings[0];
        EXPECT_TRUE (dialogs.questions.empty()); // refused before any question about the mode
        EXPECT_EQ (indexes(), before);
        settle();
        EXPECT_TRUE (sent().empty());
    }
}

TEST_F (SetupPageTest, BridgePresetIsRefusedOnlyByAKrv800x)
{
    const auto bridge = presetFile ("bridge.krp", "Bridge", "/ampmode s BRIDGE\n/channel/1/peq/1 sfff PEQ 40.0 +6.0 1.0");
    connect (2);
    const float gainBefore = tree.channel[0]->peq->band[0]->gain->getValue();
    dialogs.files.push_back (bridge);
    page->loadPcPreset();
    ASSERT_EQ (dialogs.warnings.size(), 1u);
    EXPECT_TRUE (dialogs.warnings[0].endsWith ("Preset doesn't match to current speaker model!"));
    EXPECT_EQ (tree.ampmode->mode->getCoarseIndex(), 0);
    EXPECT_FLOAT_EQ (tree.channel[0]->peq->band[0]->gain->getValue(), gainBefore);
    EXPECT_TRUE (page->presetNameEditor.getText().isEmpty());
    settle();
    EXPECT_TRUE (sent().empty());

    // A KRV400X takes it, and every parameter goes to the amplifier.
    click (page->connectButton);
    amp.clearWritten();
    connect (1);
    ASSERT_TRUE (page->loadPresetFile (bridge));
    EXPECT_EQ (tree.ampmode->mode->getCoarseIndex(), 4);
    settle();
    EXPECT_EQ ((int) sent().size(), parameterNodeCount);
    EXPECT_EQ (ampState.ampmode->mode->getCoarseIndex(), 4);
}

TEST_F (SetupPageTest, SavingSuggestsANameAndWritesThePreset)
{
    // The first Save, nothing typed: the preset's own name.
    ASSERT_TRUE (page->presetNameEditor.isEmpty());
    EXPECT_EQ (page->suggestedSaveFile(),
               juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (document->getDocumentTitle() + ".krp"));
    EXPECT_TRUE (document->getDocumentTitle().isNotEmpty());

    page->presetNameEditor.setText ("Live", juce::dontSendNotification);
    // no recent file: the home folder, and the preset name for a file name
    page->savePcPreset();
    ASSERT_EQ (dialogs.requests.size(), 1u);
    const auto& request = dialogs.requests[0];
    EXPECT_EQ (request.title, "Save as preset file...");
    EXPECT_TRUE (request.save);
    // The page asks itself, about the file it writes (below), so the chooser does not ask too.
    EXPECT_FALSE (request.warnAboutOverwriting);
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (request.start, home.getChildFile ("Live.krp"));

    // after a load: beside the loaded file, under the file name field's name
    const auto club = presetFile ("club.krp", "Club", "/ampmode s STEREO");
    ASSERT_TRUE (page->loadPresetFile (club));
    EXPECT_EQ (page->suggestedSaveFile(), club);
    // the preset renamed since the load: the preset's name, beside the loaded file
    page->presetNameEditor.setText ("Night", juce::dontSendNotification);
    EXPECT_EQ (page->suggestedSaveFile(), dir.getChildFile ("Night.krp"));
    // a file name typed wins
    page->fileNameEditor.setText ("mine", juce::dontSendNotification);
    EXPECT_EQ (page->suggestedSaveFile(), dir.getChildFile ("mine.krp"));
    // no name typed at all: the preset's own
    page->fileNameEditor.clear();
    page->presetNameEditor.clear();
    EXPECT_EQ (page->suggestedSaveFile(), dir.getChildFile ("Club.krp"));

    // the file written is the chosen one with ".krp" put on, and its name is what shows
    page->presetNameEditor.setText ("Night", juce::dontSendNotification);
    dialogs.files.push_back (dir.getChildFile ("night.txt"));
    page->savePcPreset();
    EXPECT_EQ (page->fileNameEditor.getText(), "night.krp");
    EXPECT_EQ (document->getDocumentTitle(), "Night");
    const auto written = dir.getChildFile ("night.krp").loadFileAsString();
    EXPECT_TRUE (written.startsWith ("Night\nBEGIN_OSC_DATA\n/ampmode s STEREO"));
    EXPECT_FALSE (dir.getChildFile ("night.txt").exists());
    EXPECT_TRUE (dialogs.warnings.empty());
    EXPECT_TRUE (dialogs.questions.empty()) << "no file was there to replace";

    // a place that cannot be written: the box, and no file
    dialogs.files.push_back (dir.getChildFile ("no such folder").getChildFile ("x.krp"));
    page->savePcPreset();
    ASSERT_EQ (dialogs.warnings.size(), 1u);
    EXPECT_TRUE (dialogs.warnings[0].startsWith ("Error writing to file... / "));
    EXPECT_TRUE (dialogs.warnings[0].endsWith ("Couldn't write to the file. The folder does not exist.")) << dialogs.warnings[0];

    dialogs.files.push_back (juce::File());
    page->savePcPreset();
    EXPECT_EQ (dialogs.warnings.back(), "Failed to save file... / This wasn't a valid file...");
}

TEST_F (SetupPageTest, SavingAsksBeforeReplacingTheFileItWrites)
{
    const auto live = presetFile ("Live.krp", "Old", "/ampmode s BRIDGE");
    const auto oldBytes = live.loadFileAsString();
    // The question names the full path with .krp, the file that would really be lost, even when
    // the user picked plain "Live".
    const juce::String question = "File already exists / There's already a file called: " + live.getFullPathName()
        + "\n\nAre you sure you want to overwrite it? / Overwrite / Cancel";
    page->presetNameEditor.setText ("New", juce::dontSendNotification);
    page->fileNameEditor.setText ("before", juce::dontSendNotification);

    // "Live" and "Live.krp" both write Live.krp: asked each time; cancelled, nothing changes.
    dialogs.answerYes = false;
    // For "Live" no file of that exact name exists, so a chooser comparing names would stay
    // silent. This is why the page asks after working out the final name.
    for (const char* chosen : { "Live", "Live.krp" })
    {
        SCOPED_TRACE (chosen);
        dialogs.questions.clear();
        dialogs.files.push_back (dir.getChildFile (chosen));
        page->savePcPreset();
        EXPECT_EQ (dialogs.questions, std::vector<juce::String> { question });
        EXPECT_EQ (live.loadFileAsString(), oldBytes);
        EXPECT_EQ (page->fileNameEditor.getText(), "before");
        // A cancelled save must not take over the new preset name either: the title is still the
        // one the document started with.
        EXPECT_EQ (document->getDocumentTitle(), "BEGIN_OSC_DATA");
        EXPECT_FALSE (dir.getChildFile ("Live").exists());
    }

    // Replaced when the answer is yes.
    dialogs.answerYes = true;
    dialogs.questions.clear();
    dialogs.files.push_back (dir.getChildFile ("Live"));
    page->savePcPreset();
    EXPECT_EQ (dialogs.questions.size(), 1u);
    EXPECT_TRUE (live.loadFileAsString().startsWith ("New\nBEGIN_OSC_DATA\n"));
    EXPECT_EQ (page->fileNameEditor.getText(), "Live.krp");
    EXPECT_TRUE (dialogs.warnings.empty());
}

// The panel shows the session its rack shows: the Setup page its link, the column its meters, the
// title its amplifier.
TEST (SetupPageInThePanel, ThePanelShowsItsSessionsLinkAndHandsTheSetupPageItsPart)
{
    ScriptedDialogs dialogs;
    EditorQuestions questions;
    FakeAmplifier amp;
    Croot ampState;
    buildAddresses (ampState);
    amp.setScript (amplifierScript (ampState, "Stage-L", 2));
    auto rack = makeRack (questions, { [&amp] { return std::make_unique<FakeAmplifierBus> (amp); } });
    juce::Component window;
    {
        RemoteControl panel (&window, *rack);
        auto& page = panel.getSetupPage();
        EXPECT_EQ (panel.getTabs().getTabContentComponent (0), &page);
        ASSERT_TRUE (pumpUntil ([&] { return page.slotNameEditors[19].getText() == "EMPTY"; }));
        EXPECT_EQ (window.getName(), "KR Edit [Device: KRV800X] Stage-L - Setting A");
        EXPECT_EQ (panel.getAmplifierName(), "Stage-L");
        EXPECT_FALSE (page.isOffline());
        EXPECT_EQ (page.ampNameEditor.getText(), "Stage-L");
        // The amplifier's meters ("/meter" 0.1 0.2 0.3 0.4).
        ASSERT_TRUE (pumpUntil ([&] { return panel.getMeter (RemoteControl::outputB).level > -60.0; }));
        EXPECT_EQ (panel.getMeter (RemoteControl::inputA).level, RemoteControl::levelOf (0.1f));
        EXPECT_EQ (panel.getMeter (RemoteControl::outputB).level, RemoteControl::levelOf (0.4f));

        // The user disconnects: the title, the column and the page say so.
        page.connectButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return page.isOffline(); }));
        EXPECT_EQ (window.getName(), "KR Edit [not connected!] - Setting A");
        EXPECT_EQ (panel.getAmplifierName(), "");
        EXPECT_EQ (panel.getMeter (RemoteControl::outputB).level, -60.0);
        EXPECT_TRUE (page.slotNameEditors[19].getText().isEmpty());
    }
}

TEST_F (SetupPageTest, RecallsAndLoadsThatChangeTheModeAskFirst)
{
    // A bi-amped speaker: a recall or a preset in Dual would give the high way full range.
    ampState.ampmode->mode->setIndex (2);
    connect();
    ASSERT_EQ (tree.ampmode->mode->index, 2);
    const auto before = EditPath (tree).snapshot();
    const auto dual = presetFile ("dual.krp", "Dual", "/ampmode s DUAL\n/channel/1/peq/1 sfff PEQ 40.0 +3.0 1.0");
    const auto biAmp = presetFile ("biamp.krp", "Way", "/ampmode s BIAMP1\n/channel/1/peq/1 sfff PEQ 40.0 +2.0 1.0");
    const juce::String question = "Changing Amplifier Mode... / You are about to change the amplifier mode. Do you want to proceed?\n\n";

    struct Case
    {
        const char* what;
        std::function<void()> act;
        juce::String asked; // after the Part's text
    };
    const Case cases[] = {
        { "recall of slot 1, the built-in default", [&] { click (page->slotButtons[0]); click (page->recallButton); },
          "Recalling slot 1 (\"EMPTY\") changes the amplifier mode from Bi-Amp 1 to Dual. / Yes / Cancel" },
        { "recall of a slot not seen yet", [&] { click (page->slotButtons[5]); click (page->recallButton); },
          "Recalling slot 6 (\"EMPTY\") may change the amplifier mode (now Bi-Amp 1): the amplifier tells a slot's mode only when it is recalled. / Yes / Cancel" },
        { "preset file", [&] { page->loadPresetFile (dual); },
          "The preset file \"dual.krp\" changes the amplifier mode from Bi-Amp 1 to Dual. / Yes / Cancel" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Cancel: nothing sent, nothing changed.
        dialogs.questions.clear();
        dialogs.answerYes = false;
        c.act();
        settle();
        EXPECT_EQ (dialogs.questions, std::vector<juce::String> { question + c.asked });
        EXPECT_TRUE (sent().empty());
        EXPECT_EQ (EditPath (tree).snapshot(), before);
    }
    // "Yes" to a slot not seen yet: recalled; the amplifier sends the slot (the fake one sends
    // nothing back but the reply), so the editor now knows slot 6 holds Bi-Amp 1.
    dialogs.answerYes = true;
    click (page->slotButtons[5]);
    click (page->recallButton);
    settle();
    EXPECT_EQ (sent(), std::vector<std::string> { "/preset/load 6 0 EMPTY" });
    EXPECT_EQ (page->slotMode (5), 2);
    // Recalls, stores and loads that keep the mode ask nothing.
    dialogs.questions.clear();
    click (page->recallButton);
    page->presetNameEditor.setText ("Way", juce::dontSendNotification);
    click (page->slotButtons[6]);
    click (page->storeButton);
    settle();
    EXPECT_EQ (page->slotMode (6), 2);
    click (page->recallButton);
    EXPECT_TRUE (page->loadPresetFile (biAmp));
    settle();
    EXPECT_TRUE (dialogs.questions.empty());
    // "Yes" to a preset of another mode: loaded and sent, the mode first.
    EXPECT_TRUE (page->loadPresetFile (dual));
    settle();
    EXPECT_EQ (dialogs.questions.size(), 1u);
    EXPECT_EQ (tree.ampmode->mode->index, 0);
    EXPECT_EQ (ampState.ampmode->mode->index, 0);
    // In Dual a slot of a mode not known is recalled without a question (no way of a speaker
    // loses its filter); one known to be in Bi-Amp 1 asks.
    dialogs.questions.clear();
    click (page->slotButtons[7]);
    click (page->recallButton);
    settle();
    EXPECT_TRUE (dialogs.questions.empty());
    click (page->slotButtons[6]);
    click (page->recallButton);
    ASSERT_EQ (dialogs.questions.size(), 1u);
    EXPECT_TRUE (dialogs.questions[0].endsWith ("Recalling slot 7 (\"Way\") changes the amplifier mode from Dual to Bi-Amp 1. / Yes / Cancel"))
        << dialogs.questions[0];
    settle();
    // Offline the amplifier plays nothing of the editor's: no question.
    click (page->connectButton);
    dialogs.questions.clear();
    EXPECT_TRUE (page->loadPresetFile (biAmp));
    EXPECT_TRUE (dialogs.questions.empty());
    EXPECT_EQ (tree.ampmode->mode->index, 2);
}

TEST_F (SetupPageTest, StoreAsksBeforeReplacingASlotThatHoldsAPreset)
{
    connect();
    page->presetNameEditor.setText ("Live", juce::dontSendNotification);
    page->slotNameEditors[4].setText ("Club", juce::dontSendNotification);
    click (page->slotButtons[4]);

    dialogs.questions.clear();
    dialogs.answerYes = false;
    click (page->storeButton);
    settle();
    EXPECT_EQ (dialogs.questions, std::vector<juce::String> { "Replace Preset in Amp... / Slot 5 holds the preset \"Club\".\n\nReplace it with \"Live\"? / Replace / [Cancel]" });
    EXPECT_TRUE (sent().empty());
    EXPECT_EQ (page->slotNameEditors[4].getText(), "Club");

    // With a preset file shown, the name of that Store is no name to save under: Save suggests the
    // file. Once stored, the preset is named so.
    const auto night = dir.getChildFile ("night.krp");
    ASSERT_TRUE (night.replaceWithText ("Night\nBEGIN_OSC_DATA\n/ampmode s DUAL\nEND_OSC_DATA"));
    ASSERT_TRUE (page->loadPresetFile (night));
    ASSERT_TRUE (pumpUntil ([&] { return session->link().isIdle(); }, 10000)); // every value sent
    pumpFor (20);
    amp.clearWritten();
    page->presetNameEditor.setText ("Live", juce::dontSendNotification);
    click (page->slotButtons[4]);
    click (page->storeButton);
    settle();
    EXPECT_TRUE (sent().empty());
    EXPECT_EQ (page->suggestedSaveFile(), night);

    dialogs.answerYes = true;
    click (page->storeButton);
    settle();
    EXPECT_EQ (sent(), std::vector<std::string> { "/preset/save 5 0 Live" });
    EXPECT_EQ (page->slotNameEditors[4].getText(), "Live");
    EXPECT_EQ (page->suggestedSaveFile(), dir.getChildFile ("Live.krp"));
    amp.clearWritten();

    // An empty slot ("EMPTY") is stored into without a question.
    dialogs.questions.clear();
    click (page->slotButtons[5]);
    click (page->storeButton);
    settle();
    EXPECT_TRUE (dialogs.questions.empty());
    EXPECT_EQ (sent(), std::vector<std::string> { "/preset/save 6 0 Live" });
}

namespace
{
/** Amplifier commands and a link of the test's own: records every command, tells the status it is
    given. */
struct ScriptedAmplifier : AmplifierCommands, LinkEvents
{
    void connect() override { calls.push_back ("connect"); }
    void search() override { calls.push_back ("search"); }
    void recall (int slot, const juce::String& name) override { calls.push_back ("recall " + juce::String (slot) + " " + name); }
    bool store (int slot, const juce::String& name) override
    {
        calls.push_back ("store " + juce::String (slot) + " " + name);
        return true;
    }
    bool lock (const juce::String& code, bool lockIt) override
    {
        calls.push_back ((lockIt ? "lock " : "unlock ") + code);
        return true;
    }
    void rename (const juce::String& name) override { calls.push_back ("rename " + name); }
    bool sendAll() override
    {
        calls.push_back ("send all");
        return true;
    }

    const AmpStatus& status() const override { return state; }
    juce::String slotName (int) const override { return {}; }
    void addStatusListener (StatusListener* l) override { statusListeners.push_back (l); }
    void removeStatusListener (StatusListener* l) override
    {
        statusListeners.erase (std::remove (statusListeners.begin(), statusListeners.end(), l), statusListeners.end());
    }
    void addSlotListener (SlotListener* l) override { slotListeners.push_back (l); }
    void removeSlotListener (SlotListener* l) override
    {
        slotListeners.erase (std::remove (slotListeners.begin(), slotListeners.end(), l), slotListeners.end());
    }
    void addMeterListener (MeterListener*) override {}
    void removeMeterListener (MeterListener*) override {}

    void tell (const AmpStatus& next)
    {
        const auto before = std::exchange (state, next);
        for (auto* l : statusListeners)
            l->statusChanged (state, before);
    }
    void nameSlot (int slot, const juce::String& name)
    {
        for (auto* l : slotListeners)
            l->slotNamed (slot, name);
    }

    AmpStatus state;
    std::vector<StatusListener*> statusListeners;
    std::vector<SlotListener*> slotListeners;
    std::vector<juce::String> calls;
};
} // namespace

// The page drives an amplifier through the commands it is given, and nothing else.
TEST_F (SetupPageTest, TheButtonsDriveTheAmplifierCommandsThePageIsGiven)
{
    ScriptedAmplifier fake;
    page->setAmplifier (&fake, &fake);
    fake.tell ({ true, true, false, "FAKE", 1 }); // found, not online
    click (page->connectButton);                  // offline: a search
    click (page->searchButton);
    fake.tell ({ true, true, true, "FAKE", 1 });
    EXPECT_FALSE (page->isOffline());
    EXPECT_EQ (page->ampNameEditor.getText(), "FAKE");
    for (int slot = 1; slot <= 20; ++slot)
        fake.nameSlot (slot, slot == 4 ? "Club" : "EMPTY");

    click (page->slotButtons[2]);
    page->presetNameEditor.setText ("Live", juce::dontSendNotification);
    click (page->storeButton);
    click (page->slotButtons[3]);
    dialogs.answerYes = true; // the slot's mode is not known in Dual: no question
    click (page->recallButton);
    dialogs.typed = "1234";
    page->lockCodeEditor.setText ("1234", juce::dontSendNotification);
    click (page->lockButton);
    click (page->unlockButton);
    page->ampNameEditor.setText ("Stage", juce::dontSendNotification);
    click (page->renameButton);
    ASSERT_TRUE (page->loadPresetFile (presetFile ("p.krp", "P", "/channel/1/peq/1 sfff PEQ 40.0 +3.0 1.0")));
    click (page->connectButton); // online: Connect parts
    EXPECT_EQ (fake.calls, (std::vector<juce::String> { "search", "search", "store 2 Live", "recall 3 Club", "lock 1234", "unlock 1234", "rename Stage", "send all", "connect" }));
    page->setAmplifier (session.get(), session.get());
    EXPECT_TRUE (page->isOffline()) << "the page shows where the amplifier it is given stands";
    EXPECT_TRUE (amp.writtenAddresses().empty()) << "nothing reached the session's amplifier";
}
