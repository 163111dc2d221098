#pragma once
// The "Filter/Crossover" tab: for each channel a high-pass and a low-pass filter
// (family, slope and frequency) and the crossover gain, and above them the
// response graph of both channels' crossovers with a numbered marker per filter.
//
// The filters are numbered 0 channel A high-pass, 1 channel A low-pass, 2 channel
// B high-pass, 3 channel B low-pass, here and on the markers. A filter row and a
// channel's gain are bound to their nodes; the family and slope boxes together
// make one type code (the family/slope table). An echo from the amplifier or a
// preset load moves the controls and the curves exactly as an edit does.
//
// In the bi-amp modes "X-Over Link" ties channel A's low-pass to channel B's
// high-pass (one crossover point for a two-way speaker) and the graph adds a thin
// third curve: the acoustic sum of the two ways. In Stereo and Bridge channel B's
// controls are hidden and its filters follow channel A's (every edit, typed
// frequencies included).
//
// With the sum on the graph, a note beside it says where the ways cancel (the sum
// more than 6 dB below both) and what usually fixes it. "Align" suggests the delay
// or the polarity of one way that makes the sum flattest around the crossover,
// shows the sum before and after, and applies it as one step on "Apply".
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>

#include "ui/Binding.h"
#include "ui/EQGraph.h"
#include "ui/PageBase.h"

namespace kr
{
class CXoverPage;

/** What channel B follows of channel A's edits on this page while the mode links the
    channels: every filter change and the gain. */
struct XoverLinkedControls
{
    static constexpr auto all = EditPath::Mirror::follow;
};

/** One crossover filter: its caption, frequency knob and field, and its family and slope
    boxes, bound to its node. */
struct XoverFilterRow
{
    XoverFilterRow (CXoverPage& page, EditPath& edits, Cxover& node, int filter);

    Cxover& node;
    const int filter;
    juce::Label caption, freqLabel, hzLabel;
    juce::Slider freqKnob;
    juce::TextEditor freqEditor;
    juce::ComboBox typeBox, slopeBox;
    std::unique_ptr<KnobBinding> freq;
    std::unique_ptr<FieldBinding> freqText;
    /** The two boxes, which show the node's type as a family and a slope. */
    std::unique_ptr<Binding> type;
};

/** A channel's crossover gain and the labels of its half of the page. */
struct XoverChannelRow
{
    XoverChannelRow (CXoverPage& page, EditPath& edits, Cxovergain& node, int channel);

