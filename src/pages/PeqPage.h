#pragma once
// The "Parametric EQ" tab: the response graph of the channel on display with a
// numbered marker per band, and below it one tab per channel with eight band
// columns (enable, gain, frequency, Q, type), "Bypass" and "Reset".
//
// A band column is bound to its band node; the graph follows the response model,
// so an echo from the amplifier or a preset load moves the controls and the curve
// exactly as an edit does. In Stereo and Bridge only channel A is shown and its
// edits are copied to channel B, typed values excepted (the table below).
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>

#include "graph/MeasuredCurve.h"
#include "pages/AutoEqDialog.h"
#include "ui/Binding.h"
#include "ui/EQGraph.h"
#include "ui/PageBase.h"

namespace kr
{
class CPeqPage;
class MeasureDialog;
struct MeasureChoices;
struct ChannelMeasurement;

/** What channel B follows of channel A's edits on this page while the mode links the
    channels: knobs, boxes, buttons and markers do; a typed frequency or Q stays channel A's. */
struct PeqLinkedControls
{
    static constexpr auto knobs = EditPath::Mirror::follow;
    static constexpr auto boxes = EditPath::Mirror::follow;
    static constexpr auto fields = EditPath::Mirror::never;
};

/** One band of a channel: its column of controls, bound to its node. */
struct PeqBandColumn : private juce::Button::Listener, private juce::ComboBox::Listener
{
    /** `bypassed`: while the tab is bypassed the enable button does not switch. */
    PeqBandColumn (juce::Component& tab, EditPath& edits, Cpeq& node, int band, const juce::String& channelName,
                   std::function<bool()> bypassed);
    ~PeqBandColumn() override;

    /** Lays the column out from its left edge. */
    void place (int x0);
    /** Where the band's values lie (the tab frames them, dashed, while the band is off). */
    juce::Rectangle<int> valueArea() const;
    /** Switches the band on with the type it had on last, or off, as one step of the user's.
        A band whose gain lies more than switchOnQuestionDb from 0 dB asks before it comes on
        (the speaker gets that gain at once); false when it was not switched. */
    bool setOn (bool on);
    bool isOn() const { return node.type->index > 0; }
    /** The type (1 PEQ ... 5 HS12) the band has, or had on last while it is off. */
    int typeWhenOn() const { return lastType; }

    /** The type box's item for OFF (the others are the type's index + 1 - 1: PEQ 1 ... HS12 5). */
    static constexpr int offItem = 6;
    static constexpr float switchOnQuestionDb = 6.0f;

    Cpeq& node;
    juce::ComboBox typeBox;
    juce::TextButton enableButton;
    juce::Slider gainKnob, freqKnob, qKnob;
    juce::TextEditor freqEditor, qEditor;
    juce::Label dBLabel, hzLabel;
    /** Shown while the band is off: the values it shows are what plays when it is switched on. */
    juce::Label pendingNote;
    std::unique_ptr<KnobBinding> gain, freq, q;
    std::unique_ptr<FieldBinding> freqText, qText;
    /** The enable button and the type box together: the button remembers the box's type. */
    std::unique_ptr<Binding> type;
    /** After the type was shown (the tab ends Bypass when a band comes on under it). */
    std::function<void()> onTypeShown;

private:
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void updateQVisibility();

    EditPath& edits;
    std::function<bool()> bypassed;
    int lastType = 1;
    juce::String bandName;
    juce::Component& owner;
    /** The tooltips of the value controls while the band plays. */
    std::vector<std::pair<juce::SettableTooltipClient*, juce::String>> tooltips;
};

class CPeqTab : public juce::Component, private juce::Button::Listener, private EditPath::Listener
{
public:
    static constexpr int bandCount = 8;

    CPeqTab (int channel, EditPath& edits, CPeqPage& page);
    ~CPeqTab() override;

