#pragma once
// The measurement's stimulus: an exponential sine sweep (Farina),
//   x(t) = A sin (2 pi f1 L (exp (t / L) - 1)),  L = T / ln (f2 / f1),
// which spends equal time in every octave (its spectrum falls by 3 dB per octave) and, once
// deconvolved, leaves each harmonic's distortion ahead of the impulse response, apart from it.
// Half-Hann fades at both ends keep the ends free of clicks; the analysis divides by the
// spectrum of the very samples played, fades included.
//
// Core library: no GUI.
#include <optional>
#include <string>
#include <vector>

namespace kr::measure
{
/** A level the measurement plays without asking; above it the user is asked first. */
constexpr double maxUnaskedLevelDbfs = -6.0;
constexpr double defaultLevelDbfs = -20.0;

struct SweepSettings
{
    double sampleRate = 48000.0;
    double fromHz = 20.0;
    double toHz = 20000.0;
    double seconds = 3.0; ///< the sweep itself, fades included
    double levelDbfs = defaultLevelDbfs;
};

/** Why the settings make no sweep (a sentence fragment), or nothing. A sweep has a rate of
    8 - 384 kHz, lasts 0.5 - 60 s, rises at least an octave from 1 Hz or more to at most 0.48 of
    the rate, and peaks at -100 to 0 dBFS. */
std::optional<std::string> sweepSettingsError (const SweepSettings& s);

/** The sweep's samples (sweepSettingsError must be empty). */
std::vector<float> makeSweep (const SweepSettings& s);

/** The peak amplitude of a level in dBFS. */
double amplitudeOf (double levelDbfs);
} // namespace kr::measure
