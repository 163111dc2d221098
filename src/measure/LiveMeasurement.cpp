#include "measure/LiveMeasurement.h"

#include <algorithm>
#include <cmath>

namespace kr::measure
{
std::optional<std::string> makePlan (const LiveSettings& settings, double deviceRate, Plan& plan)
{
    if (settings.sweeps < 1 || settings.sweeps > 16)
        return std::string ("1 to 16 sweeps are played");
    if (settings.outputChannel < 0 || settings.inputChannel < 0 || settings.referenceChannel < -1)
        return std::string ("the channels count from 1");
    if (settings.referenceChannel == settings.inputChannel)
        return std::string ("the reference input must be another input than the microphone's");
    SweepSettings s = settings.sweep;
    s.sampleRate = deviceRate;
    s.toHz = std::min (s.toHz, deviceRate * 0.48);
    if (auto e = sweepSettingsError (s))
        return e;
    if (s.levelDbfs > maxUnaskedLevelDbfs && ! settings.loudLevelConfirmed)
        return std::string ("a level above -6 dBFS is played only when confirmed");

    plan = {};
    plan.settings = settings;
    plan.settings.sweep = s;
    plan.sampleRate = deviceRate;
    plan.sweep = makeSweep (s);
    auto samples = [deviceRate] (double seconds) { return (std::size_t) std::llround (seconds * deviceRate); };
    plan.stimulus.assign (samples (leadSeconds), 0.0f);
    for (int k = 0; k < settings.sweeps; ++k)
    {
        plan.sweepStarts.push_back ((double) plan.stimulus.size());
        plan.stimulus.insert (plan.stimulus.end(), plan.sweep.begin(), plan.sweep.end());
        plan.stimulus.insert (plan.stimulus.end(), samples (k + 1 < settings.sweeps ? gapSeconds : tailSeconds), 0.0f);
    }
    return std::nullopt;
}

LiveSettings checkSettings (const LiveSettings& measurement)
{
    LiveSettings check = measurement;
    check.sweeps = 1;
    check.sweep.seconds = checkSeconds;
    check.sweep.levelDbfs = std::max (-100.0, measurement.sweep.levelDbfs - checkBelowDb); // the lowest a sweep plays
    return check;
}

LiveMeasurement::LiveMeasurement (Plan plan, Done d) : plan_ (std::move (plan)), done (std::move (d))
{
    mic.assign (plan_.stimulus.size(), 0.0f);
    if (plan_.settings.referenceChannel >= 0)
        reference.assign (plan_.stimulus.size(), 0.0f);
}

LiveMeasurement::~LiveMeasurement()
{
    cancelPendingUpdate();
    stopTimer();
}

double LiveMeasurement::progress() const
{
    const auto total = (double) plan_.stimulus.size();
    return total > 0 ? std::min (1.0, (double) position.load (std::memory_order_relaxed) / total) : 1.0;
}

void LiveMeasurement::cancel()
{
    cancelRequested.store (true);
    if (! started.load())
        failFromMessageThread ({}); // nothing was played: finish at once
}

namespace
{
/** The place of channel `channel` among the active ones (the callback's arrays hold only
    those, in order); -1 when it is not active. */
int slotOf (const juce::BigInteger& active, int channel)
{
    if (channel < 0 || ! active[channel])
        return -1;
    int slot = 0;
    for (int i = 0; i < channel; ++i)
        slot += active[i] ? 1 : 0;
    return slot;
}
} // namespace

void LiveMeasurement::audioDeviceAboutToStart (juce::AudioIODevice* d)
{
    if (started.load())
    {
        // A restart in the middle (the device's connections changed): the recording has a gap.
        setupError = "the audio device restarted during the measurement";
        state.store (failedState);
        triggerAsyncUpdate();
        return;
    }
    device = d;
    setupError.clear();
    const auto& s = plan_.settings;
    outputSlot = slotOf (d->getActiveOutputChannels(), s.outputChannel);
    micSlot = slotOf (d->getActiveInputChannels(), s.inputChannel);
    referenceSlot = slotOf (d->getActiveInputChannels(), s.referenceChannel);
    if (std::abs (d->getCurrentSampleRate() - plan_.sampleRate) > 0.5)
        setupError = "the audio device runs at " + std::to_string ((int) d->getCurrentSampleRate()) + " Hz, not at the planned "
            + std::to_string ((int) plan_.sampleRate) + " Hz";
    else if (outputSlot < 0)
        setupError = "output " + std::to_string (s.outputChannel + 1) + " is not open on the device";
    else if (micSlot < 0)
        setupError = "input " + std::to_string (s.inputChannel + 1) + " is not open on the device";
    else if (s.referenceChannel >= 0 && referenceSlot < 0)
        setupError = "the reference input " + std::to_string (s.referenceChannel + 1) + " is not open on the device";
    xrunsAtStart = d->getXRunCount();
    latency = (double) d->getOutputLatencyInSamples() + (double) d->getInputLatencyInSamples();
    if (! setupError.empty())
    {
        state.store (failedState);
        triggerAsyncUpdate();
        return;
    }
    started.store (true);
    startTimer (250);
}

void LiveMeasurement::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                        int numOutputs, int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            std::fill (outputs[c], outputs[c] + numSamples, 0.0f);
    if (state.load (std::memory_order_acquire) != running || ! started.load (std::memory_order_relaxed))
        return;

