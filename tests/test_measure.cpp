// The measurement core offline: recordings the test makes from the project's own sweep through
// known filters (the response math's sections run in the time domain), a known delay (exact,
// in the frequency domain) and noise; the analysis must give the filters' own response back.
#include <gtest/gtest.h>

#include "graph/ResponseMath.h"
#include "measure/Analysis.h"
#include "measure/AudioFiles.h"
#include "measure/Calibration.h"
#include "measure/Sweep.h"
#include "presets/MeasurementFile.h"
#include "support/SectionFilter.h"
#include "support/UniqueDirectory.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <random>

using namespace kr;
using namespace kr::measure;

namespace
{
constexpr double pi = 3.14159265358979323846;

/** `x` delayed by `samples` (any fraction) as a band-limited signal: the spectrum of x padded
    to `length` times exp(-j w d). */
std::vector<float> delayed (const std::vector<double>& x, double samples, std::size_t length)
{
    std::size_t n = 1;
    while (n < length + 64)
        n <<= 1;
    std::vector<double> t (n, 0.0);
    std::copy (x.begin(), x.begin() + (long) std::min (x.size(), n), t.begin());
    std::vector<fftw_complex> f (n / 2 + 1);
    auto forward = fftw_plan_dft_r2c_1d ((int) n, t.data(), f.data(), FFTW_ESTIMATE);
    auto inverse = fftw_plan_dft_c2r_1d ((int) n, f.data(), t.data(), FFTW_ESTIMATE);
    fftw_execute (forward);
    for (std::size_t k = 0; k < f.size(); ++k)
    {
        const std::complex<double> v = std::complex<double> (f[k][0], f[k][1]) * std::polar (1.0, -2.0 * pi * (double) k * samples / (double) n);
        f[k][0] = v.real();
        f[k][1] = v.imag();
    }
    fftw_execute (inverse);
    fftw_destroy_plan (forward);
    fftw_destroy_plan (inverse);
    std::vector<float> out (length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = (float) (t[i] / (double) n);
    return out;
}

struct Take
{
    std::vector<float> sweep, mic, reference;
};

/** The sweep `starts` samples into a recording, through `filter`, then `delay` samples later
    (the reference gets the sweep with `latency` only), with white noise at `noiseDbfs`. */
Take record (const SweepSettings& s, test::SectionFilter filter, double latency, double delay, double noiseDbfs,
             unsigned seed = 1, int sweeps = 1, double gapSeconds = 0.8, double tailSeconds = 1.0)
{
    Take t;
    t.sweep = makeSweep (s);
    const auto gap = (std::size_t) (gapSeconds * s.sampleRate);
    std::vector<double> played;
    for (int k = 0; k < sweeps; ++k)
    {
        played.insert (played.end(), t.sweep.begin(), t.sweep.end());
        played.insert (played.end(), k + 1 < sweeps ? gap : 0, 0.0);
    }
    const auto length = played.size() + (std::size_t) (tailSeconds * s.sampleRate) + (std::size_t) (latency + delay);
    std::vector<double> through (played.size() + (std::size_t) (tailSeconds * s.sampleRate), 0.0);
    for (std::size_t i = 0; i < through.size(); ++i)
        through[i] = filter.process (i < played.size() ? played[i] : 0.0);
    t.mic = delayed (through, latency + delay, length);
    t.reference = delayed (played, latency, length);
    std::mt19937 random (seed);
    std::normal_distribution<double> noise (0.0, std::pow (10.0, noiseDbfs / 20.0));
    for (auto& v : t.mic)
        v += (float) noise (random);
    for (auto& v : t.reference)
        v += (float) noise (random);
    return t;
}

/** A room: the direct sound with a few modes and a gentle treble loss. */
std::vector<BiquadSection> room()
{
    return { designPeqSection (PEQ_BELL, 48.0f, 8.0f, 4.0f), designPeqSection (PEQ_BELL, 95.0f, 5.0f, 6.0f),
             designPeqSection (PEQ_BELL, 160.0f, -6.0f, 3.0f), designPeqSection (PEQ_BELL, 1200.0f, 4.0f, 1.5f),
             designPeqSection (PEQ_HS12, 8000.0f, -3.0f, 0.7f) };
}

/** A crossover way: the mid of a three-way speaker, high-passed at 300 Hz, low-passed at 3 kHz. */
std::vector<BiquadSection> crossoverWay()
{
    std::vector<BiquadSection> s;
    for (auto& x : designCrossoverHalf (false, XOVER_BUT12, 300.0f))
        s.push_back (x);
    for (auto& x : designCrossoverHalf (true, XOVER_LR24, 3000.0f))
        s.push_back (x);
    return s;
}

struct Errors
{
    double magnitudeDb = 0, phaseDeg = 0;
    double magnitudeHz = 0, phaseHz = 0;
    int compared = 0;
};

/** The largest differences between the analysis and the filter over 40 Hz - 16 kHz, where the
    filter lies within 40 dB of its peak; the filter's phase taken with the time zero that the
    analysis chose (the impulse's peak) less where the filter's input was delayed to. */
Errors errorsOf (const Analysis& a, const test::SectionFilter& filter, double trueDelay)
{
    Errors e;
    double top = -1000;
    for (double f : a.response.hz)
        top = std::max (top, 20.0 * std::log10 (std::abs (filter.response (f))));
    for (std::size_t k = 0; k < a.response.hz.size(); ++k)
    {
        const double f = a.response.hz[k];
        if (f < 40.0 || f > 16000.0)
            continue;
        auto expected = filter.response (f) * std::polar (1.0, 2.0 * pi * f * (a.peakSamples - trueDelay) / a.sampleRate);
        const double db = 20.0 * std::log10 (std::abs (expected));
        if (db < top - 40.0)
            continue;
        ++e.compared;
        const double m = std::abs (a.response.db[k] - db);
        const double p = std::abs (std::remainder (a.response.phaseDeg[k] - std::arg (expected) * 180.0 / pi, 360.0));
        if (m > e.magnitudeDb)
        {
            e.magnitudeDb = m;
            e.magnitudeHz = f;
        }
        if (p > e.phaseDeg)
        {
            e.phaseDeg = p;
            e.phaseHz = f;
        }
    }
    return e;
}
} // namespace

TEST (MeasureSweep, RisesExponentiallyWithinItsLevelAndFadesAtBothEnds)
{
    SweepSettings s;
    s.sampleRate = 48000;
    s.seconds = 2;
    s.levelDbfs = -20;
    const auto x = makeSweep (s);
    ASSERT_EQ (x.size(), 96000u);
    float peak = 0;
    for (float v : x)
        peak = std::max (peak, std::abs (v));
    EXPECT_NEAR (peak, 0.1f, 0.001f);
    EXPECT_EQ (x.front(), 0.0f);
    EXPECT_LT (std::abs (x.back()), 1e-6f);
    // Zero crossings tell the frequency: an octave takes T / log2 (f2 / f1) seconds.
    auto frequencyAround = [&] (double t) {
        const auto from = (std::size_t) ((t - 0.02) * s.sampleRate), to = (std::size_t) ((t + 0.02) * s.sampleRate);
        int crossings = 0;
        for (std::size_t i = from; i < to; ++i)
            crossings += (x[i] < 0) != (x[i + 1] < 0);
        return crossings / 2.0 / 0.04;
    };
    const double L = s.seconds / std::log (1000.0);
    for (double t : { 1.0, 1.5 })
        EXPECT_NEAR (frequencyAround (t), 20.0 * std::exp (t / L), 20.0 * std::exp (t / L) * 0.05) << t;

    for (auto bad : { SweepSettings { 48000, 20, 30, 2, -20 }, SweepSettings { 48000, 20, 24000, 2, -20 },
                      SweepSettings { 48000, 20, 20000, 0.1, -20 }, SweepSettings { 48000, 20, 20000, 2, 1 },
                      SweepSettings { 1000, 20, 400, 2, -20 }, SweepSettings { 48000, NAN, 20000, 2, -20 } })
        EXPECT_TRUE (sweepSettingsError (bad).has_value()) << bad.fromHz << " " << bad.toHz << " " << bad.seconds;
    EXPECT_FALSE (sweepSettingsError (s).has_value());
}

TEST (MeasureAnalysis, GivesTheFiltersResponseBackWithinATenthOfADecibelAndADegree)
{
    SweepSettings s;
    s.sampleRate = 96000;
    s.seconds = 2;
    struct Case
    {
        const char* name;
        std::vector<BiquadSection> sections;
        double delay;
        bool withReference;
    };
    const Case cases[] = {
        { "direct sound", {}, 417.37, false },
        { "room with modes", room(), 417.37, false },
        { "room with modes, reference channel", room(), 96.5, true },
        { "crossover way", crossoverWay(), 250.81, false },
        { "crossover way and room", [] { auto r = room(); for (auto& x : crossoverWay()) r.push_back (x); return r; }(), 3.25, true },
    };
    for (const auto& c : cases)
    {
        const double latency = c.withReference ? 1234.5 : 0.0;
        const auto take = record (s, test::SectionFilter (c.sections), latency, c.delay, -100.0);
        AnalysisSettings settings;
        const auto a = analyse (take.mic, c.withReference ? &take.reference : nullptr, take.sweep, s.sampleRate, settings);
        ASSERT_TRUE (a.ok) << c.name << ": " << a.error;
        const auto e = errorsOf (a, test::SectionFilter (c.sections), latency + c.delay);
        std::printf ("offline %-36s magnitude error %.4f dB (at %.0f Hz), phase error %.4f deg (at %.0f Hz) over %d points, "
                     "delay %.4f samples\n",
                     c.name, e.magnitudeDb, e.magnitudeHz, e.phaseDeg, e.phaseHz, e.compared, a.delaySamples);
        EXPECT_GT (e.compared, 300) << c.name;
        EXPECT_LT (e.magnitudeDb, 0.1) << c.name;
        EXPECT_LT (e.phaseDeg, 1.0) << c.name;
        EXPECT_EQ (a.delayFrom, c.withReference ? DelayFrom::reference : DelayFrom::recordingStart);
    }
}

TEST (MeasureAnalysis, TheDelayIsWithinASampleOrRefusedOverRandomDelaysAndNoise)
{
    // 200 takes: the direct sound with the room's modes (its peak is the arrival), delays of
    // 0 - 4000 samples with any fraction, noise from -130 to -10 dBFS under a -20 dBFS sweep.
    SweepSettings s;
    s.sampleRate = 48000;
    s.seconds = 1;
    const auto all = room();
    const std::vector<BiquadSection> modes (all.begin(), all.begin() + 4);
    std::mt19937 random (42);
    std::uniform_real_distribution<double> delayOf (0.0, 4000.0), noiseOf (-130.0, -10.0);
    int refused = 0, measured = 0;
    double worst = 0, sumSquares = 0, worstNoise = -200;
    AnalysisSettings settings;
    settings.pointsPerOctave = 3;
    for (int i = 0; i < 200; ++i)
    {
        const double delay = delayOf (random), noise = noiseOf (random);
        const auto take = record (s, test::SectionFilter (modes), 0.0, delay, noise, (unsigned) i, 1, 0.8, 0.3);
        const auto a = analyse (take.mic, nullptr, take.sweep, s.sampleRate, settings);
        if (! a.ok)
        {
            ++refused;
            EXPECT_NE (a.error.find ("no clear impulse"), std::string::npos) << a.error;
            continue;
        }
        ++measured;
        const double e = std::abs (a.delaySamples - delay);
        worst = std::max (worst, e);
        sumSquares += e * e;
        worstNoise = std::max (worstNoise, noise);
        EXPECT_LT (e, 1.0) << "delay " << delay << ", noise " << noise << " dBFS, clarity " << a.clarityDb;
    }
    std::printf ("delays: %d takes measured, %d refused; error largest %.4f samples, RMS %.4f samples; "
                 "noisiest take measured at %.1f dBFS\n",
                 measured, refused, worst, std::sqrt (sumSquares / std::max (1, measured)), worstNoise);
    EXPECT_GT (measured, 150); // only the noisiest are refused
}

TEST (MeasureAnalysis, ARecordingWithoutTheSweepIsRefusedWithTheReason)
{
    SweepSettings s;
    s.sampleRate = 48000;
    s.seconds = 1;
    const auto sweep = makeSweep (s);
    std::mt19937 random (7);
    std::normal_distribution<double> gauss (0.0, 0.01);
    std::vector<float> noise (96000), tone (96000), silence (96000, 0.0f), otherSweep;
    for (auto& v : noise)
        v = (float) gauss (random);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = (float) (0.1 * std::sin (2.0 * pi * 1000.0 * (double) i / 48000.0));
    {
        SweepSettings down = s; // the same band, but three times as long: another sweep
        down.seconds = 1.7;
        otherSweep = makeSweep (down);
        otherSweep.resize (120000, 0.0f);
    }
    std::vector<float> shortRecording (sweep.begin(), sweep.begin() + 20000);
    struct Case
    {
        const char* name;
        const std::vector<float>& recording;
        const char* reason;
    };
    const Case cases[] = { { "noise", noise, "no clear impulse" },
                           { "a tone", tone, "no clear impulse" },
                           { "silence", silence, "silent" },
                           { "another sweep", otherSweep, "no clear impulse" },
                           { "too short", shortRecording, "shorter than the sweep" } };
    for (const auto& c : cases)
    {
        const auto a = analyse (c.recording, nullptr, sweep, 48000, {});
        EXPECT_FALSE (a.ok) << c.name;
        EXPECT_NE (a.error.find (c.reason), std::string::npos) << c.name << ": " << a.error;
    }
    // A recording cut short before the sweep's end.
    auto take = record (s, {}, 0.0, 2000.0, -100.0, 1, 1, 0.8, 0.0);
    take.mic.resize (sweep.size() + 1000);
    const auto cut = analyse (take.mic, nullptr, sweep, 48000, {});
    EXPECT_FALSE (cut.ok);
    EXPECT_NE (cut.error.find ("ends before the sweep"), std::string::npos) << cut.error;
}

TEST (MeasureAnalysis, SweepsAreAveragedAndTheQualityFigureSeesNoiseAndDistortion)
{
    SweepSettings s;
    s.sampleRate = 48000;
    s.seconds = 2;
    const auto quiet = record (s, test::SectionFilter (room()), 0.0, 700.25, -80.0, 3, 3);
    const auto noisy = record (s, test::SectionFilter (room()), 0.0, 700.25, -60.0, 3, 3);
    AnalysisSettings average;
    average.average = true;
    const auto a = analyse (quiet.mic, nullptr, quiet.sweep, s.sampleRate, average);
    ASSERT_TRUE (a.ok) << a.error;
    EXPECT_EQ (a.sweepsUsed, 3);
    const auto b = analyse (noisy.mic, nullptr, noisy.sweep, s.sampleRate, average);
    ASSERT_TRUE (b.ok) << b.error;
    EXPECT_EQ (b.sweepsUsed, 3);
    const auto single = analyse (noisy.mic, nullptr, noisy.sweep, s.sampleRate, {});
    ASSERT_TRUE (single.ok) << single.error;
    EXPECT_EQ (single.sweepsUsed, 1);
    // Noise 20 dB higher reads about 20 dB higher in every band; averaging three sweeps lowers
    // the error against the truth.
    ASSERT_EQ (a.quality.size(), b.quality.size());
    ASSERT_GE (a.quality.size(), 8u);
    int bands = 0;
    for (std::size_t k = 0; k < a.quality.size(); ++k)
        if (a.quality[k].noiseDb)
        {
            ASSERT_TRUE (b.quality[k].noiseDb);
            EXPECT_NEAR (*b.quality[k].noiseDb - *a.quality[k].noiseDb, 20.0, 3.0) << a.quality[k].centreHz;
            ++bands;
        }
    EXPECT_GE (bands, 6);
    EXPECT_LT (errorsOf (b, test::SectionFilter (room()), 700.25 + b.peakSamples - b.delaySamples).magnitudeDb,
               errorsOf (single, test::SectionFilter (room()), 700.25 + single.peakSamples - single.delaySamples).magnitudeDb);

    // A speaker whose output has a square term: y = x + x^2 gives a 2nd harmonic of A/2
    // relative to the fundamental, -26 dB for the 0.1 peak of a -20 dBFS sweep.
    auto take = record (s, {}, 0.0, 300.0, -120.0, 5, 1);
    for (auto& v : take.mic)
        v = v + v * v;
    const auto d = analyse (take.mic, nullptr, take.sweep, s.sampleRate, {});
    ASSERT_TRUE (d.ok) << d.error;
    int checked = 0;
    for (const auto& band : d.quality)
        if (band.distortionDb && band.centreHz >= 63 && band.centreHz <= 4000)
        {
            EXPECT_NEAR (*band.distortionDb, -26.0, 1.5) << band.centreHz;
            ++checked;
        }
    EXPECT_GE (checked, 6);
}

TEST (MeasureCalibration, FilesOfBothHeadersAreReadAndTakenOffTheResponse)
{
    const auto umik = readCalibrationText ("\"Sens Factor =-1.378dB, AGain =18dB, SERNO: 7001234\"\r\n"
                                           "10.054\t-3.2\r\n100\t-0.5\r\n1000\t0.0\r\n10000\t2.0\r\n20000\t-4.0\r\n");
    ASSERT_TRUE (umik) << umik.reason;
    EXPECT_DOUBLE_EQ (*umik.calibration.sensitivityDb, -1.378);
    EXPECT_EQ (umik.calibration.hz.size(), 5u);
    EXPECT_NEAR (umik.calibration.levelAt (5.0), -3.2, 1e-12);   // held beyond the ends
    EXPECT_NEAR (umik.calibration.levelAt (3162.28), 1.0, 1e-3); // halfway over log f

    const auto dayton = readCalibrationText ("*1000Hz\t-38.6\n* Dayton Audio EMM-6\nFreq(Hz) dB Deg\n20 1.5 10\n1000 0 0\n20000 -1 -20\n");
    ASSERT_TRUE (dayton) << dayton.reason;
    EXPECT_DOUBLE_EQ (*dayton.calibration.sensitivityDb, -38.6);
    EXPECT_NEAR (dayton.calibration.phaseAt (20.0), 10.0, 1e-12);

    struct Bad
    {
        const char* text;
        int line;
        const char* reason;
    };
    const Bad bad[] = { { "100 1\n90 2\n", 2, "rise" }, { "100 1\n200 abc\n", 2, "not a number" }, { "100 1\n200 1 5\n", 2, "columns" }, { "100 1000\n", 1, "100 dB" }, { "* only comments\n", 0, "no calibration points" }, { "0 1\n", 1, "above 0 Hz" }, { "100 1\nnonsense here\n", 2, "is not a frequency" } };
    for (const auto& b : bad)
    {
        const auto r = readCalibrationText (b.text);
        EXPECT_FALSE (r) << b.text;
        EXPECT_EQ (r.line, b.line) << b.text;
        EXPECT_NE (r.reason.find (b.reason), std::string::npos) << b.text << ": " << r.reason;
    }

    // Applied: the response is the filter less the microphone's deviation.
    SweepSettings s;
    s.sampleRate = 48000;
    s.seconds = 2;
    const auto take = record (s, {}, 0.0, 100.0, -120.0);
    AnalysisSettings settings;
    settings.calibration = &dayton.calibration;
    const auto a = analyse (take.mic, nullptr, take.sweep, s.sampleRate, settings);
    ASSERT_TRUE (a.ok) << a.error;
    for (std::size_t k = 0; k < a.response.hz.size(); ++k)
        if (a.response.hz[k] >= 40 && a.response.hz[k] <= 16000)
        {
            EXPECT_NEAR (a.response.db[k], -dayton.calibration.levelAt (a.response.hz[k]), 0.02) << a.response.hz[k];
            EXPECT_NEAR (a.response.phaseDeg[k], -dayton.calibration.phaseAt (a.response.hz[k]), 0.2) << a.response.hz[k];
        }
}

TEST (MeasureFiles, WavAndResponseFilesGoThroughUnchanged)
{
    const auto dir = test::uniqueTempDirectory ("kredit-measure");
    ASSERT_TRUE (dir.isDirectory());
    SweepSettings s;
    s.sampleRate = 44100;
    s.seconds = 1;
    Recording r { 44100, { makeSweep (s), std::vector<float> (44100, 0.25f) } };
    const auto file = dir.getChildFile ("sweep.wav");
    ASSERT_TRUE (writeWavFile (file, r).wasOk());
    const auto back = readWavFile (file);
    ASSERT_TRUE (back) << back.reason;
    EXPECT_EQ (back.recording.sampleRate, 44100);
    EXPECT_EQ (back.recording.channels, r.channels); // 32-bit float: bit for bit

    // 16-bit PCM from elsewhere reads at its scale.
    {
        juce::WavAudioFormat wav;
        auto* stream = new juce::FileOutputStream (dir.getChildFile ("pcm.wav"));
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream, 48000, 1, 16, {}, 0));
        std::vector<float> half (100, 0.5f);
        const float* channels[] = { half.data() };
        ASSERT_TRUE (w->writeFromFloatArrays (channels, 1, 100));
    }
    const auto pcm = readWavFile (dir.getChildFile ("pcm.wav"));
    ASSERT_TRUE (pcm) << pcm.reason;
    EXPECT_NEAR (pcm.recording.channels[0][50], 0.5f, 1e-4f);

    for (const char* bad : { "", "RIFF", "RIFF\x24\0\0\0WAVEfmt " })
        EXPECT_FALSE (readWavData (bad, std::strlen (bad) + (bad[0] == 'R' && bad[4] ? 12 : 0)));
    EXPECT_FALSE (readWavFile (dir.getChildFile ("none.wav")));

    // The response as REW writes it reads back as a REW export.
    const auto take = record (SweepSettings { 48000, 20, 20000, 1, -20 }, test::SectionFilter (room()), 0.0, 10.0, -100.0);
    const auto a = analyse (take.mic, nullptr, take.sweep, 48000, {});
    ASSERT_TRUE (a.ok) << a.error;
    const auto text = responseText (a, { "Channel A" });
    ASSERT_TRUE (writeTextFile (dir.getChildFile ("response.txt"), text).wasOk());
    const auto read = readMeasurementFile (dir.getChildFile ("response.txt"));
    ASSERT_TRUE (read) << read.reason;
    EXPECT_TRUE (read.rewExport);
    ASSERT_EQ (read.measurement.hz.size(), a.response.hz.size());
    for (std::size_t k = 0; k < a.response.hz.size(); ++k)
    {
        EXPECT_NEAR (read.measurement.db[k], a.response.db[k], 1e-4);
        EXPECT_NEAR (read.measurement.phaseDeg[k], a.response.phaseDeg[k], 1e-4);
    }
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3); // no temporary left
    dir.deleteRecursively();
}

