#include "measure/Analysis.h"
#include "measure/AudioFiles.h"

#include "measure/Calibration.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <mutex>
#include <numeric>

namespace kr::measure
{
namespace
{
constexpr double pi = 3.14159265358979323846;
using Complex = std::complex<double>;

/** FFTW's planner is not thread-safe; executing distinct plans is. */
std::mutex& plannerLock()
{
    static std::mutex m;
    return m;
}

struct FftwFree
{
    void operator() (void* p) const { fftw_free (p); }
};

/** A real FFT pair of one size, with its buffers. */
class RealFft
{
public:
    explicit RealFft (std::size_t n) : size (n)
    {
        time.reset (fftw_alloc_real (n));
        freq.reset (fftw_alloc_complex (n / 2 + 1));
        std::lock_guard<std::mutex> lock (plannerLock());
        forward = fftw_plan_dft_r2c_1d ((int) n, time.get(), freq.get(), FFTW_ESTIMATE);
        inverse = fftw_plan_dft_c2r_1d ((int) n, freq.get(), time.get(), FFTW_ESTIMATE);
    }
    ~RealFft()
    {
        std::lock_guard<std::mutex> lock (plannerLock());
        fftw_destroy_plan (forward);
        fftw_destroy_plan (inverse);
    }
    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    /** The spectrum of `x` zero-padded to the size (bins 0 .. n/2). */
    std::vector<Complex> spectrum (const std::vector<float>& x)
    {
        std::fill (time.get(), time.get() + size, 0.0);
        std::copy (x.begin(), x.begin() + (long) std::min (x.size(), size), time.get());
        fftw_execute (forward);
        std::vector<Complex> out (bins());
        for (std::size_t k = 0; k < out.size(); ++k)
            out[k] = { freq.get()[k][0], freq.get()[k][1] };
        return out;
    }
    /** The (normalised) inverse of a spectrum. */
    std::vector<double> signal (const std::vector<Complex>& X)
    {
        for (std::size_t k = 0; k < bins(); ++k)
        {
            freq.get()[k][0] = X[k].real();
            freq.get()[k][1] = X[k].imag();
        }
        fftw_execute (inverse);
        std::vector<double> out (time.get(), time.get() + size);
        for (auto& v : out)
            v /= (double) size;
        return out;
    }
    std::size_t bins() const { return size / 2 + 1; }

