// The Dynamic EQ page against a tree of its own, its packets caught by a
// recording sink: every binding driven as a user edit, an amplifier echo and a
// preset load; the Q controls, types, ratios, times and fields; the curves; the
// markers and keys; the linked channels.
#include <gtest/gtest.h>

#include "graph/ResponseMath.h"
#include "model/AmpMode.h"
#include "model/BlockActive.h"
#include "model/PresetText.h"
#include "pages/DeqPage.h"
#include "PageEvents.h"
#include "support/RecordingSink.h"
#include "support/ScriptedView.h"
#include "ui/Palette.h"

using namespace kr;
using namespace kr::test;

namespace
{
// The text the knob itself displays for its current value, so the tests compare formatted
// read-outs and not raw slider positions.
juce::String knobText (juce::Slider& s) { return s.getTextFromValue (s.getValue()); }

// Sets up the page with a tree, edit path, mode owner and response model of its own. The page
// refers to all of them, so it is declared last and released first.
struct DeqPageTest : ::testing::Test
{
    DeqPageTest()
    {
        buildAddresses (tree);
        readPresetText (tree, INIT_DATA);
        // The preset was read straight into the tree without passing through edits, so the curves
        // are computed explicitly before the page is built on them.
        responses.computeAll();
        page = std::make_unique<CDeqPage> (PageContext { edits, responses, modes });
        // The graphs and markers need a real size: the drag, paint and read-out tests work in
        // pixels.
        page->setBounds (0, 0, 720, 470);
        pumpFor (20);
        sink.packets.clear();
    }
    ~DeqPageTest() override
    {
        page.reset();
    }

    // Indexes count from zero while addresses count from one: bandOf (0, 1) is the band at
    // /channel/1/deq/2.
    Cdeq& bandOf (int channel, int b) { return *tree.channel[channel]->deq->band[b]; }
    DeqBandRow& controls (int channel, int b) { return page->tab (channel).bands[(size_t) b]; }
    /** The amplifier mode as the mode's owner applies it (0 Dual ... 4 Bridge). */
    void setMode (int mode)
    {
        edits.setIndex (*tree.ampmode, *tree.ampmode->mode, mode);
        pumpFor (10);
    }

    // Whole messages with their arguments, taken out of the sink, so each call reports what was
    // sent since the one before.
    std::vector<std::string> sent() { return takeSent (sink); }

    /** The amplifier's message "address arg ..." (as `describe` writes it), received by its node. */
    void echo (const std::string& message)
    {
        // Cuts the address out of the message: everything between the leading slash and the first
        // space. With no such node the ASSERT ends this helper, but the calling test carries on
        // with a recorded failure.
        auto* node = dynamic_cast<CparamNode*> (tree.findNode (message.substr (1, message.find (' ') - 1)));
        ASSERT_NE (node, nullptr) << message;
        receiveWords (edits, *node, message);
        pumpFor (10);
    }

    /** A preset whose one line sets `node` to the values `values` (preset text). */
    void loadPreset (CparamNode& node, const std::string& values)
    {
        const auto text = "test\nBEGIN_OSC_DATA\n" + node.address + " " + node.getTypeTags() + " " + values + "\nEND_OSC_DATA";
        // Loading writes into the tree without notifying anyone. The snapshot taken beforehand
        // lets tellChangesSince find the nodes that differ and report them with the preset cause.
        const auto before = edits.snapshot();
        ASSERT_TRUE (loadPresetText (tree, text).valid) << text;
        edits.tellChangesSince (before, EditPath::Cause::preset);
        pumpFor (10);
    }

    // The node's values in preset notation. loadPreset accepts this text, so a test can save a
    // state and put it back later.
    static std::string valuesOf (const CparamNode& node)
    {
        std::string s;
        node.formatValues (s);
        return s;
    }

    static void click (juce::Button& b)
    {
        b.triggerClick();
        pumpFor (20);
    }

    /** Text typed into a field and entered with Return (the field reports Return from a message). */
    static void typeInto (juce::TextEditor& field, const juce::String& text)
    {
        field.setText (text);
        field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pumpFor (20);
    }

    // Every band has a graph of its own, whose first handle is the band's marker.
    filter_drag& marker (int b) { return *page->getGraph (b).handles[0]; }

