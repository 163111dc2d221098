#pragma once
// The "Dynamic EQ" tab: one response graph per dynamic-EQ band, each with six
// curves (the band's effect at input levels of 0, -10 ... -50 dB) and one
// numbered marker, and below them one tab per channel with every control of both
// bands: enable, type, frequency, Q, gain, threshold, ratio, attack and release.
//
// A band row is bound to the band's three nodes; the graphs follow the response
// model, so an echo from the amplifier or a preset load moves the controls and the
// curves exactly as an edit does. In Stereo and Bridge only channel A is shown and
// every edit, typed values included, is copied to channel B.
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

#include "ui/Binding.h"
#include "ui/EQGraph.h"
#include "ui/PageBase.h"

namespace kr
{
class CDeqPage;

/** What channel B follows of channel A's edits on this page while the mode links the
    channels: everything, typed values included. */
struct DeqLinkedControls
{
    static constexpr auto knobs = EditPath::Mirror::follow;
    static constexpr auto boxes = EditPath::Mirror::follow;
    static constexpr auto fields = EditPath::Mirror::follow;
};

/** A combo box that a screen reader names by its title and reads its choice as the value
    (the framework's own reads the choice as both). */
class TitledComboBox : public juce::ComboBox
{
private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

/** One dynamic-EQ band of a channel: its controls, bound to its compressor, time and filter
    nodes. */
struct DeqBandRow : private juce::Button::Listener, private juce::ComboBox::Listener
{
    DeqBandRow (juce::Component& tab, EditPath& edits, Cdeq& node, int band, const juce::String& channelName);
    ~DeqBandRow() override;

    /** Lays the row out: band 1 on the left half of the tab, band 2 on the right. */
    void place();

    Cdeq& node;
    const int band;
    juce::TextButton enableButton;
    TitledComboBox typeBox, ratioBox;
    juce::Slider gainKnob, thresholdKnob, freqKnob, qKnob, attackKnob, releaseKnob;
    juce::TextEditor freqEditor, qEditor;
    juce::Label gainLabel, gainUnit, thresholdLabel, thresholdUnit, frequencyLabel, hzLabel, qualityLabel, attackLabel,
        attackUnit, releaseLabel, releaseUnit, typeLabel, ratioLabel;
    std::unique_ptr<KnobBinding> gain, threshold, freq, q, attack, release;
    std::unique_ptr<FieldBinding> freqText, qText;
    std::unique_ptr<ChoiceBinding> ratio;
    /** The enable button and the type box together: the button remembers the box's type. */
    std::unique_ptr<Binding> type;

private:
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void updateQVisibility();

    EditPath& edits;
};

class CDeqTab : public juce::Component
{
public:
    static constexpr int bandCount = 2;

    CDeqTab (int channel, EditPath& edits);

    Cdeq& band (int b) const { return bands[(size_t) b].node; }
    int getChannel() const { return channel; }

    Rows<DeqBandRow, bandCount> bands;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    const int channel;
};

class CDeqPage : public PageBase, private AmpModeOwner::Listener, private ResponseModel::Listener
{
public:
    explicit CDeqPage (PageContext context);
    ~CDeqPage() override;

    /** The tab of channel 0 (A) or 1 (B). */
    CDeqTab& tab (int channel) { return *channelTabs[(size_t) (channel & 1)]; }
    /** The channel whose tab is on display. */
    int displayedChannel() const { return tabs->shownChannel(); }
    juce::TabbedComponent& getTabs() { return *tabs; }

    /** The graph of band 0 (left) or band 1 (right). */
    EQGraph& getGraph (int band) { return band == 0 ? leftGraph : rightGraph; }
    /** The channel the graphs draw: the tab on display. */
    int drawnChannel() const { return graphChannel; }

    //==== the graphs' markers
    /** The band `number` (0, 1) of the channel on display; null for no band. */
    Cdeq* deqBandOf (int number);
    /** "DEQ A band 1": a band's one name, as its controls' steps call it. */
    juce::String markerName (int number)
    {
        return juce::String ("DEQ ") + (tabs != nullptr && displayedChannel() == 1 ? "B" : "A") + " band "
            + juce::String (number + 1);
    }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** A band's graph: its one marker is the one the keys move. */
    struct BandGraph : EQGraph
    {
        BandGraph() : EQGraph (Scale { 60, 0.85714287f, 6, 7 }) {}
        bool keyPressed (const juce::KeyPress&) override;
    };
    /** What a graph's marker stands for and moves: band `band` of the channel on display. */
    struct BandMarker : MarkerTarget
    {
        BandMarker (CDeqPage& p, int b) : page (p), band (b) {}
        juce::String name() const override { return page.markerName (band); }
        float frequency() const override { return page.responses.channel (page.graphChannel).deqFrequency[(size_t) band]; }
        bool isOn() const override { return page.responses.channel (page.graphChannel).deqOn[(size_t) band]; }
        /** A pixel of drag is one 0.5 dB step. */
        int pixelsPerGainStep() const override { return 1; }
        void moveFrequency (int steps) override;
        void moveGain (int pixels) override;
        void moveQ (int steps) override;
        void beginMove() override { page.edits.beginGesture (name() + " marker"); }
        void endMove() override { page.edits.endGesture(); }
        juce::String describe() const override;

        CDeqPage& page;
        const int band;
    };

    void setUpGraph (EQGraph& graph, int band);
    void modeApplied (AmpMode mode, AmpMode previous) override;
    void responseChanged (int channel, ResponseModel::Part part) override;
    void placeMarkers();
    /** The graphs set up for the channel on display (its tab, its colour, its markers). */
    void showChannel();

    EditPath& edits;
    ResponseModel& responses;
    AmpModeOwner& modes;
    std::array<std::unique_ptr<CDeqTab>, 2> channelTabs;
    std::unique_ptr<ChannelTabs> tabs;
    BandMarker leftMarker { *this, 0 }, rightMarker { *this, 1 }; // before the graphs, which refer to them
    BandGraph leftGraph, rightGraph;
    int graphChannel = 0;
    juce::Image scaleImage, frequencyImage;
};
} // namespace kr
