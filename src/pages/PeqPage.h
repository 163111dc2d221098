#pragma once
// The "Parametric EQ" tab: the response graph of the channel on display with a
// numbered marker per band, and below it one tab per channel with eight band
// columns (enable, gain, frequency, Q, type), "Bypass" and "Reset".
//
// Every control is bound to its band node's parameter through the edit path;
// the graph follows the response model, so an echo from the amplifier or a
// preset load moves the controls and the curve exactly as an edit does. In
// Stereo and Bridge only channel A is shown and its edits are copied to channel B
// (typed values excepted).
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

#include "graph/MeasuredCurve.h"
#include "graph/ResponseModel.h"
#include "ui/EQGraph.h"
#include "pages/ConfigPage.h"
#include "model/EditPath.h"
#include "ui/Attachments.h"
#include "ui/PageBase.h"

namespace kr
{
class CPeqPage;

class CPeqTab : public juce::Component,
                private juce::ChangeListener,
                private juce::Button::Listener,
                private juce::ComboBox::Listener,
                private EditPath::Listener
{
public:
    static constexpr int bandCount = 8;

    CPeqTab (int channel, EditPath& edits, CPeqPage& page);
    ~CPeqTab() override;

    /** Shows a band node's type in its column (the attachments show the values). */
    void refreshBand (Cpeq& node);
    /** Sets a band's type (0 switches it off), as the user does. */
    void setBandType (int band, int type);
    /** Links channel B to this tab (Stereo, Bridge) or not; also switches Bypass off. */
    void setLinkMode (int mode);
    /** "Reset Parametric EQ...": asks, then puts every band at its default. */
    void showResetDialog();
    /** Puts every band at its default (PEQ, 40 Hz ... 10 kHz, 0 dB, Q 0.15) as one action. */
    void resetBands();
    /** A band the user worked on: highlighted on the graph, framed in the columns. */
    void bandUsed (int band);

    Cpeq& band (int b) const { return *bandNodes[(size_t) b]; }
    int getChannel() const { return channel; }

    struct Column
    {
        juce::ComboBox typeBox;
        juce::TextButton enableButton;
        juce::Slider gainKnob, freqKnob, qKnob;
        juce::TextEditor freqEditor, qEditor;
        juce::Label dBLabel, hzLabel;
        std::unique_ptr<KnobAttachment> gain, freq, q;
        std::unique_ptr<TextAttachment> freqText, qText;
    };
    std::array<Column, bandCount> columns;
    juce::TextButton bypassButton, resetButton;
    juce::ImageButton imageButton;
    juce::Label gainRowLabel, frequencyRowLabel, qRowLabel, typeRowLabel;
    juce::GroupComponent activeGroup;

    bool isBypassed() const { return bypassed; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void nodeEdited (CparamNode& node, const std::vector<int>& before) override;
    int bandOf (const Cnode& node) const;
    void updateQVisibility (int band);
    void updateBlockFlag();
    juce::String channelName() const { return channel == 0 ? "A" : "B"; }

    const int channel;
    EditPath& edits;
    CPeqPage& page;
    std::array<Cpeq*, bandCount> bandNodes {};
    bool bypassed = false;
    std::array<bool, bandCount> savedEnable {};
    bool applying = false; // a type the tab sets itself is not another user edit
};

class CPeqPage : public PageBase,
                 public GraphOwner,
                 public ModeFollower,
                 private juce::Button::Listener,
                 private ResponseModel::Listener
{
public:
    CPeqPage (EditPath& edits, ResponseModel& responses);
    ~CPeqPage() override;

    /** Amplifier mode 0 Dual, 1 Stereo, 2 Bi-Amp 1, 3 Bi-Amp 2, 4 Bridge. */
    void setAmpMode (int mode) override;

    /** The tab of channel 0 (A) or 1 (B). */
    CPeqTab& tab (int channel) { return *channelTabs[(size_t) (channel & 1)]; }
    /** The channel whose tab is on display. */
    int displayedChannel() const;

    juce::TabbedComponent& getTabs() { return *tabs; }
    EQGraph& getGraph() { return graph; }
    juce::TextButton displayXoverButton, importButton, exportButton, measurementButton;

    //==== filters and measurements of other programs, for the channel on display
    /** "Import EQ...": asks for a filter file, shows what it will do, and on "Import" sets the
        channel's eight bands as one step. Cancelling changes nothing. */
    void importEq();
    /** Imports a given filter file as importEq does after the file chooser. */
    bool importEqFile (const juce::File& file);
    /** "Export EQ...": the channel's active bands into a file in the format chosen. */
    void exportEq();
    /** The channel's bands as an Equalizer APO (or REW) file. */
    bool exportEqFile (const juce::File& file, bool rewFormat);
    /** The "Measurement" menu: load, normalise at 1 kHz or to a level, remove. */
    void showMeasurementMenu();
    /** Reads a measured response for the channel on display and draws it under its curve. */
    bool loadMeasurement (const juce::File& file);
    /** Normalised at 1 kHz (none) or to a level in dB. */
    void setMeasurementLevel (std::optional<double> levelDb);
    void removeMeasurement();
    const MeasuredCurve* measurementOf (int channel) const { return measurements[(size_t) (channel & 1)].get(); }

    //==== the graph's markers
    EditPath& editPath() override { return edits; }
    Cpeq* peqBandOf (int number) override;
    void markerUsed (int number) override;
    juce::String markerName (int number) override { return "Band " + juce::String (number + 1); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    struct Tabs : juce::TabbedComponent
    {
        explicit Tabs (CPeqPage& p) : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop), page (p) {}
        void currentTabChanged (int, const juce::String&) override { page.repaint(); }
        CPeqPage& page;
    };

    void buttonClicked (juce::Button*) override;
    void responseChanged (int channel, ResponseModel::Part part) override;
    void updatePrediction (int channel);
    void setGraphCurves (int channel);
    /** The markers over the frequencies of the channel's bands. */
    void placeMarkers (int channel);
    juce::File lastFolder() const;

    EditPath& edits;
    ResponseModel& responses;
    std::unique_ptr<Tabs> tabs;
    std::array<std::unique_ptr<CPeqTab>, 2> channelTabs;
    EQGraph graph { 0, *this };
    juce::Image scaleImage, frequencyImage;
    std::array<std::unique_ptr<MeasuredCurve>, 2> measurements;
    const MeasuredCurve* shownMeasurement = nullptr; // of the channel the graph draws
    int graphChannel = 0;                            // the channel the graph draws
    juce::File folder;                               // where the last file was
};
} // namespace kr
