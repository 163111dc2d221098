#pragma once
// Playing the sweep and recording it at once, on one duplex audio device (JUCE's device layer:
// ALSA or JACK; PipeWire through its JACK), so that output and input share one clock.
//
// A plan holds everything that is played: a lead-in of silence, the sweeps with gaps between
// them (the gap keeps the next sweep's distortion out of the previous one's window) and a
// tail for the last decay. The measurement is the device's callback: on the audio thread it
// copies the plan's next samples to the chosen output (every other output silent) and the
// chosen inputs into buffers allocated beforehand, and touches nothing else (no lock, no
// allocation). When the last sample is in, or on cancel (after a 10 ms fade, so the speaker
// gets no click), it posts its completion to the message thread, which hands the recording to
// the caller. A device that stops, drops samples (xruns) or stalls for two seconds fails the
// measurement with the reason.
//
// A sweep above maxUnaskedLevelDbfs is planned only when the user has said yes to it.
//
// Core library: no GUI. The measurement lives on the message thread.
#include "measure/Sweep.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kr::measure
{
struct LiveSettings
{
    int outputChannel = 0;           ///< 0-based: where the sweep is played
    int inputChannel = 0;            ///< 0-based: the microphone
    int referenceChannel = -1;       ///< 0-based input of the loopback; -1 none
    int sweeps = 1;                  ///< 1 - 16, averaged
    SweepSettings sweep;             ///< its sampleRate is the device's
    bool loudLevelConfirmed = false; ///< the user said yes to a level above maxUnaskedLevelDbfs
};

struct Plan
{
    LiveSettings settings;
    double sampleRate = 0;
    std::vector<float> sweep;
    std::vector<float> stimulus;     ///< what the output plays, start to end
    std::vector<double> sweepStarts; ///< where each sweep starts in it
};

constexpr double leadSeconds = 0.25, gapSeconds = 0.8, tailSeconds = 1.0;

/** The plan for `settings` at the device's rate; the reason when there is none. */
std::optional<std::string> makePlan (const LiveSettings& settings, double deviceRate, Plan& plan);

/** The check before a measurement: one short sweep, checkBelowDb quieter than the
    measurement's (at -100 dBFS at the least); checkLevels, given how much quieter, tells what it
    means at the measurement's level. */
constexpr double checkSeconds = 0.5, checkBelowDb = 10.0;
LiveSettings checkSettings (const LiveSettings& measurement);

struct LiveResult
{
    bool ok = false;
    bool cancelled = false;
    std::string error;
    double sampleRate = 0;
    std::vector<float> mic, reference; ///< reference empty without a reference channel
    double latencySamples = 0;         ///< the device's reported output and input latency
};

class LiveMeasurement : public juce::AudioIODeviceCallback, private juce::AsyncUpdater, private juce::Timer
{
public:
    /** Called once on the message thread; the measurement may be deleted inside it. */
    using Done = std::function<void (LiveResult)>;

    LiveMeasurement (Plan plan, Done done);
    /** The owner detaches the callback from the device first (device.stop(), or removing it
        from the device manager). */
    ~LiveMeasurement() override;

    const Plan& plan() const { return plan_; }
    /** 0 - 1, as far as the audio thread got. */
    double progress() const;
    /** Fades out and finishes as cancelled. */
    void cancel();
    bool finished() const { return reported; }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& message) override;

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void failFromMessageThread (std::string reason);

    enum State
    {
        running,
        complete,
        cancelledState,
        failedState
    };

    Plan plan_;
    Done done;
    std::vector<float> mic, reference;
    // Written on the message thread before the callback starts (the device's start takes its
    // lock), read on the audio thread.
    int micSlot = -1, referenceSlot = -1, outputSlot = -1;
    std::string setupError;
    juce::AudioIODevice* device = nullptr;
    int xrunsAtStart = 0;
    double latency = 0;

    std::atomic<long> position { 0 };
    std::atomic<int> state { running };
    std::atomic<bool> cancelRequested { false }, started { false };
    float fade = 1.0f;   // audio thread only
    std::string failure; // message thread only
    long lastPosition = -1;
    int stalledTicks = 0;
    bool reported = false;

    JUCE_DECLARE_NON_COPYABLE (LiveMeasurement)
};

/** The device types offered: "JACK" and "ALSA". */
juce::StringArray audioSystems();
/** A device type by name (case-insensitive "jack" or "alsa"); null for others. */
std::unique_ptr<juce::AudioIODeviceType> createAudioSystem (const juce::String& name);

/** Opens a duplex device of `system` named `name` (empty: the system's default) with the
    settings' channels active, at `sampleRate` (0: the device's own or 48 kHz). Null with the
    reason when it cannot (no such device, no JACK server, too few channels). */
std::unique_ptr<juce::AudioIODevice> openDuplexDevice (juce::AudioIODeviceType& system, const juce::String& name,
                                                       const LiveSettings& settings, double sampleRate, std::string& error);
} // namespace kr::measure
