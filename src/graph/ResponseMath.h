#pragma once
// Response math: the filters of both channels as digital biquad sections at a
// fixed 96 kHz, kept in process-wide tables, and the curve functions that the
// response graphs call once per pixel column.
//
// The pages compute a band's section whenever one of its parameters changes and
// then repaint; the graphs read the tables through the curve functions. No audio
// is processed, the numbers serve the drawing only. Everything here runs on the
// message thread; the tables are plain memory without a lock.
//
// Curve values are in display units: 20*log10 of a squared magnitude, that is
// twice the gain in dB (a +6 dB bell peaks at +12 units).
//
// Core library: no GUI. The graph widgets learn about marker frequencies through
// the handle-frequency hook below.
#include <complex>
#include <functional>

namespace kr
{
/** H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). Double precision: in
    single precision a low, narrow filter (20 Hz, Q 10) would be drawn dB off its gain.
    Default-constructed it is the identity section (response 1).

    With phi = sin^2(w/2) the squared magnitudes of numerator and denominator on the unit
    circle are quadratics in phi; a section keeps their coefficients next to its own, so
    that a curve evaluates each section with a few multiplications per pixel column:
      |b0 + b1 z^-1 + b2 z^-2|^2 = (b0 + b1 + b2)^2 - 4 (b0 b1 + b1 b2 + 4 b0 b2) phi + 16 b0 b2 phi^2 */
class BiquadSection
{
public:
    constexpr BiquadSection() = default;
    constexpr BiquadSection (double b0, double b1, double b2, double a1, double a2)
        : c { b0, b1, b2, a1, a2 },
          num { square (b0 + b1 + b2), -4.0 * (b0 * b1 + b1 * b2 + 4.0 * b0 * b2), 16.0 * b0 * b2 },
          den { square (1.0 + a1 + a2), -4.0 * (a1 + a1 * a2 + 4.0 * a2), 16.0 * a2 }
    {
    }

    constexpr double b0() const { return c[0]; }
    constexpr double b1() const { return c[1]; }
    constexpr double b2() const { return c[2]; }
    constexpr double a1() const { return c[3]; }
    constexpr double a2() const { return c[4]; }

    /** Squared magnitude of the numerator / denominator at phi = sin^2(w/2). */
    double numeratorPower (double phi) const { return num[0] + phi * (num[1] + phi * num[2]); }
    double denominatorPower (double phi) const { return den[0] + phi * (den[1] + phi * den[2]); }

private:
    static constexpr double square (double x) { return x * x; }

