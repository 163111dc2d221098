#include "measure/Sweep.h"

#include <algorithm>
#include <cmath>

namespace kr::measure
{
std::optional<std::string> sweepSettingsError (const SweepSettings& s)
{
    auto within = [] (double v, double lo, double hi) { return std::isfinite (v) && v >= lo && v <= hi; };
    if (! within (s.sampleRate, 8000.0, 384000.0))
        return std::string ("the sample rate must be 8000 - 384000 Hz");
    if (! within (s.seconds, 0.5, 60.0))
        return std::string ("the sweep must last 0.5 - 60 s");
    if (! within (s.fromHz, 1.0, s.sampleRate * 0.48))
        return std::string ("the sweep must start at 1 Hz or above");
    if (! within (s.toHz, 2.0 * s.fromHz, s.sampleRate * 0.48))
        return std::string ("the sweep must end at least an octave above its start and at most at 0.48 of the sample rate");
    if (! within (s.levelDbfs, -100.0, 0.0))
        return std::string ("the level must be -100 to 0 dBFS");
    return std::nullopt;
}

double amplitudeOf (double levelDbfs) { return std::pow (10.0, levelDbfs / 20.0); }

std::vector<float> makeSweep (const SweepSettings& s)
{
    const auto n = (std::size_t) std::llround (s.seconds * s.sampleRate);
    const double L = s.seconds / std::log (s.toHz / s.fromHz);
    const double a = amplitudeOf (s.levelDbfs);
    const double twoPi = 2.0 * 3.14159265358979323846;

    // Fades: in over the first sixth of an octave (at most a tenth of the sweep), out over the
    // last 1/24 octave (at most 1/20 of the sweep), each at least 2 ms.
    const double minFade = 0.002 * s.sampleRate;
    const double fadeIn = std::max (minFade, std::min (L * std::log (std::pow (2.0, 1.0 / 6.0)) * s.sampleRate, 0.1 * (double) n));
    const double fadeOut = std::max (minFade, std::min (L * std::log (std::pow (2.0, 1.0 / 24.0)) * s.sampleRate, 0.05 * (double) n));

    std::vector<float> x (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / s.sampleRate;
        double g = 1.0;
        if ((double) i < fadeIn)
            g = 0.5 - 0.5 * std::cos (3.14159265358979323846 * (double) i / fadeIn);
        const double fromEnd = (double) (n - 1 - i);
        if (fromEnd < fadeOut)
            g *= 0.5 - 0.5 * std::cos (3.14159265358979323846 * fromEnd / fadeOut);
        x[i] = (float) (a * g * std::sin (twoPi * s.fromHz * L * std::expm1 (t / L)));
    }
    return x;
}
} // namespace kr::measure
