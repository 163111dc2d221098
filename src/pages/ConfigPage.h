#pragma once
// The "Configuration" tab: the amplifier mode (asked before it changes, and
// applied by the mode's owner, which the other pages follow), the speaker load per
// channel, and per channel the delay (knob, or typed as milliseconds, metres or
// feet), the polarity and the peak limiter (threshold in dBfs, volts and watts;
// hold; release), with a "Channel Link" that makes an edit of one channel apply to
// both, and a signal-flow diagram of the mode whose block icons light when the
// block is in use.
//
// A channel row is bound to the channel's delay and limiter nodes. The speaker
// load the amplifier reports comes in the speaker-load node (outside the tree),
// which the page is given.
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

#include "model/BlockActive.h"
#include "model/LimiterPower.h"
#include "model/Tables.h"
#include "ui/Binding.h"
#include "ui/PageBase.h"

namespace kr
{
class CConfigPage;

/** One channel's delay, polarity, limiter and load, bound to its delay and limiter nodes. */
struct ConfigChannelRow : private juce::ComboBox::Listener, private juce::Button::Listener
{
    ConfigChannelRow (CConfigPage& page, EditPath& edits, Cchannel& channel, int c);
    ~ConfigChannelRow() override;

    /** Shows the limiter again (the model, the mode or the load changed how it reads). */
    void refreshLimiter();

    juce::Label caption, delayLabel, msUnit, mUnit, ftUnit, limiterCaption, dbfsUnit, vpUnit, wUnit, outputLabel, loadLabel,
        holdLabel, holdUnit, releaseLabel, releaseUnit;
    juce::Slider delayKnob, thresholdKnob, holdKnob, releaseKnob;
    std::array<juce::TextEditor, 3> delayEditors; // ms, m, ft
    juce::TextEditor voltsEditor, wattsEditor;
    juce::TextButton phaseButton;
    /** "Rating": the speaker's rated power and impedance, asked for; the threshold is judged
        against it (its margin said, a threshold above it asked first). */
    juce::TextButton ratingButton;
    SpeakerRating rating;
    juce::ToggleButton phase0, phase180;
    juce::ComboBox loadBox;
    int loadId = 0;
    Cdelay* delay = nullptr;
    Climiter* limiter = nullptr;

    std::unique_ptr<KnobBinding> delayKnobBinding, thresholdBinding, holdBinding, releaseBinding;
    std::array<std::unique_ptr<FieldBinding>, 3> delayFields;
    std::unique_ptr<FieldBinding> voltsField;
    /** The power field: the threshold into the load; a power typed sets the threshold that gives
        it (the formula and the margin said beside the field). */
    std::unique_ptr<FieldBinding> wattsField;
    std::unique_ptr<ToggleBinding> phase, phaseOff, phaseOn;
    /** The power's unit: the load it assumes. */
    std::unique_ptr<Binding> power;

    /** What the threshold at output peak `outputVolts` is against the rating ("" without one). */
    juce::String marginText (double outputVolts) const;
    /** True when the rating allows `outputVolts`, or the user says to set it anyway. */
    bool confirmAgainstRating (double outputVolts, const juce::String& how);
    /** "Rating" clicked: asks for the rating. */
    void askRating();

private:
    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override { askRating(); }

    CConfigPage& page;
    const int channel;
};

class CConfigPage : public PageBase,
                    private AmpModeOwner::Listener,
                    private ResponseModel::Listener,
                    private juce::Button::Listener
{
public:
    /** Peak volts at 0 dBfs by model (KRV200X, KRV400X, KRV800X, none). */
    static constexpr const float (&maxThresholdVolts)[5] = kr::maxThresholdVolts;
    /** Ohms of each load item (ID 0 none, 1 " -", 2 "2 Ohm" ... 5 "16 Ohm"). */
    static constexpr float loadOhms[6] = { 0.0f, 0.0f, 2.0f, 4.0f, 8.0f, 16.0f };
    /** Display units per millisecond of the delay fields: ms, metres, feet. */
    static constexpr float delayUnitFactor[3] = { 1.0f, 0.343f, 1.1253623f };

    /** `speaker`: the speaker-load node the amplifier reports into. */
    CConfigPage (PageContext context, Ciospeaker& speaker);
    ~CConfigPage() override;

    /** The model identified (0..2), or 3 for none. */
    void setModel (int modelIndex);
    int getModel() const { return modelIndex; }
    /** The user asks for a mode: nothing for the mode in use, else the question, then the mode. */
    void requestAmpMode (int mode);
    int getAmpMode() const { return (int) modes.mode(); }
    bool isLinked() const { return channelLink; }
    bool isBridged() const { return modes.mode() == AmpMode::bridge; }

    Ciospeaker& getSpeaker() { return speaker; }

    Rows<ConfigChannelRow, 2> channels;
    juce::Label modeLabel;
    std::array<juce::TextButton, 5> modeButtons;
    juce::TextButton linkButton;

    /** The watts a threshold of `volts` gives into the channel's load (none: -1). */
    int powerOf (int channel, float volts) const { return wattsInto (channels[(size_t) channel].loadId, volts); }
    /** The watts a threshold of `volts` gives into the load of item `loadId` (none: -1). */
    int wattsInto (int loadId, float volts) const;
    /** The volts at 0 dBfs of the model. */
    float maxVolts() const { return maxThresholdVolts[juce::jlimit (0, 4, modelIndex)]; }
    /** The blocks of the signal-flow diagram that light. */
    BlockFlags blocks() const { return blockFlagsOf (edits.getTree(), maxVolts()); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    friend struct ConfigChannelRow;
    void modeApplied (AmpMode mode, AmpMode previous) override;
    void responseChanged (int channel, ResponseModel::Part part) override;
    void buttonClicked (juce::Button*) override;

    /** An edit of channel `c` and, with "Channel Link" on, the same of the other channel. */
    void editLinked (int c, const std::function<void (int channel)>& edit);
    /** A load chosen on channel `c`'s box (the model's and Bridge's rules, the link). */
    void loadChanged (int c);
    /** The load the amplifier reports, on both boxes. */
    void showSpeaker();
    void copyChannelAToB();
    void fillLoadBoxes();
    /** The "Channel Link" button clicked: asks before channel A is copied to channel B. */
    void linkClicked (bool on);
    void setChannelLink (bool on);
    /** The link switched, as part of the user's step (undone with it). */
    void recordLinkState (bool on);
    /** What linking would copy: one line per value of channel B that channel A's replaces. */
    juce::String linkCopyText() const;

    EditPath& edits;
    AmpModeOwner& modes;
    Croot& tree;
    Ciospeaker& speaker;
    ResponseModel& responses;
    std::unique_ptr<Binding> speakerBinding, diagram;
    int modelIndex = 0;
    bool channelLink = false;

    std::array<juce::Image, 5> modeDiagrams;
    juce::Image currentDiagram;
    struct BlockIcons
    {
        juce::Image lit, unlit;
    };
    BlockIcons filterIcons, xoverIcons, peqIcons, deqIcons, delayIcons, limiterIcons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CConfigPage)
};
} // namespace kr
