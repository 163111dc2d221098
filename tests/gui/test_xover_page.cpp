// The Filter/Crossover page against a tree of its own, its packets caught by a
// recording sink: every binding driven as a user edit, an amplifier echo and a
// preset line; the family and slope boxes; "X-Over Link" with its question; the
// amplifier modes; the markers; the graph's curves.
#include <gtest/gtest.h>

#include "session/EditHistory.h"
#include "graph/ResponseMath.h"
#include "model/AmpMode.h"
#include "model/BlockActive.h"
#include "model/PresetText.h"
#include "pages/XoverPage.h"
#include "PageEvents.h"
#include "support/RecordingSink.h"
#include "support/ScriptedDialogs.h"
#include "support/ScriptedView.h"
#include "ui/Palette.h"
#include "ui/UnconfirmedMark.h"

using namespace kr;
using namespace kr::test;

namespace
{
/** The items of a combo box as "text:id" with the selected one marked "*". */
std::string itemsOf (const juce::ComboBox& box)
{
    std::string s;
    for (int i = 0; i < box.getNumItems(); ++i)
    {
        const int id = box.getItemId (i);
        s += (s.empty() ? "" : " ") + box.getItemText (i).toStdString() + ":" + std::to_string (id)
            + (box.getSelectedId() == id ? "*" : "");
    }
    return s;
}

/** Whether the pixel at (x, y) or one above or below it has about the colour. */
bool colourAround (const juce::Image& image, int x, int y, juce::Colour colour)
{
    for (int dy = -1; dy <= 1; ++dy)
    {
        const auto p = image.getPixelAt (x, y + dy);
        if (std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                + std::abs (p.getBlue() - colour.getBlue())
            < 60)
            return true;
    }
    return false;
}

struct XoverPageTest : ::testing::Test
{
    XoverPageTest()
    {
        buildAddresses (tree);
        readPresetText (tree, INIT_DATA);
        responses.computeAll();
        page = std::make_unique<CXoverPage> (PageContext { edits, responses, modes });
        setMode (0);
        pumpFor (20);
        sink.packets.clear();
    }
    ~XoverPageTest() override
    {
        page.reset();
    }

    Cxover& filter (int f) { return page->filterNode (f); }
    /** The amplifier mode as the mode's owner applies it (0 Dual ... 4 Bridge). */
    void setMode (int mode)
    {
        edits.setIndex (*tree.ampmode, *tree.ampmode->mode, mode);
        pumpFor (10);
        sink.packets.clear();
    }
    XoverFilterRow& controls (int f) { return page->filters[(size_t) f]; }
    int step (int f) { return filter (f).freq->getCoarseIndex(); }
    std::string typeName (int f) { return filter (f).type->text(); }

    std::vector<std::string> sent() { return takeSent (sink); }

    /** The amplifier's message "address arg ...", applied as it arrives (words are strings,
        numbers floats). */
    void echo (CparamNode& node, const std::string& message) { receiveWords (edits, node, message); }

    static void typeInto (juce::TextEditor& field, const juce::String& text)
    {
        pumpFor (20);
        field.setText (text);
        field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pumpFor (20);
    }

    static void choose (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); }

    void click (juce::Button& b)
    {
        b.triggerClick();
        pumpFor (20);
    }

    filter_drag& marker (int f) { return *page->getGraph().handles[(size_t) f]; }

    void dragMarker (int f, int dx)
    {
        auto& m = marker (f);
        const juce::Point<int> centre (m.getWidth() / 2, m.getHeight() / 2);
        m.mouseDown (mouseAt (m, centre));
        m.mouseDrag (mouseAt (m, centre + juce::Point<int> (dx, 0)));
        m.mouseUp (mouseAt (m, centre + juce::Point<int> (dx, 0)));
    }

    void wheel (int f, float deltaY)
    {
        juce::MouseWheelDetails w {};
        w.deltaY = deltaY;
        marker (f).mouseWheelMove (mouseAt (marker (f), { 6, 6 }), w);
    }

    /** Turns "X-Over Link" on (in a bi-amp mode), answering its question with `yes`. */
    void link (bool yes)
    {
        dialogs.answerYes = yes;
        setMode (2);
        if (! page->linkButton.getToggleState())
            click (page->linkButton);
        sent();
    }

    /** X-Over Link on (no default) and the crossover point an LR24 pair at `frequency`. */
    void linkedLr24 (const juce::String& frequency)
    {
        link (false);
        choose (controls (1).typeBox, 4);
        choose (controls (1).slopeBox, 2);
        typeInto (controls (1).freqEditor, frequency);
        EXPECT_EQ (typeName (2), "LR24");
    }

    ScriptedDialogs dialogs;
    RecordingSink sink;
    Croot tree;
    EditPath edits { tree, &sink };
    AmpModeOwner modes { edits };
    ResponseModel responses { edits };
    std::unique_ptr<CXoverPage> page;
};
} // namespace