    Cxovergain& node;
    juce::Label caption, gainLabel, dBLabel, typeLabel, slopeLabel;
    juce::Slider gainKnob;
    std::unique_ptr<KnobBinding> gain;
};

class CXoverPage : public PageBase,
                   private AmpModeOwner::Listener,
                   private juce::ComboBox::Listener,
                   private juce::Button::Listener,
                   private ResponseModel::Listener
{
public:
    static constexpr int filterCount = 4;
    static constexpr int familyCount = 4; ///< 0 "OFF", 1 Butterworth, 2 Bessel, 3 Linkwitz-Riley
    static constexpr int slopeCount = 5;  ///< "6 dB", "12 dB", "18 dB", "24 dB", "48 dB"

    explicit CXoverPage (PageContext context);
    ~CXoverPage() override;

    /** The type code of a family at a slope position; -1 where the family has no such slope. */
    static int typeOf (int family, int slopePosition);
    /** The family and the slope position of a type code (0 for "OFF" and unknown codes). */
    static int familyOf (int type);
    static int slopePositionOf (int type);

    //==== the graph's markers
    /** Marker `filter` moved: what 1 steps the frequency by `delta`, what 3 the type (never to "OFF"). */
    void stepCrossoverFilter (int filter, int what, int delta);
    void markerUsed (int number);
    juce::String markerName (int number);

    Rows<XoverFilterRow, filterCount> filters;
    Rows<XoverChannelRow, 2> channels;
    juce::TextButton linkButton, alignButton;
    /** Where the two ways cancel, when the sum is shown and they do. */
    juce::Label cancelNote;

    Cxover& filterNode (int filter) const { return filters[(size_t) (filter & 3)].node; }
    Cxovergain& gainNode (int channel) const { return channels[(size_t) (channel & 1)].node; }
    EQGraph& getGraph() { return graph; }
    bool isLinked() const { return xoverLink; }
    bool mirrorsB() const { return linksChannels (ampMode); }
    /** Why "Align" cannot run now (the button's tooltip while it is disabled); empty: it can. */
    juce::String alignUnavailableReason() const;
    /** "Align": the suggestion in a box with the sum's flatness before and after (and the
        sum after on the graph while the box is open); "Apply" sets it as one step. */
    void align();
    /** The frequency where the sum on the graph falls more than 6 dB below both ways (the
        deepest such place), when the sum is shown. */
    std::optional<float> cancellationFrequency() const;

    /** The slope position a filter's boxes remember (0 "6 dB" ... 4 "48 dB"). */
    int rememberedSlope (int filter) const { return slopeIndex[(size_t) (filter & 3)]; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    friend struct XoverFilterRow;
    void modeApplied (AmpMode mode, AmpMode previous) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override;
    void responseChanged (int channel, ResponseModel::Part part) override;

    /** The type the boxes make of a family and a slope argument (slope position + 1; 0 keeps
        the remembered slope); the boxes show it. */
    int chooseType (int filter, int family, int slopeArg);
    /** The boxes of a filter show `type` of `family`. */
    void showChoice (int filter, int family, int type);
    /** The boxes show the filter node's type. */
    void showType (int filter);
    void setType (int filter, int type);
    void setStep (int filter, int step);
    /** With the link on: the filter tied to this one (1 <-> 2) takes its type and frequency. */
    void copyLinkedFilter (int filter);
    /** A filter the user worked on: highlighted on the graph. */
    void filterEdited (int filter);
    /** "Yes" to the link's question: a default crossover point at step 300. */
    void setDefaultCrossover();
    void updateCurves();
    /** The Align button's state and the note, after anything they depend on changed. */
    void updateAlign();
    void updateCaptions();
    void placeMarkers();

    EditPath& edits;
    ResponseModel& responses;
    AmpModeOwner& modes;
    std::array<int, filterCount> slopeIndex {};
    bool xoverLink = false;
    AmpMode ampMode = AmpMode::dual;
    /** What marker `f` stands for and moves: filter `f` (0, 1 channel A's high- and low-pass, 2, 3
        channel B's). */
    struct FilterMarker : MarkerTarget
    {
        FilterMarker (CXoverPage& p, int filter) : page (p), f (filter) {}
        juce::String name() const override { return page.markerName (f); }
        float frequency() const override;
        bool isOn() const override;
        void moveFrequency (int steps) override { page.stepCrossoverFilter (f, 1, steps); }
        void moveQ (int steps) override { page.stepCrossoverFilter (f, 3, steps); }
        void beginMove() override { page.edits.beginGesture (name() + " marker"); }
        void endMove() override { page.edits.endGesture(); }
        void used() override { page.markerUsed (f); }
        juce::String describe() const override { return EQGraph::frequencyText (frequency()); }

        CXoverPage& page;
        const int f;
    };
    std::vector<std::unique_ptr<FilterMarker>> markers; // before the graph, which refers to them
    EQGraph graph { EQGraph::Scale { 30, 0.5f, 2 } };
    /** The two ways as "Align" would leave them, while its box is open. */
    std::optional<std::array<ChannelResponse, 2>> alignPreview;
    /** Both ways at the frequency the graph asked last, while the responses are as they were. */
    struct Ways
    {
        float hz = -1.0f;
        unsigned generation = 0;
        PhasePoint a, b;
    } waysAsked;
    unsigned responseGeneration = 1;
    juce::Image frequencyScale, gainScale;

    JUCE_DECLARE_NON_COPYABLE (CXoverPage)
};
} // namespace kr