    /** "Reset Parametric EQ...": asks, then puts every band at its default. */
    void showResetDialog();
    /** Puts every band at its default (PEQ, 40 Hz ... 10 kHz, 0 dB, Q 0.15) as one action. */
    void resetBands();
    /** A band the user worked on: highlighted on the graph, framed in the columns. */
    void bandUsed (int band);
    /** Bypass ends without an edit: the setting it was pressed on is gone (a mode applied,
        a band switched on by anything but Bypass). */
    void endBypass();
    bool isBypassed() const { return bypassed; }

    Cpeq& band (int b) const { return columns[(size_t) b].node; }
    int getChannel() const { return channel; }

    Rows<PeqBandColumn, bandCount> columns;
    juce::TextButton bypassButton, resetButton;
    juce::ImageButton imageButton;
    juce::Label gainRowLabel, frequencyRowLabel, qRowLabel, typeRowLabel;
    juce::GroupComponent activeGroup;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void buttonClicked (juce::Button*) override;
    void nodeChanged (const EditPath::Change& change) override;
    void changeRecorded (CparamNode& node, const std::vector<int>& before) override;
    void setBypass (bool on);
    juce::String channelName() const { return channel == 0 ? "A" : "B"; }

    const int channel;
    EditPath& edits;
    CPeqPage& page;
    bool bypassed = false;
    std::array<bool, bandCount> savedEnable {};
};

class CPeqPage : public PageBase,
                 private AmpModeOwner::Listener,
                 private juce::Button::Listener,
                 private ResponseModel::Listener
{
public:
    explicit CPeqPage (PageContext context);
    ~CPeqPage() override;

    /** The tab of channel 0 (A) or 1 (B). */
    CPeqTab& tab (int channel) { return *channelTabs[(size_t) (channel & 1)]; }
    /** The channel whose tab is on display. */
    int displayedChannel() const { return tabs->shownChannel(); }

    juce::TabbedComponent& getTabs() { return *tabs; }
    EQGraph& getGraph() { return graph; }
    juce::TextButton displayXoverButton, importButton, exportButton, measureButton, measurementButton, autoEqButton;

    //==== filters and measurements of other programs, for the channel on display
    /** "Import EQ...": asks for a filter file, shows what it will do, and on "Import" sets the
        channel's eight bands as one step. Cancelling changes nothing. */
    void importEq();
    /** Imports a given filter file as importEq does after the file chooser. While the report is
        up the graph draws the imported curve; a file with a preamp may also set the channel's
        crossover gain to it (clamped to the gain's range), in the same step. */
    bool importEqFile (const juce::File& file);
    /** The imported curve on the graph while the import's report is up (none: -1). */
    int previewCurve() const { return preview != nullptr ? previewCurveIndex : -1; }
    /** "Export EQ...": the channel's active bands into a file in the format chosen. */
    void exportEq();
    /** The channel's bands as an Equalizer APO (or REW) file; Equalizer APO's with its preamp unless
        `preamp` is false. */
    bool exportEqFile (const juce::File& file, bool rewFormat, bool preamp = true);
    /** The "Measurement" menu: load, add to the average, smoothing, with or without the
        crossover, normalise at 1 kHz or to a level, remove. */
    void showMeasurementMenu();
    /** Reads a measured response for the channel on display and draws it under its curve.
        Where the channel's crossover shapes its response, asks once whether the measurement
        was taken with it in place (otherwise it was taken without one); the prediction, Auto EQ
        and the fit follow the answer.
        False when it cannot be read or the question is closed. */
    bool loadMeasurement (const juce::File& file);
    /** Reads another measurement of the channel on display into the power average of its
        measurement (loads it when there is none). */
    bool addMeasurementToAverage (const juce::File& file);
    /** The smoothing of the channel's measurement, drawn and fitted. */
    void setMeasurementSmoothing (Smoothing smoothing);
    /** Whether the channel's measurement was taken with its crossover in place. */
    void setMeasurementIncludesCrossover (bool includes);
    /** Normalised at 1 kHz (none) or to a level in dB. */
    void setMeasurementLevel (std::optional<double> levelDb);
    void removeMeasurement();
    /** "Auto EQ...": the fit of the channel's bands to its measurement; null without one. For a
        measurement taken with "Measure...", the dialog offers "Measure again" after "Apply". */
    AutoEqDialog* openAutoEq();
    /** "Measure...": measures the channel on display through the amplifier (MeasureDialog).
        `again`, as "Measure again" does: the dialog measures at once when its choices have
        measured before, hands the measurement to `alsoTo` too and closes. */
    MeasureDialog* openMeasure (bool again = false, std::function<void (const ChannelMeasurement&)> alsoTo = {});
    /** A channel measured through the amplifier: drawn as its measurement (the crossover in it,
        its PEQ bands as they were taken off), replacing the one it had. */
    void takeMeasurement (const ChannelMeasurement& measured);
    const MeasuredCurve* measurementOf (int channel) const { return measurements[(size_t) (channel & 1)].get(); }

    //==== the graph's markers
    /** The band node marker `number` stands for, on the channel shown; null for no band. */
    Cpeq* peqBandOf (int number);
    void markerUsed (int number);
    /** "PEQ A band 3": a band's one name, as its controls' steps call it. */
    juce::String markerName (int number);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void modeApplied (AmpMode mode, AmpMode previous) override;
    void buttonClicked (juce::Button*) override;
    void responseChanged (int channel, ResponseModel::Part part) override;
    void updatePrediction (int channel);
    /** Draws `m` as the channel's measurement; `here`: taken with "Measure...". */
    void showMeasurement (int channel, const Measurement& m, const std::string& name, bool includesCrossover, bool here);
    void setGraphCurves (int channel);
    /** The graph set up for the channel on display (its tab, colour, measurement, the import being
        decided on, its markers), and drawn again. */
    void showChannel();
    /** The markers over the frequencies of the channel's bands. */
    void placeMarkers();
    void updateAutoEqButton();
    juce::File lastFolder() const;

    EditPath& edits;
    ResponseModel& responses;
    AmpModeOwner& modes;
    std::array<std::unique_ptr<CPeqTab>, 2> channelTabs;
    std::unique_ptr<ChannelTabs> tabs;
    /** What marker `band` stands for and moves: that band of the channel on display. */
    struct BandMarker : MarkerTarget
    {
        BandMarker (CPeqPage& p, int b) : page (p), band (b) {}
        juce::String name() const override { return page.markerName (band); }
        float frequency() const override;
        bool isOn() const override;
        /** Two pixels of drag are one 0.5 dB step. */
        int pixelsPerGainStep() const override { return 2; }
        void moveFrequency (int steps) override;
        void moveGain (int pixels) override;
        void moveQ (int steps) override;
        void beginMove() override { page.edits.beginGesture (name() + " marker"); }
        void endMove() override { page.edits.endGesture(); }
        void used() override { page.markerUsed (band); }
        juce::String describe() const override;

        CPeqPage& page;
        const int band;
    };
    std::vector<std::unique_ptr<BandMarker>> markers; // before the graph, which refers to them
    EQGraph graph { EQGraph::Scale { 40, 0.5f, 1 } };
    juce::Image scaleImage, frequencyImage;
    std::array<std::unique_ptr<MeasuredCurve>, 2> measurements;
    std::array<bool, 2> measuredHere {}; // the channel's measurement was taken with "Measure..."
    std::unique_ptr<MeasureChoices> measureChoices;
    const MeasuredCurve* shownMeasurement = nullptr; // of the channel the graph draws
    int graphChannel = 0;                            // the channel the graph draws
    juce::File folder;                               // where the last file was

    /** The channel as an import would set it, drawn while the user decides. */
    struct ImportPreview
    {
        Croot tree;
        std::unique_ptr<ResponseModel> responses;
        int channel = 0;
    };
    std::unique_ptr<ImportPreview> preview;
    int previewCurveIndex = -1;
};
} // namespace kr