    const long total = (long) plan_.stimulus.size();
    long pos = position.load (std::memory_order_relaxed);
    const bool cancelling = cancelRequested.load (std::memory_order_relaxed);
    const float fadeStep = (float) (1.0 / (0.010 * plan_.sampleRate));
    float* out = outputSlot < numOutputs ? outputs[outputSlot] : nullptr;
    const float* in = micSlot < numInputs ? inputs[micSlot] : nullptr;
    const float* ref = referenceSlot >= 0 && referenceSlot < numInputs ? inputs[referenceSlot] : nullptr;
    for (int i = 0; i < numSamples && pos < total; ++i, ++pos)
    {
        if (cancelling)
        {
            fade = std::max (0.0f, fade - fadeStep);
            if (fade == 0.0f)
            {
                state.store (cancelledState, std::memory_order_release);
                triggerAsyncUpdate();
                return;
            }
        }
        if (out != nullptr)
            out[i] = plan_.stimulus[(std::size_t) pos] * fade;
        mic[(std::size_t) pos] = in != nullptr ? in[i] : 0.0f;
        if (! reference.empty())
            reference[(std::size_t) pos] = ref != nullptr ? ref[i] : 0.0f;
    }
    position.store (pos, std::memory_order_relaxed);
    if (pos >= total)
    {
        state.store (complete, std::memory_order_release);
        triggerAsyncUpdate();
    }
}

void LiveMeasurement::audioDeviceStopped()
{
    // Stopped by its owner after the end, or under the measurement's feet.
    int expected = running;
    if (started.load() && state.compare_exchange_strong (expected, failedState))
    {
        setupError = "the audio device stopped during the measurement";
        triggerAsyncUpdate();
    }
}

void LiveMeasurement::audioDeviceError (const juce::String& message)
{
    int expected = running;
    if (state.compare_exchange_strong (expected, failedState))
    {
        setupError = "the audio device failed: " + message.toStdString();
        triggerAsyncUpdate();
    }
}

void LiveMeasurement::timerCallback()
{
    const long now = position.load (std::memory_order_relaxed);
    if (now == lastPosition)
    {
        if (++stalledTicks >= 8)
            failFromMessageThread ("the audio device delivers no samples (stalled for 2 s)");
    }
    else
        stalledTicks = 0;
    lastPosition = now;
}

void LiveMeasurement::failFromMessageThread (std::string reason)
{
    int expected = running;
    if (state.compare_exchange_strong (expected, reason.empty() ? cancelledState : failedState))
    {
        failure = std::move (reason);
        triggerAsyncUpdate();
    }
}