    /** Drags band `b`'s marker by (dx, dy) pixels in one move from its centre. */
    void drag (int b, int dx, int dy)
    {
        // The release is at the same point as the drag, so it adds no movement of its own and the
        // whole gesture is one move.
        auto& m = marker (b);
        const juce::Point<int> centre (m.getWidth() / 2, m.getHeight() / 2);
        m.mouseDown (mouseAt (m, centre));
        m.mouseDrag (mouseAt (m, centre + juce::Point<int> (dx, dy)));
        m.mouseUp (mouseAt (m, centre + juce::Point<int> (dx, dy)));
    }

    void wheel (int b, float deltaY)
    {
        // The braces zero all the wheel fields, so deltaY alone decides the direction.
        juce::MouseWheelDetails w {};
        w.deltaY = deltaY;
        marker (b).mouseWheelMove (mouseAt (marker (b), { 6, 6 }), w);
    }

    // Renders the page into an image without a window. At scale 1.0 a pixel of the image is a
    // pixel of the page, which the colour test relies on.
    juce::Image paintPage() { return page->createComponentSnapshot (page->getLocalBounds(), true, 1.0f); }

    RecordingSink sink;
    Croot tree;
    EditPath edits { tree, &sink };
    AmpModeOwner modes { edits };
    ResponseModel responses { edits };
    std::unique_ptr<CDeqPage> page;
};
} // namespace

