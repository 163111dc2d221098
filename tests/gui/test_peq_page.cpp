// The Parametric EQ page against a tree of its own, its packets caught by a
// recording sink: every binding driven as a user edit, an amplifier echo and a
// preset load; the markers' drags, wheel and keys; the page's own actions.
#include <gtest/gtest.h>

#include "graph/ResponseMath.h"
#include "model/BlockActive.h"
#include "model/AmpMode.h"
#include "model/PresetText.h"
#include "pages/PeqPage.h"
#include "PageEvents.h"
#include "support/RecordingSink.h"
#include "support/ScriptedDialogs.h"
#include "support/ScriptedView.h"
#include "ui/Palette.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

using namespace kr;
using namespace kr::test;

namespace
{
struct PeqPageTest : ::testing::Test
{
    PeqPageTest()
    {
        buildAddresses (tree);
        readPresetText (tree, INIT_DATA);
        responses.computeAll();
        page = std::make_unique<CPeqPage> (PageContext { edits, responses, modes });
        pumpFor (20);
        sink.packets.clear();
    }
    ~PeqPageTest() override
    {
        page.reset();
    }

    CPeqTab& tabA() { return page->tab (0); }
    /** The amplifier mode as the mode's owner applies it (0 Dual ... 4 Bridge). */
    void setMode (int mode)
    {
        edits.setIndex (*tree.ampmode, *tree.ampmode->mode, mode);
        pumpFor (10);
    }
    Cpeq& bandA (int b) { return *tree.channel[0]->peq->band[b]; }
    Cpeq& bandB (int b) { return *tree.channel[1]->peq->band[b]; }

    std::vector<std::string> sent() { return takeSent (sink); }

    /** The amplifier's message for a band node, as it would echo it. */
    void echo (Cpeq& node, const char* type, float freq, float gain, float q)
    {
        char buffer[64];
        osc::OutboundPacketStream s (buffer, sizeof buffer);
        s << osc::BeginMessage (node.address.c_str()) << type << freq << gain << q << osc::EndMessage;
        osc::ReceivedPacket p (s.Data(), (osc::osc_bundle_element_size_t) s.Size());
        osc::ReceivedMessage m (p);
        auto args = m.ArgumentStream();
        edits.receive (node, args);
    }

    /** A click as the user makes it (the framework delivers it from a message). */
    static void click (juce::Button& b)
    {
        b.triggerClick();
        pumpFor (20);
    }

    /** Text typed into a field and entered with Return (the field reports Return from a message).
        What the page has yet to show is shown first, as it would be long before a person types. */
    static void typeInto (juce::TextEditor& field, const juce::String& text)
    {
        pumpFor (20);
        field.setText (text);
        field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pumpFor (20);
    }

    filter_drag& marker (int band) { return *page->getGraph().handles[(size_t) band]; }

    /** Drags marker `band` by (dx, dy) pixels in one move from where it was pressed. */
    void drag (int band, int dx, int dy)
    {
        auto& m = marker (band);
        const juce::Point<int> centre (m.getWidth() / 2, m.getHeight() / 2);
        m.mouseDown (mouseAt (m, centre));
        m.mouseDrag (mouseAt (m, centre + juce::Point<int> (dx, dy)));
        m.mouseUp (mouseAt (m, centre + juce::Point<int> (dx, dy)));
    }

    ScriptedDialogs dialogs;
    RecordingSink sink;
    Croot tree;
    EditPath edits { tree, &sink };
    AmpModeOwner modes { edits };
    ResponseModel responses { edits };
    std::unique_ptr<CPeqPage> page;
};
} // namespace

