#pragma once
// Response math: filters as digital biquad sections at a fixed 96 kHz, and one
// channel's response (its sections and whatever else shapes it) as a plain value
// with the curves the response graphs ask for once per pixel column. No audio is
// processed, the numbers serve the drawing only. Nothing here holds state of its
// own: who owns a channel's response (the response model of a tree) decides when
// it is computed.
//
// Curve values are in display units: 20*log10 of a squared magnitude, that is
// twice the gain in dB (a +6 dB bell peaks at +12 units).
//
// Core library: no GUI.
#include <array>
#include <complex>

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
constexpr int peqBandCount = 8;
constexpr int deqBandCount = 2;
/** Sections of a crossover: 0-3 the high-pass half, 4-7 the low-pass half. */
constexpr int crossoverSectionCount = 8;

// ---- Section design -------------------------------------------------------------------------
// Frequencies are taken within [minDesignFrequency, maxDesignFrequency], Q within
// [minDesignQ, maxDesignQ] and gains within +/-maxDesignGainDb (NaN: the lower limit, gain 0);
// every value of the parameters' own ranges is used as given.

constexpr float minDesignFrequency = 1.0f;
constexpr float maxDesignFrequency = 47000.0f;
constexpr float minDesignQ = 0.001f;
constexpr float maxDesignQ = 1000.0f;
constexpr float maxDesignGainDb = 120.0f;
constexpr float minDesignRatio = 1.0001f;

/** A frequency as the designs take it (within the design limits; NaN: the lower limit). */
float designFrequency (float freqHz);

/** The section of a PEQ band of type 0-5 (other codes: identity). */
BiquadSection designPeqSection (int type, float freqHz, float gainDb, float q);

/** One half of a crossover for type 0-10: up to four sections, the unused ones (all four for
    "OFF" and other codes) identity. */
std::array<BiquadSection, 4> designCrossoverHalf (bool isLowPass, int type, float freqHz);

/** First-order Butterworth section; K = tan(pi f / 96000). */
BiquadSection crossoverFirstOrder (double K, bool isLowPass);

/** Second-order section with damping d = 1/Q. */
BiquadSection crossoverSecondOrder (double K, bool isLowPass, double damping);

/** The filter section of a dynamic-EQ band of type 0-5 (other codes: the zero section). */
BiquadSection designDeqSection (int type, float freqHz, float gainDb, float q);

/** The weight G of each of the six display levels of a dynamic-EQ band with the compressor
    values gainDb ("mgain"), thresholdDb ("thres") and ratio ("ratio"). */
std::array<float, deqLevelCount> deqLevelWeights (float gainDb, float thresholdDb, float ratio);

// ---- Evaluation -----------------------------------------------------------------------------

/** The response of `count` sections in cascade at `freqHz`, in display units (twice the gain
    in dB); -100 where it is zero. */
float sectionsResponse (const BiquadSection* sections, int count, float freqHz);

/** The complex response of `count` sections in cascade at `freqHz` (1 for none); zero for a
    frequency that is not a number or where a denominator vanishes. */
std::complex<double> sectionsComplexResponse (const BiquadSection* sections, int count, double freqHz);

/** The logarithmic derivative of `count` sections in cascade at `freqHz`, in samples at
    96 kHz: as a complex value L with d ln H / dw = -j L, whose real part is the group delay
    -d arg H / dw and whose imaginary part is d ln|H| / dw. Computed from each section's
    coefficients (for B(z) = sum b_k z^-k: sum k b_k z^-k / B), without a numerical
    derivative. Zero for a frequency that is not a number or where a section's numerator or
    denominator vanishes (a null has no group delay to show); the zero section (an unused
    dynamic-EQ band) is passed over. */
std::complex<double> sectionsLogDerivative (const BiquadSection* sections, int count, double freqHz);

/** A complex response with its logarithmic derivative (samples at 96 kHz, see
    sectionsLogDerivative): enough to give phase and group delay of it and of sums of it. */
struct PhasePoint
{
    std::complex<double> value;
    std::complex<double> logDerivative;

    /** Phase in degrees, wrapped to (-180, 180]; 0 where the value is zero. */
    double phaseDeg() const;
    /** Group delay in ms; 0 where the value is zero. */
    double groupDelayMs() const;
};

/** The sum of two responses (two ways of one speaker), with the derivative of the sum. */
PhasePoint operator+ (const PhasePoint& a, const PhasePoint& b);

