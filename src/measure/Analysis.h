#pragma once
// From a recording of the sweep to the frequency response, as REW and the exponential sweep
// method do it:
//
// 1. Deconvolution: the recording's spectrum times the sweep's regularised inverse,
//    conj(S) / (|S|^2 + e(f)), on an FFT long enough for a linear (not circular) result. e is
//    tiny inside the sweep's band (found from the sweep's own spectrum) and large outside it,
//    so that nothing is divided by the near-zero spectrum where the sweep played nothing.
//    Harmonic distortion lands ahead of the impulse (the k-th harmonic L ln k earlier).
// 2. The delay: the impulse's peak, refined to a fraction of a sample by band-limited (windowed
//    sinc) interpolation. It is refused when the peak does not stand clearly above what comes
//    before it (the noise): a recording without the sweep has no clear peak. With a reference
//    channel (the stimulus looped back into a second input) the delay is the microphone's peak
//    less the reference's; in a live measurement without one, the peak less where the sweep
//    started and the device's reported latency; otherwise the peak's place in the recording.
// 3. A window around the peak (100 ms before it, 500 ms after it, half-Hann tapers), and the
//    response on a logarithmic grid from that window, evaluated directly at each frequency
//    (no interpolation between FFT bins) with the peak's delay removed from the phase.
// 4. Several sweeps: each one's response with its own delay removed, averaged as complex values.
// 5. Quality per octave band: the noise (the spectrum of the stretch before the impulse) and the
//    2nd and 3rd harmonic distortion, each in dB below the response.
// 6. A microphone calibration, if given, is taken off level and phase.
//
// Core library: no GUI. Runs on any thread; touches nothing shared.
#include "graph/MeasuredCurve.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace kr::measure
{
struct Calibration;

/** The figures of one octave band: how far below the response the noise and the distortion
    lie (dB, negative is below); nothing where they could not be measured. */
struct QualityBand
{
    double centreHz = 0;
    std::optional<double> noiseDb, distortionDb;
};

struct AnalysisSettings
{
    double windowLeftMs = 100.0; ///< at most half the way to the 2nd harmonic's impulse
    double windowRightMs = 500.0;
    int pointsPerOctave = 48;
    /** Every sweep that came back clearly is used and their responses averaged. */
    bool average = false;
    /** A live measurement: where each sweep started in the recording (samples). That many must
        come back. */
    std::vector<double> sweepStarts;
    /** The device's reported round trip (samples), taken off the delay without a reference. */
    double latencySamples = 0;
    /** The peak must stand this far above the noise before it. */
    double minClarityDb = 12.0;
    const Calibration* calibration = nullptr;
};

enum class DelayFrom
{
    reference,     ///< the microphone's impulse after the reference's
    sweepStart,    ///< after the sweep left the device (live, without a reference)
    recordingStart ///< where the impulse lies in the recording
};

struct Analysis
{
    bool ok = false;
    bool cancelled = false;
    std::string error; ///< why there is no response (a sentence fragment)

    Measurement response; ///< dB and phase (degrees, wrapped to +-180, the delay removed)
    double sampleRate = 0;
    double lowHz = 0, highHz = 0; ///< the sweep's band, as found in its spectrum

    double delaySamples = 0;
    double delayMs() const { return sampleRate > 0 ? 1000.0 * delaySamples / sampleRate : 0.0; }
    DelayFrom delayFrom = DelayFrom::recordingStart;
    double delaySpreadSamples = 0; ///< highest less lowest delay of the sweeps averaged
    /** Where the (first) impulse's peak lies in the recording, in samples: the phase takes it as
        its time zero (each sweep averaged its own). */
    double peakSamples = 0;
    int sweepsUsed = 0;
    double clarityDb = 0;  ///< the peak above the noise before it (the least of the sweeps used)
    bool inverted = false; ///< the impulse's peak is negative

    double inputPeakDbfs = -200, inputRmsDbfs = -200; ///< the microphone channel, whole recording
    double levelDb = 0;                               ///< the response's level near 1 kHz (dB re the sweep)

    std::vector<QualityBand> quality;
};

/** Analyses the microphone channel `mic` (and the reference channel, if any) of a recording of
    `sweep`, all at `sampleRate`. Stops with `cancelled` once `cancel` becomes true. */
Analysis analyse (const std::vector<float>& mic, const std::vector<float>* reference, const std::vector<float>& sweep,
                  double sampleRate, const AnalysisSettings& settings, const std::atomic<bool>* cancel = nullptr);

/** What a short check before the measurement found. */
struct LevelCheck
{
    enum Problem
    {
        none,
        silent,   ///< the input is silent (nothing connected, muted)
        clipping, ///< the input reaches full scale (would, at the measurement's level)
        noSweep,  ///< the sweep did not come back (another channel, not connected)
        tooQuiet  ///< it came back, but too little above the noise
    };
    Problem problem = none;
    std::string reason;     ///< a sentence for the user, empty when fine
    double peakDbfs = -200; ///< the check's own figures, as recorded
    double clarityDb = 0;

    bool ok() const { return problem == none; }
};

/** The check of a short sweep's recording, the sweep played `belowDb` below the measurement's
    level (a quiet check: nothing louder than the check plays before it has passed), and what it
    says of the measurement at its level: silence on the input (or the reference input); the
    input clipping at the level (the check's peak plus belowDb from -0.5 dBFS up); no clear
    impulse (less than 6 dB above the noise before it); too little between the impulse and the
    noise at the level (the check's figure plus belowDb, below `minClarityDb`). `reference` may
    be null. */
LevelCheck checkLevels (const std::vector<float>& mic, const std::vector<float>* reference, const std::vector<float>& sweep,
                        double sampleRate, double belowDb = 0.0, double minClarityDb = 20.0);

/** The frequencies of the logarithmic grid of `pointsPerOctave` (1 kHz among them) within
    [lowHz, highHz]. */
std::vector<double> logGrid (double lowHz, double highHz, int pointsPerOctave);
} // namespace kr::measure
