#include "pages/DeqPage.h"

#include "ui/Images.h"
#include "ui/Palette.h"
#include "ui/Style.h"

namespace kr
{
using namespace juce;

namespace
{
const char* const typeNames[] = { "BP", "LP6", "LP12", "HP6", "HP12" };

// The ratio box's items (ID = position + 1) and the ratios they stand for.
const char* const ratioNames[] = { "1:2.0", "1:3.0", "1:5.0", "1:10" };
constexpr float ratioValues[] = { 2.0f, 3.0f, 5.0f, 10.0f };

const TypedNumber typedFrequency { true, { { "Hz", 1.0 }, { "kHz", 1000.0 } } };
const TypedNumber typedQ {};
const std::vector<TypedNumber::Unit> typedDb { { "dB", 1.0 } };
const std::vector<TypedNumber::Unit> typedMs { { "ms", 1.0 } };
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
DeqBandRow::DeqBandRow (Component& tab, EditPath& e, Cdeq& n, int b, const String& channelName)
    : node (n), band (b), edits (e)
{
    const String name = "DEQ " + String (b + 1);
    const String step = "DEQ " + channelName + " band " + String (b + 1) + " ";

    enableButton.setButtonText (name);
    const String bandName = "band " + String (b + 1) + " of channel " + channelName;
    enableButton.setTooltip ("enable/disable: " + bandName + " works on the amplifier or not (off: its controls are "
                                                             "dimmed and keep their values for when it is on again)");
    enableButton.setClickingTogglesState (true);
    enableButton.setTitle (name + " on");
    enableButton.addListener (this);

    style::knob (gainKnob, -15.0, 15.0, 0.5, { 55, style::arcFromMiddle });
    gainKnob.setDoubleClickReturnValue (true, 0.0);
    gainKnob.setTitle (name + " gain in dB");
    style::knob (thresholdKnob, -60.0, 0.0, 1.0, { 55, style::arcFromEnd });
    thresholdKnob.setTitle (name + " threshold in dB");
    style::knob (attackKnob, 0.0, 200.0, 0.5, { 55 });
    attackKnob.setTitle (name + " attack in ms");
    style::knob (releaseKnob, 20.0, 4000.0, 2.5, { 55 });
    releaseKnob.setTitle (name + " release in ms");
    style::knob (freqKnob, 0.0, 600.0, 1.0, {});
    freqKnob.setTitle (name + " frequency");
    style::knob (qKnob, 0.0, 100.0, 1.0, {});
    qKnob.setDoubleClickReturnValue (true, 50.0);
    qKnob.setTitle (name + " Q");

    style::field (freqEditor, 8);
    freqEditor.setTitle (name + " frequency in Hz");
    style::field (qEditor, 13);
    qEditor.setTitle (name + " Q");

    for (int t = 0; t < 5; ++t)
        typeBox.addItem (typeNames[t], t + 1);
    typeBox.setEditableText (false);
    typeBox.setSelectedId (1, dontSendNotification);
    typeBox.setTitle (name + " type");
    typeBox.addListener (this);
    for (int r = 0; r < (int) std::size (ratioNames); ++r)
        ratioBox.addItem (ratioNames[r], r + 1);
    ratioBox.setEditableText (false);
    ratioBox.setTitle (name + " ratio");
    gainKnob.setTooltip ("The most the amplifier boosts or cuts " + bandName + "'s frequencies, in dB");
    thresholdKnob.setTooltip ("The level above which " + bandName + " starts to act, in dB");
    attackKnob.setTooltip ("How fast " + bandName + " acts once the level passes the threshold");
    releaseKnob.setTooltip ("How fast " + bandName + " lets go once the level falls below the threshold");
    freqKnob.setTooltip ("The frequency " + bandName + " listens to and acts on: drag up for higher");
    freqEditor.setTooltip ("The frequency of " + bandName + "; type Hz or kHz (\"2k5\")");
    qKnob.setTooltip ("The width of " + bandName + "'s band pass (higher Q: narrower)");
    qEditor.setTooltip ("The Q of " + bandName + "; type a number");
    typeBox.setTooltip ("The filter " + bandName + " acts through: a band pass, or a low or high pass of 6 or 12 dB");
    ratioBox.setTooltip ("How strongly " + bandName + " acts on the level above the threshold");

    style::label (gainLabel, "Gain");
    style::label (gainUnit, "dB");
    style::label (thresholdLabel, "Threshold");
    style::label (thresholdUnit, "dB");
    style::label (frequencyLabel, "Frequency");
    style::label (hzLabel, "Hz");
    style::label (qualityLabel, "Quality");
    style::label (attackLabel, "Attack");
    style::label (attackUnit, "ms");
    style::label (releaseLabel, "Release");
    style::label (releaseUnit, "ms");
    style::label (typeLabel, "Type");
    style::label (ratioLabel, "Ratio");

    for (Component* child : std::initializer_list<Component*> {
             &enableButton, &gainLabel, &gainKnob, &gainUnit, &thresholdLabel, &thresholdKnob, &thresholdUnit,
             &frequencyLabel, &freqKnob, &freqEditor, &hzLabel, &qualityLabel, &qKnob, &qEditor, &attackLabel,
             &attackKnob, &attackUnit, &releaseLabel, &releaseKnob, &releaseUnit, &typeLabel, &typeBox, &ratioLabel,
             &ratioBox })
        tab.addAndMakeVisible (child);
    // Named as they read out, so that they can be found by name as well.
    for (Component* child : std::initializer_list<Component*> { &enableButton, &gainKnob, &thresholdKnob, &freqKnob,
                                                                &freqEditor, &qKnob, &qEditor, &attackKnob, &releaseKnob,
                                                                &typeBox, &ratioBox })
        child->setName (child->getTitle());

    using L = DeqLinkedControls;
    Cdeqcomp& comp = *node.comp;
    Cdeqtime& time = *node.time;
    Cdeqfilt& filt = *node.filt;
    const std::vector<CparamNode*> compNode { &comp }, timeNode { &time }, filtNode { &filt };
    gain = std::make_unique<KnobBinding> (gainKnob, edits, compNode, step + "gain", valueScale (edits, comp, *comp.mgain, L::knobs, typedDb));
    threshold = std::make_unique<KnobBinding> (thresholdKnob, edits, compNode, step + "threshold",
                                               valueScale (edits, comp, *comp.thres, L::knobs, typedDb));
    attack = std::make_unique<KnobBinding> (attackKnob, edits, timeNode, step + "attack", valueScale (edits, time, *time.att, L::knobs, typedMs));
    release = std::make_unique<KnobBinding> (releaseKnob, edits, timeNode, step + "release",
                                             valueScale (edits, time, *time.rel, L::knobs, typedMs));
    freq = std::make_unique<KnobBinding> (freqKnob, edits, filtNode, step + "frequency",
                                          coarseStepScale (edits, filt, *filt.freq, L::knobs, "Hz"));
    q = std::make_unique<KnobBinding> (qKnob, edits, filtNode, step + "Q", coarseStepScale (edits, filt, *filt.qual, L::knobs));
    freqText = std::make_unique<FieldBinding> (freqEditor, edits, filtNode, step + "frequency",
                                               parameterText (edits, filt, *filt.freq, L::fields, typedFrequency));
    qText = std::make_unique<FieldBinding> (qEditor, edits, filtNode, step + "Q", parameterText (edits, filt, *filt.qual, L::fields, typedQ));
    // Leaving a field without Return drops what was typed and still sends the band's filter.
    freqText->onLeft = qText->onLeft = [this] { edits.resend (*node.filt); };
    // The ratio box shows the first item at or above the node's ratio, nothing above the last.
    ratio = std::make_unique<ChoiceBinding> (
        ratioBox, edits, compNode, step + "ratio",
        ChoiceScale { [&comp] {
                         for (int i = 0; i < (int) std::size (ratioValues); ++i)
                             if (ratioValues[i] >= comp.ratio->getValue())
                                 return i + 1;
                         return 0;
                     },
                      [this, &comp] (int id) {
                          if (id >= 1 && id <= (int) std::size (ratioValues))
                              edits.setValue (comp, *comp.ratio, ratioValues[id - 1], L::boxes);
                      } });
    type = std::make_unique<Binding> (edits, filtNode, step + "type", [this] {
        // The box keeps the last type the band had on while it is off, for the enable button.
        const int t = node.filt->type->index;
        enableButton.setToggleState (t > 0, dontSendNotification);
        if (t > 0)
            typeBox.setSelectedId (t, dontSendNotification);
        style::showOff ({ &gainLabel, &gainKnob, &gainUnit, &thresholdLabel, &thresholdKnob, &thresholdUnit,
                          &frequencyLabel, &freqKnob, &freqEditor, &hzLabel, &qualityLabel, &qKnob, &qEditor,
                          &attackLabel, &attackKnob, &attackUnit, &releaseLabel, &releaseKnob, &releaseUnit, &typeLabel,
                          &typeBox, &ratioLabel, &ratioBox },
                        t == 0);
        updateQVisibility();
    });
    type->refresh();
}

DeqBandRow::~DeqBandRow()
{
    enableButton.removeListener (this);
    typeBox.removeListener (this);
}

void DeqBandRow::updateQVisibility()
{
    // Only the band pass has a Q.
    const bool hasQ = typeBox.getSelectedId() < 2;
    qKnob.setVisible (hasQ);
    qEditor.setVisible (hasQ);
    qualityLabel.setVisible (hasQ);
}

void DeqBandRow::buttonClicked (Button*)
{
    const bool on = enableButton.getToggleState();
    type->edit ([&] { edits.setIndex (*node.filt, *node.filt->type, on ? typeBox.getSelectedId() : 0, DeqLinkedControls::boxes); },
                type->stepName.replace (" type", on ? " on" : " off"));
}

void DeqBandRow::comboBoxChanged (ComboBox*)
{
    // The chosen type applies at once, even to a band that is off.
    type->edit ([&] { edits.setIndex (*node.filt, *node.filt->type, typeBox.getSelectedId(), DeqLinkedControls::boxes); });
    updateQVisibility();
}

void DeqBandRow::place()
{
    // Band 2 sits about 360 pixels right of band 1: x for band 1, x for band 2.
    auto at = [this] (Component& c, int x1, int x2, int y, int w, int h) { c.setBounds (band == 0 ? x1 : x2, y, w, h); };
    at (enableButton, 152, 512, 4, 54, 24);
    at (gainLabel, 68, 424, 20, 44, 20);
    at (gainKnob, 64, 420, 40, 48, 60);
    at (gainUnit, 112, 468, 80, 32, 20);
    at (thresholdLabel, 232, 588, 20, 84, 20);
    at (thresholdKnob, 244, 604, 40, 48, 60);
    at (thresholdUnit, 292, 652, 80, 32, 20);
    at (frequencyLabel, 16, 376, 120, 88, 20);
    at (freqKnob, 28, 388, 144, 40, 40);
    at (freqEditor, 24, 384, 184, 48, 20);
    at (hzLabel, 72, 432, 186, 28, 18);
    at (qualityLabel, 100, 460, 120, 64, 20);
    at (qKnob, 104, 463, 144, 40, 40);
    at (qEditor, 100, 460, 184, 48, 20);
    at (attackLabel, 192, 556, 120, 64, 20);
    at (attackKnob, 200, 560, 144, 48, 60);
    at (attackUnit, 244, 604, 184, 28, 20);
    at (releaseLabel, 272, 632, 120, band == 0 ? 72 : 64, 20);
    at (releaseKnob, 280, 640, 144, 48, 60);
    at (releaseUnit, 324, 684, 184, 28, 20);
    at (typeLabel, 12, 372, 216, 52, 20);
    at (typeBox, 57, 416, 216, 65, 20);
    at (ratioLabel, 192, 552, 216, 56, 20);
    at (ratioBox, 240, 600, 216, 64, 20);
}

//==============================================================================
CDeqTab::CDeqTab (int c, EditPath& edits) : Component ("DeqTab"), channel (c)
{
    for (int b = 0; b < bandCount; ++b)
        bands.rows[(size_t) b] = std::make_unique<DeqBandRow> (*this, edits, *edits.getTree().channel[channel]->deq->band[b], b,
                                                               channel == 0 ? "A" : "B");
    setSize (720, 260);
}

void CDeqTab::paint (Graphics& g)
{
    g.fillAll (Colours::black);
    g.setColour (Colour (palette::surface));
    g.fillRect (359, 0, 2, getHeight());
}

void CDeqTab::resized()
{
    for (auto& row : bands)
        row.place();
}

//==============================================================================
bool CDeqPage::BandGraph::keyPressed (const KeyPress& press)
{
    // A band's graph has one marker: the keys move it.
    highlighted = 0;
    return EQGraph::keyPressed (press);
}

CDeqPage::CDeqPage (PageContext context)
    : PageBase ("Deq"), edits (context.edits), responses (context.responses), modes (context.modes)
{
    for (int c = 0; c < 2; ++c)
        channelTabs[(size_t) c] = std::make_unique<CDeqTab> (c, edits);
    tabs = std::make_unique<ChannelTabs> (*channelTabs[0], *channelTabs[1]);
    tabs->onChange = [this] { showChannel(); };
    addAndMakeVisible (*tabs);

    scaleImage = embeddedImage ("scales_deqgain.gif");
    frequencyImage = embeddedImage ("scales_deqFR.gif");

    setUpGraph (leftGraph, 0);
    setUpGraph (rightGraph, 1);

    responses.addListener (this);
    modes.addListener (this);
    modeApplied (modes.mode(), modes.mode());
    showChannel();
}

CDeqPage::~CDeqPage()
{
    modes.removeListener (this);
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
    graph.addMarker (band == 0 ? leftMarker : rightMarker, markerImage (band + 1));
    // One curve unit is one dB here; the read-out gives the levels at 0 dB and -50 dB in.
    graph.unitsPerDb = 1.0f;
    graph.readoutCurves = { 5, 0 };
    graph.setTitle ("DEQ " + String (band + 1) + " response graph");
    graph.setBounds (band == 0 ? 32 : 390, 10, 320, 150);
    addAndMakeVisible (graph);
}

Cdeq* CDeqPage::deqBandOf (int number)
{
    if (number < 0 || number >= CDeqTab::bandCount)
        return nullptr;
    return &tab (displayedChannel()).band (number);
}

void CDeqPage::modeApplied (AmpMode mode, AmpMode)
{
    tabs->followMode (mode);
    showChannel();
}

void CDeqPage::showChannel()
{
    // The graphs draw the channel on display, in its colour: set up when the tab changes.
    graphChannel = displayedChannel();
    for (auto* graph : { &leftGraph, &rightGraph })
    {
        graph->curveColour.fill (palette::channelColour (graphChannel));
        graph->repaint();
    }
    placeMarkers();
    repaint();
}

void CDeqPage::responseChanged (int channel, ResponseModel::Part part)
{
    // Only the channel on display is drawn.
    if (part != ResponseModel::Part::deq || channel != graphChannel)
        return;
    placeMarkers();
    leftGraph.repaint();
    rightGraph.repaint();
}

void CDeqPage::placeMarkers()
{
    leftGraph.placeHandles();
    rightGraph.placeHandles();
}

void CDeqPage::BandMarker::moveFrequency (int steps)
{
    if (auto* b = page.deqBandOf (band))
        page.edits.setCoarse (*b->filt, *b->filt->freq, b->filt->freq->getCoarseIndex() + 2 * steps);
}

void CDeqPage::BandMarker::moveGain (int pixels)
{
    if (auto* b = page.deqBandOf (band); b != nullptr && b->filt->type->index != 0)
        page.edits.setValue (*b->comp, *b->comp->mgain, b->comp->mgain->getValue() - (float) pixels * 0.5f);
}

void CDeqPage::BandMarker::moveQ (int steps)
{
    if (auto* b = page.deqBandOf (band); b != nullptr && b->filt->type->index != 0)
        page.edits.setCoarse (*b->filt, *b->filt->qual, b->filt->qual->getCoarseIndex() + steps);
}

String CDeqPage::BandMarker::describe() const
{
    auto text = [] (const Cparam& p) { return String (p.text()).trim(); };
    const auto* b = page.deqBandOf (band);
    if (b == nullptr)
        return {};
    return text (*b->filt->type) + ", " + text (*b->filt->freq) + " Hz, " + text (*b->comp->mgain) + " dB, Q "
        + text (*b->filt->qual);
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
}

void CDeqPage::resized() { tabs->setBounds (0, 180, 720, 296); }
} // namespace kr
