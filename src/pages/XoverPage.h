#pragma once
// The "Filter/Crossover" tab: for each channel a high-pass and a low-pass filter
// (family, slope and frequency) and the crossover gain, and above them the
// response graph of both channels' crossovers with a numbered marker per filter.
//
// The filters are numbered 0 channel A high-pass, 1 channel A low-pass, 2 channel
// B high-pass, 3 channel B low-pass, here, on the markers and in the response
// tables. The knobs and the frequency fields are bound to their nodes through the
// edit path; the family and slope boxes together make one type code, which is the
// page's own business (the family/slope table). An echo from the amplifier or a
// preset load moves the controls and the curves exactly as an edit does.
//
// In the bi-amp modes "X-Over Link" ties channel A's low-pass to channel B's
// high-pass (one crossover point for a two-way speaker) and the graph adds a thin
// third curve: the acoustic sum of the two ways. In Stereo and Bridge channel B's
// controls are hidden and its filters follow channel A's.
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

#include "graph/ResponseModel.h"
#include "ui/EQGraph.h"
#include "model/EditPath.h"
#include "pages/ConfigPage.h"
#include "ui/Attachments.h"
#include "ui/PageBase.h"

namespace kr
{
class CXoverPage : public PageBase,
                   public GraphOwner,
                   public ModeFollower,
                   private juce::ChangeListener,
                   private juce::ComboBox::Listener,
                   private juce::Button::Listener,
                   private juce::TextEditor::Listener,
                   private ResponseModel::Listener,
                   private EditPath::Listener
{
public:
    static constexpr int filterCount = 4;
    static constexpr int familyCount = 4; ///< 0 "OFF", 1 Butterworth, 2 Bessel, 3 Linkwitz-Riley
    static constexpr int slopeCount = 5;  ///< "6 dB", "12 dB", "18 dB", "24 dB", "48 dB"

    CXoverPage (EditPath& edits, ResponseModel& responses);
    ~CXoverPage() override;

    /** Amplifier mode 0 Dual, 1 Stereo, 2 Bi-Amp 1, 3 Bi-Amp 2, 4 Bridge. */
    void setAmpMode (int mode) override;

    /** The type code of a family at a slope position; -1 where the family has no such slope. */
    static int typeOf (int family, int slopePosition);
    /** The family and the slope position of a type code (0 for "OFF" and unknown codes). */
    static int familyOf (int type);
    static int slopePositionOf (int type);

    //==== the graph's markers
    EditPath& editPath() override { return edits; }
    /** Marker `filter` moved: what 1 steps the frequency by `delta`, what 3 the type (never to "OFF"). */
    void stepCrossoverFilter (int filter, int what, int delta) override;
    void markerUsed (int number) override;
    juce::String markerName (int number) override;

    struct Filter
    {
        juce::Label caption, freqLabel, hzLabel;
        juce::Slider freqKnob;
        juce::TextEditor freqEditor;
        juce::ComboBox typeBox, slopeBox;
        std::unique_ptr<KnobAttachment> freq;
        std::unique_ptr<TextAttachment> freqText;
    };
    struct Channel
    {
        juce::Label caption, gainLabel, dBLabel, typeLabel, slopeLabel;
        juce::Slider gainKnob;
        std::unique_ptr<KnobAttachment> gain;
    };
    std::array<Filter, filterCount> filters;
    std::array<Channel, 2> channels;
    juce::TextButton linkButton;

    Cxover& filterNode (int filter) const { return *filterNodes[(size_t) (filter & 3)]; }
    Cxovergain& gainNode (int channel) const { return *gainNodes[(size_t) (channel & 1)]; }
    EQGraph& getGraph() { return graph; }
    bool isLinked() const { return xoverLink; }
    bool mirrorsB() const { return mirrorB; }
    /** The slope position a filter's boxes remember (0 "6 dB" ... 4 "48 dB"). */
    int rememberedSlope (int filter) const { return slopeIndex[(size_t) (filter & 3)]; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void responseChanged (int channel, ResponseModel::Part part) override;
    void nodeEdited (CparamNode& node, const std::vector<int>& before) override;

    int filterOf (const Cnode& node) const;
    /** The type the boxes make of a family and a slope argument (slope position + 1; 0 keeps
        the remembered slope); the boxes show it. */
    int chooseType (int filter, int family, int slopeArg);
    /** The boxes of a filter show `type` of `family`. */
    void showChoice (int filter, int family, int type);
    /** The boxes show the filter node's type. */
    void refreshFilter (int filter);
    /** The user set a filter's type: to the node (and channel B's twin when mirrored), sent. */
    void setType (int filter, int type);
    /** The user set a filter's frequency step. */
    void setStep (int filter, int step);
    /** With the link on: the filter tied to this one (1 <-> 2) takes its type and frequency. */
    void copyLinkedFilter (int filter);
    /** A filter the user worked on: highlighted on the graph. */
    void filterEdited (int filter);
    /** "Yes" to the link's question: a default crossover point at step 300. */
    void setDefaultCrossover();
    void updateBlockFlags();
    void updateCurves();
    void updateCaptions();
    void placeMarkers();

    EditPath& edits;
    ResponseModel& responses;
    std::array<Cxover*, filterCount> filterNodes {};
    std::array<Cxovergain*, 2> gainNodes {};
    std::array<int, filterCount> slopeIndex {};
    bool xoverLink = false;
    bool mirrorB = false;
    int ampMode = 0;
    EQGraph graph { 1, *this };
    juce::Image frequencyScale, gainScale;

    JUCE_DECLARE_NON_COPYABLE (CXoverPage)
};
} // namespace kr