/** Unwraps a run of wrapped phases in degrees in place (steps over 180 degrees between
    neighbours are taken as whole turns), the first value kept. */
void unwrapPhaseDeg (double* phases, int count);

/** One channel's response: the sections of its PEQ bands, its crossover and its dynamic-EQ
    bands, with its crossover gain, polarity and delay. A plain value: the setters compute the
    sections, the curves read them and allocate nothing; every result is finite (-100 where the
    response is zero or the input is not a number). */
struct ChannelResponse
{
    std::array<BiquadSection, peqBandCount> peq {};                ///< identity at start
    std::array<float, peqBandCount> peqFrequency {};               ///< Hz of each band's last computation
    std::array<BiquadSection, crossoverSectionCount> crossover {}; ///< 0-3 high-pass, 4-7 low-pass
    std::array<float, 2> crossoverFrequency {};                    ///< Hz of the high-pass (0) and low-pass (1)
    float crossoverGainDb = 0.0f;
    int polarity = 0;     ///< degrees; inverted from 90 up
    float delayMs = 0.0f; ///< places the channel in the acoustic sum of two ways
    std::array<BiquadSection, deqBandCount> deq { zeroSection, zeroSection };
    std::array<std::array<float, deqLevelCount>, deqBandCount> deqWeights {};
    std::array<float, deqBandCount> deqFrequency {};
    // Whether each band or half had a type other than OFF at its last computation.
    std::array<bool, peqBandCount> peqOn {};
    std::array<bool, 2> crossoverOn {}; ///< the high-pass (0) and low-pass (1)
    std::array<bool, deqBandCount> deqOn {};

    /** Band 0-7 of type 0-5; other bands are ignored. */
    void setPeqBand (int band, int type, float freqHz, float gainDb, float q);
    /** The high-pass or the low-pass half for type 0-10. */
    void setCrossoverHalf (bool isLowPass, int type, float freqHz);
    /** Band 0-1 of type 0-5 with its compressor values; other bands are ignored. */
    void setDeqBand (int band, int type, float freqHz, float q, float gainDb, float thresholdDb, float ratio);

    /** The eight PEQ bands, and with `withCrossover` the crossover and its gain too. */
    float peqCurve (float freqHz, bool withCrossover = false) const;
    /** The crossover with its gain. */
    float crossoverCurve (float freqHz) const;
    /** Everything that shapes the channel's level: PEQ bands, crossover and gain. */
    float channelCurve (float freqHz) const { return peqCurve (freqHz, true); }
    /** What the channel adds to a measurement of it: the PEQ bands, and the crossover with its
        gain too when the measurement was taken without them (`includesCrossover` false). */
    float predictionCurve (float freqHz, bool includesCrossover) const { return peqCurve (freqHz, ! includesCrossover); }
    /** Dynamic-EQ band 0-1 at display level 0-5 (0 is the -50 units level, 5 the 0 units
        level); -100 for other bands and levels. */
    float deqCurve (int band, int level, float freqHz) const;

    /** The crossover as a complex value: its sections, its gain, its polarity and its delay as
        a phase term. Zero for a frequency that is not a number. */
    std::complex<double> crossoverResponse (float freqHz) const;
    /** The whole channel as a complex value: the PEQ bands times crossoverResponse. Its squared
        magnitude in display units is channelCurve. */
    std::complex<double> response (float freqHz) const;

    /** crossoverResponse with its derivative: phase and group delay of the crossover with
        gain, polarity and delay (the delay adds its ms to the group delay). */
    PhasePoint crossoverPhase (float freqHz) const;
    /** response with its derivative: phase and group delay of the whole channel. */
    PhasePoint phase (float freqHz) const;
    /** What peqCurve draws, as a phase and group delay: the PEQ bands (and with
        `withCrossover` the crossover and its gain), always with the channel's polarity and
        delay, which the speaker gets either way. */
    PhasePoint peqPhase (float freqHz, bool withCrossover) const;
};

/** The acoustic sum of the two ways of a bi-amped speaker (one channel each): their crossover
    responses added as complex values, in display units; -100 where they cancel. */
float crossoverSumCurve (const ChannelResponse& a, const ChannelResponse& b, float freqHz);
/** The same sum as a complex value with its derivative (phase and group delay of the sum). */
PhasePoint crossoverSumPhase (const ChannelResponse& a, const ChannelResponse& b, float freqHz);
} // namespace kr
