/*
 * Lets the user set the crossover of both amplifier channels, two filters and a gain each, and
 * shows the resulting curves. Knobs, fields, boxes and graph markers write into the parameter tree
 * through the edit path, and the response model reports changes back through responseChanged,
 * which moves the markers and redraws. While the link is on in a bi-amp mode, filters 1 and 2 form
 * one crossover point, so an edit of either is followed by copyLinkedFilter. Align tries a delay
 * or polarity change on copies of the responses, previews it as an extra curve and writes it once
 * the user agrees. Dialogs run their own loop, so code after one checks that the page still exists
 * and that its premises still hold.
 */
#include "pages/XoverPage.h"

#include "graph/CrossoverAlign.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/Images.h"
#include "ui/Palette.h"
#include "ui/Style.h"

namespace kr
{
using namespace juce;

namespace
{
const TypedNumber typedFrequency { true, { { "Hz", 1.0 }, { "kHz", 1000.0 } } };
const std::vector<TypedNumber::Unit> typedGain { { "dB", 1.0 } };

// The type code of each family (rows: "OFF", Butterworth, Bessel, Linkwitz-Riley) at each slope
// ("6 dB", "12 dB", "18 dB", "24 dB", "48 dB"); -1 where the family has no such slope.
constexpr int familySlopeTypes[CXoverPage::familyCount][CXoverPage::slopeCount] = {
    { 0, 0, 0, 0, 0 },
    { 1, 2, 5, 6, 9 },
    { -1, 3, -1, 7, -1 },
    { -1, 4, -1, 8, 10 },
};
const char* const familyNames[CXoverPage::familyCount] = { "OFF", "Butterworth", "Bessel", "Linkwitz-Riley" };
const char* const slopeNames[CXoverPage::slopeCount] = { "6 dB", "12 dB", "18 dB", "24 dB", "48 dB" };
// Filters are numbered 0 to 3 throughout: f / 2 is the channel and f % 2 is 0 for the high-pass, 1
// for the low-pass. The bracketed number shown to the user is the index plus one, so "High Pass
// [3]" is filter 2, on channel B.
const char* const filterNames[CXoverPage::filterCount] = { "High Pass [1]", "Low Pass [2]", "High Pass [3]", "Low Pass [4]" };

// The default crossover "X-Over Link" offers: the point at step 300 (about 632 Hz) as a
// 12 dB Butterworth, a high-pass above it dropped to step 10 (22 Hz), a low-pass below it
// raised to step 590 (17.8 kHz).
constexpr int defaultPointStep = 300, defaultHighPassStep = 10, defaultLowPassStep = 590;

// The acoustic sum's curve: thin, light, not filled; the sum "Align" suggests, green.
constexpr uint32 sumColour = palette::buttonText;
constexpr uint32 alignedSumColour = 0xFF7FD98A;
constexpr float sumLineWidth = 1.0f;

// The sum counts as cancelling where it falls this far below both ways, while they are still
// within the depth of the graph's view of them.
constexpr float cancelMarginDb = 6.0f, cancelFloorDb = -30.0f;

// Bounds in the page's own coordinates; the tables below hold one entry per filter, in filter
// order.
struct Place
{
    int x, y, w, h;
};
constexpr Place captionPlace[CXoverPage::filterCount] = { { 56, 284, 84, 20 }, { 248, 284, 80, 20 }, { 412, 284, 84, 20 }, { 608, 284, 80, 20 } };
constexpr Place knobPlace[CXoverPage::filterCount] = { { 72, 308, 40, 40 }, { 260, 308, 40, 40 }, { 428, 308, 40, 40 }, { 620, 308, 40, 40 } };
constexpr Place freqLabelPlace[CXoverPage::filterCount] = { { 24, 352, 44, 20 }, { 212, 352, 44, 20 }, { 380, 352, 44, 20 }, { 572, 352, 44, 20 } };
constexpr Place editorPlace[CXoverPage::filterCount] = { { 68, 352, 48, 20 }, { 256, 352, 48, 20 }, { 424, 352, 48, 20 }, { 616, 352, 48, 20 } };
constexpr Place hzPlace[CXoverPage::filterCount] = { { 116, 352, 28, 20 }, { 304, 352, 28, 20 }, { 472, 352, 28, 20 }, { 664, 352, 28, 20 } };
constexpr Place typeBoxPlace[CXoverPage::filterCount] = { { 32, 384, 112, 20 }, { 220, 384, 112, 20 }, { 388, 384, 112, 20 }, { 580, 384, 112, 20 } };
constexpr Place slopeBoxPlace[CXoverPage::filterCount] = { { 33, 421, 112, 20 }, { 220, 420, 112, 20 }, { 388, 420, 112, 20 }, { 580, 420, 112, 20 } };

void place (Component& c, const Place& p) { c.setBounds (p.x, p.y, p.w, p.h); }

/** A label of the page with the component name it is made with. */
void label (Label& l, const String& name, const String& text, bool bold = false)
{
    l.setName (name);
    style::label (l, text, bold);
}

/** The slope argument (slope position + 1) of item `id` of a slope box when the type box shows
    `typeBoxId`: the box lists only the family's slopes, in the order of the table. */
int slopeArgOf (int typeBoxId, int id)
{
    // Box ids start at 1, so the family is the id minus one. "OFF" or an empty box gives 0, which
    // chooseType takes as "keep the remembered slope".
    const int family = typeBoxId - 1;
    if (family < 1 || family >= CXoverPage::familyCount)
        return 0;
    // Counts the slopes the family has until it reaches item id. For Bessel (typeBoxId 3) and id
    // 2, position 1 is the first hit and position 3 the second, so the result is 4, meaning "24
    // dB". An id of 0 counts as the first item, and one past the end gives the family's last
    // slope.
    int item = 0, last = 0;
    for (int pos = 0; pos < CXoverPage::slopeCount; ++pos)
        if (familySlopeTypes[family][pos] >= 0)
        {
            last = pos + 1;
            if (++item >= std::max (1, id))
                return last;
        }
    return last;
}
} // namespace

//==============================================================================
int CXoverPage::typeOf (int family, int slopePosition)
{
    // Out-of-range arguments give the same -1 as a slope the family lacks, so a caller has one
    // value to test.
    if (family < 0 || family >= familyCount || slopePosition < 0 || slopePosition >= slopeCount)
        return -1;
    return familySlopeTypes[family][slopePosition];
}

// Finds the table row that holds a type code: 8 is in row 3, so it is Linkwitz-Riley. The search
// skips row 0, and type 0 reaches the final return, which is "OFF".
int CXoverPage::familyOf (int type)
{
    for (int family = 1; family < familyCount; ++family)
        for (int type0 : familySlopeTypes[family])
            if (type0 == type)
                return family;
    return 0;
}

// The column counterpart of familyOf: type 8 gives position 3, "24 dB". Type 0 also gives 0, the
// same as "6 dB", so check the family first, as showType does.
int CXoverPage::slopePositionOf (int type)
{
    for (int family = 1; family < familyCount; ++family)
        for (int pos = 0; pos < slopeCount; ++pos)
            if (familySlopeTypes[family][pos] == type)
                return pos;
    return 0;
}

//==============================================================================
XoverFilterRow::XoverFilterRow (CXoverPage& page, EditPath& edits, Cxover& n, int f) : node (n), filter (f)
{
    const String name = filterNames[f];
    label (caption, "filter type", name);
    label (freqLabel, "filter frequency", "Freq.");
    label (hzLabel, "filter frequency", "Hz");

    // The knob turns in coarse frequency steps from 0 to 600, not in Hz; the scale given to its
    // binding below translates between steps and the parameter.
    style::knob (freqKnob, 0.0, 600.0, 1.0, { 0, style::arcFromStart, Colour (palette::knobText) });
    freqKnob.setTitle (name + " frequency");
    style::field (freqEditor, 8);
    freqEditor.setTitle (name + " frequency in Hz");
    freqKnob.setTooltip ("The amplifier's " + name + " corner frequency: drag up for higher");
    freqEditor.setTooltip ("The " + name + " corner frequency; type Hz or kHz (\"2k5\")");

    // A combo box uses id 0 for "nothing selected", so the ids are the family index plus one.
    for (int family = 0; family < CXoverPage::familyCount; ++family)
        typeBox.addItem (familyNames[family], family + 1);
    typeBox.setEditableText (false);
    typeBox.setTextWhenNoChoicesAvailable ("(no choices)");
    typeBox.setTitle (name + " type");
    typeBox.addListener (&page);
    // This full list stands until showChoice replaces it with the family's own slopes, numbered by
    // their place in the shorter list. From then on an id is no longer the slope position plus
    // one, and slopeArgOf has to translate it.
    for (int pos = 0; pos < CXoverPage::slopeCount; ++pos)
        slopeBox.addItem (slopeNames[pos], pos + 1);
    slopeBox.setTitle (name + " slope");
    typeBox.setTooltip ("The " + name + " filter's kind on the amplifier (OFF: no filter)");
    slopeBox.setTooltip ("How steeply the " + name + " filter falls beyond its frequency, in dB per octave");
    slopeBox.addListener (&page);

    // Controls are found by the names they read out.
    for (Component* c : std::initializer_list<Component*> { &freqKnob, &freqEditor, &typeBox, &slopeBox })
        c->setName (c->getTitle());
    for (Component* c : std::initializer_list<Component*> { &caption, &freqKnob, &freqLabel, &freqEditor, &hzLabel, &typeBox, &slopeBox })
        page.addAndMakeVisible (c);

    const std::vector<CparamNode*> nodes { &node };
    freq = std::make_unique<KnobBinding> (freqKnob, edits, nodes, "Crossover " + name + " frequency",
                                          coarseStepScale (edits, node, *node.freq, XoverLinkedControls::all, "Hz"));
    freqText = std::make_unique<FieldBinding> (freqEditor, edits, nodes, "Crossover " + name + " frequency",
                                               parameterText (edits, node, *node.freq, XoverLinkedControls::all, typedFrequency));
    // A frequency from the knob or typed in moves the linked filter too.
    freq->core.onEdit = freqText->core.onEdit = [&page, f] {
        page.copyLinkedFilter (f);
        page.filterEdited (f);
    };
    // Leaving the field sends the filter as it stands, typed into or not.
    freqText->onLeft = [&page, &edits, this, f, name] {
        // The gesture joins the resend and the copy to the linked filter into one step.
        // filterEdited changes nothing but the graph, so it can follow the end of the gesture.
        edits.beginGesture ("Crossover " + name + " frequency");
        edits.resend (node);
        page.copyLinkedFilter (f);
        edits.endGesture();
        page.filterEdited (f);
    };
    // showType finds this row through the page, so the callback must not run before the page has
    // stored the row. That is why the page refreshes the type bindings in a separate loop after
    // building the rows.
    type = std::make_unique<Binding> (edits, nodes, "Crossover " + name + " type", [&page, f] { page.showType (f); });
}

XoverChannelRow::XoverChannelRow (CXoverPage& page, EditPath& edits, Cxovergain& n, int c) : node (n)
{
    const String name = c == 0 ? "Channel A" : "Channel B";
    label (caption, c == 0 ? "channelB" : "channelA", name, true);
    label (gainLabel, "xover gain", "Gain");
    label (dBLabel, "filter frequency", "dB");
    label (typeLabel, "filter type", "Type");
    label (slopeLabel, "filter type", "Slope");

    // This knob holds the gain in dB itself, -12 to 12 in tenths, unlike the frequency knobs,
    // which hold steps.
    style::knob (gainKnob, -12.0, 12.0, 0.1, { 80, style::arcFromMiddle });
    gainKnob.setTitle (name + " gain in dB");
    gainKnob.setName (gainKnob.getTitle());
    gainKnob.setTooltip (name + "'s level after the crossover on the amplifier, in dB");
    gain = std::make_unique<KnobBinding> (gainKnob, edits, std::vector<CparamNode*> { &node }, "Crossover " + name + " gain",
                                          valueScale (edits, node, *node.gain, XoverLinkedControls::all, typedGain));
    for (Component* comp : std::initializer_list<Component*> { &caption, &gainLabel, &gainKnob, &dBLabel, &typeLabel, &slopeLabel })
        page.addAndMakeVisible (comp);
}

//==============================================================================
CXoverPage::CXoverPage (PageContext context)
    : PageBase ("Xover"), edits (context.edits), responses (context.responses), modes (context.modes)
{
    frequencyScale = embeddedImage ("scales_peqFR.gif");
    gainScale = embeddedImage ("scales_filtergain.gif");

    // The graph: both channels' crossovers, filled to the bottom, and the acoustic sum while linked.
    graph.curve = [this] (int i, float hz) {
        // Curve numbers are 0 for channel A, 1 for channel B, 2 for their sum and 3 for the sum
        // Align suggests. Curve 3 is computed from the preview's copies, so the current sum stays
        // visible beside it.
        if (i == 3 && alignPreview)
            return crossoverSumCurve ((*alignPreview)[0], (*alignPreview)[1], hz);
        return i == 2 ? responses.crossoverSumCurve (hz) : responses.channel (i & 1).crossoverCurve (hz);
    };
    // Each way's crossover with its gain, polarity and delay, and their sum.
    graph.viewCurve = [this] (int i, float hz, EQGraph::View view) {
        PhasePoint p;
        if (i == 3 && alignPreview)
            p = crossoverSumPhase ((*alignPreview)[0], (*alignPreview)[1], hz);
        else
        {
            // The graph asks every curve at one frequency in turn: both ways once for the three.
            if (! (hz == waysAsked.hz && waysAsked.generation == responseGeneration))
                waysAsked = { hz, responseGeneration, responses.channel (0).crossoverPhase (hz), responses.channel (1).crossoverPhase (hz) };
            p = i == 2 ? waysAsked.a + waysAsked.b : (i == 0 ? waysAsked.a : waysAsked.b);
        }
        return (float) (view == EQGraph::View::phase ? p.phaseDeg() : p.groupDelayMs());
    };
    graph.onViewChanged = [this] { repaint(); };
    graph.readoutDifference = std::make_pair (0, 1);
    for (int c = 0; c < 2; ++c)
    {
        graph.curveColour[(size_t) c] = palette::channelColour (c);
        // An alpha of 0x4C out of 0xFF is about 30 %, so where the two channels' fills overlap
        // both remain visible.
        graph.fillColour[(size_t) c] = palette::channelColour (c).withAlpha ((uint8) 0x4C);
    }
    graph.curveColour[2] = Colour (sumColour);
    graph.fillColour[2] = Colours::transparentBlack;
    graph.curveLineWidth[2] = sumLineWidth;
    graph.curveColour[3] = Colour (alignedSumColour);
    graph.fillColour[3] = Colours::transparentBlack;
    graph.curveLineWidth[3] = sumLineWidth;
    graph.fillMode = 2;
    graph.readoutCurves = { 0, 1, 2 };
    graph.setBounds (50, 10, 660, 150);
    for (int k = 0; k < filterCount; ++k)
    {
        // The graph is given a reference to the marker, while the page owns it. Holding the
        // markers by pointer keeps their addresses fixed when the vector grows.
        markers.push_back (std::make_unique<FilterMarker> (*this, k));
        graph.addMarker (*markers.back(), markerImage (k + 1));
    }
    addAndMakeVisible (graph);

    // The rows bind to nodes inside this tree by reference, so the tree has to outlive the page.
    Croot& tree = edits.getTree();
    for (int c = 0; c < 2; ++c)
        channels.rows[(size_t) c] = std::make_unique<XoverChannelRow> (*this, edits, *tree.channel[c]->xover->gain, c);
    for (int f = 0; f < filterCount; ++f)
    {
        // For example f = 2 takes channel 1's high-pass and f = 3 its low-pass.
        Cxoversection& xover = *tree.channel[f / 2]->xover;
        filters.rows[(size_t) f] = std::make_unique<XoverFilterRow> (*this, edits, f % 2 == 0 ? *xover.hp : *xover.lp, f);
    }
    for (auto& fl : filters)
        fl.type->refresh(); // the boxes show the type, once every row is there

    linkButton.setButtonText ("X-Over Link");
    linkButton.setTooltip ("enable/disable: on, channel A's Low Pass [2] and channel B's High Pass [3] keep one "
                           "crossover (type and frequency), and the graph adds the sum of both ways");
    linkButton.setTitle ("X-Over Link");
    linkButton.setName (linkButton.getTitle());
    // The button flips its state before it notifies listeners, so buttonClicked reads the new
    // state, not the one before the click.
    linkButton.setClickingTogglesState (true);
    // Both states share one background; it is the text turning amber that tells the user the link
    // is on.
    linkButton.setColour (TextButton::buttonColourId, Colour (palette::surface));
    linkButton.setColour (TextButton::buttonOnColourId, Colour (palette::surface));
    linkButton.setColour (TextButton::textColourOffId, Colour (palette::labelText));
    linkButton.setColour (TextButton::textColourOnId, Colour (palette::amber));
    linkButton.addListener (this);
    addChildComponent (linkButton); // shown in the bi-amp modes

    alignButton.setButtonText ("Align");
    alignButton.setTitle ("Align");
    alignButton.setName ("Align");
    alignButton.onClick = [this] { align(); };
    addAndMakeVisible (alignButton);

    cancelNote.setName ("cancel note");
    cancelNote.setFont (arialFont (11.0f, false));
    cancelNote.setColour (Label::textColourId, Colour (palette::amber));
    cancelNote.setJustificationType (Justification::centredLeft);
    cancelNote.setMinimumHorizontalScale (1.0f);
    addChildComponent (cancelNote);

    // Registered after the controls, rows and markers exist, because the callbacks use them.
    responses.addListener (this);
    modes.addListener (this);
    // Called by hand because no mode change has been announced yet; it sets visibility, captions,
    // curves and the Align button for the current mode.
    modeApplied (modes.mode(), modes.mode());
    resized();
}

CXoverPage::~CXoverPage()
{
    // The models can go on notifying after the page is gone, so it has to take itself off their
    // lists before its members are destroyed.
    modes.removeListener (this);
    responses.removeListener (this);
    linkButton.removeListener (this);
    for (auto& fl : filters)
    {
        fl.typeBox.removeListener (this);
        fl.slopeBox.removeListener (this);
    }
}

juce::String CXoverPage::markerName (int number)
{
    // As the filter's controls name their steps.
    return "Crossover " + String (filterNames[jlimit (0, filterCount - 1, number)]);
}

//==============================================================================
int CXoverPage::chooseType (int f, int family, int slopeArg)
{
    // Turns a family and slope into a type code and brings both boxes into line with it. It does
    // not edit the tree: the caller passes the returned type to setType. slopeArg is the slope
    // position plus one, and 0 keeps the slope last remembered for this filter.
    family = jlimit (0, familyCount - 1, family);
    if (slopeArg > 0)
        slopeIndex[(size_t) f] = jlimit (0, slopeCount - 1, slopeArg - 1);
    int type = familySlopeTypes[family][slopeIndex[(size_t) f]];
    // The fallback works because the two families with gaps, Bessel and Linkwitz-Riley, have their
    // 12 dB types at 3 and 4, their index plus one. Bessel with a remembered 18 dB finds -1 and
    // becomes 2 + 1 = 3. The remembered slope itself stays at 18 dB.
    if (type < 0)
        type = family + 1; // a slope the family does not have: its 12 dB type
    showChoice (f, family, type);
    return type;
}

void CXoverPage::showChoice (int f, int family, int type)
{
    auto& fl = filters[(size_t) f];
    // The boxes are changed without notification; otherwise each refresh would come back through
    // comboBoxChanged as if the user had made a choice.
    fl.typeBox.setSelectedId (family + 1, dontSendNotification);
    fl.slopeBox.clear (dontSendNotification);
    if (family == 0)
    {
        fl.slopeBox.addItem ("-", 1); // and nothing selected
        return;
    }
    // Ids count the listed slopes, not the table columns. For Linkwitz-Riley the list is "12 dB" =
    // 1, "24 dB" = 2 and "48 dB" = 3, so type 8 selects id 2.
    int id = 1;
    for (int pos = 0; pos < slopeCount; ++pos)
        if (familySlopeTypes[family][pos] >= 0)
        {
            fl.slopeBox.addItem (slopeNames[pos], id);
            if (familySlopeTypes[family][pos] == type)
                fl.slopeBox.setSelectedId (id, dontSendNotification);
            ++id;
        }
}

void CXoverPage::showType (int f)
{
    // Type 7 is family 2 at position 3, so chooseType receives 4 and remembers "24 dB". With the
    // filter off, 0 is passed instead, so that the remembered slope is not overwritten with "6
    // dB".
    const int type = filterNode (f).type->index;
    const int family = familyOf (type);
    chooseType (f, family, family == 0 ? 0 : slopePositionOf (type) + 1);
}

void CXoverPage::setType (int f, int type)
{
    // Writes this one filter. Unlike setStep it does not touch the linked one, so the caller must
    // follow with copyLinkedFilter.
    Cxover& node = filterNode (f);
    edits.setIndex (node, *node.type, type, XoverLinkedControls::all);
}

void CXoverPage::setStep (int f, int step)
{
    // Opens no gesture of its own. To make it and its copy one step together with other edits,
    // call it inside a gesture, as the default crossover does.
    Cxover& node = filterNode (f);
    edits.setCoarse (node, *node.freq, step, XoverLinkedControls::all);
    copyLinkedFilter (f);
}

void CXoverPage::copyLinkedFilter (int f)
{
    // Filters 1 and 2 are each other's partner, so the copy runs away from whichever was just
    // edited. Filters 0 and 3 are the outer limits of the two ways and have no partner.
    const int target = f == 1 ? 2 : (f == 2 ? 1 : -1);
    if (! xoverLink || target < 0)
        return;
    const Cxover& source = filterNode (f);
    // Writes the partner's node directly. Going through setStep would call this method again for
    // the partner, and the two would copy back and forth without end.
    edits.setNode (filterNode (target), { source.type->index, source.freq->index }, EditPath::Mirror::never);
}

void CXoverPage::filterEdited (int f)
{
    graph.highlighted = f;
    graph.repaint();
}

void CXoverPage::markerUsed (int number) { filterEdited (number); }

void CXoverPage::stepCrossoverFilter (int f, int what, int delta)
{
    // what selects the property: 1 moves the frequency and 3 steps the type. Other values are
    // ignored before a gesture is opened.
    if (f < 0 || f >= filterCount || (what != 1 && what != 3))
        return;
    // One step of the user's with the linked filter (a drag's gesture holds it already).
    edits.beginGesture (markerName (f) + " marker");
    Cxover& node = filterNode (f);
    if (what == 1)
        edits.setCoarse (node, *node.freq, node.freq->getCoarseIndex() + delta, XoverLinkedControls::all);
    else if (what == 3)
    {
        // The wheel steps through the types but never switches the filter off.
        const int type = node.type->index + delta;
        // Steps follow the type codes, which interleave the families: from 4 (Linkwitz-Riley 12
        // dB) one step up is 5 (Butterworth 18 dB). From type 1 a step down would give 0, so the
        // filter is resent unchanged. A filter that is off becomes type 1 on a step up.
        if (type > 0)
            edits.setIndex (node, *node.type, type, XoverLinkedControls::all);
        else
            edits.resend (node);
    }
    copyLinkedFilter (f);
    edits.endGesture();
    filterEdited (f);
}

//==============================================================================
void CXoverPage::comboBoxChanged (ComboBox* box)
{
    for (int f = 0; f < filterCount; ++f)
    {
        auto& fl = filters[(size_t) f];
        if (box != &fl.typeBox && box != &fl.slopeBox)
            continue;
        const int typeBoxId = fl.typeBox.getSelectedId();
        // isShowing is true while the binding itself is updating the boxes; such a change comes
        // from the tree and must not be written back to it.
        if (typeBoxId < 1 || fl.type->isShowing())
            return;
        const bool familyChosen = box == &fl.typeBox;
        edits.beginGesture ("Crossover " + String (filterNames[f]) + (familyChosen ? " type" : " slope"));
        // A family starts at its first slope (Butterworth "6 dB", Bessel and Linkwitz-Riley
        // "12 dB"); "OFF" keeps the remembered slope.
        const int family = typeBoxId - 1;
        // Choosing Linkwitz-Riley gives slope argument 2 and so type 4; then picking its third
        // slope gives 5, position 4, type 10. Picking the "-" shown for "OFF" gives 0, and the
        // filter stays off.
        const int slopeArg = familyChosen ? (family == 0 ? 0 : (family == 1 ? 1 : 2)) : slopeArgOf (typeBoxId, fl.slopeBox.getSelectedId());
        // chooseType has to run first, since it settles which type the family and slope stand for;
        // setType then writes that type.
        setType (f, chooseType (f, family, slopeArg));
        copyLinkedFilter (f);
        filterEdited (f);
        edits.endGesture();
        return;
    }
}

void CXoverPage::buttonClicked (Button* button)
{
    if (button != &linkButton)
        return;
    // The flag and the curves change before the question is asked, so the sum is already drawn
    // behind the box.
    xoverLink = linkButton.getToggleState();
    updateCurves();
    if (xoverLink)
    {
        // The box runs a loop of its own: the page may be gone, or the mode changed, by the time
        // it is answered.
        const Component::SafePointer<CXoverPage> self (this);
        const bool yes = dialogs().askQuestion ("Link Crossover frequencies...", "Do you want to set a default Crossover?",
                                                "Yes", "Cancel");
        if (self == nullptr)
            return;
        // A mode change while the box was open can have cleared the link, and then neither answer
        // may edit anything. Cancel declines the defaults, not the link: channel A's low-pass is
        // then copied to channel B's high-pass.
        if (xoverLink)
        {
            edits.beginGesture ("X-Over Link");
            if (yes)
                setDefaultCrossover();
            else
                copyLinkedFilter (1);
            edits.endGesture();
        }
    }
    updateCaptions();
    updateAlign();
}

void CXoverPage::setDefaultCrossover()
{
    // setStep also moves filter 2, so both sides of the crossover point reach step 300 together.
    setStep (1, defaultPointStep);
    // A type already chosen is kept; the default is for a filter that is off. Slope argument 2 is
    // position 1, so chooseType returns type 2. The second copy is needed because setStep copied
    // the filter while it was still off.
    if (filterNode (1).type->index == 0)
    {
        setType (1, chooseType (1, 1, 2)); // Butterworth 12 dB
        copyLinkedFilter (1);
    }
    // The outer filters move only if they lie on the wrong side of the new point. A high-pass at
    // step 350 is above 300 and drops to 10, while one at 200 stays. Likewise a channel B low-pass
    // at 250 rises to 590.
    if (filterNode (1).freq->getCoarseIndex() < filterNode (0).freq->getCoarseIndex())
        setStep (0, defaultHighPassStep);
    if (filterNode (3).freq->getCoarseIndex() < filterNode (1).freq->getCoarseIndex())
        setStep (3, defaultLowPassStep);
    filterEdited (1);
}

void CXoverPage::modeApplied (AmpMode mode, AmpMode)
{
    // Set first, because the captions and the Align check further down read the stored mode.
    ampMode = mode;
    const bool linked = linksChannels (mode);
    graph.setShownMarkers (linked ? 2 : filterCount);

    auto& b = channels[1];
    for (Component* c : std::initializer_list<Component*> { &b.gainKnob, &b.gainLabel, &b.dBLabel, &b.typeLabel, &b.slopeLabel })
        c->setVisible (! linked);
    for (int f : { 2, 3 })
    {
        auto& fl = filters[(size_t) f];
        for (Component* c : std::initializer_list<Component*> { &fl.caption, &fl.freqKnob, &fl.freqLabel, &fl.freqEditor,
                                                                &fl.hzLabel, &fl.typeBox, &fl.slopeBox })
            c->setVisible (! linked);
    }

    linkButton.setVisible (isBiAmp (mode));
    // The button keeps its toggle state while hidden, so the link is dropped outside the bi-amp
    // modes and comes back with them. updateCurves, updateCaptions and updateAlign read this flag
    // and must run after it.
    xoverLink = isBiAmp (mode) && linkButton.getToggleState();
    updateCurves();
    updateCaptions();
    updateAlign();
    placeMarkers();
    repaint();
}

void CXoverPage::updateCaptions()
{
    auto& a = channels[0].caption;
    auto& b = channels[1].caption;
    if (ampMode == AmpMode::stereo)
        a.setText ("Channel A+B", dontSendNotification);
    else
        a.setText (xoverLink ? "Channel A - LOW" : "Channel A", dontSendNotification);
    b.setText (xoverLink ? "Channel B - HIGH" : "Channel B", dontSendNotification);
    // Channel B's caption is handled here rather than with the other channel B controls in
    // modeApplied, since its text and visibility are settled together.
    b.setVisible (! mirrorsB());
}

void CXoverPage::updateCurves()
{
    // The count follows the numbering of the curve callbacks: 1 is channel A alone, 2 adds channel
    // B, 3 the sum and 4 the suggested sum. Call this after changing xoverLink or alignPreview, or
    // the graph goes on drawing the earlier set.
    graph.curveCount = mirrorsB() ? 1 : (xoverLink ? (alignPreview ? 4 : 3) : 2);
    const bool named = graph.curveCount > 1;
    graph.curveName = { named ? "A" : "", named ? "B" : "", named ? "Sum" : "", "Aligned" };
    graph.readoutCurves = { 0, 1, 2, 3 };
    graph.key.clear();
    if (alignPreview)
        graph.key = { { "Sum now", Colour (sumColour) }, { "Sum aligned", Colour (alignedSumColour) } };
    graph.repaint();
}

// Looks for the deepest point where the two ways work against each other. Returns nothing unless
// the link is on and the channels are separate, or when no column meets the limits.
std::optional<float> CXoverPage::cancellationFrequency() const
{
    if (! xoverLink || mirrorsB())
        return std::nullopt;
    const auto& a = responses.channel (0);
    const auto& b = responses.channel (1);
    // The curve functions return twice the level in dB; halving makes the values comparable with
    // the margin and floor.
    auto sumDb = [&] (float hz) { return crossoverSumCurve (a, b, hz) / 2.0f; };
    // The graph's columns, then the deepest one's neighbourhood more finely.
    const int W = std::max (graph.getWidth(), 100);
    int deepest = -1;
    float deepestDb = 0.0f;
    for (int px = 0; px < W; ++px)
    {
        const float hz = EQGraph::frequencyOfColumn (px, W);
        const float ways = std::min (a.crossoverCurve (hz), b.crossoverCurve (hz)) / 2.0f;
        const float sum = sumDb (hz);
        // The weaker way is the yardstick. With both ways at -3 dB a sum of -20 dB counts, being
        // below -9 dB, while a sum of -8 dB does not. Where the weaker way is at or below -30 dB
        // the column is passed over, however deep the sum is.
        if (ways > cancelFloorDb && sum < ways - cancelMarginDb && (deepest < 0 || sum < deepestDb))
        {
            deepest = px;
            deepestDb = sum;
        }
    }
    if (deepest < 0)
        return std::nullopt;
    // The dip lies near the deepest column, so its two neighbours bound the finer search. Working
    // in logarithms divides the interval by ratio, as suits a frequency axis.
    float lo = std::log (EQGraph::frequencyOfColumn (std::max (0, deepest - 1), W));
    float hi = std::log (EQGraph::frequencyOfColumn (deepest + 1, W));
    // Each pass compares two inner points and drops the outer third beside the higher one. Forty
    // passes shrink the interval to about a ten-millionth of its width, so no further stopping
    // test is needed. It relies on a single dip between the bounds.
    for (int i = 0; i < 40; ++i)
    {
        const float m1 = lo + (hi - lo) / 3.0f, m2 = hi - (hi - lo) / 3.0f;
        if (sumDb (std::exp (m1)) < sumDb (std::exp (m2)))
            hi = m2;
        else
            lo = m1;
    }
    return std::exp ((lo + hi) * 0.5f);
}

// Returns the first condition that is not met, in the order the user would have to fix them; an
// empty string means Align can run. The button's tooltip and both checks in align use it, so they
// cannot disagree.
juce::String CXoverPage::alignUnavailableReason() const
{
    if (! isBiAmp (ampMode))
        return "Align works on a two-way speaker: choose a bi-amp mode (Configuration) and turn X-Over Link on";
    if (! xoverLink)
        return "Align works on a two-way speaker: turn X-Over Link on";
    if (filterNode (1).type->index == 0 || filterNode (2).type->index == 0)
        return "Align needs the crossover point's filters on (Low Pass [2] and High Pass [3])";
    return {};
}

void CXoverPage::updateAlign()
{
    const auto reason = alignUnavailableReason();
    alignButton.setEnabled (reason.isEmpty());
    alignButton.setTooltip (reason.isNotEmpty()
                                ? reason
                                : String ("Suggests the delay of one way (or its polarity) that makes the two ways' sum "
                                          "flattest an octave around the crossover; shows it before anything changes"));
    // The note depends on the link and the curves, not on whether Align is available, so it can
    // appear while the button is disabled.
    const auto hz = cancellationFrequency();
    cancelNote.setVisible (hz.has_value());
    if (hz)
        cancelNote.setText ("The two ways cancel at " + EQGraph::frequencyText (*hz)
                                + ".\nInvert one way (\"Phase\", or Align) or use LR24.",
                            dontSendNotification);
}

void CXoverPage::align()
{
    if (alignUnavailableReason().isNotEmpty())
        return;
    Croot& tree = edits.getTree();
    Cdelay& lowDelay = *tree.channel[0]->delay;
    Cdelay& highDelay = *tree.channel[1]->delay;
    // What the suggestion is made of: if any of it changes while the box is open (an echo, a
    // preset load), the suggestion no longer holds.
    auto inputs = [&] {
        // Compares stored parameter indexes rather than computed values, so equality is exact and
        // rounding cannot look like a change.
        std::vector<int> v;
        for (const CparamNode* node : std::initializer_list<const CparamNode*> {
                 &lowDelay, &highDelay, &filterNode (0), &filterNode (1), &filterNode (2), &filterNode (3), &gainNode (0), &gainNode (1) })
            for (int i = 0; i < node->paramCount(); ++i)
                v.push_back (node->param (i)->index);
        return v;
    };
    // Taken before the suggestion is computed, so that it describes the very settings the
    // suggestion is based on.
    const auto before = inputs();

    const auto& low = responses.channel (0);
    const auto& high = responses.channel (1);
    const Cparam& del = *lowDelay.del;
    AlignLimits limits;
    // The step is the distance between the delay parameter's two lowest values, and the maximum is
    // its highest. Both are read from channel A's delay and used for either way.
    limits.stepMs = del.valueAt (del.minIndex + 1) - del.valueAt (del.minIndex);
    limits.maxMs = del.valueAt (del.maxIndex);
    // Filter 1 can speak for the crossover point because the link, checked above, keeps filter 2
    // at the same frequency.
    const float crossoverHz = filterNode (1).freq->getValue();
    const auto s = suggestAlignment (low, high, crossoverHz, limits);

    const String title ("Align the two ways");
    // A pad makes the sum a step whatever the timing: the sum is judged without it, and says so.
    const String judged = low.crossoverGainDb != high.crossoverGainDb
        ? " (judged with the ways' gains, " + String (low.crossoverGainDb, 1) + " and " + String (high.crossoverGainDb, 1) + " dB, taken out)"
        : String();
    const String now = "Crossover at " + EQGraph::frequencyText (crossoverHz) + ". Within an octave each side the sum" + judged
        + " now varies by " + String (s.spreadBeforeDb, 2) + " dB";
    // The boxes do not hide what they speak of: the curves and the frequency scale below them.
    const KeepClear curvesInView (graph.getScreenBounds().getUnion (localAreaToGlobal (Rectangle<int> (43, 160, 673, 19))));
    if (! s.changes)
    {
        dialogs().showWarning (title, now + ": the ways are already aligned; no delay or polarity makes the sum flatter.", "OK");
        return;
    }
    StringArray changes;
    if (s.lowDelayMs != low.delayMs)
        changes.add ("Channel A delay " + String (low.delayMs, 2) + " -> " + String (s.lowDelayMs, 2) + " ms");
    if (s.highDelayMs != high.delayMs)
        changes.add ("Channel B delay " + String (high.delayMs, 2) + " -> " + String (s.highDelayMs, 2) + " ms");
    // Polarity is held in degrees, and 90 or more counts as inverted. The opposite is therefore 0
    // for a channel at 180, and 180 for one at 0.
    const int invertedPolarity = high.polarity >= 90 ? 0 : 180;
    if (s.invertHigh)
        changes.add ("Channel B polarity " + String (high.polarity >= 90 ? 180 : 0) + " -> " + String (invertedPolarity));
    String text = now + ", after Align by " + String (s.spreadAfterDb, 2) + " dB (the green curve).\n\n"
        + changes.joinIntoString ("\n");
    if (s.polarityIsTheFix)
        text << "\n\nThe ways cancel at the crossover with their delays aligned: polarity, not delay, is the fix.";

    // These are copies, so the preview shows the new delays and polarity without touching the
    // response model or the tree.
    std::array<ChannelResponse, 2> aligned { low, high };
    aligned[0].delayMs = s.lowDelayMs;
    aligned[1].delayMs = s.highDelayMs;
    if (s.invertHigh)
        aligned[1].polarity = invertedPolarity;
    alignPreview = aligned;
    updateCurves();

    // The box runs a loop of its own: the page may be gone, or the crossover changed, by the
    // time it is answered.
    const Component::SafePointer<CXoverPage> self (this);
    const bool apply = dialogs().askQuestion (title, text, "Apply", "Cancel");
    // This test must come before any use of a member, because the page may have been deleted
    // during the question.
    if (self == nullptr)
        return;
    // The preview goes away on either answer. After Apply, the ordinary sum shows the result once
    // the edits have reached the response model.
    alignPreview.reset();
    updateCurves();
    if (! apply)
        return;
    // The mode, link or filter state may have changed as well as the numbers, so the availability
    // check is repeated alongside the comparison of inputs.
    if (alignUnavailableReason().isNotEmpty() || inputs() != before)
    {
        dialogs().showWarning (title, "The crossover or the delays changed while the box was open, so nothing was changed. "
                                      "Press Align again for a new suggestion.",
                               "OK");
        return;
    }
    // The same edits as the delay and polarity controls of the Configuration page, as one step.
    edits.beginGesture ("Align");
    // Values the suggestion left alone are not written, so the step contains just the changes
    // listed in the box.
    if (s.lowDelayMs != low.delayMs)
        edits.setValue (lowDelay, *lowDelay.del, s.lowDelayMs);
    if (s.highDelayMs != high.delayMs)
        edits.setValue (highDelay, *highDelay.del, s.highDelayMs);
    if (s.invertHigh)
        edits.setIndex (highDelay, *highDelay.pol, invertedPolarity);
    edits.endGesture();
}

void CXoverPage::placeMarkers() { graph.placeHandles(); }

float CXoverPage::FilterMarker::frequency() const
{
    // Reads the frequency from the response model rather than the knob, so the marker stands where
    // the drawn curve has its corner. Filter 3, for instance, is channel 1's second entry.
    return page.responses.channel (f / 2).crossoverFrequency[(size_t) (f % 2)];
}

bool CXoverPage::FilterMarker::isOn() const { return page.responses.channel (f / 2).crossoverOn[(size_t) (f % 2)]; }

void CXoverPage::responseChanged (int, ResponseModel::Part part)
{
    // Raised for every kind of change, before the early return, because the cached phase points
    // also contain delay and polarity. Moving it below the test could leave old values in the
    // phase and group delay views.
    ++responseGeneration;
    if (part != ResponseModel::Part::crossover)
        return;
    placeMarkers();
    updateAlign();
    graph.repaint();
}

//==============================================================================
void CXoverPage::paint (Graphics& g)
{
    g.fillAll (Colour (palette::black));
    g.setColour (Colour (palette::surface));
    // These two lines separate the graph from the controls and channel A from channel B; resized
    // places its controls around them by fixed coordinates.
    g.fillRect (0, 200, getWidth(), 2);
    g.fillRect (getWidth() / 2, 200, 2, getHeight() - 200);
    g.drawImageAt (frequencyScale, 43, 160);
    if (graph.getView() == EQGraph::View::magnitude) // the other views label their axis themselves
        g.drawImageAt (gainScale, 20, 4);
}

void CXoverPage::resized()
{
    for (int c = 0; c < 2; ++c)
    {
        auto& ch = channels[(size_t) c];
        // Channel B repeats channel A's layout 356 pixels to the right: the gain knob is at x =
        // 160 for A and 516 for B. The filters have tables of their own because their columns are
        // not evenly spaced.
        const int dx = 356 * c;
        ch.caption.setBounds (24 + dx, 206, 100, 20);
        ch.gainLabel.setBounds (164 + dx, 228, 52, 20);
        ch.gainKnob.setBounds (160 + dx, 248, 48, 60);
        ch.dBLabel.setBounds (208 + dx, 288, 28, 20);
        ch.typeLabel.setBounds (160 + dx, 384, 44, 20);
        ch.slopeLabel.setBounds (160 + dx, 420, 60, 20);
    }
    for (int f = 0; f < filterCount; ++f)
    {
        auto& fl = filters[(size_t) f];
        place (fl.caption, captionPlace[f]);
        place (fl.freqKnob, knobPlace[f]);
        place (fl.freqLabel, freqLabelPlace[f]);
        place (fl.freqEditor, editorPlace[f]);
        place (fl.hzLabel, hzPlace[f]);
        place (fl.typeBox, typeBoxPlace[f]);
        place (fl.slopeBox, slopeBoxPlace[f]);
    }
    // Both buttons end at y = 200, exactly where paint draws the dividing line.
    linkButton.setBounds (316, 178, 88, 22);
    alignButton.setBounds (222, 178, 84, 22);
    cancelNote.setBounds (410, 170, 306, 30);

    // Tab runs down channel A (its gain, then each filter's column), then down channel B.
    std::vector<std::vector<Component*>> order { { &graph, &alignButton, &linkButton } };
    for (int c = 0; c < 2; ++c)
    {
        order.push_back ({ &channels[(size_t) c].gainKnob });
        // Channel c owns filters 2c and 2c + 1, so the pass for channel B covers filters 2 and 3.
        for (int f = 2 * c; f < 2 * c + 2; ++f)
            order.push_back ({ &filters[(size_t) f].freqKnob, &filters[(size_t) f].freqEditor,
                               &filters[(size_t) f].typeBox, &filters[(size_t) f].slopeBox });
    }
    style::focusOrder (order);
}
} // namespace kr
