#pragma once
// The "Configuration" tab: the amplifier mode (asked before it changes, and
// handed on to the other pages), the speaker load per channel, and per channel
// the delay (knob, or typed as milliseconds, metres or feet), the polarity and
// the peak limiter (threshold in dBfs, volts and watts; hold; release), with a
// "Channel Link" that makes an edit of one channel apply to both, and a
// signal-flow diagram of the mode whose block icons light when the block is in
// use.
//
// The page makes the speaker-load node (which lives outside the tree) and keeps
// it for the process.
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

#include "model/EditPath.h"
#include "ui/PageBase.h"

namespace kr
{
/** A page that adapts to the amplifier mode (0 Dual, 1 Stereo, 2 Bi-Amp 1, 3 Bi-Amp 2, 4 Bridge). */
class ModeFollower
{
public:
    virtual ~ModeFollower() = default;
    virtual void setAmpMode (int mode) = 0;
};

class CConfigPage : public PageBase,
                    private juce::ChangeListener,
                    private juce::Button::Listener,
                    private juce::Slider::Listener,
                    private juce::ComboBox::Listener,
                    private juce::TextEditor::Listener
{
public:
    /** Peak volts at 0 dBfs by model (KRV200X, KRV400X, KRV800X, none). */
    static constexpr float maxThresholdVolts[4] = { 50.0f, 85.0f, 160.0f, 100.0f };
    /** Ohms of each load item (ID 0 none, 1 " -", 2 "2 Ohm" ... 5 "16 Ohm"). */
    static constexpr float loadOhms[6] = { 0.0f, 0.0f, 2.0f, 4.0f, 8.0f, 16.0f };
    /** Display units per millisecond of the delay fields: ms, metres, feet. */
    static constexpr float delayUnitFactor[3] = { 1.0f, 0.343f, 1.1253623f };

    explicit CConfigPage (EditPath& edits);
    ~CConfigPage() override;

    /** Pages told of every mode applied, in the order added (after them, this page). */
    void addModeFollower (ModeFollower* page) { followers.push_back (page); }

    /** The model identified (0..2), or 3 for none. */
    void setModel (int modelIndex);
    int getModel() const { return modelIndex; }
    /** The user asks for a mode: nothing for the mode in use, else the question, then the mode. */
    void requestAmpMode (int mode);
    /** Applies a mode that is decided (the user's, a preset's or the amplifier's). */
    void setAmpMode (int mode);
    int getAmpMode() const { return ampMode; }
    bool isLinked() const { return channelLink; }

    Ciospeaker& getSpeaker() { return *speaker; }

    struct Channel
    {
        juce::Label caption, delayLabel, msUnit, mUnit, ftUnit, limiterCaption, dbfsUnit, vpUnit, wUnit, outputLabel,
            loadLabel, holdLabel, holdUnit, releaseLabel, releaseUnit;
        juce::Slider delayKnob, thresholdKnob, holdKnob, releaseKnob;
        std::array<juce::TextEditor, 3> delayEditors; // ms, m, ft
        juce::TextEditor voltsEditor, wattsEditor;
        juce::TextButton phaseButton;
        juce::ToggleButton phase0, phase180;
        juce::ComboBox loadBox;
        int loadId = 0;
        Cdelay* delay = nullptr;
        Climiter* limiter = nullptr;
    };
    std::array<Channel, 2> channels;
    juce::Label modeLabel;
    std::array<juce::TextButton, 5> modeButtons;
    juce::TextButton linkButton;

    /** The watts a threshold of `volts` gives into the channel's load (none: -1). */
    int powerOf (int channel, float volts) const;
    /** A delay typed into a field of `unit` (0 ms, 1 m, 2 ft), with or without its own unit
        ("3.4 m", "11 ft", "10 ms" in any field); in ms, or none when there is no number. */
    static std::optional<float> typedDelayMs (const juce::String& text, int unit);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    void updateChannelLayout (int mode);
    void setDelay (int channel, float ms);
    void showDelay (int channel);
    void setPhase (int channel, int degrees);
    void setThresholdDb (int channel, float dB);
    void showLimiter (int channel);
    void showPower (int channel, float volts);
    void loadChanged (int channel);
    void copyChannelAToB();
    void fillLoadBoxes();
    /** Edits a node of `channel` and, with "Channel Link" on, the other channel's alike. */
    void editBoth (int channel, const std::function<void (int channel)>& edit);
    int channelOf (const juce::Component* c) const;
    float maxVolts() const { return maxThresholdVolts[juce::jlimit (0, 3, modelIndex)]; }
    juce::String ch (int c) const { return c == 0 ? "A" : "B"; }

    EditPath& edits;
    Croot& tree;
    std::unique_ptr<Ciospeaker> speaker;
    std::vector<ModeFollower*> followers;
    int modelIndex = 0;
    int ampMode = -1;
    bool mirrorB = false, channelLink = false, bridged = false;
    bool showing = false; // the page shows a node: what its controls do meanwhile is no edit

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