TEST_F (XoverPageTest, EveryBindingFollowsAUserEditAnEchoAndAPresetLoad)
{
    // One row per control: how the user sets it, the node's message it ends in, and what the
    // control shows, for the edit, an echo of it and a preset line of it alike.
    struct Row
    {
        const char* name;
        CparamNode* node;
        std::function<void()> userEdit;
        std::string message;
        std::function<juce::String()> shown;
    };
    auto knobText = [] (juce::Slider& s) { return s.getTextFromValue (s.getValue()); };
    auto boxes = [this] (int f) { return controls (f).typeBox.getText() + " / " + controls (f).slopeBox.getText(); };
    auto& gainA = page->channels[0].gainKnob;
    auto& gainB = page->channels[1].gainKnob;
    const std::vector<Row> rows = {
        { "gain knob A", &page->gainNode (0), [&] { gainA.setValue (-4.5, juce::sendNotificationSync); },
          "/channel/1/xover/gain -4.50", [&] { return knobText (gainA); } },
        { "gain knob B", &page->gainNode (1), [&] { gainB.setValue (3.2, juce::sendNotificationSync); },
          "/channel/2/xover/gain 3.20", [&] { return knobText (gainB); } },
        { "frequency knob 2", &filter (1), [&] { controls (1).freqKnob.setValue (400, juce::sendNotificationSync); },
          "/channel/1/xover/lp OFF 2000.00", [&] { return controls (1).freqEditor.getText() + " " + knobText (controls (1).freqKnob); } },
        { "frequency field 3", &filter (2), [&] { typeInto (controls (2).freqEditor, "5k"); },
          "/channel/2/xover/hp OFF 5000.00", [&] { return controls (2).freqEditor.getText() + " " + knobText (controls (2).freqKnob); } },
        { "type box 1", &filter (0), [&] { choose (controls (0).typeBox, 4); }, "/channel/1/xover/hp LR12 30.01",
          [&] { return boxes (0); } },
        { "slope box 4", &filter (3), [&] { choose (controls (3).typeBox, 2); choose (controls (3).slopeBox, 5); },
          "/channel/2/xover/lp BUT48 15001.00", [&] { return boxes (3); } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        CparamNode& node = *row.node;
        const auto before = EditPath::indexesOf (node);

        // 1. the user: the node's message, last of what is sent
        row.userEdit();
        pumpFor (10);
        const auto messages = sent();
        ASSERT_FALSE (messages.empty());
        EXPECT_EQ (messages.back(), row.message);
        const auto shownAfterEdit = row.shown();

        // 2. back where it was, then the amplifier's echo of the edited values: shown, not sent
        writeNode (edits, node, before);
        pumpFor (10);
        EXPECT_NE (row.shown(), shownAfterEdit);
        echo (node, row.message);
        pumpFor (10);
        EXPECT_EQ (row.shown(), shownAfterEdit);
        EXPECT_TRUE (sent().empty());

        // 3. back again, then a preset line with the edited values
        writeNode (edits, node, before);
        pumpFor (10);
        const auto values = row.message.substr (row.message.find (' ') + 1);
        EXPECT_EQ (applyLine (edits, node.address + " " + node.getTypeTags() + " " + values), 0);
        pumpFor (10);
        EXPECT_EQ (row.shown(), shownAfterEdit);
        EXPECT_TRUE (sent().empty());
    }
}

TEST_F (XoverPageTest, FamilyAndSlopeBoxesMakeTheTypeCode)
{
    auto& c = controls (1);
    // Every offered family and slope item gives its code.
    struct Case
    {
        int familyId, slopeId, type;
    };
    const Case cases[] = { { 2, 1, 1 }, { 2, 2, 2 }, { 2, 3, 5 }, { 2, 4, 6 }, { 2, 5, 9 }, { 3, 1, 3 }, { 3, 2, 7 }, { 4, 1, 4 }, { 4, 2, 8 }, { 4, 3, 10 } };
    for (const auto& k : cases)
    {
        choose (c.typeBox, k.familyId);
        choose (c.slopeBox, k.slopeId);
        EXPECT_EQ (filter (1).type->index, k.type) << k.familyId << "/" << k.slopeId;
    }
    EXPECT_EQ (typeName (1), "LR48"); // "48 dB", item 3 of Linkwitz-Riley
    EXPECT_EQ (itemsOf (c.slopeBox), "12 dB:1 24 dB:2 48 dB:3*");

    // A family starts at its first slope: Butterworth at "6 dB", Bessel and Linkwitz-Riley at "12 dB".
    choose (c.typeBox, 2);
    EXPECT_EQ (typeName (1), "BUT6");
    choose (c.slopeBox, 5);
    ASSERT_EQ (typeName (1), "BUT48");
    choose (c.typeBox, 3);
    EXPECT_EQ (typeName (1), "BES12");
    EXPECT_EQ (itemsOf (c.slopeBox), "12 dB:1* 24 dB:2");

    // "OFF": type 0, the slope box holds "-" alone and shows nothing; the slope is remembered.
    choose (c.slopeBox, 2);
    ASSERT_EQ (typeName (1), "BES24");
    choose (c.typeBox, 1);
    EXPECT_EQ (filter (1).type->index, 0);
    EXPECT_EQ (itemsOf (c.slopeBox), "-:1");
    EXPECT_EQ (c.slopeBox.getSelectedId(), 0);
    EXPECT_EQ (page->rememberedSlope (1), 3);
    sent();

    // Every code the amplifier sends shows as its family and slope.
    const char* shown[] = { "OFF / ", "Butterworth / 6 dB", "Butterworth / 12 dB", "Bessel / 12 dB",
                            "Linkwitz-Riley / 12 dB", "Butterworth / 18 dB", "Butterworth / 24 dB", "Bessel / 24 dB",
                            "Linkwitz-Riley / 24 dB", "Butterworth / 48 dB", "Linkwitz-Riley / 48 dB" };
    for (int type = 0; type <= 10; ++type)
    {
        writeNode (edits, filter (2), { type, filter (2).freq->index }, EditPath::Cause::echo);
        pumpFor (5);
        EXPECT_EQ (controls (2).typeBox.getText() + " / " + controls (2).slopeBox.getText(), shown[type]) << type;
    }
    EXPECT_TRUE (sent().empty());
}

TEST_F (XoverPageTest, LinkAsksForADefaultCrossoverAndYesSetsItUp)
{
    setMode (2);
    ASSERT_TRUE (page->linkButton.isVisible());
    // Channel A's high-pass above the default point, channel B's low-pass below it.
    edits.setCoarse (filter (0), *filter (0).freq, 350);
    edits.setCoarse (filter (3), *filter (3).freq, 250);
    ASSERT_EQ (typeName (1), "OFF");
    sent();

    dialogs.answerYes = true;
    click (page->linkButton);
    EXPECT_EQ (dialogs.questions, (std::vector<juce::String> { "Link Crossover frequencies... / Do you want to set a "
                                                               "default Crossover? / Yes / Cancel" }));
    EXPECT_TRUE (page->isLinked());
    for (int f : { 1, 2 })
    {
        EXPECT_EQ (typeName (f), "BUT12") << f;
        EXPECT_EQ (step (f), 300) << f;
        EXPECT_EQ (controls (f).typeBox.getText() + " " + controls (f).slopeBox.getText(), "Butterworth 12 dB") << f;
    }
    EXPECT_EQ (step (0), 10);
    EXPECT_EQ (step (3), 590);
    EXPECT_EQ (page->channels[0].caption.getText(), "Channel A - LOW");
    EXPECT_EQ (page->channels[1].caption.getText(), "Channel B - HIGH");
    const auto s = sent();
    EXPECT_EQ (s.back().substr (0, 19), "/channel/2/xover/lp");
    EXPECT_NE (std::find (s.begin(), s.end(), "/channel/2/xover/hp BUT12 632.46"), s.end());

    // Off: no question, the captions as they were.
    click (page->linkButton);
    EXPECT_FALSE (page->isLinked());
    EXPECT_EQ (dialogs.questions.size(), 1u);
    EXPECT_EQ (page->channels[0].caption.getText(), "Channel A");
    EXPECT_EQ (page->channels[1].caption.getText(), "Channel B");
    EXPECT_TRUE (sent().empty());

    // "Cancel": channel B's high-pass takes channel A's low-pass as it is; nothing else moves.
    edits.setNode (filter (1), { 8, 200000 });
    edits.setCoarse (filter (0), *filter (0).freq, 400);
    sent();
    dialogs.answerYes = false;
    click (page->linkButton);
    EXPECT_EQ (EditPath::indexesOf (filter (2)), (std::vector<int> { 8, 200000 }));
    EXPECT_EQ (step (0), 400);
    EXPECT_EQ (sent(), std::vector<std::string> { "/channel/2/xover/hp LR24 200.00" });
    EXPECT_EQ (page->channels[0].caption.getText(), "Channel A - LOW");
}

TEST_F (XoverPageTest, LinkedFiltersMoveTogetherWhicheverWayOneIsEdited)
{
    link (false);
    auto expectTied = [&] (const char* how) {
        pumpFor (10);
        EXPECT_EQ (EditPath::indexesOf (filter (1)), EditPath::indexesOf (filter (2))) << how;
        EXPECT_EQ (controls (1).freqEditor.getText(), controls (2).freqEditor.getText()) << how;
        EXPECT_EQ (controls (1).freqKnob.getValue(), controls (2).freqKnob.getValue()) << how;
        EXPECT_EQ (controls (1).typeBox.getText(), controls (2).typeBox.getText()) << how;
    };
    const auto independent = std::make_pair (EditPath::indexesOf (filter (0)), EditPath::indexesOf (filter (3)));

    controls (2).freqKnob.setValue (123, juce::sendNotificationSync); // B's high-pass knob
    EXPECT_EQ (step (1), 123);
    expectTied ("B's knob");
    typeInto (controls (1).freqEditor, "3k");
    expectTied ("A's field");
    choose (controls (2).typeBox, 4);
    expectTied ("B's type box");
    choose (controls (1).slopeBox, 2);
    EXPECT_EQ (typeName (2), "LR24");
    expectTied ("A's slope box");
    dragMarker (2, -8);
    expectTied ("B's marker");
    wheel (1, 1.0f);
    EXPECT_EQ (typeName (2), "BUT48");
    expectTied ("A's marker wheel");

    // A's high-pass and B's low-pass are nobody's link.
    EXPECT_EQ (std::make_pair (EditPath::indexesOf (filter (0)), EditPath::indexesOf (filter (3))), independent);
    controls (0).freqKnob.setValue (200, juce::sendNotificationSync);
    choose (controls (3).typeBox, 2);
    pumpFor (10);
    EXPECT_EQ (EditPath::indexesOf (filter (1)), EditPath::indexesOf (filter (2)));
    EXPECT_NE (step (1), 200);
    EXPECT_EQ (typeName (1), "BUT48");
    EXPECT_EQ (sent().size(), 6u * 2 + 2) << "each linked edit sends both filters";
}

TEST_F (XoverPageTest, AnEditOfALinkedFilterIsOneStepWithItsLinkAndIsUndoneAsOne)
{
    link (false);
    EditHistory history (edits);
    const auto start = EditPath::indexesOf (filter (1));
    struct Edit
    {
        const char* name;
        std::function<void()> make;
    };
    const Edit steps[] = {
        { "knob", [&] { controls (2).freqKnob.setValue (222, juce::sendNotificationSync); } },
        { "field", [&] { typeInto (controls (1).freqEditor, "4k"); } },
        { "type box", [&] { choose (controls (2).typeBox, 3); } },
        { "marker wheel", [&] { wheel (1, 1.0f); } },
    };
    std::vector<std::vector<int>> after;
    for (const auto& e : steps)
    {
        e.make();
        after.push_back (EditPath::indexesOf (filter (1)));
        ASSERT_EQ (EditPath::indexesOf (filter (2)), after.back()) << e.name;
    }
    EXPECT_EQ (history.stepsHeld(), 4);
    for (int i = 3; i >= 0; --i)
    {
        ASSERT_TRUE (history.undo());
        const auto expected = i > 0 ? after[(size_t) i - 1] : start;
        EXPECT_EQ (EditPath::indexesOf (filter (1)), expected) << steps[i].name;
        EXPECT_EQ (EditPath::indexesOf (filter (2)), expected) << steps[i].name;
    }
}

TEST_F (XoverPageTest, LeavingAFrequencyFieldSendsItsFilterTypedIntoOrNot)
{
    for (bool linked : { false, true })
    {
        SCOPED_TRACE (linked);
        if (linked)
            link (false);
        auto& field = controls (2).freqEditor;
        const auto shown = field.getText();
        field.setText ("12345"); // typed, then left without Return: dropped, and the filter sent
        field.focusLost (juce::Component::focusChangedByMouseClick);
        pumpFor (20);
        EXPECT_EQ (field.getText(), shown);
        EXPECT_EQ (field.getCaretPosition(), 0);
        std::vector<std::string> expected { "/channel/2/xover/hp " + typeName (2) + " " + juce::String (filter (2).freq->getValue(), 2).toStdString() };
        if (linked)
            expected.push_back ("/channel/1/xover/lp " + typeName (2) + " " + juce::String (filter (2).freq->getValue(), 2).toStdString());
        EXPECT_EQ (sent(), expected);
        EXPECT_EQ (page->getGraph().highlighted, 2);
    }
}

TEST_F (XoverPageTest, OnlyTheBiAmpModesOfferTheLinkAndStereoFollowsChannelA)
{
    auto& graph = page->getGraph();
    link (true);
    ASSERT_TRUE (page->isLinked());
    EXPECT_EQ (graph.curveCount, 3) << "the two ways and their sum";
    setMode (3);
    EXPECT_TRUE (page->isLinked());
    EXPECT_TRUE (page->linkButton.isVisible());

    struct Mode
    {
        int mode;
        const char* captionA;
        bool bVisible;
        int curves, markers;
    };
    for (const auto& m : { Mode { 0, "Channel A", true, 2, 4 }, Mode { 1, "Channel A+B", false, 1, 2 },
                           Mode { 4, "Channel A", false, 1, 2 } })
    {
        SCOPED_TRACE (m.mode);
        setMode (m.mode);
        EXPECT_FALSE (page->linkButton.isVisible());
        EXPECT_FALSE (page->isLinked()) << "even with the button left on";
        EXPECT_TRUE (page->linkButton.getToggleState());
        EXPECT_EQ (page->channels[0].caption.getText(), m.captionA);
        EXPECT_EQ (page->channels[1].caption.isVisible(), m.bVisible);
        for (juce::Component* c : std::initializer_list<juce::Component*> { &page->channels[1].gainKnob, &controls (2).freqKnob,
                                                                            &controls (3).typeBox, &controls (3).slopeBox,
                                                                            &controls (2).freqEditor, &controls (3).caption })
            EXPECT_EQ (c->isVisible(), m.bVisible);
        EXPECT_EQ (graph.curveCount, m.curves);
        EXPECT_EQ (graph.handleCount, m.markers);
        EXPECT_EQ (page->mirrorsB(), ! m.bVisible);
    }

    // Stereo: channel B takes channel A's crossover at once, and follows every edit of it.
    edits.setNode (filter (0), { 6, 100000 });
    setMode (0);
    edits.setValue (page->gainNode (1), *page->gainNode (1).gain, 5.0f);
    sent();
    setMode (1);
    EXPECT_EQ (EditPath::indexesOf (filter (2)), EditPath::indexesOf (filter (0)));
    EXPECT_EQ (EditPath::indexesOf (filter (3)), EditPath::indexesOf (filter (1)));
    EXPECT_EQ (page->gainNode (1).gain->getValue(), page->gainNode (0).gain->getValue());
    EXPECT_TRUE (sent().empty());
    choose (controls (0).typeBox, 3);
    controls (1).freqKnob.setValue (345, juce::sendNotificationSync);
    page->channels[0].gainKnob.setValue (-2.0, juce::sendNotificationSync);
    typeInto (controls (1).freqEditor, "2k5"); // a typed frequency too
    dragMarker (0, 5);
    pumpFor (10);
    EXPECT_EQ (EditPath::indexesOf (filter (2)), EditPath::indexesOf (filter (0)));
    EXPECT_EQ (EditPath::indexesOf (filter (3)), EditPath::indexesOf (filter (1)));
    EXPECT_EQ (page->gainNode (1).gain->getValue(), -2.0f);
    EXPECT_EQ (controls (2).typeBox.getText(), "Bessel");
    // the amplifier hears channel A alone (it plays it on both outputs)
    const auto s = sent();
    EXPECT_EQ (s.size(), 5u);
    for (const auto& m : s)
        EXPECT_EQ (m.rfind ("/channel/1/", 0), 0u) << m;
    EXPECT_EQ (page->getGraph().highlighted, 0);
}

TEST_F (XoverPageTest, MarkersStepTheFrequencyAndTheWheelTheTypeButNeverToOff)
{
    // Sideways: one frequency step per pixel from the marker's centre, within the range; the
    // marker is highlighted and stands at the new frequency at once.
    const int start = step (3);
    dragMarker (3, 7);
    EXPECT_EQ (step (3), start + 7);
    EXPECT_EQ (page->getGraph().highlighted, 3);
    dragMarker (3, 100);
    EXPECT_EQ (step (3), 600);
    EXPECT_NEAR (page->getGraph().markerFrequency (3), 20000.0f, 1.0f);
    dragMarker (0, -80);
    EXPECT_EQ (step (0), 0);
    EXPECT_EQ (sent().size(), 3u);

    // The wheel: a filter that is off comes on as "BUT6"; down stops there; up stops at "LR48";
    // no delta counts as up.
    ASSERT_EQ (typeName (3), "OFF");
    wheel (3, 1.0f);
    EXPECT_EQ (typeName (3), "BUT6");
    wheel (3, -1.0f);
    EXPECT_EQ (typeName (3), "BUT6");
    for (int i = 0; i < 12; ++i)
        wheel (3, 0.0f);
    EXPECT_EQ (typeName (3), "LR48");
    pumpFor (10);
    EXPECT_EQ (controls (3).typeBox.getText() + " " + controls (3).slopeBox.getText(), "Linkwitz-Riley 48 dB");
    EXPECT_EQ (sent().size(), 14u);

    // With the graph focused the keys move the highlighted marker: sideways its frequency, page
    // up and down its type; up and down are not a crossover's.
    auto& graph = page->getGraph();
    page->markerUsed (1);
    const int lowPass = step (1);
    using K = juce::KeyPress;
    for (int key : { K::rightKey, K::rightKey, K::leftKey, K::pageUpKey, K::pageUpKey })
        EXPECT_TRUE (graph.keyPressed (K (key)));
    EXPECT_FALSE (graph.keyPressed (K (K::upKey)));
    EXPECT_EQ (step (1), lowPass + 1);
    EXPECT_EQ (typeName (1), "BUT12");
    EXPECT_EQ (sent().size(), 5u);
}

TEST_F (XoverPageTest, TheBlockFlagsFollowTypesAndGainsHoweverTheyChange)
{
    EXPECT_FALSE (xoverActive (*tree.channel[0]->xover));
    EXPECT_FALSE (xoverActive (*tree.channel[1]->xover));
    choose (controls (1).typeBox, 2);
    EXPECT_TRUE (xoverActive (*tree.channel[0]->xover));
    choose (controls (1).typeBox, 1);
    EXPECT_FALSE (xoverActive (*tree.channel[0]->xover));
    page->channels[1].gainKnob.setValue (0.1, juce::sendNotificationSync);
    EXPECT_TRUE (xoverActive (*tree.channel[1]->xover));
    echo (page->gainNode (1), "/channel/2/xover/gain 0.0");
    pumpFor (10);
    EXPECT_FALSE (xoverActive (*tree.channel[1]->xover));
    EXPECT_EQ (applyLine (edits, "/channel/2/xover/hp sf LR24 100.0"), 0);
    pumpFor (10);
    EXPECT_TRUE (xoverActive (*tree.channel[1]->xover));
    EXPECT_FALSE (xoverActive (*tree.channel[0]->xover));
}

// A value the amplifier may not hold frames its controls, and those alone, until it is cleared;
// the frame follows a control that is laid out again.
TEST_F (XoverPageTest, AValueNotConfirmedByTheAmplifierFramesItsControlsUntilCleared)
{
    page->setBounds (0, 0, PageBase::pageWidth, PageBase::pageHeight);
    auto& gainA = page->channels[0].gainKnob;
    auto& gainB = page->channels[1].gainKnob;
    EXPECT_FALSE (unconfirmedMarkShownFor (gainA));
    edits.setUnconfirmed ({ &page->gainNode (0) });
    EXPECT_TRUE (unconfirmedMarkShownFor (gainA));
    EXPECT_FALSE (unconfirmedMarkShownFor (gainB));
    EXPECT_FALSE (unconfirmedMarkShownFor (controls (1).freqKnob));

    gainA.setBounds (gainA.getBounds().translated (7, 5));
    const auto* frame = [&]() -> juce::Component* {
        for (auto* c : gainA.getParentComponent()->getChildren())
            if (auto* m = dynamic_cast<UnconfirmedMark*> (c); m != nullptr && m->isFor (gainA))
                return m;
        return nullptr;
    }();
    ASSERT_NE (frame, nullptr);
    EXPECT_TRUE (frame->getBounds().contains (gainA.getBounds()));

    edits.setUnconfirmed ({});
    EXPECT_FALSE (unconfirmedMarkShownFor (gainA));
}

TEST_F (XoverPageTest, TheGraphDrawsBothChannelsAndWhileLinkedTheirSumThinOnTop)
{
    // A 24 dB Butterworth pair at 1 kHz: each way -3 dB at the point, the sum +3 dB.
    link (false);
    choose (controls (1).typeBox, 2);
    choose (controls (1).slopeBox, 4);
    typeInto (controls (1).freqEditor, "1k");
    ASSERT_EQ (typeName (2), "BUT24");
    auto& graph = page->getGraph();
    const auto image = page->createComponentSnapshot (page->getLocalBounds());
    const int column = (int) std::lround (660.0f * EQGraph::fraction (800.0f)); // beside the markers' line
    const float hz = EQGraph::frequencyOfColumn (column, 660);
    auto hasColourNear = [&] (float units, juce::Colour colour) {
        return colourAround (image, graph.getX() + column, graph.getY() + (int) std::lround (graph.yOf (units, 150.0f)), colour);
    };
    EXPECT_GT (responses.crossoverSumCurve (hz), 4.0f);
    EXPECT_TRUE (hasColourNear (responses.channel (0).crossoverCurve (hz), palette::channelColour (0)));
    EXPECT_TRUE (hasColourNear (responses.channel (1).crossoverCurve (hz), palette::channelColour (1)));
    EXPECT_TRUE (hasColourNear (responses.crossoverSumCurve (hz), graph.curveColour[2]));
    EXPECT_LT (graph.curveLineWidth[2], graph.lineWidth);
    EXPECT_TRUE (graph.fillColour[2].isTransparent());

    // The read-out names the curves: at the crossover point each way is 3 dB down, the sum 3 dB up.
    graph.showReadoutAt ((int) std::lround (660.0f * EQGraph::fraction (1000.0f)));
    const auto text = graph.readoutText();
    EXPECT_TRUE (text.startsWith ("1.00 kHz  A -3.") && text.contains ("  B -3.") && text.endsWith ("  Sum +3.0 dB")) << text;

    // Channel B's polarity turned round (the Configuration page's delay node): the ways now
    // cancel at the point, and the sum shows it.
    EXPECT_EQ (applyLine (edits, "/channel/2/delay fi 0.00 180"), 0);
    pumpFor (10);
    EXPECT_LT (responses.crossoverSumCurve (filter (1).freq->getValue()), -60.0f);
    EXPECT_FALSE (graph.readoutText().endsWith ("  Sum +3.0 dB")) << graph.readoutText();

    // Unlinked: no sum.
    click (page->linkButton);
    EXPECT_EQ (graph.curveCount, 2);
    EXPECT_TRUE (graph.readoutText().endsWith (" dB") && ! graph.readoutText().contains ("Sum")) << graph.readoutText();
}

TEST_F (XoverPageTest, ControlsReadOutTheirNames)
{
    EXPECT_EQ (controls (0).freqKnob.getTitle(), "High Pass [1] frequency");
    EXPECT_EQ (controls (3).freqEditor.getName(), "Low Pass [4] frequency in Hz");
    EXPECT_EQ (controls (2).typeBox.getName(), "High Pass [3] type");
    EXPECT_EQ (controls (1).slopeBox.getName(), "Low Pass [2] slope");
    EXPECT_EQ (page->channels[1].gainKnob.getName(), "Channel B gain in dB");
    EXPECT_EQ (marker (2).getTitle(), "Crossover High Pass [3] marker");
    EXPECT_EQ (page->getName(), "Xover");
    EXPECT_EQ (page->getWidth(), 720);
    EXPECT_EQ (page->getHeight(), 470);
}

TEST_F (XoverPageTest, ModesChangedOrThePageGoneWhileTheQuestionIsUpLeaveItAlone)
{
    setMode (2);
    {
        // A box that runs something while it is up (a nested loop would), then says "Yes".
        struct Meanwhile : ScriptedDialogs
        {
            bool askQuestion (const juce::String& t, const juce::String& m, const juce::String& y, const juce::String& n) override
            {
                whileShown();
                return ScriptedDialogs::askQuestion (t, m, y, n);
            }
            std::function<void()> whileShown;
        } meanwhile;

        // The amplifier switches to Dual while the question is up: nothing is linked or set.
        const auto before = EditPath::indexesOf (filter (1));
        meanwhile.whileShown = [&] { setMode (0); };
        click (page->linkButton);
        EXPECT_EQ (meanwhile.questions.size(), 1u);
        EXPECT_FALSE (page->isLinked());
        EXPECT_EQ (EditPath::indexesOf (filter (1)), before);
        EXPECT_TRUE (sent().empty());
        EXPECT_EQ (page->channels[0].caption.getText(), "Channel A");

        // The page goes while the question is up.
        setMode (2);
        click (page->linkButton); // off
        meanwhile.whileShown = [&] { page.reset(); };
        page->linkButton.triggerClick();
        pumpFor (20);
        EXPECT_EQ (page, nullptr);
        EXPECT_EQ (meanwhile.questions.size(), 2u);
        EXPECT_TRUE (sent().empty());
    }
    setDialogs (&dialogs);
}

namespace
{
/** " +12°", "-3°" as the read-out writes a phase. */
juce::String degreesText (double deg)
{
    const int d = juce::roundToInt (deg);
    return (d >= 0 ? "+" : "") + juce::String (d) + juce::String (juce::CharPointer_UTF8 ("\xc2\xb0"));
}
} // namespace

TEST_F (XoverPageTest, PhaseAndGroupDelayViewsDrawAndReadOutBothWaysAndTheirDifference)
{
    // An LR24 pair at 1 kHz, the high way 0.5 ms late.
    linkedLr24 ("1k");
    EXPECT_EQ (applyLine (edits, "/channel/2/delay fi 0.50 0"), 0);
    pumpFor (10);
    auto& graph = page->getGraph();
    ASSERT_TRUE (graph.phaseButton.isVisible());
    const int column = (int) std::lround (660.0f * EQGraph::fraction (800.0f));
    const float hz = EQGraph::frequencyOfColumn (column, 660);
    const auto a = responses.channel (0).crossoverPhase (hz), b = responses.channel (1).crossoverPhase (hz);
    const auto sum = crossoverSumPhase (responses.channel (0), responses.channel (1), hz);

    // Drawn where the view's axis puts each way's value, in the way's colour.
    auto drawnNear = [&] (const juce::Image& image, float value, juce::Colour colour) {
        const auto axis = graph.valueAxis();
        const float y = 2.0f + 146.0f * (1.0f - (value - axis.lo) / (axis.hi - axis.lo));
        return colourAround (image, graph.getX() + column, graph.getY() + (int) std::lround (y), colour);
    };
    click (graph.phaseButton);
    EXPECT_EQ (graph.getView(), EQGraph::View::phase);
    auto image = page->createComponentSnapshot (page->getLocalBounds());
    EXPECT_TRUE (drawnNear (image, (float) a.phaseDeg(), palette::channelColour (0)));
    EXPECT_TRUE (drawnNear (image, (float) b.phaseDeg(), palette::channelColour (1)));
    graph.showReadoutAt (column);
    const auto phaseText = graph.readoutText();
    EXPECT_TRUE (phaseText.contains ("  A " + degreesText (a.phaseDeg()) + "  B " + degreesText (b.phaseDeg()) + "  Sum "
                                     + degreesText (sum.phaseDeg())))
        << phaseText;
    EXPECT_TRUE (phaseText.endsWith ("  B-A " + degreesText (std::remainder (b.phaseDeg() - a.phaseDeg(), 360.0)))) << phaseText;

    // The keys still move the highlighted marker in this view.
    page->markerUsed (1);
    const int before = step (1);
    EXPECT_TRUE (graph.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (step (1), before + 1);
    EXPECT_EQ (step (2), before + 1);
    sent();

    // Group delay: the high way's includes its 0.5 ms.
    click (graph.groupDelayButton);
    EXPECT_EQ (graph.getView(), EQGraph::View::groupDelay);
    const auto b2 = responses.channel (1).crossoverPhase (hz);
    EXPECT_GT (b2.groupDelayMs(), 0.5);
    graph.showReadoutAt (-1); // its line stands on the column
    image = page->createComponentSnapshot (page->getLocalBounds());
    EXPECT_TRUE (drawnNear (image, (float) b2.groupDelayMs(), palette::channelColour (1)))
        << b2.groupDelayMs() << " " << a.groupDelayMs() << " " << graph.valueAxis().lo << " " << graph.valueAxis().hi;
    graph.showReadoutAt (column);
    EXPECT_TRUE (graph.readoutText().contains ("  B +" + juce::String (b2.groupDelayMs(), 2) + " ms")) << graph.readoutText();

    // With the graph focused, M, P, G and U choose the view as the switch does.
    const struct
    {
        char key;
        EQGraph::View view;
        bool unwrapped;
    } keys[] = { { 'm', EQGraph::View::magnitude, false }, { 'P', EQGraph::View::phase, false }, { 'u', EQGraph::View::phase, true }, { 'g', EQGraph::View::groupDelay, true }, { 'M', EQGraph::View::magnitude, true } };
    for (const auto& k : keys)
    {
        EXPECT_TRUE (graph.keyPressed (juce::KeyPress (k.key, {}, (juce::juce_wchar) k.key)));
        EXPECT_EQ (graph.getView(), k.view) << k.key;
        EXPECT_EQ (graph.isUnwrapped(), k.unwrapped) << k.key;
        EXPECT_EQ (graph.phaseButton.getToggleState(), k.view == EQGraph::View::phase) << k.key;
        EXPECT_EQ (graph.unwrapButton.isVisible(), k.view == EQGraph::View::phase) << k.key;
    }
    EXPECT_TRUE (graph.readoutText().endsWith ("  Sum " + juce::String (responses.crossoverSumCurve (hz) / 2.0f >= 0 ? "+" : "")
                                               + juce::String (responses.crossoverSumCurve (hz) / 2.0f, 1) + " dB"))
        << graph.readoutText();
    EXPECT_TRUE (sent().empty()); // a view changes nothing on the amplifier
}

TEST_F (XoverPageTest, UnwrappedPhaseRunsOnWhereTheWrappedOneJumps)
{
    // An LR48 pair turns through 720 degrees: wrapped it jumps, unwrapped it falls steadily.
    link (false);
    choose (controls (1).typeBox, 4);
    choose (controls (1).slopeBox, 3);
    ASSERT_EQ (typeName (1), "LR48");
    auto& graph = page->getGraph();
    click (graph.phaseButton);
    EXPECT_EQ (graph.valueAxis().lo, -180.0f);
    EXPECT_EQ (graph.valueAxis().hi, 180.0f);
    click (graph.unwrapButton);
    EXPECT_TRUE (graph.isUnwrapped());
    page->createComponentSnapshot (page->getLocalBounds()); // lays the axis out
    EXPECT_LE (graph.valueAxis().lo, -700.0f);              // the low way's turns, below
    graph.showReadoutAt (659);
    const auto text = graph.readoutText();
    const int a = text.fromFirstOccurrenceOf ("  A ", false, false).getIntValue();
    EXPECT_LT (a, -540) << text;
}

TEST_F (XoverPageTest, ANoteSaysWhereTheWaysCancelAndHowToFixIt)
{
    // "X-Over Link"'s default crossover (12 dB Butterworth at 632 Hz, both ways at polarity 0)
    // cancels at the point; the usual fixes do not.
    link (true);
    ASSERT_EQ (typeName (1), "BUT12");
    struct Case
    {
        const char* name;
        std::function<void()> make;
        bool note;
    };
    const Case cases[] = {
        { "the default", [] {}, true },
        { "channel B inverted", [&] { applyLine (edits, "/channel/2/delay fi 0.00 180"); }, false },
        { "channel B back to 0", [&] { applyLine (edits, "/channel/2/delay fi 0.00 0"); }, true },
        { "LR24", [&] { choose (controls (1).typeBox, 4); choose (controls (1).slopeBox, 2); }, false },
        { "LR12", [&] { choose (controls (1).slopeBox, 1); }, true },
        { "the link off", [&] { click (page->linkButton); }, false },
    };
    for (const auto& c : cases)
    {
        c.make();
        pumpFor (10);
        EXPECT_EQ (page->cancelNote.isVisible(), c.note) << c.name;
        if (c.note)
        {
            const auto text = page->cancelNote.getText();
            EXPECT_TRUE (text.contains ("cancel at 632 Hz") && text.contains ("Invert one way") && text.contains ("LR24"))
                << c.name << ": " << text;
        }
    }
}

TEST_F (XoverPageTest, AlignIsOfferedOnlyForALinkedTwoWaySpeaker)
{
    const struct
    {
        int mode;
        bool link;
        const char* why; // empty: enabled
    } cases[] = { { 0, false, "bi-amp mode" }, { 1, false, "bi-amp mode" }, { 2, false, "X-Over Link" }, { 2, true, "" }, { 3, true, "" }, { 4, false, "bi-amp mode" } };
    for (const auto& c : cases)
    {
        setMode (c.mode);
        if (page->linkButton.getToggleState() != c.link)
            click (page->linkButton);
        const juce::String why (c.why);
        EXPECT_EQ (page->alignButton.isEnabled(), why.isEmpty()) << c.mode;
        EXPECT_TRUE (why.isEmpty() || page->alignButton.getTooltip().contains (why)) << page->alignButton.getTooltip();
    }
    // Linked, with the crossover point's filters off.
    setMode (2);
    if (! page->linkButton.getToggleState())
        click (page->linkButton);
    ASSERT_TRUE (page->alignButton.isEnabled());
    choose (controls (1).typeBox, 1);
    EXPECT_FALSE (page->alignButton.isEnabled());
    EXPECT_TRUE (page->alignButton.getTooltip().contains ("filters on")) << page->alignButton.getTooltip();
}

TEST_F (XoverPageTest, AlignShowsTheSumBeforeAndAfterAndAppliesItOnlyOnApplyAsOneStep)
{
    linkedLr24 ("1k");
    EXPECT_EQ (applyLine (edits, "/channel/2/delay fi 0.30 0"), 0);
    pumpFor (10);
    sent();
    EditHistory history (edits);
    auto& graph = page->getGraph();
    Cdelay& delayB = *tree.channel[1]->delay;
    dialogs.questions.clear();

    // Cancel: the box names the flatness before and after and the change, the suggested sum is
    // on the graph while it is up; nothing changes.
    dialogs.answerYes = false;
    int curvesWhileAsked = 0;
    dialogs.whileAsking = [&] { curvesWhileAsked = graph.curveCount; };
    click (page->alignButton);
    ASSERT_EQ (dialogs.questions.size(), 1u);
    const auto question = dialogs.questions.back();
    EXPECT_TRUE (question.startsWith ("Align the two ways / Crossover at ")) << question;
    EXPECT_TRUE (question.contains ("varies by 5.37 dB, after Align by 0.00 dB")) << question;
    EXPECT_TRUE (question.contains ("Channel B delay 0.30 -> 0.00 ms") && question.endsWith ("/ Apply / Cancel")) << question;
    EXPECT_EQ (curvesWhileAsked, 4);
    EXPECT_EQ (graph.curveCount, 3);
    EXPECT_FLOAT_EQ (delayB.del->getValue(), 0.3f);
    EXPECT_TRUE (sent().empty());
    EXPECT_EQ (history.stepsHeld(), 0);

    // The crossover moved while the box was up: the suggestion no longer holds; nothing changes.
    dialogs.answerYes = true;
    dialogs.whileAsking = [&] { applyLine (edits, "/channel/1/xover/lp sf LR24 1k20"); };
    click (page->alignButton);
    ASSERT_EQ (dialogs.warnings.size(), 1u);
    EXPECT_TRUE (dialogs.warnings.back().contains ("nothing was changed")) << dialogs.warnings.back();
    EXPECT_FLOAT_EQ (delayB.del->getValue(), 0.3f);
    EXPECT_TRUE (sent().empty());
    applyLine (edits, "/channel/1/xover/lp sf LR24 1k00");
    pumpFor (10);

    // Apply: one step, the delay's message.
    dialogs.whileAsking = nullptr;
    click (page->alignButton);
    EXPECT_FLOAT_EQ (delayB.del->getValue(), 0.0f);
    const auto applied = sent();
    ASSERT_EQ (applied.size(), 1u);
    EXPECT_EQ (applied[0].rfind ("/channel/2/delay 0.00", 0), 0u) << applied[0];
    EXPECT_EQ (history.stepsHeld(), 1);
    ASSERT_TRUE (history.undo());
    EXPECT_FLOAT_EQ (delayB.del->getValue(), 0.3f);

    // LR12 at equal polarity cancels at the point: polarity is the fix.
    applyLine (edits, "/channel/2/delay fi 0.00 0");
    choose (controls (1).slopeBox, 1);
    ASSERT_EQ (typeName (2), "LR12");
    sent();
    click (page->alignButton);
    EXPECT_TRUE (dialogs.questions.back().contains ("Channel B polarity 0 -> 180")) << dialogs.questions.back();
    EXPECT_TRUE (dialogs.questions.back().contains ("polarity, not delay, is the fix")) << dialogs.questions.back();
    EXPECT_EQ (delayB.pol->index, 180);
    EXPECT_FALSE (page->cancelNote.isVisible());

    // Aligned already: said so, nothing asked.
    const auto asked = dialogs.questions.size();
    click (page->alignButton);
    EXPECT_EQ (dialogs.questions.size(), asked);
    EXPECT_TRUE (dialogs.warnings.back().contains ("the ways are already aligned")) << dialogs.warnings.back();
}

// A tweeter padded by 4 dB, the woofer 0.20 ms late: the box judges the sum without the pad and
// proposes the tweeter's delay, not its polarity; it keeps clear of the graph whose curves it
// speaks of; once applied, the ways are already aligned.
TEST_F (XoverPageTest, AlignWithAPaddedTweeterProposesTheDelayAndKeepsTheGraphInView)
{
    linkedLr24 ("1k8");
    EXPECT_EQ (applyLine (edits, "/channel/2/xover/gain f -4.0"), 0);
    EXPECT_EQ (applyLine (edits, "/channel/1/delay fi 0.20 0"), 0);
    pumpFor (10);
    sent();
    dialogs.questions.clear();
    dialogs.keptClear.clear();
    dialogs.answerYes = true;

    click (page->alignButton);
    ASSERT_EQ (dialogs.questions.size(), 1u);
    const auto question = dialogs.questions.back();
    EXPECT_TRUE (question.contains ("judged with the ways' gains, 0.0 and -4.0 dB, taken out")) << question;
    EXPECT_TRUE (question.contains ("after Align by 0.00 dB")) << question;
    EXPECT_TRUE (question.contains ("Channel B delay 0.00 -> 0.20 ms")) << question;
    EXPECT_FALSE (question.contains ("polarity")) << question;
    // Clear of the graph and of its frequency scale below it.
    const auto graphArea = page->getGraph().getScreenBounds();
    ASSERT_EQ (dialogs.keptClear.size(), 1u);
    ASSERT_TRUE (dialogs.keptClear.back().has_value());
    EXPECT_TRUE (dialogs.keptClear.back()->contains (graphArea));
    EXPECT_GE (dialogs.keptClear.back()->getBottom(), graphArea.getBottom() + 19);
    const auto applied = sent();
    ASSERT_EQ (applied.size(), 1u);
    EXPECT_EQ (applied[0].rfind ("/channel/2/delay 0.20 0", 0), 0u) << applied[0];

    click (page->alignButton);
    EXPECT_EQ (dialogs.questions.size(), 1u);
    ASSERT_FALSE (dialogs.warnings.empty());
    EXPECT_TRUE (dialogs.warnings.back().contains ("the ways are already aligned")) << dialogs.warnings.back();
    EXPECT_EQ (dialogs.warningsKeptClear.back(), dialogs.keptClear.back());
    EXPECT_TRUE (sent().empty());
}

TEST_F (XoverPageTest, DigitKeysChooseTheMarkerTheArrowsMove)
{
    auto& graph = page->getGraph();
    // A click on a marker selects it.
    auto& m = marker (2);
    m.mouseDown (mouseAt (m, { 3, 3 }));
    m.mouseUp (mouseAt (m, { 3, 3 }));
    EXPECT_EQ (graph.highlighted, 2);
    EXPECT_TRUE (sent().empty());
    // Keys 1-4 choose among the four filters; the arrows then move the chosen one.
    EXPECT_TRUE (graph.keyPressed (juce::KeyPress ('4', {}, '4')));
    EXPECT_EQ (graph.highlighted, 3);
    const int start = step (3);
    EXPECT_TRUE (graph.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_EQ (step (3), start - 1);
    EXPECT_EQ (sent().size(), 1u);
    // Stereo shows channel A's two markers: 3 chooses nothing.
    setMode (1);
    EXPECT_TRUE (graph.keyPressed (juce::KeyPress ('2', {}, '2')));
    EXPECT_EQ (graph.highlighted, 1);
    EXPECT_FALSE (graph.keyPressed (juce::KeyPress ('3', {}, '3')));
    EXPECT_EQ (graph.highlighted, 1);
    // With Ctrl the digits are not the graph's.
    EXPECT_FALSE (graph.keyPressed (juce::KeyPress ('1', juce::ModifierKeys::ctrlModifier, '1')));
    EXPECT_EQ (graph.highlighted, 1);
}