TEST (MeasureFiles, NumbersThatRoundToZeroCarryNoSign)
{
    const struct
    {
        double v;
        int decimals;
        const char* text;
    } cases[] = { { -0.0001, 3, "0.000" }, { -0.0, 2, "0.00" }, { -0.4, 0, "0" }, { -0.0005, 3, "-0.001" }, { -1.25, 1, "-1.2" }, { 0.0004, 3, "0.000" }, { -10.0, 3, "-10.000" } };
    for (const auto& c : cases)
        EXPECT_EQ (decimalText (c.v, c.decimals), c.text) << c.v;
}

TEST (MeasureCheck, TheQuietCheckTellsWhatTheMeasurementsLevelWouldGive)
{
    // A half-second sweep through the room, as the check plays it, read as if played 10 dB
    // below the measurement's level (or at it).
    struct Case
    {
        double sweepDbfs, noiseDbfs, belowDb;
        LevelCheck::Problem problem;
        const char* says;
    };
    const Case cases[] = {
        { -20, -100, 10, LevelCheck::none, "" },
        { -12, -100, 0, LevelCheck::none, "" },                // peaks near -4 dBFS: fine at the level played
        { -12, -100, 10, LevelCheck::clipping, "would clip" }, // ... but not 10 dB louder
        { -200, -60, 10, LevelCheck::noSweep, "did not come back" },
        { -60, -61, 10, LevelCheck::tooQuiet, "Too quiet" }, // about 8 dB above the noise at the check
        { -60, -61, 20, LevelCheck::none, "" },              // 20 dB louder at the level: enough
    };
    for (const auto& c : cases)
    {
        SweepSettings s { 48000, 20, 20000, 0.5, c.sweepDbfs <= -100 ? -100 : c.sweepDbfs };
        auto take = record (s, test::SectionFilter (room()), 0.0, 100.0, c.noiseDbfs);
        if (c.sweepDbfs <= -100) // no sweep came back: noise alone
            take = record (s, test::SectionFilter ({ zeroSection }), 0.0, 100.0, c.noiseDbfs);
        const auto check = checkLevels (take.mic, nullptr, take.sweep, 48000, c.belowDb);
        EXPECT_EQ (check.problem, c.problem) << c.sweepDbfs << " dBFS, noise " << c.noiseDbfs << ": " << check.reason << " (clarity "
                                             << check.clarityDb << " dB, peak " << check.peakDbfs << " dBFS)";
        EXPECT_NE (check.reason.find (c.says), std::string::npos) << check.reason;
    }
    const std::vector<float> silent (48000, 0.0f);
    EXPECT_EQ (checkLevels (silent, nullptr, makeSweep ({ 48000, 20, 20000, 0.5, -20 }), 48000, 10).problem, LevelCheck::silent);
}