void LiveMeasurement::handleAsyncUpdate()
{
    const int s = state.load (std::memory_order_acquire);
    if (s == running || reported)
        return;
    reported = true;
    stopTimer();
    LiveResult r;
    r.sampleRate = plan_.sampleRate;
    r.latencySamples = latency;
    if (s == complete)
    {
        const int xruns = device != nullptr ? device->getXRunCount() - xrunsAtStart : 0;
        if (xruns > 0)
            r.error = "the audio device dropped samples (" + std::to_string (xruns) + " xruns): measure again, with nothing else loading the machine";
        else
        {
            r.ok = true;
            r.mic = std::move (mic);
            r.reference = std::move (reference);
        }
    }
    else if (s == cancelledState)
    {
        r.cancelled = true;
        r.error = "cancelled";
    }
    else
        r.error = ! setupError.empty() ? setupError : failure;
    auto callback = std::move (done);
    if (callback)
        callback (std::move (r)); // may delete this
}

juce::StringArray audioSystems() { return { "JACK", "ALSA" }; }

std::unique_ptr<juce::AudioIODeviceType> createAudioSystem (const juce::String& name)
{
    if (name.equalsIgnoreCase ("jack"))
        return std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    if (name.equalsIgnoreCase ("alsa"))
        return std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
    return nullptr;
}

std::unique_ptr<juce::AudioIODevice> openDuplexDevice (juce::AudioIODeviceType& system, const juce::String& name,
                                                       const LiveSettings& settings, double sampleRate, std::string& error)
{
    system.scanForDevices();
    const auto outputs = system.getDeviceNames (false), inputs = system.getDeviceNames (true);
    juce::String outName = name, inName = name;
    if (name.isEmpty())
    {
        const int o = system.getDefaultDeviceIndex (false), i = system.getDefaultDeviceIndex (true);
        outName = outputs[std::max (0, o)];
        inName = inputs[std::max (0, i)];
    }
    if (outputs.isEmpty() && inputs.isEmpty())
    {
        error = system.getTypeName() == "JACK" ? "no JACK server answers (is jackd or PipeWire's JACK running?)"
                                               : "no " + system.getTypeName().toStdString() + " audio device found";
        return nullptr;
    }
    if (! outputs.contains (outName) || ! inputs.contains (inName))
    {
        error = "no duplex " + system.getTypeName().toStdString() + " device \"" + name.toStdString() + "\"; there are: "
            + outputs.joinIntoString (", ").toStdString();
        return nullptr;
    }
    std::unique_ptr<juce::AudioIODevice> device (system.createDevice (outName, inName));
    if (device == nullptr)
    {
        error = "cannot open the audio device \"" + outName.toStdString() + "\"";
        return nullptr;
    }
    const auto outNames = device->getOutputChannelNames(), inNames = device->getInputChannelNames();
    if (settings.outputChannel >= outNames.size())
    {
        error = "the device has " + std::to_string (outNames.size()) + " outputs, not " + std::to_string (settings.outputChannel + 1);
        return nullptr;
    }
    const int highestInput = std::max (settings.inputChannel, settings.referenceChannel);
    if (highestInput >= inNames.size())
    {
        error = "the device has " + std::to_string (inNames.size()) + " inputs, not " + std::to_string (highestInput + 1);
        return nullptr;
    }
    juce::BigInteger outs, ins;
    outs.setBit (settings.outputChannel);
    ins.setBit (settings.inputChannel);
    if (settings.referenceChannel >= 0)
        ins.setBit (settings.referenceChannel);
    double rate = sampleRate;
    const auto rates = device->getAvailableSampleRates();
    if (rate <= 0)
        rate = rates.contains (48000.0) || rates.isEmpty() ? 48000.0 : rates[0];
    if (rates.size() == 1)
        rate = rates[0];
    const auto e = device->open (ins, outs, rate, device->getDefaultBufferSize());
    if (e.isNotEmpty())
    {
        error = "cannot open the audio device: " + e.toStdString();
        return nullptr;
    }
    return device;
}
} // namespace kr::measure