// Each row is driven three ways: by the user, by an amplifier echo and by a preset. The display
// and the node must end up the same each time, and only the user edit may send a message.
TEST_F (DeqPageTest, EveryBindingFollowsAUserEditAnEchoAndAPresetLoad)
{
    // One row per control: how the user sets it, the message the amplifier gets, and what the
    // control shows. The band starts at the default (0 dB, -30 dB, 1:5, 50 ms, 1000 ms, BP, Q 1;
    // band 1 at 50 Hz, band 2 at 2 kHz).
    using Band = DeqBandRow;
    struct Row
    {
        const char* name;
        int channel, band;
        std::function<void (Band&)> userEdit;
        // Serves twice: as the exact text the edit must send and as the echo played back
        // afterwards. A change of one value sends the node's full set, so a gain of -4.5 goes out
        // together with the unchanged threshold and ratio.
        std::string message;
        std::function<juce::String (Band&)> shown;
    };
    // The Q knob counts steps and not Q values: position 80 is sent as Q 3.98. The field next to
    // it takes the Q itself.
    const std::vector<Row> rows = {
        { "gain knob", 0, 0, [] (Band& c) { c.gainKnob.setValue (-4.5, juce::sendNotificationSync); },
          "/channel/1/deq/1/comp -4.50 -30.00 5.00", [] (Band& c) { return knobText (c.gainKnob); } },
        { "threshold knob", 1, 1, [] (Band& c) { c.thresholdKnob.setValue (-42.0, juce::sendNotificationSync); },
          "/channel/2/deq/2/comp 0.00 -42.00 5.00", [] (Band& c) { return knobText (c.thresholdKnob); } },
        { "ratio box", 0, 1, [] (Band& c) { c.ratioBox.setSelectedId (4, juce::sendNotificationSync); },
          "/channel/1/deq/2/comp 0.00 -30.00 10.00", [] (Band& c) { return c.ratioBox.getText(); } },
        { "attack knob", 1, 0, [] (Band& c) { c.attackKnob.setValue (12.5, juce::sendNotificationSync); },
          "/channel/2/deq/1/time 12.50 1000.00", [] (Band& c) { return knobText (c.attackKnob); } },
        { "release knob", 0, 0, [] (Band& c) { c.releaseKnob.setValue (2500.0, juce::sendNotificationSync); },
          "/channel/1/deq/1/time 50.00 2500.00", [] (Band& c) { return knobText (c.releaseKnob); } },
        { "frequency knob", 0, 0, [] (Band& c) { c.freqKnob.setValue (200, juce::sendNotificationSync); },
          "/channel/1/deq/1/filt BP 200.00 1.00",
          [] (Band& c) { return c.freqEditor.getText() + " " + juce::String (c.freqKnob.getValue()); } },
        { "frequency field", 1, 1, [] (Band& c) { typeInto (c.freqEditor, "5k"); },
          "/channel/2/deq/2/filt BP 5000.00 1.00",
          [] (Band& c) { return c.freqEditor.getText() + " " + juce::String (c.freqKnob.getValue()); } },
        { "Q knob", 0, 0, [] (Band& c) { c.qKnob.setValue (80, juce::sendNotificationSync); },
          "/channel/1/deq/1/filt BP 50.00 3.98", [] (Band& c) { return c.qEditor.getText(); } },
        { "Q field", 1, 0, [] (Band& c) { typeInto (c.qEditor, "0.5"); },
          "/channel/2/deq/1/filt BP 50.00 0.50",
          [] (Band& c) { return c.qEditor.getText() + " " + juce::String (c.qKnob.getValue()); } },
        { "type box", 0, 1, [] (Band& c) { c.typeBox.setSelectedId (5, juce::sendNotificationSync); },
          "/channel/1/deq/2/filt HP12 2000.00 1.00", [] (Band& c) { return c.typeBox.getText(); } },
        { "enable button", 1, 0, [] (Band& c) { click (c.enableButton); }, "/channel/2/deq/1/filt OFF 50.00 1.00",
          [] (Band& c) { return juce::String ((int) c.enableButton.getToggleState()); } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto& c = controls (row.channel, row.band);
        auto* node = dynamic_cast<CparamNode*> (tree.findNode (row.message.substr (1, row.message.find (' ') - 1)));
        ASSERT_NE (node, nullptr);
        // Saved so that the node can be put back between the three ways and at the end of the row.
        const auto before = valuesOf (*node);

        // 1. the user: one message, with the band's values
        row.userEdit (c);
        pumpFor (10);
        // Exactly one message; a control that also triggered its neighbour's handler would send a
        // second.
        EXPECT_EQ (sent(), std::vector<std::string> { row.message });
        const auto edited = valuesOf (*node);
        const auto shownAfterEdit = row.shown (c);

        // 2. a preset puts the node back; the amplifier's echo of the edit is shown, not sent
        loadPreset (*node, before);
        // Confirms that the reset reached the control. Otherwise the checks after the echo would
        // pass on what the user edit left behind.
        EXPECT_NE (row.shown (c), shownAfterEdit);
        echo (row.message);
        EXPECT_EQ (row.shown (c), shownAfterEdit);
        // The message carries two decimals, so this also shows that the rounding loses nothing:
        // the echo lands on the same node values as the edit.
        EXPECT_EQ (valuesOf (*node), edited);

        // 3. back again, then a preset with the edited values
        loadPreset (*node, before);
        EXPECT_NE (row.shown (c), shownAfterEdit);
        loadPreset (*node, edited);
        EXPECT_EQ (row.shown (c), shownAfterEdit);
        // The sink was emptied after the user edit, so this covers the three preset loads and the
        // echo together.
        EXPECT_TRUE (sent().empty());
        loadPreset (*node, before); // the next row starts from the default
    }
}

TEST_F (DeqPageTest, OnlyTheBandPassHasAQWhetherChosenOrReceived)
{
    auto& c = controls (0, 1);
    // Checks that the Q knob, field and label are shown or hidden together, then returns their
    // common state, so the callers need to test just one value.
    auto qShown = [&] {
        const bool shown = c.qKnob.isVisible();
        EXPECT_EQ (c.qEditor.isVisible(), shown);
        EXPECT_EQ (c.qualityLabel.isVisible(), shown);
        return shown;
    };
    for (const auto& [id, word] : { std::pair { 2, "LP6" }, { 3, "LP12" }, { 4, "HP6" }, { 5, "HP12" }, { 1, "BP" } })
    {
        SCOPED_TRACE (word);
        // First receives a type with the opposite Q visibility: HP6 before choosing BP, and BP
        // before the others. The choice that follows therefore has to change something each time.
        echo (std::string ("/channel/1/deq/2/filt ") + (id == 1 ? "HP6" : "BP") + " 2000.0 1.0");
        EXPECT_EQ (qShown(), id != 1);
        c.typeBox.setSelectedId (id, juce::sendNotificationSync);
        EXPECT_EQ (bandOf (0, 1).filt->type->text(), word);
        // No pump comes before this check, so the controls must appear or vanish within the
        // selection itself.
        EXPECT_EQ (qShown(), id == 1);
    }
}

// The filter node has one value for both the type and being off, so choosing a type for a band
// that is off also switches it on.
TEST_F (DeqPageTest, ATypeChosenWhileTheBandIsOffAppliesAtOnce)
{
    auto& c = controls (0, 0);
    Cdeqfilt& filt = *bandOf (0, 0).filt;
    click (c.enableButton);
    // Index 0 is OFF, so from here on the node no longer says which type the band had.
    ASSERT_EQ (filt.type->index, 0);
    ASSERT_FALSE (c.enableButton.getToggleState());
    sent();

    c.typeBox.setSelectedId (3, juce::sendNotificationSync); // LP12
    EXPECT_EQ (filt.type->index, 3);
    EXPECT_EQ (sent(), std::vector<std::string> { "/channel/1/deq/1/filt LP12 50.00 1.00" });
    EXPECT_FALSE (c.qKnob.isVisible());
    pumpFor (10); // the band refreshed from its node
    // The button is refreshed from the node by a message, which is why it is read after the pump
    // while the node and the packet were checked before it.
    EXPECT_TRUE (c.enableButton.getToggleState());

    // off and on again: the box's type comes back
    click (c.enableButton);
    click (c.enableButton);
    // OFF has overwritten LP12 in the node, so on the second click the type has to come from the
    // box.
    EXPECT_EQ (sent(), (std::vector<std::string> { "/channel/1/deq/1/filt OFF 50.00 1.00", "/channel/1/deq/1/filt LP12 50.00 1.00" }));
}

TEST_F (DeqPageTest, AttackAndReleaseAreSentAtOnceAndLeaveTheCurves)
{
    // Counts announcements of recomputed curves. Attack and release do not shape the curves, so
    // editing them should cause none, while a gain edit must.
    struct Recomputed : ResponseModel::Listener
    {
        void responseChanged (int, ResponseModel::Part) override { ++count; }
        int count = 0;
    } recomputed;
    responses.addListener (&recomputed);
    auto& c = controls (0, 1);
    c.attackKnob.setValue (80.0, juce::sendNotificationSync);
    EXPECT_EQ (sent(), std::vector<std::string> { "/channel/1/deq/2/time 80.00 1000.00" });
    c.releaseKnob.setValue (20.0, juce::sendNotificationSync);
    EXPECT_EQ (sent(), std::vector<std::string> { "/channel/1/deq/2/time 80.00 20.00" });
    pumpFor (20);
    // Read after a pump, so a recomputation put off to a later message would have been counted
    // too.
    EXPECT_EQ (recomputed.count, 0);

    c.gainKnob.setValue (3.0, juce::sendNotificationSync); // a gain does change them
    EXPECT_GT (recomputed.count, 0);
    // The counter is local and goes away before the fixture's response model, so it has to be
    // removed by hand.
    responses.removeListener (&recomputed);
}

// The amplifier may report ratios the box does not offer. The box then shows the next higher item,
// as with 2.5, which shows as 1:3.0, and shows nothing above its largest, as with 12.
TEST_F (DeqPageTest, TheRatioBoxShowsTheFirstItemAtOrAboveTheReceivedRatio)
{
    auto& box = controls (1, 0).ratioBox;
    // The final 3.0 follows two ratios that leave the box empty, so it also checks that the box
    // recovers.
    const std::pair<const char*, const char*> cases[] = { { "2.0", "1:2.0" }, { "2.5", "1:3.0" }, { "4.0", "1:5.0" }, { "5.0", "1:5.0" }, { "10.0", "1:10" }, { "12.0", "" }, { "100.0", "" }, { "3.0", "1:3.0" } };
    for (const auto& [ratio, shown] : cases)
    {
        echo (std::string ("/channel/2/deq/1/comp -6.0 -20.0 ") + ratio);
        EXPECT_EQ (box.getText(), shown) << ratio;
    }
    EXPECT_TRUE (sent().empty());
    box.setSelectedId (3, juce::sendNotificationSync);
    // The gain and threshold in the message are those of the echoes, so choosing a ratio does not
    // fall back to the defaults.
    EXPECT_EQ (sent(), std::vector<std::string> { "/channel/2/deq/1/comp -6.00 -20.00 5.00" });
}

// Text that was not entered with Return is dropped when the focus leaves. The field shows the
// node's value again, and the filter message goes out once more with unchanged values.
TEST_F (DeqPageTest, LeavingAFieldWithoutReturnRestoresItAndResendsTheFilter)
{
    auto& c = controls (0, 1);
    const auto before = EditPath::indexesOf (*bandOf (0, 1).filt);
    for (auto* field : { &c.freqEditor, &c.qEditor })
    {
        const auto shown = field->getText();
        field->setText ("7k");
        // Called directly, since the page is not in a window here and its fields do not get a real
        // keyboard focus.
        field->focusLost (juce::Component::focusChangedDirectly);
        pumpFor (20);
        EXPECT_EQ (field->getText(), shown);
        EXPECT_EQ (sent(), std::vector<std::string> { "/channel/1/deq/2/filt BP 2000.00 1.00" });
        EXPECT_EQ (EditPath::indexesOf (*bandOf (0, 1).filt), before);
    }
}

// In Stereo and Bridge there is one tab, and every edit made on it is copied to channel B's nodes
// without a message for channel B. Back in Dual, B keeps what it was given and later edits no
// longer reach it.
TEST_F (DeqPageTest, StereoAndBridgeLinkChannelBToEveryEditTypedValuesIncluded)
{
    // Gives B a gain that differs from A's. The comparison after the mode change would prove
    // nothing if both still held the default.
    edits.setValue (*bandOf (1, 0).comp, *bandOf (1, 0).comp->mgain, 9.0f);
    setMode (1);
    EXPECT_EQ (page->getTabs().getNumTabs(), 1);
    EXPECT_EQ (page->getTabs().getTabNames()[0], "Channel A+B");
    // channel B takes channel A's values without a message
    EXPECT_EQ (EditPath::indexesOf (*bandOf (1, 0).comp), EditPath::indexesOf (*bandOf (0, 0).comp));
    sent();

    auto& c = controls (0, 0);
    // Seven edits follow, one for each way of changing a value: knobs, boxes, typed fields and a
    // marker drag. Each must send one message, which the count further down relies on.
    c.gainKnob.setValue (-6.0, juce::sendNotificationSync);
    c.ratioBox.setSelectedId (2, juce::sendNotificationSync);
    c.attackKnob.setValue (5.0, juce::sendNotificationSync);
    c.typeBox.setSelectedId (4, juce::sendNotificationSync);
    typeInto (c.freqEditor, "3k");
    typeInto (c.qEditor, "2.5");
    drag (0, 5, 0);
    for (auto* node : { (CparamNode*) bandOf (0, 0).comp, (CparamNode*) bandOf (0, 0).time, (CparamNode*) bandOf (0, 0).filt })
    {
        // twinOf gives the same node on the other channel, so this compares B with A after all the
        // edits.
        SCOPED_TRACE (node->address);
        EXPECT_EQ (EditPath::indexesOf (*edits.twinOf (*node)), EditPath::indexesOf (*node));
    }
    // every edit reached the amplifier, which hears channel A alone
    const auto s = sent();
    EXPECT_EQ (s.size(), 7u);
    // rfind with position 0 tests for a prefix, so this counts the messages addressed to channel
    // 2.
    EXPECT_EQ (std::count_if (s.begin(), s.end(), [] (auto& m) { return m.rfind ("/channel/2/", 0) == 0; }), 0);
    // An ASSERT, so that the test stops before s[6] is read from a shorter list.
    ASSERT_EQ (s.size(), 7u);
    // The drag was the last edit. Its frequency and Q are left out, and the type HP6 shows that
    // the earlier choice in the type box is still in force.
    EXPECT_EQ (s[6].rfind ("/channel/1/deq/1/filt HP6 ", 0), 0u) << s[6];

    setMode (4);
    EXPECT_EQ (page->getTabs().getTabNames(), juce::StringArray ("Channel A"));
    setMode (0);
    EXPECT_EQ (page->getTabs().getTabNames(), juce::StringArray ("Channel A", "Channel B"));
    c.gainKnob.setValue (2.0, juce::sendNotificationSync);
    // B holds the -6 dB copied in Stereo while A is now at 2 dB. The row c was taken before the
    // mode changes, so the page has to keep its rows while the number of tabs changes.
    EXPECT_EQ (bandOf (1, 0).comp->mgain->getValue(), -6.0f); // Dual: the channels apart
}

TEST_F (DeqPageTest, ABandThatIsOffDrawsSixFlatLinesOnePerLevel)
{
    // a deep cut, switched off
    Cdeq& band = bandOf (0, 1);
    // Strong settings, so that the curve is far from flat and a graph that ignored the switch
    // could not pass.
    echo ("/channel/1/deq/2/comp -15.0 -60.0 100.0");
    echo ("/channel/1/deq/2/filt BP 1000.0 0.5");
    auto& graph = page->getGraph (1);
    paintPage();
    // Level 5 is the curve of a 0 dB input, by the same scale as in the loop below: -50 + 10 x 5 =
    // 0.
    const float atCentre = graph.curve (5, 1000.0f);
    EXPECT_LT (atCentre, -10.0f) << "the cut is drawn while on";
    click (controls (0, 1).enableButton);
    ASSERT_EQ (band.filt->type->index, 0);

    const auto image = paintPage();
    for (int level = 0; level < 6; ++level)
    {
        SCOPED_TRACE (level);
        // The six levels stand for inputs of -50 to 0 dB in steps of 10. With the band off the
        // output equals the input, so each line lies flat at its own level.
        const float units = -50.0f + 10.0f * (float) level;
        for (float f : { 20.0f, 300.0f, 1000.0f, 15000.0f })
            EXPECT_NEAR (graph.curve (level, f), units, 1e-4f) << f;
        // drawn in channel A's colour on the row of its scale label, across the graph
        const int y = graph.getY() + (int) graph.yOf (units, (float) graph.getHeight());
        for (int x : { 20, 100, 200, 300 })
        {
            bool found = false;
            // Looks one row above and below as well, because a thin line can fall between pixel
            // rows.
            for (int dy = -1; dy <= 1; ++dy)
            {
                const auto pixel = image.getPixelAt (graph.getX() + x, y + dy);
                // Compares the hue and not the exact colour, as the line's edges blend with the
                // background. The saturation limit rules out grey pixels, whose hue means nothing.
                found = found || (std::abs (pixel.getHue() - palette::channelColour (0).getHue()) < 0.02f && pixel.getSaturation() > 0.4f);
            }
            EXPECT_TRUE (found) << "column " << x << ", row " << y;
        }
    }
}

// The graphs draw the channel on display, whichever band the amplifier or a preset changed last:
// they are set up when the tab changes, not when the page paints.
TEST_F (DeqPageTest, TheGraphsDrawTheChannelOnDisplayWhateverChangedLast)
{
    // Gives channel A a cut in band 1, so that its curve at 50 Hz, the band's default frequency,
    // differs from channel B's.
    echo ("/channel/1/deq/1/comp -12.0 -50.0 10.0");
    const float a = page->getGraph (0).curve (5, 50.0f);
    ASSERT_EQ (page->drawnChannel(), 0);

    // channel B's band comes in while channel A is on display: A stays drawn, unpainted
    echo ("/channel/2/deq/1/comp +0.0 -30.0 5.0");
    EXPECT_EQ (page->drawnChannel(), 0);
    // Exact equality is intended: a message for the hidden channel must not replace the curve on
    // display.
    EXPECT_EQ (page->getGraph (0).curve (5, 50.0f), a);
    EXPECT_EQ (page->getGraph (0).curveColour[3], palette::channelColour (0));

    page->getTabs().setCurrentTabIndex (1);
    EXPECT_EQ (page->drawnChannel(), 1);
    EXPECT_EQ (page->getGraph (1).curveColour[0], palette::channelColour (1));
    // Channel B's first band has no gain, so a 0 dB input comes out at 0 dB. A's cut would show
    // here if the graph had kept the old channel.
    EXPECT_NEAR (page->getGraph (0).curve (5, 50.0f), 0.0f, 1e-4f);
    echo ("/channel/1/deq/2/filt BP 300.0 1.0");
    EXPECT_EQ (page->drawnChannel(), 1);
    // Channel A's band 2 has just moved to 300 Hz, but the marker must stay at the frequency of
    // channel B's band 2.
    EXPECT_EQ (page->getGraph (1).markerFrequency (0), responses.channel (1).deqFrequency[1]);
}

TEST_F (DeqPageTest, MarkersMoveTheFrequencyGainAndQOfTheChannelOnDisplay)
{
    // Runs the same gestures on both channels. The other channel's values are saved each time,
    // which shows that the tab alone decides whose band is moved.
    for (int channel : { 0, 1 })
    {
        SCOPED_TRACE (channel);
        page->getTabs().setCurrentTabIndex (channel);
        paintPage();
        Cdeq& band = bandOf (channel, 1);
        const int freq = band.filt->freq->getCoarseIndex(), q = band.filt->qual->getCoarseIndex();
        Cdeq& other = bandOf (1 - channel, 1);
        const auto otherBefore = valuesOf (*other.comp) + valuesOf (*other.filt);

        drag (1, 4, 0); // two frequency steps a pixel
        EXPECT_EQ (band.filt->freq->getCoarseIndex(), freq + 8);
        // Screen coordinates grow downwards, so -3 is upwards: 3 pixels at 0.5 dB give +1.5 dB.
        drag (1, 0, -3); // half a dB a pixel, up is more
        EXPECT_EQ (band.comp->mgain->getValue(), 1.5f);
        // 100 pixels down would be -50 dB, so the gain stops at its lower limit of -15 dB.
        drag (1, 0, 100);
        EXPECT_EQ (band.comp->mgain->getValue(), -15.0f);
        wheel (1, 1.0f);
        // A wheel move of zero counts as a step up. The four moves are +1, +1, -1 and +1, which
        // makes the two steps expected below.
        wheel (1, 0.0f);
        wheel (1, -1.0f);
        wheel (1, 1.0f);
        EXPECT_EQ (band.filt->qual->getCoarseIndex(), q + 2);
        // Three drags and four wheel moves, one message each, the drag that ran into the gain
        // limit included.
        EXPECT_EQ (sent().size(), 7u);
        EXPECT_EQ (page->getGraph (1).markerFrequency (0), band.filt->freq->getValue());
        EXPECT_EQ (valuesOf (*other.comp) + valuesOf (*other.filt), otherBefore); // the other channel untouched

        // a band that is off moves sideways only
        click (controls (channel, 1).enableButton); // off
        sent();
        drag (1, -2, -6);
        wheel (1, 1.0f);
        // The band stood 8 steps above its start, and 2 pixels to the left take off 4. The upward
        // part of the drag and the wheel have no effect while the band is off.
        EXPECT_EQ (band.filt->freq->getCoarseIndex(), freq + 4);
        EXPECT_EQ (band.comp->mgain->getValue(), -15.0f);
        EXPECT_EQ (band.filt->qual->getCoarseIndex(), q + 2);
        // The drag's frequency change is all that is sent; the ignored wheel move sends nothing.
        EXPECT_EQ (sent().size(), 1u);
    }
}

TEST_F (DeqPageTest, KeysMoveTheFocusedGraphsMarkerWhicheverMarkerAnotherPageHighlighted)
{
    Cdeq& band = bandOf (0, 0);
    const int freq = band.filt->freq->getCoarseIndex(), q = band.filt->qual->getCoarseIndex();
    // The keys go straight to the graph without a marker having been touched first, so the graph
    // has to know its own marker.
    auto& graph = page->getGraph (0);
    using K = juce::KeyPress;
    for (int key : { K::rightKey, K::rightKey, K::leftKey, K::upKey, K::upKey, K::downKey, K::pageUpKey })
        EXPECT_TRUE (graph.keyPressed (K (key)));
    // Right, right, left at two frequency steps a key: +2 +2 -2 = +2.
    EXPECT_EQ (band.filt->freq->getCoarseIndex(), freq + 2);
    // Up, up, down at half a dB a key leaves +0.5 dB.
    EXPECT_EQ (band.comp->mgain->getValue(), 0.5f);
    EXPECT_EQ (band.filt->qual->getCoarseIndex(), q + 1);
    EXPECT_EQ (sent().size(), 7u);
    // A key without a meaning here is reported as not handled, so that JUCE can offer it to
    // another component.
    EXPECT_FALSE (graph.keyPressed (K ('x')));
}

// A channel's flag is set when at least one of its bands is both switched on and has a gain other
// than 0 dB.
TEST_F (DeqPageTest, TheBlockFlagFollowsBandsThatAreOnWithAGain)
{
    struct Step
    {
        const char* message;
        bool a, b;
    };
    // The steps build on each other and nothing is reset between them. The third switches off band
    // 1, which still has its -3 dB, so the fourth can show that band 2 alone sets the flag again.
    const Step steps[] = {
        { "/channel/1/deq/1/comp +0.0 -30.0 5.0", false, false }, // the default: no gain
        { "/channel/1/deq/1/comp -3.0 -30.0 5.0", true, false },
        { "/channel/1/deq/1/filt OFF 50.0 1.0", false, false },
        { "/channel/1/deq/2/comp +2.0 -30.0 5.0", true, false },
        { "/channel/2/deq/2/comp +1.0 -30.0 5.0", true, true },
        { "/channel/2/deq/2/filt OFF 2000.0 1.0", true, false },
    };
    for (const auto& s : steps)
    {
        echo (s.message);
        EXPECT_EQ (deqActive (*tree.channel[0]->deq), s.a) << s.message;
        EXPECT_EQ (deqActive (*tree.channel[1]->deq), s.b) << s.message;
    }
    controls (0, 1).gainKnob.setValue (0.0, juce::sendNotificationSync); // and the user's edits
    // Band 1 still has a gain but is off, and band 2 is on but now at 0 dB, so neither counts.
    EXPECT_FALSE (deqActive (*tree.channel[0]->deq));
}

TEST_F (DeqPageTest, ControlsAndMarkersReadOutTheirNamesAndValues)
{
    // Screen readers see what is in a window.
    page->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    // Takes the page off the desktop when the test ends, including when a failed ASSERT returns
    // early. The page itself lives on until the fixture is destroyed.
    struct OffDesktop
    {
        juce::Component& c;
        ~OffDesktop() { c.removeFromDesktop(); }
    } off { *page };
    echo ("/channel/1/deq/2/comp -4.5 -24.0 3.0");
    echo ("/channel/1/deq/2/time 10.0 500.0");
    echo ("/channel/1/deq/2/filt BP 1000.0 2.0");
    auto& c = controls (0, 1);
    // Each entry holds a control, the name it must announce and the value it must read out. A null
    // value marks the toggle button, which has a checked state in place of a value.
    const std::tuple<juce::Component*, const char*, const char*> cases[] = {
        { &c.enableButton, "DEQ 2 on", nullptr },
        { &c.gainKnob, "DEQ 2 gain in dB", "-4.5" },
        { &c.thresholdKnob, "DEQ 2 threshold in dB", "-24.0" },
        { &c.ratioBox, "DEQ 2 ratio", "1:3.0" },
        { &c.attackKnob, "DEQ 2 attack in ms", "10.0" },
        { &c.releaseKnob, "DEQ 2 release in ms", "500.0" },
        { &c.freqKnob, "DEQ 2 frequency", "1k00 Hz" },
        { &c.freqEditor, "DEQ 2 frequency in Hz", "1k00" },
        { &c.qKnob, "DEQ 2 Q", "2.00" },
        { &c.qEditor, "DEQ 2 Q", "2.00" },
        { &c.typeBox, "DEQ 2 type", "BP" },
        { &marker (1), "DEQ A band 2 marker", "BP, 1k00 Hz, -4.5 dB, Q 2.00" },
    };
    for (const auto& [component, title, value] : cases)
    {
        SCOPED_TRACE (title);
        // JUCE gives out a handler only for a component inside a window, hence the desktop window
        // above.
        auto* handler = component->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getTitle(), title);
        // Tries the ways a control can offer its value in turn: a value interface, then the whole
        // text of a text interface, then the component's title for one that has neither.
        if (value == nullptr)
            EXPECT_TRUE (handler->getCurrentState().isChecked());
        else if (auto* v = handler->getValueInterface())
            EXPECT_EQ (v->getCurrentValueAsString(), value);
        else
            EXPECT_EQ (handler->getTextInterface() != nullptr
                           ? handler->getTextInterface()->getText ({ 0, handler->getTextInterface()->getTotalNumCharacters() })
                           : component->getTitle(),
                       value);
    }

    // the read-out under the pointer: the levels of a 0 dB and a -50 dB input at the frequency
    // (all of the 4.5 dB cut at 0 dB in, 2.1 dB of it at -50 dB in)
    paintPage();
    auto& graph = page->getGraph (1);
    // Rounded up to the next pixel, so the frequency there is 1 kHz or slightly more and the
    // read-out starts with "1.0" and not with a value just below 1 kHz.
    graph.showReadoutAt ((int) std::ceil (320.0f * EQGraph::fraction (1000.0f)));
    EXPECT_TRUE (graph.readoutText().startsWith ("1.0")) << graph.readoutText();
    EXPECT_TRUE (graph.readoutText().contains ("kHz  -4.5 dB  -52.1 dB")) << graph.readoutText();
    // A negative column stands for the pointer being off the graph and clears the read-out.
    graph.showReadoutAt (-1);
    EXPECT_TRUE (graph.readoutText().isEmpty());
}