    const std::size_t size;

private:
    std::unique_ptr<double, FftwFree> time;
    std::unique_ptr<fftw_complex, FftwFree> freq;
    fftw_plan forward {}, inverse {};
};

double dbOf (double power) { return power > 0.0 ? 10.0 * std::log10 (power) : -200.0; }

/** The sweep's band from its spectrum: where its level, compensated for the sweep's 3 dB per
    octave fall and averaged over 1/12 octave, lies within 10 dB of its highest. */
bool sweepBand (const std::vector<Complex>& S, double rate, std::size_t n, double& lowHz, double& highHz)
{
    const double binHz = rate / (double) n;
    std::vector<double> cumulative (S.size() + 1, 0.0);
    for (std::size_t k = 0; k < S.size(); ++k)
        cumulative[k + 1] = cumulative[k] + std::norm (S[k]) * (double) k;
    auto smoothed = [&] (double f) {
        const auto lo = (std::size_t) std::clamp (f * std::pow (2.0, -1.0 / 24.0) / binHz, 1.0, (double) S.size() - 1);
        const auto hi = (std::size_t) std::clamp (f * std::pow (2.0, 1.0 / 24.0) / binHz, (double) lo + 1, (double) S.size());
        return (cumulative[hi] - cumulative[lo]) / (double) (hi - lo);
    };
    std::vector<double> hz, level;
    for (double f = std::max (1.0, 2.0 * binHz); f < rate * 0.5; f *= std::pow (2.0, 1.0 / 48.0))
    {
        hz.push_back (f);
        level.push_back (smoothed (f));
    }
    if (hz.empty())
        return false;
    const double top = *std::max_element (level.begin(), level.end());
    if (! (top > 0.0))
        return false;
    std::size_t first = 0, last = hz.size() - 1;
    while (first < hz.size() && level[first] < top * 0.1)
        ++first;
    while (last > first && level[last] < top * 0.1)
        --last;
    lowHz = hz[first];
    highHz = hz[last];
    return highHz > lowHz * 2.0;
}

/** Band-limited interpolation of h at a fractional position (Blackman-windowed sinc). */
double interpolate (const std::vector<double>& h, double t)
{
    constexpr int half = 48;
    const auto base = (long) std::floor (t);
    const auto n = (long) h.size();
    double sum = 0;
    for (long i = base - half + 1; i <= base + half; ++i)
    {
        const double x = t - (double) i;
        if (std::abs (x) >= half)
            continue;
        const double w = 0.42 + 0.5 * std::cos (pi * x / half) + 0.08 * std::cos (2.0 * pi * x / half);
        const double s = std::abs (x) < 1e-12 ? 1.0 : std::sin (pi * x) / (pi * x);
        sum += h[(std::size_t) (((i % n) + n) % n)] * s * w;
    }
    return sum;
}

/** The peak of sign * h near `index`, to a fraction of a sample. */
double refinePeak (const std::vector<double>& h, std::size_t index, double sign)
{
    double best = (double) index, bestValue = sign * h[index];
    for (int k = -16; k <= 16; ++k)
    {
        const double t = (double) index + k / 16.0;
        const double v = sign * interpolate (h, t);
        if (v > bestValue)
        {
            bestValue = v;
            best = t;
        }
    }
    // Golden-section search within a step either side.
    double a = best - 1.0 / 16.0, b = best + 1.0 / 16.0;
    const double g = (std::sqrt (5.0) - 1.0) / 2.0;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = sign * interpolate (h, c), fd = sign * interpolate (h, d);
    for (int i = 0; i < 40; ++i)
    {
        if (fc > fd)
        {
            b = d;
            d = c;
            fd = fc;
            c = b - g * (b - a);
            fc = sign * interpolate (h, c);
        }
        else
        {
            a = c;
            c = d;
            fc = fd;
            d = a + g * (b - a);
            fd = sign * interpolate (h, d);
        }
    }
    return (a + b) / 2.0;
}

/** The largest magnitude of h over the circular stretch [from, to). */
double largestOver (const std::vector<double>& h, long from, long to)
{
    const auto n = (long) h.size();
    double m = 0;
    for (long i = from; i < to; ++i)
        m = std::max (m, std::abs (h[(std::size_t) (((i % n) + n) % n)]));
    return m;
}

struct Peak
{
    std::size_t index = 0;
    double position = 0; ///< fractional
    double sign = 1;
    double clarityDb = 0;
};

/** A deconvolved recording: its impulse response and what the sweep tells about it. */
struct Deconvolved
{
    std::vector<double> h;
    std::size_t recordingLength = 0;
};

struct Context
{
    const std::vector<float>& sweep;
    double rate;
    const AnalysisSettings& settings;
    std::size_t n = 0;
    std::unique_ptr<RealFft> fft;
    std::vector<Complex> inverse; ///< the sweep's regularised inverse
    double lowHz = 0, highHz = 0;
    double L = 1; ///< the sweep's rate constant (s), for where the harmonics lie
    std::size_t sweepLength = 0;
    long preLength = 0, guard = 0;