TEST (MeasureFiles, MetadataChunksNeverReachTheReaderAndTheSamplesReadAsWritten)
{
    // A recorder's metadata around the samples: iXML text that is not valid UTF-8 (JUCE's XML
    // parser reads past its end), a LIST chunk, a cue chunk; in RIFF and in RF64, whose "data"
    // chunk gives its size in "ds64" and may have chunks after it.
    auto le = [] (std::string& s, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            s += (char) (v >> (8 * i));
    };
    auto chunk = [&] (const char* id, const std::string& body, bool unknownLength = false) {
        std::string c (id, 4);
        le (c, unknownLength ? 0xffffffffu : body.size(), 4);
        c += body;
        if (body.size() & 1)
            c += '\0';
        return c;
    };
    std::string format;
    le (format, 1, 2);     // PCM
    le (format, 1, 2);     // mono
    le (format, 48000, 4); // rate
    le (format, 96000, 4);
    le (format, 2, 2);
    le (format, 16, 2);
    std::string samples;
    const std::vector<int> values { 0, 16384, -16384, 32767, -32768, 1, -1, 12345 };
    for (int v : values)
        le (samples, (std::uint64_t) (std::uint16_t) (std::int16_t) v, 2);
    const std::string ixml = chunk ("iXML", "<BWFXML>\xea\x7a\x40\xbc"
                                            "32777\xc9"
                                            "77M\xea");
    const std::string metadata = ixml + chunk ("LIST", "INFOICMT\x05\0\0\0abc\xff\xfe") + chunk ("cue ", std::string (12, '\x7f'));

    for (const bool rf64 : { false, true })
    {
        std::string body = "WAVE";
        if (rf64)
        {
            std::string sizes;
            le (sizes, 4 + 36 + metadata.size() + 24 + 8 + samples.size() + ixml.size(), 8); // what follows "RF64" and its size
            le (sizes, samples.size(), 8);
            le (sizes, values.size(), 8);
            le (sizes, 0, 4);
            body += chunk ("ds64", sizes);
        }
        body += metadata + chunk ("fmt ", format) + chunk ("data", samples, rf64) + ixml;
        std::string file = rf64 ? "RF64" : "RIFF";
        le (file, rf64 ? 0xffffffffu : body.size(), 4);
        file += body;
        const auto read = readWavData (file.data(), file.size());
        ASSERT_TRUE (read) << (rf64 ? "RF64: " : "RIFF: ") << read.reason;
        ASSERT_EQ (read.recording.channels.size(), 1u);
        ASSERT_EQ (read.recording.channels[0].size(), values.size()) << (rf64 ? "RF64" : "RIFF");
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ (read.recording.channels[0][i], (float) values[i] / 32768.0f) << i;
    }
}