TEST_F (PeqPageTest, EveryBindingFollowsAUserEditAnEchoAndAPresetLoad)
{
    // One row per control: how the user sets it, what the node then holds (as the band's
    // message), and what the control shows for an echo or a preset line.
    struct Row
    {
        const char* name;
        int channel, band;
        std::function<void (PeqBandColumn&)> userEdit;
        std::string sentMessage;
        std::function<juce::String (PeqBandColumn&)> shown;
    };
    auto knobText = [] (juce::Slider& s) { return s.getTextFromValue (s.getValue()); };
    const std::vector<Row> rows = {
        { "gain knob", 0, 0, [] (auto& c) { c.gainKnob.setValue (4.5, juce::sendNotificationSync); },
          "/channel/1/peq/1 PEQ 40.00 4.50 1.00", [&] (auto& c) { return knobText (c.gainKnob); } },
        { "frequency knob", 0, 2, [] (auto& c) { c.freqKnob.setValue (400, juce::sendNotificationSync); },
          "/channel/1/peq/3 PEQ 2000.00 0.00 1.00", [] (auto& c) { return c.freqEditor.getText(); } },
        { "Q knob", 1, 7, [] (auto& c) { c.qKnob.setValue (80, juce::sendNotificationSync); },
          "/channel/2/peq/8 PEQ 10000.00 0.00 3.98", [] (auto& c) { return c.qEditor.getText(); } },
        { "frequency field", 1, 4, [] (auto& c) { typeInto (c.freqEditor, "2k5"); },
          "/channel/2/peq/5 PEQ 2500.00 0.00 1.00", [] (auto& c) { return c.freqEditor.getText(); } },
        { "Q field", 0, 5, [] (auto& c) { typeInto (c.qEditor, "0.5"); },
          "/channel/1/peq/6 PEQ 2000.00 0.00 0.50", [] (auto& c) { return c.qEditor.getText(); } },
        { "type box", 0, 3, [] (auto& c) { c.typeBox.setSelectedId (4, juce::sendNotificationSync); },
          "/channel/1/peq/4 HS6 400.00 0.00 1.00", [] (auto& c) { return c.typeBox.getText(); } },
        { "enable button", 1, 1, [] (auto& c) { click (c.enableButton); },
          "/channel/2/peq/2 OFF 100.00 0.00 1.00", [] (auto& c) { return juce::String ((int) c.enableButton.getToggleState()); } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto& tab = page->tab (row.channel);
        auto& column = tab.columns[(size_t) row.band];
        Cpeq& node = tab.band (row.band);
        const auto before = EditPath::indexesOf (node);

        // 1. the user: one message, with the band's values
        row.userEdit (column);
        pumpFor (10);
        EXPECT_EQ (sent(), std::vector<std::string> { row.sentMessage });
        const auto shownAfterEdit = row.shown (column);

        // 2. back to where it was, then the amplifier's echo of the edited values: shown, not sent
        writeNode (edits, node, before);
        pumpFor (10);
        EXPECT_NE (row.shown (column), shownAfterEdit);
        {
            std::string message = row.sentMessage;
            auto words = juce::StringArray::fromTokens (message, " ", "");
            echo (node, words[1].toRawUTF8(), words[2].getFloatValue(), words[3].getFloatValue(), words[4].getFloatValue());
        }
        pumpFor (10);
        EXPECT_EQ (row.shown (column), shownAfterEdit);
        EXPECT_TRUE (sent().empty());

        // 3. a preset line that puts it back, and one that sets the edited values again
        std::string line = row.sentMessage;
        line.replace (line.find (' '), 1, " sfff ");
        parseInto (edits, node, line.substr (line.find ("sfff") + 5));
        pumpFor (10);
        EXPECT_EQ (row.shown (column), shownAfterEdit);
        EXPECT_TRUE (sent().empty());
    }
}

TEST_F (PeqPageTest, MarkerDragsStepTheFrequencyByPixelsAndTheGainByHalfDecibels)
{
    Cpeq& band = bandA (2);
    const int freq = band.freq->getCoarseIndex();
    struct Case
    {
        int dy;
        float gain;
    };
    // from 0 dB: one pixel nothing, two or three pixels 0.5 dB, up is louder
    const Case cases[] = { { 1, 0.0f }, { -1, 0.0f }, { 2, -0.5f }, { 3, -0.5f }, { -2, 0.5f }, { -3, 0.5f }, { -9, 2.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dy);
        edits.setValue (band, *band.gain, 0.0f);
        sent();
        drag (2, 0, c.dy);
        EXPECT_EQ (band.gain->getValue(), c.gain);
        EXPECT_EQ (band.freq->getCoarseIndex(), freq);
        EXPECT_EQ (sent().size(), c.gain != 0.0f ? 1u : 0u);
    }
    // the limits hold
    drag (2, 0, -200);
    EXPECT_EQ (band.gain->getValue(), 15.0f);
    drag (2, 0, 400);
    EXPECT_EQ (band.gain->getValue(), -15.0f);

    // sideways: one frequency step per pixel from the marker's centre, clamped
    drag (2, 7, 0);
    EXPECT_EQ (band.freq->getCoarseIndex(), freq + 7);
    EXPECT_EQ (page->getGraph().highlighted, 2);
    edits.setCoarse (band, *band.freq, 598);
    drag (2, 20, 0);
    EXPECT_EQ (band.freq->getCoarseIndex(), 600);

    // a band that is off moves sideways only
    page->tab (0).columns[4].setOn (false);
    Cpeq& off = bandA (4);
    const float offGain = off.gain->getValue();
    const int offFreq = off.freq->getCoarseIndex();
    drag (4, -5, -10);
    EXPECT_EQ (off.gain->getValue(), offGain);
    EXPECT_EQ (off.freq->getCoarseIndex(), offFreq - 5);
}

TEST_F (PeqPageTest, TheWheelStepsTheQOfBandsThatAreOn)
{
    Cpeq& band = bandA (1);
    const int q = band.qual->getCoarseIndex();
    auto& m = marker (1);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    m.mouseWheelMove (mouseAt (m, { 6, 6 }), wheel);
    EXPECT_EQ (band.qual->getCoarseIndex(), q + 1);
    wheel.deltaY = -0.5f;
    m.mouseWheelMove (mouseAt (m, { 6, 6 }), wheel);
    m.mouseWheelMove (mouseAt (m, { 6, 6 }), wheel);
    EXPECT_EQ (band.qual->getCoarseIndex(), q - 1);
    wheel.deltaY = 0.0f; // counts as up
    m.mouseWheelMove (mouseAt (m, { 6, 6 }), wheel);
    EXPECT_EQ (band.qual->getCoarseIndex(), q);

    page->tab (0).columns[1].setOn (false);
    sent();
    wheel.deltaY = 1.0f;
    m.mouseWheelMove (mouseAt (m, { 6, 6 }), wheel);
    EXPECT_EQ (band.qual->getCoarseIndex(), q);
    EXPECT_TRUE (sent().empty());
    EXPECT_EQ (page->getGraph().highlighted, 1);
}

TEST_F (PeqPageTest, KeysMoveTheHighlightedMarkerAsADragWould)
{
    Cpeq& band = bandA (5);
    page->markerUsed (5); // highlights band 6
    ASSERT_EQ (page->getGraph().highlighted, 5);
    const int freq = band.freq->getCoarseIndex(), q = band.qual->getCoarseIndex();
    const float gain = band.gain->getValue();
    auto& graph = page->getGraph();
    using K = juce::KeyPress;
    for (int key : { K::rightKey, K::rightKey, K::leftKey, K::upKey, K::upKey, K::downKey, K::pageUpKey })
        EXPECT_TRUE (graph.keyPressed (K (key)));
    EXPECT_EQ (band.freq->getCoarseIndex(), freq + 1);
    EXPECT_EQ (band.gain->getValue(), gain + 0.5f);
    EXPECT_EQ (band.qual->getCoarseIndex(), q + 1);
    EXPECT_EQ (sent().size(), 7u);
    EXPECT_FALSE (graph.keyPressed (K ('x')));
}

TEST_F (PeqPageTest, ShelvesHaveNoQAndATypeChosenWhileOffStaysOff)
{
    auto& col = tabA().columns[0];
    for (const auto& [id, hasQ] : { std::pair { 2, false }, { 3, false }, { 4, false }, { 5, false }, { 1, true } })
    {
        col.typeBox.setSelectedId (id, juce::sendNotificationSync);
        EXPECT_EQ (col.qKnob.isVisible(), hasQ) << id;
        EXPECT_EQ (col.qEditor.isVisible(), hasQ) << id;
        EXPECT_EQ (bandA (0).type->index, id);
    }
    click (col.enableButton); // off
    EXPECT_EQ (bandA (0).type->index, 0);
    sent();
    col.typeBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (bandA (0).type->index, 0);
    EXPECT_FALSE (col.qKnob.isVisible());
    EXPECT_TRUE (sent().empty());
    click (col.enableButton); // on again, with the box's type
    EXPECT_EQ (bandA (0).type->index, 3);
}

TEST_F (PeqPageTest, AMarkerIsFadedWhileItsBandIsOffWhoeverSwitchesIt)
{
    page->setSize (720, 470);
    page->getTabs().setCurrentTabIndex (0);
    page->createComponentSnapshot (page->getLocalBounds()); // a paint sets the graph up
    ASSERT_TRUE (marker (2).isOn());

    click (tabA().columns[2].enableButton); // the user
    EXPECT_FALSE (marker (2).isOn());
    EXPECT_TRUE (marker (1).isOn());
    echo (bandA (2), "PEQ", 400.0f, 0.0f, 1.0f); // the amplifier
    pumpFor (10);
    EXPECT_TRUE (marker (2).isOn());
    parseInto (edits, bandA (2), "OFF 400.00 0.00 1.00"); // a preset
    pumpFor (10);
    EXPECT_FALSE (marker (2).isOn());

    // the markers show the channel on display
    echo (bandB (5), "OFF", 2000.0f, 0.0f, 1.0f);
    pumpFor (10);
    EXPECT_TRUE (marker (5).isOn());
    page->getTabs().setCurrentTabIndex (1);
    page->createComponentSnapshot (page->getLocalBounds());
    EXPECT_FALSE (marker (5).isOn());
    EXPECT_TRUE (marker (2).isOn());
}

TEST_F (PeqPageTest, BypassSwitchesTheBandsOffAndRestoresExactlyThoseThatWereOn)
{
    auto& tab = tabA();
    tab.columns[2].setOn (false);
    tab.columns[5].typeBox.setSelectedId (5, juce::sendNotificationSync); // HS12
    sent();
    click (tab.bypassButton);
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ (bandA (b).type->index, 0) << b;
    EXPECT_EQ (sent().size(), 7u);       // the seven that were on
    click (tab.columns[0].enableButton); // does not switch while bypassed
    EXPECT_FALSE (tab.columns[0].enableButton.getToggleState());
    EXPECT_EQ (bandA (0).type->index, 0);

    click (tab.bypassButton);
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ (bandA (b).type->index, b == 2 ? 0 : b == 5 ? 5
                                                              : 1)
            << b;
    EXPECT_FALSE (tab.isBypassed());
}

TEST_F (PeqPageTest, ResetAsksThenPutsEveryBandAtItsDefault)
{
    auto& tab = tabA();
    for (int b = 0; b < 8; ++b)
        edits.setNode (bandA (b), { 3, 100000 + b * 1000, 50, 70000 });
    const auto before = EditPath::indexesOf (bandA (3));
    dialogs.answerYes = false;
    click (tab.resetButton);
    EXPECT_EQ (dialogs.questions.back(), "Reset Parametric EQ... / Do you want to reset all filters? / Yes / Cancel");
    EXPECT_EQ (EditPath::indexesOf (bandA (3)), before);

    dialogs.answerYes = true;
    sent();
    click (tab.resetButton);
    const char* texts[] = { "40.0", "100.0", "200.0", "400.0", "1k00", "2k00", "4k00", "10k00" };
    for (int b = 0; b < 8; ++b)
    {
        SCOPED_TRACE (b);
        EXPECT_EQ (bandA (b).type->text(), "PEQ");
        EXPECT_EQ (juce::String (bandA (b).freq->text()).trim(), texts[b]);
        EXPECT_EQ (bandA (b).gain->getValue(), 0.0f);
        EXPECT_EQ (juce::String (bandA (b).qual->text()).trim(), "0.15");
        EXPECT_EQ (tab.columns[(size_t) b].qEditor.getText(), "0.15");
    }
    EXPECT_EQ (sent().size(), 8u);
    EXPECT_FALSE (peqActive (*tree.channel[0]->peq));
}

TEST_F (PeqPageTest, StereoShowsOneTabAndCopiesKnobEditsButNotTypedValuesToChannelB)
{
    setMode (1);
    EXPECT_EQ (page->getTabs().getNumTabs(), 1);
    EXPECT_EQ (page->getTabs().getTabNames()[0], "Channel A+B");
    auto& col = tabA().columns[2];
    col.gainKnob.setValue (-3.0, juce::sendNotificationSync);
    EXPECT_EQ (bandB (2).gain->getValue(), -3.0f);
    col.freqKnob.setValue (123, juce::sendNotificationSync);
    EXPECT_EQ (bandB (2).freq->getCoarseIndex(), 123);
    drag (2, 0, -4);
    EXPECT_EQ (bandB (2).gain->getValue(), -2.0f);
    col.typeBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (bandB (2).type->index, 2);
    // the amplifier hears channel A alone
    const auto s = sent();
    EXPECT_EQ (std::count_if (s.begin(), s.end(), [] (auto& m) { return m.rfind ("/channel/2/", 0) == 0; }), 0);
    EXPECT_EQ (std::count_if (s.begin(), s.end(), [] (auto& m) { return m.rfind ("/channel/1/peq/3", 0) == 0; }), 4);

    typeInto (col.freqEditor, "5k");
    EXPECT_NEAR (bandA (2).freq->getValue(), 5000.0f, 10.0f);
    EXPECT_EQ (bandB (2).freq->getCoarseIndex(), 123);

    setMode (4);
    EXPECT_EQ (page->getTabs().getTabNames()[0], "Channel A");
    EXPECT_EQ (page->getTabs().getNumTabs(), 1);
    setMode (0);
    EXPECT_EQ (page->getTabs().getNumTabs(), 2);
    edits.setValue (bandA (2), *bandA (2).gain, 6.0f);
    EXPECT_EQ (bandB (2).gain->getValue(), -2.0f); // Dual: channels apart
}

TEST_F (PeqPageTest, TheCurveHasTheColourOfTheChannelOnDisplay)
{
    edits.setValue (bandA (4), *bandA (4).gain, 12.0f);
    page->setBounds (0, 0, 720, 470);
    for (int t : { 0, 1 })
    {
        page->getTabs().setCurrentTabIndex (t);
        const auto image = page->createComponentSnapshot (page->getLocalBounds());
        EXPECT_EQ (page->getGraph().curveColour[0], palette::channelColour (t));
        // the curve at 700 Hz (away from the marker's line): on the slope of A's +12 dB bell, flat on B
        auto& graph = page->getGraph();
        const int column = (int) (660.0f * EQGraph::fraction (700.0f));
        const int x = graph.getX() + column;
        const float unit = responses.channel (t).peqCurve (EQGraph::frequencyOfColumn (column, 660));
        EXPECT_EQ (unit > 5.0f, t == 0);
        const int y = graph.getY() + (int) std::lround (graph.yOf (unit, 150.0f));
        bool found = false;
        for (int dy = -1; dy <= 1; ++dy)
        {
            const auto pixel = image.getPixelAt (x, y + dy);
            found = found || (std::abs (pixel.getHue() - palette::channelColour (t).getHue()) < 0.02f && pixel.getSaturation() > 0.4f);
        }
        EXPECT_TRUE (found) << "tab " << t << " at " << x << "," << y;
        if (! found)
        {
            juce::PNGImageFormat png;
            juce::FileOutputStream out (juce::File ("/tmp/peq-colour-" + juce::String (t) + ".png"));
            out.setPosition (0);
            out.truncate();
            png.writeImageToStream (image, out);
        }
    }
}

TEST_F (PeqPageTest, ControlsAndMarkersReadOutTheirNamesAndValues)
{
    // Screen readers see what is in a window.
    page->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    struct OffDesktop
    {
        juce::Component& c;
        ~OffDesktop() { c.removeFromDesktop(); }
    } off { *page };
    auto& col = page->tab (0).columns[2];
    edits.setValue (bandA (2), *bandA (2).freq, 1000.0f);
    pumpFor (10);
    auto* handler = col.freqKnob.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getTitle(), "Band 3 frequency");
    ASSERT_NE (handler->getValueInterface(), nullptr);
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), "1k00 Hz");
    EXPECT_EQ (col.gainKnob.getAccessibilityHandler()->getTitle(), "Band 3 gain in dB");
    EXPECT_EQ (col.freqEditor.getAccessibilityHandler()->getTitle(), "Band 3 frequency in Hz");

    auto* markerHandler = marker (2).getAccessibilityHandler();
    ASSERT_NE (markerHandler, nullptr);
    EXPECT_EQ (markerHandler->getTitle(), "PEQ A band 3 marker");
    EXPECT_EQ (markerHandler->getValueInterface()->getCurrentValueAsString(), "PEQ, 1k00 Hz, +0.0 dB, Q 1.00");
}

TEST_F (PeqPageTest, TheGraphReadsOutFrequencyAndLevelUnderThePointer)
{
    edits.setValue (bandA (4), *bandA (4).gain, 6.0f);
    page->getTabs().setCurrentTabIndex (0);
    page->createComponentSnapshot (page->getLocalBounds()); // a paint sets the graph up
    auto& graph = page->getGraph();
    graph.showReadoutAt ((int) std::ceil (660.0f * EQGraph::fraction (1000.0f)));
    EXPECT_TRUE (graph.readoutText().startsWith ("1.0")) << graph.readoutText();
    EXPECT_TRUE (graph.readoutText().endsWith ("+6.0 dB")) << graph.readoutText();
    graph.showReadoutAt (-1);
    EXPECT_TRUE (graph.readoutText().isEmpty());
}
