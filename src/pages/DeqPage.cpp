#include "pages/DeqPage.h"

#include "model/BlockActive.h"
#include "ui/Images.h"
#include "ui/Palette.h"

namespace kr
{
using namespace juce;

namespace
{
const char* const typeNames[] = { "BP", "LP6", "LP12", "HP6", "HP12" };

// The ratio box's items (ID = position + 1) and the ratios they stand for.
const char* const ratioNames[] = { "1:2.0", "1:3.0", "1:5.0", "1:10" };
constexpr float ratioValues[] = { 2.0f, 3.0f, 5.0f, 10.0f };

/** The ratio box bound to a compressor's "ratio": it shows the first item at or above the
    node's ratio, and nothing for a ratio above the last item. */
class RatioAttachment : public ParameterAttachment, private ComboBox::Listener
{
public:
    RatioAttachment (ComboBox& b, EditPath& p, CparamNode& n, Cparam& pa)
        : ParameterAttachment (p, n, pa, EditPath::Mirror::follow), box (b)
    {
        box.addListener (this);
        refresh();
    }
    ~RatioAttachment() override { box.removeListener (this); }

private:
    void show() override
    {
        const float ratio = param.getValue();
        int id = 0;
        for (int i = 0; i < (int) std::size (ratioValues) && id == 0; ++i)
            if (ratioValues[i] >= ratio)
                id = i + 1;
        box.setSelectedId (id, dontSendNotification);
    }

    void comboBoxChanged (ComboBox*) override
    {
        const int id = box.getSelectedId();
        if (showing || id < 1 || id > (int) std::size (ratioValues))
            return;
        asStep (box, [&] {
            path.setValue (node, param, ratioValues[id - 1], mirror);
            edited();
        });
    }