    bool prepare (std::size_t recordingLength, std::string& error)
    {
        sweepLength = sweep.size();
        n = 1;
        while (n < recordingLength + sweepLength)
            n <<= 1;
        if (n > ((std::size_t) 1 << 24))
        {
            error = "the recording is too long to analyse (at most " + std::to_string ((int) ((double) ((std::size_t) 1 << 24) / rate - (double) sweepLength / rate)) + " s)";
            return false;
        }
        fft = std::make_unique<RealFft> (n);
        const auto S = fft->spectrum (sweep);
        if (! sweepBand (S, rate, n, lowHz, highHz))
        {
            error = "the sweep file holds no sweep";
            return false;
        }
        double top = 0;
        for (auto& s : S)
            top = std::max (top, std::norm (s));
        const double inBand = 1e-7 * top, outOfBand = top;
        const double binHz = rate / (double) n;
        inverse.resize (S.size());
        for (std::size_t k = 0; k < S.size(); ++k)
        {
            const double f = std::max ((double) k * binHz, 1e-9);
            // Outside the band the regulariser rises to outOfBand: over an octave below it, so
            // that the ringing of that (zero-phase) edge is short enough for the window, and
            // over a third of an octave above it.
            double x = 0; // 0 in the band, 1 where the regulariser is outOfBand
            if (f < lowHz)
                x = std::min (std::log2 (lowHz / f), 1.0);
            else if (f > highHz)
                x = std::min (std::log2 (f / highHz) * 3.0, 1.0);
            const double w = 0.5 - 0.5 * std::cos (pi * x);
            const double e = std::exp (std::log (inBand) * (1.0 - w) + std::log (outOfBand) * w);
            inverse[k] = std::conj (S[k]) / (std::norm (S[k]) + e);
        }
        L = ((double) sweepLength / rate) / std::log (highHz / lowHz);
        // Noise is read ahead of the impulse, beyond the window's left side (where the ringing of
        // the band's edges has died away) up to where the 2nd harmonic lies.
        const double toHarmonic = L * std::log (2.0);
        guard = (long) std::lround (std::min (settings.windowLeftMs * 0.001, 0.5 * toHarmonic) * rate);
        preLength = std::max ((long) (0.01 * rate), (long) (0.8 * toHarmonic * rate) - guard);
        return true;
    }

    Deconvolved deconvolve (const std::vector<float>& x)
    {
        auto X = fft->spectrum (x);
        for (std::size_t k = 0; k < X.size(); ++k)
            X[k] *= inverse[k];
        return { fft->signal (X), x.size() };
    }

    /** The clarity of a peak: its magnitude above the largest one in the stretch before it. */
    double clarityOf (const std::vector<double>& h, std::size_t index) const
    {
        const double before = largestOver (h, (long) index - guard - preLength, (long) index - guard);
        const double peak = std::abs (h[index]);
        if (! (before > 0.0))
            return 200.0;
        return 20.0 * std::log10 (peak / before);
    }

    /** The clear peaks of h, in time order: the largest, and with `many` every other at least
        a sweep's length from the ones taken and within 6 dB of the largest. */
    std::vector<Peak> peaks (const Deconvolved& d, bool many, std::string& error) const
    {
        const auto& h = d.h;
        const std::size_t searchEnd = d.recordingLength;
        std::vector<Peak> found;
        std::vector<bool> taken (searchEnd, false);
        double largest = 0;
        for (;;)
        {
            std::size_t best = searchEnd;
            double bestValue = 0;
            for (std::size_t i = 0; i < searchEnd; ++i)
                if (! taken[i] && std::abs (h[i]) > bestValue)
                {
                    bestValue = std::abs (h[i]);
                    best = i;
                }
            if (best == searchEnd || ! (bestValue > 0.0))
                break;
            if (! found.empty() && bestValue < largest * 0.5)
                break;
            const double clarity = clarityOf (h, best);
            if (found.empty())
            {
                largest = bestValue;
                if (clarity < settings.minClarityDb)
                {
                    char text[200];
                    std::snprintf (text, sizeof (text),
                                   "no clear impulse in the recording (its peak stands only %.1f dB above the noise before it, "
                                   "%.0f dB are needed): was the sweep recorded on this channel?",
                                   clarity, settings.minClarityDb);
                    error = text;
                    return {};
                }
            }
            else if (clarity < settings.minClarityDb)
                break;
            Peak p;
            p.index = best;
            p.sign = h[best] < 0 ? -1.0 : 1.0;
            p.position = refinePeak (h, best, p.sign);
            p.clarityDb = clarity;
            found.push_back (p);
            if (! many)
                break;
            const auto reach = (std::size_t) ((double) sweepLength * 0.9);
            for (std::size_t i = best > reach ? best - reach : 0; i < std::min (searchEnd, best + reach); ++i)
                taken[i] = true;
        }
        if (found.empty())
        {
            error = "the recording is silent";
            return {};
        }
        std::sort (found.begin(), found.end(), [] (const Peak& a, const Peak& b) { return a.index < b.index; });
        return found;
    }