    double c[5] { 1.0, 0.0, 0.0, 0.0, 0.0 };
    double num[3] { 1.0, 0.0, 0.0 };
    double den[3] { 1.0, 0.0, 0.0 };
};

constexpr BiquadSection identitySection {};
constexpr BiquadSection zeroSection { 0.0, 0.0, 0.0, 0.0, 0.0 };

constexpr float responseSampleRate = 96000.0f;

// Filter type codes (the values of the nodes' "type" parameters).
enum PeqType
{
    PEQ_OFF = 0,
    PEQ_BELL = 1,
    PEQ_LS6 = 2,
    PEQ_LS12 = 3,
    PEQ_HS6 = 4,
    PEQ_HS12 = 5
};
enum XoverType
{
    XOVER_OFF = 0,
    XOVER_BUT6 = 1,
    XOVER_BUT12 = 2,
    XOVER_BES12 = 3,
    XOVER_LR12 = 4,
    XOVER_BUT18 = 5,
    XOVER_BUT24 = 6,
    XOVER_BES24 = 7,
    XOVER_LR24 = 8,
    XOVER_BUT48 = 9,
    XOVER_LR48 = 10
};
enum DeqType
{
    DEQ_OFF = 0,
    DEQ_BP = 1,
    DEQ_LP6 = 2,
    DEQ_LP12 = 3,
    DEQ_HP6 = 4,
    DEQ_HP12 = 5
};

constexpr int deqLevelCount = 6;

// ---- Response tables (channel 0 = A, 1 = B) -------------------------------------------
extern BiquadSection peqSections[2][8];            ///< one section per PEQ band; identity at start
extern float peqBandFreq[2][8];                    ///< Hz of each band's last computation
extern BiquadSection crossoverSections[2][8];      ///< slots 0-3 high-pass half, 4-7 low-pass half
extern float crossoverGainDb[2];                   ///< written by the crossover page
extern BiquadSection deqSections[2][2];            ///< one per dynamic-EQ band; zero sections at start
extern float deqLevelWeights[2][2][deqLevelCount]; ///< weight G of each display level
extern float deqBandFreq[2][2];                    ///< Hz of each band's last computation
extern float crossoverFilterFreq[4];               ///< Hz of crossover filters 0-3 (A high-pass, A low-pass,
                                                   ///< B high-pass, B low-pass): where their markers stand
extern float crossoverDelayMs[2];                  ///< each channel's delay in ms, for the acoustic sum
extern int crossoverPolarity[2];                   ///< each channel's polarity in degrees (0 or 180)

// ---- Display selectors shared with the graphs and pages -------------------------------
extern int peqDisplayChannel;   ///< channel whose PEQ curve is drawn (0 or 1)
extern int deqDisplayChannel;   ///< channel whose dynamic-EQ curves are drawn (0 or 1)
extern bool showCrossoverInPeq; ///< the PEQ curve includes the channel's crossover
extern int selectedHandle;      ///< index of the highlighted drag handle on all graphs

/** Puts every table and selector back to its start-up state (tests and tools). */
void resetResponseTables();

// ---- Graph-handle hook -------------------------------------------------------------------
/** The graphs whose markers the section computations move. */
enum class ResponseGraph
{
    peq,      ///< the parametric-EQ graph, handles 0-7 = bands
    deqBand1, ///< the left dynamic-EQ graph (band 0), one handle
    deqBand2  ///< the right dynamic-EQ graph (band 1), one handle
};

/** Called as (graph, handle index in that graph, frequency in Hz) after a computation. */
using HandleFrequencyHook = std::function<void (ResponseGraph graph, int handleIndex, float freqHz)>;

/** Installs the hook (the graph widgets do this); an empty function removes it. */
void setHandleFrequencyHook (HandleFrequencyHook hook);

// ---- Section computations -----------------------------------------------------------------
// Out-of-range channels or bands are ignored. Frequencies are taken within
// [minDesignFrequency, maxDesignFrequency], Q within [minDesignQ, maxDesignQ] and
// gains within +/-maxDesignGainDb (NaN: the lower limit, gain 0); every value of the
// parameters' own ranges is used as given.

constexpr float minDesignFrequency = 1.0f;
constexpr float maxDesignFrequency = 47000.0f;
constexpr float minDesignQ = 0.001f;
constexpr float maxDesignQ = 1000.0f;
constexpr float maxDesignGainDb = 120.0f;
constexpr float minDesignRatio = 1.0001f;

/** The section of a PEQ band of type 0-5 (other codes: identity) with these values, taken
    within the design limits; touches no table. */
BiquadSection designPeqSection (int type, float freqHz, float gainDb, float q);

/** The response of `count` sections in cascade at `freqHz`, in display units (twice the gain
    in dB); -100 where it is zero. Touches no table. */
float sectionsResponse (const BiquadSection* sections, int count, float freqHz);

/** Section of PEQ band (channel, band) for type 0-5 (other codes: identity). Stores the
    frequency, selects the band's handle and moves the PEQ graph's handle `band`. */
void computePeqSection (int channel, int band, int type, float freqHz, float gainDb, float q);

/** The four sections of one crossover half of `channel` (low-pass: slots 4-7, high-pass:
    slots 0-3) for type 0-10; the unused slots, and all four for other codes, are identity. */
void computeCrossoverFilter (int channel, bool isLowPass, int type, float freqHz);

/** The four sections of one crossover half for type 0-10 (the unused ones, and all four for
    other codes, identity); touches no table. */
void designCrossoverHalf (bool isLowPass, int type, float freqHz, BiquadSection (&sections)[4]);

/** First-order Butterworth section into crossoverSections[channel][slot];
    K = tan(pi f / 96000). */
void crossoverFirstOrder (double K, int channel, bool isLowPass, int slot);

/** Second-order section with damping d = 1/Q into crossoverSections[channel][slot]. */
void crossoverSecondOrder (double K, int channel, bool isLowPass, double damping, int slot);

/** Dynamic-EQ band: makes `channel` the displayed one, computes the band's section for
    type 0-5 (other codes: the zero section), the six level weights from the compressor
    values (gainDb "mgain", thresholdDb "thres", ratio "ratio") and moves the band's handle. */
void computeDeqBand (int channel, int band, int type, float freqHz, float q, float gainDb,
                     float thresholdDb, float ratio);

// ---- Curve functions (curveIndex, freqHz) -> display units ----------------------------------
// They read the tables only and allocate nothing. A result is always finite; where the
// response is zero (or the input is not a number) it is -100.

/** The eight PEQ bands of peqDisplayChannel, with its crossover and gain when
    showCrossoverInPeq is set. The curve index is ignored. */
float peqCurve (int curveIndex, float freqHz);

/** Everything of channel `channel` (0 or 1) that shapes its response: the eight PEQ bands, the
    crossover and its gain, whatever the selectors say. */
float channelCurve (int channel, float freqHz);

/** The crossover of channel `channel` (0 or 1) with its gain. */
float crossoverCurve (int channel, float freqHz);

/** Dynamic-EQ band 0 / band 1 of deqDisplayChannel at display level 0-5 (0 is the
    -50 units level, 5 the 0 units level). */
float deqCurveBand1 (int level, float freqHz);
float deqCurveBand2 (int level, float freqHz);

// ---- The acoustic sum of the two ways of a bi-amped speaker ---------------------------------
// Channel A drives one way, channel B the other; what reaches the listener is the sum of
// the two as complex values, so the phase of each crossover, the channels' polarity and
// their delays decide whether the ways add up flat, dip or bump at the crossover point.

/** The complex response of a channel (0 or 1): its eight crossover sections, its crossover
    gain, its polarity (inverted from 90 degrees up) and its delay as a phase term. Zero for
    another channel or a frequency that is not a number. */
std::complex<double> crossoverChannelResponse (int channel, float freqHz);

/** Both channels' crossover responses added, in display units (twice the gain in dB); -100
    where they cancel. The curve index is ignored. */
float crossoverSumCurve (int curveIndex, float freqHz);
} // namespace kr