    ComboBox& box;
};

void styleLabel (Label& label, const String& text)
{
    label.setText (text, dontSendNotification);
    label.setFont (Font (15.0f));
    label.setJustificationType (Justification::centredLeft);
    label.setColour (Label::textColourId, Colour (palette::labelText));
    label.setColour (Label::backgroundColourId, Colours::transparentBlack);
}

/** A knob with its value in an editable box below it. `thumb` picks where its arc starts: the
    middle (transparent black), the end (0x00000001) or the start (any other colour). */
void styleValueKnob (Slider& knob, double low, double high, double step, Colour thumb)
{
    knob.setSliderStyle (Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (Slider::TextBoxBelow, false, 55, 20);
    knob.setRange (low, high, step);
    knob.setColour (Slider::thumbColourId, thumb);
    knob.setColour (Slider::rotarySliderFillColourId, Colour (palette::amber));
    knob.setColour (Slider::rotarySliderOutlineColourId, Colour (palette::knobOutline));
    knob.setColour (Slider::textBoxTextColourId, Colour (palette::labelText));
    knob.setColour (Slider::textBoxBackgroundColourId, Colour (palette::black));
    knob.setColour (Slider::textBoxOutlineColourId, Colour (palette::outline));
}

/** A frequency or Q knob: coarse steps, no text box (its field shows the value). */
void styleStepKnob (Slider& knob, double high)
{
    knob.setSliderStyle (Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (Slider::NoTextBox, true, 80, 20);
    knob.setRange (0.0, high, 1.0);
    knob.setColour (Slider::thumbColourId, Colour (palette::knobThumb));
    knob.setColour (Slider::rotarySliderFillColourId, Colour (palette::amber));
    knob.setColour (Slider::rotarySliderOutlineColourId, Colour (palette::knobOutline));
}

void styleEditor (TextEditor& editor, int leftIndent)
{
    editor.setMultiLine (false);
    editor.setReturnKeyStartsNewLine (false);
    editor.setScrollbarsShown (false);
    editor.setPopupMenuEnabled (false);
    editor.setSelectAllWhenFocused (true);
    editor.setIndents (leftIndent, 0);
    editor.setColour (TextEditor::textColourId, Colour (palette::labelText));
    editor.setColour (TextEditor::backgroundColourId, Colour (palette::black));
    editor.setColour (TextEditor::shadowColourId, Colours::transparentBlack);
    editor.setColour (TextEditor::outlineColourId, Colour (palette::editorOutline));
}
} // namespace

//==============================================================================
std::unique_ptr<AccessibilityHandler> TitledComboBox::createAccessibilityHandler()
{
    struct Choice : AccessibilityTextValueInterface
    {
        explicit Choice (ComboBox& b) : box (b) {}
        bool isReadOnly() const override { return true; }
        String getCurrentValueAsString() const override { return box.getText(); }
        void setValueAsString (const String&) override {}
        ComboBox& box;
    };
    struct Handler : AccessibilityHandler
    {
        explicit Handler (ComboBox& b)
            : AccessibilityHandler (b, AccessibilityRole::comboBox,
                                    AccessibilityActions()
                                        .addAction (AccessibilityActionType::press, [&b] { b.showPopup(); })
                                        .addAction (AccessibilityActionType::showMenu, [&b] { b.showPopup(); }),
                                    Interfaces { std::make_unique<Choice> (b) }),
              box (b)
        {
        }
        AccessibleState getCurrentState() const override
        {
            const auto state = AccessibilityHandler::getCurrentState().withExpandable();
            return box.isPopupActive() ? state.withExpanded() : state.withCollapsed();
        }
        String getHelp() const override { return box.getTooltip(); }
        ComboBox& box;
    };
    return std::make_unique<Handler> (*this);
}

//==============================================================================
CDeqTab::CDeqTab (int c, EditPath& e, CDeqPage& p) : Component ("DeqTab"), channel (c), edits (e), page (p)
{
    Croot& tree = edits.getTree();
    for (int b = 0; b < bandCount; ++b)
    {
        bandNodes[(size_t) b] = tree.channel[channel]->deq->band[b];
        for (CparamNode* node : { (CparamNode*) band (b).comp, (CparamNode*) band (b).time, (CparamNode*) band (b).filt })
            node->addChangeListener (this);
    }

    for (int b = 0; b < bandCount; ++b)
    {
        auto& ui = bands[(size_t) b];
        Cdeq& node = band (b);
        const String name = "DEQ " + String (b + 1);

        ui.enableButton.setButtonText (name);
        ui.enableButton.setTooltip ("enable/disable");
        ui.enableButton.setClickingTogglesState (true);
        ui.enableButton.setTitle (name + " on");
        ui.enableButton.addListener (this);

        styleValueKnob (ui.gainKnob, -15.0, 15.0, 0.5, Colours::transparentBlack);
        ui.gainKnob.setDoubleClickReturnValue (true, 0.0);
        ui.gainKnob.setTitle (name + " gain in dB");
        styleValueKnob (ui.thresholdKnob, -60.0, 0.0, 1.0, Colour (0x00000001));
        ui.thresholdKnob.setTitle (name + " threshold in dB");
        styleValueKnob (ui.attackKnob, 0.0, 200.0, 0.5, Colour (palette::knobThumb));
        ui.attackKnob.setTitle (name + " attack in ms");
        styleValueKnob (ui.releaseKnob, 20.0, 4000.0, 2.5, Colour (palette::knobThumb));
        ui.releaseKnob.setTitle (name + " release in ms");
        styleStepKnob (ui.freqKnob, 600.0);
        ui.freqKnob.setTitle (name + " frequency");
        styleStepKnob (ui.qKnob, 100.0);
        ui.qKnob.setDoubleClickReturnValue (true, 50.0);
        ui.qKnob.setTitle (name + " Q");

        styleEditor (ui.freqEditor, 8);
        ui.freqEditor.setTitle (name + " frequency in Hz");
        styleEditor (ui.qEditor, 13);
        ui.qEditor.setTitle (name + " Q");
        ui.freqEditor.addListener (this);
        ui.qEditor.addListener (this);

        for (int t = 0; t < 5; ++t)
            ui.typeBox.addItem (typeNames[t], t + 1);
        ui.typeBox.setEditableText (false);
        ui.typeBox.setSelectedId (1, dontSendNotification);
        ui.typeBox.setTitle (name + " type");
        ui.typeBox.addListener (this);
        for (int r = 0; r < (int) std::size (ratioNames); ++r)
            ui.ratioBox.addItem (ratioNames[r], r + 1);
        ui.ratioBox.setEditableText (false);
        ui.ratioBox.setTitle (name + " ratio");

        styleLabel (ui.gainLabel, "Gain");
        styleLabel (ui.gainUnit, "dB");
        styleLabel (ui.thresholdLabel, "Threshold");
        styleLabel (ui.thresholdUnit, "dB");
        styleLabel (ui.frequencyLabel, "Frequency");
        styleLabel (ui.hzLabel, "Hz");
        styleLabel (ui.qualityLabel, "Quality");
        styleLabel (ui.attackLabel, "Attack");
        styleLabel (ui.attackUnit, "ms");
        styleLabel (ui.releaseLabel, "Release");
        styleLabel (ui.releaseUnit, "ms");
        styleLabel (ui.typeLabel, "Type");
        styleLabel (ui.ratioLabel, "Ratio");

        for (Component* child : std::initializer_list<Component*> {
                 &ui.enableButton, &ui.gainLabel, &ui.gainKnob, &ui.gainUnit, &ui.thresholdLabel, &ui.thresholdKnob,
                 &ui.thresholdUnit, &ui.frequencyLabel, &ui.freqKnob, &ui.freqEditor, &ui.hzLabel, &ui.qualityLabel,
                 &ui.qKnob, &ui.qEditor, &ui.attackLabel, &ui.attackKnob, &ui.attackUnit, &ui.releaseLabel,
                 &ui.releaseKnob, &ui.releaseUnit, &ui.typeLabel, &ui.typeBox, &ui.ratioLabel, &ui.ratioBox })
            addAndMakeVisible (child);

        // Named as they read out, so that they can be found by name as well.
        for (Component* child : std::initializer_list<Component*> { &ui.enableButton, &ui.gainKnob, &ui.thresholdKnob,
                                                                    &ui.freqKnob, &ui.freqEditor, &ui.qKnob, &ui.qEditor,
                                                                    &ui.attackKnob, &ui.releaseKnob, &ui.typeBox, &ui.ratioBox })
            child->setName (child->getTitle());

        // Every binding, typed values included, is copied to channel B while the channels are linked.
        using Scale = KnobAttachment::Scale;
        const auto follow = EditPath::Mirror::follow;
        Cdeqcomp& comp = *node.comp;
        Cdeqtime& time = *node.time;
        Cdeqfilt& filt = *node.filt;
        ui.gain = std::make_unique<KnobAttachment> (ui.gainKnob, edits, comp, *comp.mgain, Scale::value, gestureName (b, "gain"));
        ui.threshold = std::make_unique<KnobAttachment> (ui.thresholdKnob, edits, comp, *comp.thres, Scale::value,
                                                         gestureName (b, "threshold"));
        ui.attack = std::make_unique<KnobAttachment> (ui.attackKnob, edits, time, *time.att, Scale::value,
                                                      gestureName (b, "attack"));
        ui.release = std::make_unique<KnobAttachment> (ui.releaseKnob, edits, time, *time.rel, Scale::value,
                                                       gestureName (b, "release"));
        ui.freq = std::make_unique<KnobAttachment> (ui.freqKnob, edits, filt, *filt.freq, Scale::coarseStep,
                                                    gestureName (b, "frequency"), "Hz");
        ui.q = std::make_unique<KnobAttachment> (ui.qKnob, edits, filt, *filt.qual, Scale::coarseStep, gestureName (b, "Q"));
        ui.freqText = std::make_unique<TextAttachment> (ui.freqEditor, edits, filt, *filt.freq, follow);
        ui.qText = std::make_unique<TextAttachment> (ui.qEditor, edits, filt, *filt.qual, follow);
        ui.ratio = std::make_unique<RatioAttachment> (ui.ratioBox, edits, comp, *comp.ratio);
        ui.freqText->stepName = gestureName (b, "frequency");
        ui.qText->stepName = gestureName (b, "Q");
        ui.ratio->stepName = gestureName (b, "ratio");
    }

    edits.addListener (this);
    setSize (720, 260);
    for (int b = 0; b < bandCount; ++b)
        refreshBand (*band (b).filt);
}

CDeqTab::~CDeqTab()
{
    edits.removeListener (this);
    for (int b = 0; b < bandCount; ++b)
        for (CparamNode* node : { (CparamNode*) band (b).comp, (CparamNode*) band (b).time, (CparamNode*) band (b).filt })
            node->removeChangeListener (this);
}

String CDeqTab::gestureName (int b, const String& what) const
{
    return "DEQ " + String (channel == 0 ? "A" : "B") + " band " + String (b + 1) + " " + what;
}

int CDeqTab::bandOf (const Cnode& node) const
{
    for (int b = 0; b < bandCount; ++b)
        if (&node == band (b).comp || &node == band (b).time || &node == band (b).filt)
            return b;
    return -1;
}

void CDeqTab::changeListenerCallback (ChangeBroadcaster* source)
{
    if (auto* node = dynamic_cast<CparamNode*> (source))
        refreshBand (*node);
}

void CDeqTab::refreshBand (CparamNode& node)
{
    const int b = bandOf (node);
    if (b < 0)
        return;
    if (&node == band (b).filt)
    {
        // The box keeps the last type the band had on while it is off, for the enable button.
        auto& ui = bands[(size_t) b];
        const int type = band (b).filt->type->index;
        ui.enableButton.setToggleState (type > 0, dontSendNotification);
        if (type > 0)
            ui.typeBox.setSelectedId (type, dontSendNotification);
        updateQVisibility (b);
    }
    updateBlockFlag();
    page.getGraph (b).repaint();
}

void CDeqTab::updateQVisibility (int b)
{
    // Only the band pass has a Q.
    auto& ui = bands[(size_t) b];
    const bool hasQ = ui.typeBox.getSelectedId() < 2;
    ui.qKnob.setVisible (hasQ);
    ui.qEditor.setVisible (hasQ);
    ui.qualityLabel.setVisible (hasQ);
}

void CDeqTab::updateBlockFlag() { blockActive.deq[(size_t) channel] = deqActive (*edits.getTree().channel[channel]->deq); }

void CDeqTab::setBandType (int b, int type)
{
    Cdeqfilt& filt = *band (b).filt;
    if (type > 0)
        bands[(size_t) b].typeBox.setSelectedId (type, dontSendNotification);
    edits.setIndex (filt, *filt.type, type);
    updateQVisibility (b);
}

void CDeqTab::nodeEdited (CparamNode& node, const std::vector<int>&)
{
    // Every edit of a band of this tab, from a control or a marker: its curves are drawn from
    // the new values at once (a time node shapes none).
    if (bandOf (node) < 0)
        return;
    updateBlockFlag();
}

void CDeqTab::comboBoxChanged (ComboBox* box)
{
    for (int b = 0; b < bandCount; ++b)
        if (box == &bands[(size_t) b].typeBox)
        {
            // The chosen type applies at once, even to a band that is off.
            edits.beginGesture (gestureName (b, "type"));
            setBandType (b, box->getSelectedId());
            edits.endGesture();
        }
}

void CDeqTab::buttonClicked (Button* button)
{
    for (int b = 0; b < bandCount; ++b)
        if (button == &bands[(size_t) b].enableButton)
        {
            const bool on = button->getToggleState();
            edits.beginGesture (gestureName (b, on ? "on" : "off"));
            setBandType (b, on ? bands[(size_t) b].typeBox.getSelectedId() : 0);
            edits.endGesture();
        }
}

void CDeqTab::textEditorFocusLost (TextEditor& editor)
{
    // Leaving a field without Return drops what was typed (its attachment shows the value
    // again) and still sends the band's filter as it stands.
    for (int b = 0; b < bandCount; ++b)
        if (&editor == &bands[(size_t) b].freqEditor || &editor == &bands[(size_t) b].qEditor)
            edits.resend (*band (b).filt);
}

void CDeqTab::setLinkMode (int mode)
{
    const bool link = mode == 1 || mode == 4;
    edits.setMirrorB (link);
    if (channel == 0 && link)
        for (int b = 0; b < bandCount; ++b)
            for (CparamNode* node : { (CparamNode*) band (b).comp, (CparamNode*) band (b).time, (CparamNode*) band (b).filt })
                if (auto* twin = edits.twinOf (*node))
                {
                    // Channel B takes channel A's values; the amplifier hears of them with the mode.
                    for (int i = 0; i < node->paramCount(); ++i)
                        twin->param (i)->index = node->param (i)->index;
                    twin->sendChangeMessage();
                }
}

void CDeqTab::paint (Graphics& g)
{
    g.fillAll (Colours::black);
    g.setColour (Colour (palette::surface));
    g.fillRect (359, 0, 2, getHeight());
}

void CDeqTab::resized()
{
    for (int b = 0; b < bandCount; ++b)
    {
        auto& ui = bands[(size_t) b];
        // Band 2 sits about 360 pixels right of band 1: x for band 1, x for band 2.
        auto place = [b] (Component& c, int x1, int x2, int y, int w, int h) { c.setBounds (b == 0 ? x1 : x2, y, w, h); };
        place (ui.enableButton, 152, 512, 4, 54, 24);
        place (ui.gainLabel, 68, 424, 20, 44, 20);
        place (ui.gainKnob, 64, 420, 40, 48, 60);
        place (ui.gainUnit, 112, 468, 80, 32, 20);
        place (ui.thresholdLabel, 232, 588, 20, 84, 20);
        place (ui.thresholdKnob, 244, 604, 40, 48, 60);
        place (ui.thresholdUnit, 292, 652, 80, 32, 20);
        place (ui.frequencyLabel, 16, 376, 120, 88, 20);
        place (ui.freqKnob, 28, 388, 144, 40, 40);
        place (ui.freqEditor, 24, 384, 184, 48, 20);
        place (ui.hzLabel, 72, 432, 186, 28, 18);
        place (ui.qualityLabel, 100, 460, 120, 64, 20);
        place (ui.qKnob, 104, 463, 144, 40, 40);
        place (ui.qEditor, 100, 460, 184, 48, 20);
        place (ui.attackLabel, 192, 556, 120, 64, 20);
        place (ui.attackKnob, 200, 560, 144, 48, 60);
        place (ui.attackUnit, 244, 604, 184, 28, 20);
        place (ui.releaseLabel, 272, 632, 120, b == 0 ? 72 : 64, 20);
        place (ui.releaseKnob, 280, 640, 144, 48, 60);
        place (ui.releaseUnit, 324, 684, 184, 28, 20);
        place (ui.typeLabel, 12, 372, 216, 52, 20);
        place (ui.typeBox, 57, 416, 216, 65, 20);
        place (ui.ratioLabel, 192, 552, 216, 56, 20);
        place (ui.ratioBox, 240, 600, 216, 64, 20);
    }
}

//==============================================================================
bool CDeqPage::BandGraph::keyPressed (const KeyPress& press)
{
    // A band's graph has one marker: the keys move it.
    highlighted = 0;
    return EQGraph::keyPressed (press);
}

CDeqPage::CDeqPage (EditPath& e, ResponseModel& r) : PageBase ("Deq"), edits (e), responses (r)
{
    tabs = std::make_unique<Tabs> (*this);
    tabs->setTabBarDepth (26);
    tabs->setOutline (0);
    for (int c = 0; c < 2; ++c)
    {
        channelTabs[(size_t) c] = std::make_unique<CDeqTab> (c, edits, *this);
        tabs->addTab (c == 0 ? "Channel A" : "Channel B", Colour (palette::outline), channelTabs[(size_t) c].get(), false);
    }
    tabs->setCurrentTabIndex (0);
    addAndMakeVisible (*tabs);

    scaleImage = embeddedImage ("scales_deqgain.gif");
    frequencyImage = embeddedImage ("scales_deqFR.gif");

    setUpGraph (leftGraph, 0);
    setUpGraph (rightGraph, 1);

    responses.addListener (this);
}

CDeqPage::~CDeqPage()
{
    responses.removeListener (this);
    tabs.reset();
}

void CDeqPage::setUpGraph (EQGraph& graph, int band)
{
    graph.curve = [this, band] (int level, float hz) { return responses.channel (graphChannel).deqCurve (band, level, hz); };
    for (int i = 0; i < EQGraph::maxCurves; ++i)
    {
        graph.curveColour[(size_t) i] = Colour (palette::amber);
        graph.fillColour[(size_t) i] = Colour (palette::amber).withAlpha (0.5f);
    }
    graph.fillMode = 0;
    graph.setNumHandles (1);
    // The right graph's one marker stands for band 2 from the graph's first slot.
    graph.addHandle (band == 0 ? 0 : -1, markerImage (band + 1));
    // One curve unit is one dB here; the read-out gives the levels at 0 dB and -50 dB in.
    graph.unitsPerDb = 1.0f;
    graph.readoutCurves = { 5, 0 };
    graph.setTitle ("DEQ " + String (band + 1) + " response graph");
    graph.setBounds (band == 0 ? 32 : 390, 10, 320, 150);
    addAndMakeVisible (graph);
}

int CDeqPage::displayedChannel() const { return tabs->getCurrentTabIndex() & 1; }

Cdeq* CDeqPage::deqBandOf (int number)
{
    if (number < 0 || number >= CDeqTab::bandCount)
        return nullptr;
    return &tab (displayedChannel()).band (number);
}

void CDeqPage::setAmpMode (int mode)
{
    if (showChannelTabs (*tabs, *channelTabs[1], mode))
        for (int b = 0; b < CDeqTab::bandCount; ++b)
            tab (1).refreshBand (*tab (1).band (b).filt);
    tab (0).setLinkMode (mode);
    repaint();
}

void CDeqPage::responseChanged (int channel, ResponseModel::Part part)
{
    if (part != ResponseModel::Part::deq)
        return;
    // The band computed last is the one drawn, until the page paints the channel on display.
    graphChannel = channel & 1;
    placeMarkers();
    leftGraph.repaint();
    rightGraph.repaint();
}

void CDeqPage::paint (Graphics& g)
{
    g.fillAll (Colours::black);
    for (int x : { 5, 363 })
        g.drawImageWithin (scaleImage, x, 21, 24, 127, RectanglePlacement::stretchToFit);
    for (int x : { 24, 382 })
        g.drawImageWithin (frequencyImage, x, 160, 334, 15, RectanglePlacement::stretchToFit);
    g.setColour (Colour (palette::surface));
    g.fillRect (0, 176, 720, 32);

    // The graphs draw the channel on display, in its colour.
    const int t = displayedChannel();
    for (auto* graph : { &leftGraph, &rightGraph })
        graph->curveColour.fill (palette::channelColour (t));
    graphChannel = t;
    placeMarkers();
}

void CDeqPage::placeMarkers()
{
    const auto& shown = responses.channel (graphChannel);
    leftGraph.setHandleFrequency (0, shown.deqFrequency[0]);
    rightGraph.setHandleFrequency (0, shown.deqFrequency[1]);
}

void CDeqPage::resized() { tabs->setBounds (0, 180, 720, 296); }
} // namespace kr
