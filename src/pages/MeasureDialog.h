#pragma once
// "Measure...": measures a channel of the Parametric EQ page through the amplifier with the
// measurement's sweep (src/measure), on an audio device chosen with JUCE's device selector, and
// hands the response to the page, which draws it as the channel's measurement.
//
// The user chooses the device (ALSA or JACK; the first time JACK when a JACK server answers), the
// output that feeds the amplifier, the microphone's input and optionally a reference input (the
// same output looped back, which times the delay), the level (default -20 dBFS), the number of
// sweeps and a microphone calibration file. "Measure" then
//  1. refuses, with the reason, while a bi-amp mode's HIGH way (channel B) has no high-pass: the
//     sweep plays through both ways and would reach the HIGH way's driver from 20 Hz up;
//  2. asks first for a level above -6 dBFS;
//  3. plays a short check 10 dB quieter than the level and stops with its reason (silent, would
//     clip, no sweep, too quiet);
//  4. plays the sweeps, with progress and Cancel (a 10 ms fade-out), and analyses them on a
//     thread of the dialog's own;
//  5. gives the result to the page; "Save..." writes it in REW's text form where the user says,
//     through the checked file writer.
// The tree is read when the sweeps start and again when they end: a measurement during which
// the amplifier's settings changed is refused. The response heard through the amplifier holds
// the channel's crossover and its PEQ bands as they were set; the page draws and fits it with
// those bands taken off (its prediction adds the bands as they are set), the crossover in it.
//
// JUCE's device selector has a "Test" button that plays 440 Hz at -6 dBFS on every output,
// past both checks above: the dialog hides it.
//
// Threads: the audio callback (LiveMeasurement), one analysis thread at a time (cancelled and
// joined before the dialog goes), the message thread for everything else; what the threads
// post reaches the dialog only while it exists. Boxes are asked only while nothing plays.
#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "graph/MeasuredCurve.h"
#include "graph/ResponseMath.h"
#include "measure/Analysis.h"
#include "measure/Calibration.h"
#include "measure/LiveMeasurement.h"
#include "model/AmpMode.h"
#include "model/EditPath.h"
#include "pages/AutoEqDialog.h"

namespace kr
{
class ResponseModel;

/** The dialog's choices, kept by the page between openings. */
struct MeasureChoices
{
    juce::String deviceState;                  ///< the device manager's settings (XML); empty at first
    int output = 0, input = 0, reference = -1; ///< 0-based channels; reference -1: none
    double levelDbfs = measure::defaultLevelDbfs;
    int sweeps = 1;
    juce::File calibration; ///< none: no calibration
    juce::File folder;      ///< where the last measurement was saved
    bool measured = false;  ///< these choices measured once: "Measure again" starts at once
};

/** A channel measured through the amplifier. */
struct ChannelMeasurement
{
    int channel = 0;
    Measurement heard;          ///< as the microphone heard it, through the channel as it was set
    Measurement withoutBands;   ///< the same with the channel's PEQ bands, as they were, taken off
    bool bandsTakenOff = false; ///< the bands shaped the response (otherwise both are the same)
    std::string name;           ///< "channel A at 14:03:05"
};

/** What the dialog says of the channel measured in `mode`: which way of a bi-amped speaker. */
juce::String measuredWayText (AmpMode mode, int channel);

/** Why nothing may be played with the tree as it is: in a bi-amp mode, the HIGH way (channel B)
    without a high-pass. Nothing when a measurement may play. */
std::optional<juce::String> measureRefusal (const Croot& tree);

class MeasureDialog : public juce::Component,
                      private juce::Button::Listener,
                      private juce::ComboBox::Listener,
                      private juce::ChangeListener,
                      private juce::Timer
{
public:
    struct Setup
    {
        EditPath& edits; ///< the tree: its mode and crossover, read at each start and end
        const ResponseModel& responses;
        int channel = 0;
        MeasureChoices& choices; ///< the page's; lives as long as the page
        /** The measurement, for the page to draw (and whoever asked for it again). */
        std::function<void (const ChannelMeasurement&)> measured;
        bool startAtOnce = false;       ///< measures once the dialog shows (its choices measured before)
        bool closeWhenMeasured = false; ///< "Measure again": the asker shows the result, the dialog goes
    };

    /** Opens the dialog for `page` as a modal window of its own, or brings the one already open
        for that page to the front. The window closes (stopping what runs) when `page` goes. */
    static MeasureDialog* open (juce::Component& page, Setup setup);

    explicit MeasureDialog (Setup setup);
    ~MeasureDialog() override;

    /** "Measure": the refusal, the level's question, then the check. False (the reason in the
        status line) when nothing was started. */
    bool startMeasuring();
    /** Playing or analysing. */
    bool isBusy() const { return stage != Stage::idle; }
    /** "Cancel": fades out what plays, or stops the analysis; the dialog stays. */
    void cancelMeasuring();
    /** "Close", the close button and Escape: cancels what runs and closes once it has stopped. */
    void close();
    /** The last measurement's analysis, if one succeeded. */
    const measure::Analysis* result() const { return last ? &*last : nullptr; }
    /** Writes the last measurement in REW's text form (a warning box when it cannot). */
    bool saveTo (const juce::File& file);
    /** "Save...": asks where, then saveTo. */
    void save();

    juce::AudioDeviceManager& deviceManager() { return devices; }

    juce::ComboBox outputBox, inputBox, referenceBox;
    AutoEqDialog::NumberField level { measure::defaultLevelDbfs, -100.0, 0.0, 1 }, sweeps { 1.0, 1.0, 16.0, 0 };
    juce::TextButton calibrationButton { "Choose..." }, noCalibrationButton { "None" };
    juce::Label wayLabel, deviceLabel, calibrationLabel, statusLabel;
    juce::TextEditor figuresView;
    juce::TextButton measureButton { "Measure" }, cancelButton { "Cancel" }, saveButton { "Save..." }, closeButton { "Close" };

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class Job;
    class TestToneHider;
    enum class Stage
    {
        idle,
        checking,
        checkAnalysing,
        measuring,
        analysing
    };

    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    void deviceChanged();
    void rememberChoices();
    void updateEnabled();
    void setStatus (const juce::String& text, bool problem = false);
    void play (measure::Plan plan, Stage next);
    void played (measure::LiveResult result);
    void startJob (std::function<void (Job&)> work, Stage next);
    void jobDone (int generation);
    void checked (const measure::LevelCheck& check);
    void analysed (measure::Analysis analysis);
    void finish (const juce::String& status, bool problem);

    Setup setup;
    juce::AudioDeviceManager devices;
    std::unique_ptr<TestToneHider> hider; // outlives the selector: it hears its components go
    std::unique_ptr<juce::AudioDeviceSelectorComponent> selector;
    std::vector<std::unique_ptr<juce::Label>> labels;

    Stage stage = Stage::idle;
    int generation = 0;
    bool closeWhenStopped = false;
    measure::LiveSettings live;
    measure::Plan plan; // what plays (or played last): its sweep and starts for the analysis
    std::optional<measure::Calibration> calibration;
    std::unique_ptr<measure::LiveMeasurement> measurement;
    std::unique_ptr<Job> job;
    EditPath::Snapshot treeAtStart;
    ChannelResponse channelAtStart;
    juce::String deviceText; ///< the device as the result's notes name it
    std::optional<measure::Analysis> last;
    juce::String lastNotes;
    double progress = 0.0; // what the bar shows, written on the message thread only
    juce::ProgressBar progressBar { progress };
};
} // namespace kr