    /** The windowed response of h around `centre` (its delay removed) at each frequency: the
        window `left` samples before the centre and `right` after it, with half-Hann tapers over
        the left half and the right quarter, or (`hann`) one Hann window over all of it. The sum
        of the window's squares goes to `energy`. */
    std::vector<Complex> responseAt (const std::vector<double>& h, double centre, long left, long right,
                                     const std::vector<double>& hz, bool hann = false, double* energy = nullptr) const
    {
        const auto count = (std::size_t) (left + right);
        const long first = (long) std::floor (centre) - left;
        const auto nh = (long) h.size();
        std::vector<double> seg (count);
        double sumSquares = 0;
        for (std::size_t i = 0; i < count; ++i)
        {
            const long at = first + (long) i;
            double w = 1.0;
            const double fromStart = (double) i, toEnd = (double) (count - 1 - i);
            const double leftTaper = hann ? (double) count * 0.5 : (double) left * 0.5;
            const double rightTaper = hann ? (double) count * 0.5 : (double) right * 0.25;
            if (fromStart < leftTaper)
                w = 0.5 - 0.5 * std::cos (pi * fromStart / leftTaper);
            if (toEnd < rightTaper)
                w *= 0.5 - 0.5 * std::cos (pi * toEnd / rightTaper);
            sumSquares += w * w;
            seg[i] = w * h[(std::size_t) (((at % nh) + nh) % nh)];
        }
        if (energy != nullptr)
            *energy = sumSquares;
        std::vector<Complex> out (hz.size());
        for (std::size_t k = 0; k < hz.size(); ++k)
        {
            const double w = -2.0 * pi * hz[k] / rate;
            const Complex step (std::cos (w), std::sin (w));
            Complex phasor = std::polar (1.0, w * ((double) first - centre));
            Complex sum = 0;
            for (std::size_t i = 0; i < count; ++i)
            {
                sum += seg[i] * phasor;
                phasor *= step;
                if ((i & 4095) == 4095) // keep the phasor on the unit circle
                    phasor /= std::abs (phasor);
            }
            out[k] = sum;
        }
        return out;
    }
};

constexpr double octaveCentres[] = { 31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000 };

double exactCentre (double nominal) { return 1000.0 * std::pow (2.0, std::round (std::log2 (nominal / 1000.0))); }
} // namespace

std::vector<double> logGrid (double lowHz, double highHz, int pointsPerOctave)
{
    std::vector<double> hz;
    const int first = (int) std::ceil (std::log2 (lowHz / 1000.0) * pointsPerOctave - 1e-9);
    const int last = (int) std::floor (std::log2 (highHz / 1000.0) * pointsPerOctave + 1e-9);
    for (int k = first; k <= last; ++k)
        hz.push_back (1000.0 * std::pow (2.0, (double) k / pointsPerOctave));
    return hz;
}

Analysis analyse (const std::vector<float>& mic, const std::vector<float>* reference, const std::vector<float>& sweep,
                  double sampleRate, const AnalysisSettings& settings, const std::atomic<bool>* cancel)
{
    Analysis a;
    a.sampleRate = sampleRate;
    auto fail = [&a] (std::string why) {
        a.ok = false;
        a.error = std::move (why);
        return a;
    };
    auto cancelled = [&] {
        if (cancel == nullptr || ! cancel->load())
            return false;
        a.cancelled = true;
        a.error = "cancelled";
        return true;
    };
    if (! (sampleRate >= 8000.0 && sampleRate <= 384000.0))
        return fail ("the sample rate must be 8000 - 384000 Hz");
    if (sweep.size() < (std::size_t) (0.1 * sampleRate))
        return fail ("the sweep is shorter than 0.1 s");
    if (mic.size() < sweep.size())
        return fail ("the recording is shorter than the sweep");
    if (reference != nullptr && reference->size() != mic.size())
        return fail ("the reference channel is not as long as the recording");
    for (float v : sweep)
        if (! std::isfinite (v))
            return fail ("the sweep holds samples that are not numbers");

    double peak = 0, sum = 0;
    for (float v : mic)
    {
        if (! std::isfinite (v))
            return fail ("the recording holds samples that are not numbers");
        peak = std::max (peak, (double) std::abs (v));
        sum += (double) v * v;
    }
    a.inputPeakDbfs = dbOf (peak * peak);
    a.inputRmsDbfs = dbOf (sum / (double) mic.size());
    if (peak == 0.0)
        return fail ("the recording is silent");

    Context c { sweep, sampleRate, settings };
    std::string error;
    if (! c.prepare (mic.size(), error))
        return fail (error);
    a.lowHz = c.lowHz;
    a.highHz = c.highHz;
    if (cancelled())
        return a;

    const bool live = ! settings.sweepStarts.empty();
    const auto micD = c.deconvolve (mic);
    auto micPeaks = c.peaks (micD, settings.average || live, error);
    if (micPeaks.empty())
        return fail (error);
    if (live && micPeaks.size() != settings.sweepStarts.size())
        return fail ("only " + std::to_string (micPeaks.size()) + " of the " + std::to_string (settings.sweepStarts.size()) + " sweeps came back clearly");
    if (cancelled())
        return a;

    std::vector<Peak> refPeaks;
    if (reference != nullptr)
    {
        const auto refD = c.deconvolve (*reference);
        refPeaks = c.peaks (refD, settings.average || live, error);
        if (refPeaks.empty())
            return fail ("on the reference channel: " + error);
        if (refPeaks.size() != micPeaks.size())
            return fail (std::to_string (refPeaks.size()) + " sweeps came back on the reference channel, " + std::to_string (micPeaks.size()) + " on the microphone's");
    }

    for (const auto& p : micPeaks)
        if (p.index + c.sweepLength > mic.size() + (std::size_t) (0.005 * sampleRate))
            return fail ("the recording ends before the sweep does");

    // The window's left side stops well short of the 2nd harmonic's impulse.
    const long left = std::max (1L, (long) std::lround (std::min (settings.windowLeftMs * 0.001, 0.5 * c.L * std::log (2.0)) * sampleRate));
    const long right = std::max (16L, (long) std::lround (settings.windowRightMs * 0.001 * sampleRate));
    const auto grid = logGrid (std::max (c.lowHz, 1.0), std::min (c.highHz, sampleRate * 0.5), std::max (1, settings.pointsPerOctave));
    if (grid.size() < 2)
        return fail ("the sweep's band is too narrow");

    std::vector<Complex> sumH (grid.size(), 0.0);
    std::vector<double> delays;
    a.clarityDb = 200.0;
    for (std::size_t j = 0; j < micPeaks.size(); ++j)
    {
        if (cancelled())
            return a;
        const auto& p = micPeaks[j];
        const auto H = c.responseAt (micD.h, p.position, left, right, grid);
        for (std::size_t k = 0; k < grid.size(); ++k)
            sumH[k] += H[k];
        a.clarityDb = std::min (a.clarityDb, p.clarityDb);
        if (reference != nullptr)
            delays.push_back (p.position - refPeaks[j].position);
        else if (live)
            delays.push_back (p.position - settings.sweepStarts[j] - settings.latencySamples);
        else
            delays.push_back (p.position);
    }
    a.delayFrom = reference != nullptr ? DelayFrom::reference : (live ? DelayFrom::sweepStart : DelayFrom::recordingStart);
    if (a.delayFrom == DelayFrom::recordingStart)
        a.delaySamples = delays.front(); // the others lie a sweep's spacing later
    else
    {
        a.delaySamples = std::accumulate (delays.begin(), delays.end(), 0.0) / (double) delays.size();
        const auto [lo, hi] = std::minmax_element (delays.begin(), delays.end());
        a.delaySpreadSamples = *hi - *lo;
    }
    a.sweepsUsed = (int) micPeaks.size();
    a.peakSamples = micPeaks.front().position;
    a.inverted = micPeaks.front().sign < 0;

    // The response, the calibration taken off.
    std::vector<double> powers (grid.size());
    for (std::size_t k = 0; k < grid.size(); ++k)
    {
        const Complex H = sumH[k] / (double) micPeaks.size();
        powers[k] = std::norm (H);
        double db = std::max (-200.0, dbOf (powers[k]));
        double deg = std::arg (H) * 180.0 / pi;
        if (settings.calibration != nullptr)
        {
            db -= settings.calibration->levelAt (grid[k]);
            deg -= settings.calibration->phaseAt (grid[k]);
        }
        deg = std::remainder (deg, 360.0);
        if (deg <= -180.0)
            deg += 360.0;
        a.response.hz.push_back (grid[k]);
        a.response.db.push_back (db);
        a.response.phaseDeg.push_back (deg);
    }
    if (auto level = levelAt (a.response, 1000.0))
        a.levelDb = *level;
    else
        a.levelDb = a.response.db[a.response.db.size() / 2];
    if (cancelled())
        return a;

    // Quality of the first sweep used: noise before its impulse, harmonics further ahead.
    {
        const auto& p = micPeaks.front();
        const long noiseLength = c.preLength;
        const double noiseCentre = (double) p.index - (double) c.guard - (double) noiseLength;
        double noiseEnergy = 1, responseEnergy = 1;
        const auto noise = c.responseAt (micD.h, noiseCentre, 0, noiseLength, grid, true, &noiseEnergy);
        c.responseAt (micD.h, p.position, left, right, {}, false, &responseEnergy);
        // The noise's power in the response's window, and less by the sweeps averaged.
        const double noiseScale = responseEnergy / noiseEnergy / (double) micPeaks.size();
        std::vector<std::vector<Complex>> harmonics;
        std::vector<std::vector<double>> harmonicHz;
        for (int k = 2; k <= 3; ++k)
        {
            const double at = p.position - c.L * std::log ((double) k) * sampleRate;
            const long after = std::min (right, (long) (0.8 * c.L * std::log ((double) k / (k - 1)) * sampleRate));
            const long before = std::min (left, (long) (0.005 * sampleRate));
            std::vector<double> khz;
            for (double f : grid)
                khz.push_back (f * k);
            harmonics.push_back (c.responseAt (micD.h, at, before, after, khz));
            harmonicHz.push_back (std::move (khz));
        }
        for (double nominal : octaveCentres)
        {
            const double centre = exactCentre (nominal);
            const double lo = centre / std::sqrt (2.0), hi = centre * std::sqrt (2.0);
            if (lo < c.lowHz || hi > c.highHz)
                continue;
            // Noise and distortion are read over short stretches: two octaves above the sweep's
            // start they resolve the bands and the band's edge rings no more there.
            const bool noiseResolved = lo >= 4.0 * c.lowHz && (double) noiseLength / sampleRate >= 8.0 / lo;
            QualityBand band;
            band.centreHz = nominal;
            double signal = 0, noisePower = 0, distortion = 0;
            int count = 0, distorted = 0;
            for (std::size_t k = 0; k < grid.size(); ++k)
            {
                if (grid[k] < lo || grid[k] >= hi)
                    continue;
                ++count;
                signal += powers[k];
                noisePower += std::norm (noise[k]) * noiseScale;
                bool any = false;
                double d = 0;
                for (std::size_t h = 0; h < harmonics.size(); ++h)
                    if (harmonicHz[h][k] <= c.highHz)
                    {
                        d += std::norm (harmonics[h][k]);
                        any = true;
                    }
                if (any)
                {
                    distortion += d;
                    ++distorted;
                }
            }
            if (count == 0 || ! (signal > 0.0))
                continue;
            if (noiseResolved)
                band.noiseDb = std::max (-200.0, dbOf (noisePower / signal));
            if (distorted == count && lo >= 4.0 * c.lowHz)
                band.distortionDb = std::max (-200.0, dbOf (distortion / signal));
            a.quality.push_back (band);
        }
    }
    a.ok = true;
    return a;
}

LevelCheck checkLevels (const std::vector<float>& mic, const std::vector<float>* reference, const std::vector<float>& sweep,
                        double sampleRate, double belowDb, double minClarityDb)
{
    LevelCheck check;
    auto peakOf = [] (const std::vector<float>& x) {
        double p = 0;
        for (float v : x)
            p = std::max (p, std::isfinite (v) ? (double) std::abs (v) : 1e9);
        return p;
    };
    const double peak = peakOf (mic), referencePeak = reference != nullptr ? peakOf (*reference) : 0.0;
    check.peakDbfs = dbOf (peak * peak);
    auto problem = [&check] (LevelCheck::Problem p, std::string reason) {
        check.problem = p;
        check.reason = std::move (reason);
        return check;
    };
    // What the check found, said of the measurement's level.
    const bool quiet = belowDb > 0.0;
    const std::string below = decimalText (belowDb, 0);
    char text[400];
    if (peak == 0.0)
        return problem (LevelCheck::silent, "No signal: the input is silent. Is the microphone connected, and this input chosen?");
    if (reference != nullptr && referencePeak == 0.0)
        return problem (LevelCheck::silent, "No signal on the reference input: is the loopback connected?");
    const double clipAt = std::pow (10.0, (-0.5 - belowDb) / 20.0);
    if (peak >= clipAt || referencePeak >= clipAt)
    {
        const char* what = peak >= clipAt ? "input" : "reference input";
        const double at = peak >= clipAt ? check.peakDbfs : dbOf (referencePeak * referencePeak);
        if (quiet)
            std::snprintf (text, sizeof (text),
                           "The %s would clip at this level (%s dB below it, the check's peak was %s dBFS): turn the level or "
                           "the input's gain down.",
                           what, below.c_str(), decimalText (at, 1).c_str());
        else
            std::snprintf (text, sizeof (text), "The %s clips (its peak is %s dBFS): turn the level or the input's gain down.", what,
                           decimalText (at, 1).c_str());
        return problem (LevelCheck::clipping, text);
    }
    AnalysisSettings settings;
    settings.minClarityDb = 0.0;
    const auto a = analyse (mic, reference, sweep, sampleRate, settings);
    if (! a.ok)
        return problem (LevelCheck::noSweep, "The sweep did not come back: " + a.error + ".");
    check.clarityDb = a.clarityDb;
    if (a.clarityDb < 6.0)
        return problem (LevelCheck::noSweep, "The sweep did not come back clearly: is the right output and input chosen, and the amplifier on?");
    if (a.clarityDb + belowDb < minClarityDb)
    {
        std::snprintf (text, sizeof (text),
                       "Too quiet: at this level the sweep comes back only about %.0f dB above the noise (%.0f dB are wanted). Turn "
                       "the level or the input's gain up.",
                       a.clarityDb + belowDb, minClarityDb);
        return problem (LevelCheck::tooQuiet, text);
    }
    return check;
}
} // namespace kr::measure
