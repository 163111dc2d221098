#pragma once
// The "Dynamic EQ" tab: one response graph per dynamic-EQ band, each with six
// curves (the band's effect at input levels of 0, -10 ... -50 dB) and one
// numbered marker, and below them one tab per channel with every control of both
// bands: enable, type, frequency, Q, gain, threshold, ratio, attack and release.
//
// Every control is bound to its band node's parameter through the edit path; the
// graphs follow the response model, so an echo from the amplifier or a preset
// load moves the controls and the curves exactly as an edit does. In Stereo and
// Bridge only channel A is shown and every edit, typed values included, is copied
// to channel B.
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

#include "graph/ResponseModel.h"
#include "pages/ConfigPage.h"
#include "ui/EQGraph.h"
#include "model/EditPath.h"
#include "ui/Attachments.h"
#include "ui/PageBase.h"

namespace kr
{
class CDeqPage;

/** A combo box that a screen reader names by its title and reads its choice as the value
    (the framework's own reads the choice as both). */
class TitledComboBox : public juce::ComboBox
{
private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

class CDeqTab : public juce::Component,
                private juce::ChangeListener,
                private juce::Button::Listener,
                private juce::ComboBox::Listener,
                private juce::TextEditor::Listener,
                private EditPath::Listener
{
public:
    static constexpr int bandCount = 2;

    CDeqTab (int channel, EditPath& edits, CDeqPage& page);
    ~CDeqTab() override;

    /** Shows what the controls bound to no single parameter show of a band node (the enable
        button, the type box and the Q controls' visibility) and the block flag. */
    void refreshBand (CparamNode& node);
    /** Sets a band's filter type (0 switches it off), as the user does. */
    void setBandType (int band, int type);
    /** Links channel B to this tab (Stereo, Bridge) or not. */
    void setLinkMode (int mode);

    Cdeq& band (int b) const { return *bandNodes[(size_t) b]; }
    int getChannel() const { return channel; }

    struct Band
    {
        juce::TextButton enableButton;
        TitledComboBox typeBox, ratioBox;
        juce::Slider gainKnob, thresholdKnob, freqKnob, qKnob, attackKnob, releaseKnob;
        juce::TextEditor freqEditor, qEditor;
        juce::Label gainLabel, gainUnit, thresholdLabel, thresholdUnit, frequencyLabel, hzLabel, qualityLabel,
            attackLabel, attackUnit, releaseLabel, releaseUnit, typeLabel, ratioLabel;
        std::unique_ptr<KnobAttachment> gain, threshold, freq, q, attack, release;
        std::unique_ptr<TextAttachment> freqText, qText;
        std::unique_ptr<ParameterAttachment> ratio;
    };
    std::array<Band, bandCount> bands;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void nodeEdited (CparamNode& node, const std::vector<int>& before) override;
    /** The band a node of this tab belongs to, or -1. */
    int bandOf (const Cnode& node) const;
    void updateQVisibility (int band);
    void updateBlockFlag();
    juce::String gestureName (int band, const juce::String& what) const;

    const int channel;
    EditPath& edits;
    CDeqPage& page;
    std::array<Cdeq*, bandCount> bandNodes {};
};

class CDeqPage : public PageBase, public GraphOwner, public ModeFollower, private ResponseModel::Listener
{
public:
    CDeqPage (EditPath& edits, ResponseModel& responses);
    ~CDeqPage() override;

    /** Amplifier mode 0 Dual, 1 Stereo, 2 Bi-Amp 1, 3 Bi-Amp 2, 4 Bridge. */
    void setAmpMode (int mode) override;

    /** The tab of channel 0 (A) or 1 (B). */
    CDeqTab& tab (int channel) { return *channelTabs[(size_t) (channel & 1)]; }
    /** The channel whose tab is on display. */
    int displayedChannel() const;
    juce::TabbedComponent& getTabs() { return *tabs; }

    /** The graph of band 0 (left) or band 1 (right). */
    EQGraph& getGraph (int band) { return band == 0 ? leftGraph : rightGraph; }
    /** The channel the graphs draw: the tab on display, or the channel of the band computed
        last until the page paints again. */
    int drawnChannel() const { return graphChannel; }

    //==== the graphs' markers
    EditPath& editPath() override { return edits; }
    Cdeq* deqBandOf (int number) override;
    juce::String markerName (int number) override { return "DEQ " + juce::String (number + 1); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    struct Tabs : juce::TabbedComponent
    {
        explicit Tabs (CDeqPage& p) : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop), page (p) {}
        void currentTabChanged (int, const juce::String&) override { page.repaint(); }
        CDeqPage& page;
    };

    /** A band's graph: its one marker is the one the keys move. */
    struct BandGraph : EQGraph
    {
        using EQGraph::EQGraph;
        bool keyPressed (const juce::KeyPress&) override;
    };

    void setUpGraph (EQGraph& graph, int band);
    void responseChanged (int channel, ResponseModel::Part part) override;
    void placeMarkers();

    EditPath& edits;
    ResponseModel& responses;
    std::unique_ptr<Tabs> tabs;
    std::array<std::unique_ptr<CDeqTab>, 2> channelTabs;
    BandGraph leftGraph { 2, *this }, rightGraph { 2, *this };
    int graphChannel = 0;
    juce::Image scaleImage, frequencyImage;
};
} // namespace kr
