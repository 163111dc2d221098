/*
 * Designs the second-order filter sections of a channel (PEQ bands, crossover halves, dynamic
 * bands) at 96 kHz and evaluates their level, phase and group delay. The design functions clamp
 * their inputs, prewarp the frequency to K and the gain to a linear factor A, and return
 * normalised coefficients; the ChannelResponse setters store these per band. Level curves multiply
 * squared magnitudes and take one logarithm at the end, in units of twice the dB. Phase and sums
 * of two channels go through complex responses instead, which also carry gain, delay and polarity.
 * A complex value of exactly zero stands for "no response" throughout the phase functions.
 */
#include "graph/ResponseMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

namespace kr
{
namespace
{
// Sections are designed and evaluated in double precision: in single precision the
// coefficients of a low, narrow filter (20 Hz, Q 10) lose the few digits that tell
// poles and zeros apart, and the drawn peak ends up dB away from the filter's gain.
constexpr double pi = 3.14159265358979323846;
const double sqrt2 = std::sqrt (2.0);
constexpr double dbToLn = 0.11512925464970229; // ln(10)/20: A = exp(dbToLn * dB)
constexpr float dbToLnF = 0.1151293f;          // the same for the level weights

// Abscissae of the six display levels (X = -L/6 for L = -50 ... 0 units) and the
// levels themselves as linear factors 10^((i-5)/2).
constexpr float levelX[deqLevelCount] { 8.333333f, 6.666667f, 5.0f, 3.333333f, 1.666667f, 0.0f };
constexpr float levelFactor[deqLevelCount] { 0.00316228f, 0.01f, 0.0316228f, 0.1f, 0.316228f, 1.0f };

// Non-finite or out-of-range design inputs are brought into a range where the
// formulas give finite sections; NaN takes the lower limit.
float clampOr (float v, float lo, float hi, float nanValue)
{
    // Tested first because NaN fails both comparisons below and would come out unchanged;
    // infinities end at the limits.
    if (std::isnan (v))
        return nanValue;
    return v < lo ? lo : (v > hi ? hi : v);
}

float designQ (float q) { return clampOr (q, minDesignQ, maxDesignQ, minDesignQ); }
// A gain that is not a number becomes 0 dB, so it has no effect, whereas Q and frequency fall back
// to their lower limits.
float designGain (float g) { return clampOr (g, -maxDesignGainDb, maxDesignGainDb, 0.0f); }

/** Prewarped bilinear frequency term of f Hz at 96 kHz, with `piTerm` in place of pi. */
double prewarp (double f, double piTerm = pi) { return std::tan (piTerm * f / 96000.0); }

// One evaluation frequency as phi = sin^2(w/2): one sine per column, and no
// cancellation of 1 - cos w at low frequencies.
struct Angles
{
    explicit Angles (double freqHz)
    {
        // Half the angle w = 2 pi f / 96000, so that 1 - cos w is 2 phi.
        const double h = std::sin (pi * freqHz / 96000.0);
        phi = h * h;
    }
    double phi;
};

/** Squared magnitude of a product of sections, kept as numerator and denominator so
    that a curve divides once per column. */
struct Power
{
    void multiply (const BiquadSection& q, const Angles& w)
    {
        num *= q.numeratorPower (w.phi);
        den *= q.denominatorPower (w.phi);
    }
    double value() const { return num / den; }
    double num = 1.0, den = 1.0;
};

// The five coefficients while a section is being designed.
struct Coefficients
{
    // The defaults form the identity section, which is what an OFF band returns.
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    BiquadSection section() const { return { b0, b1, b2, a1, a2 }; }
};

/** 20*log10 of a product of powers plus a gain term, in display units; -100 where the
    product is not positive or the result is not finite. */
inline float toUnits (double p, double gainTerm)
{
    // The negated test also catches NaN.
    if (! (p > 0.0))
        return -100.0f;
    if (p > DBL_MAX)
        p = DBL_MAX;
    // p is a squared magnitude, so 20 log10 gives twice the dB: doubling the amplitude makes p = 4
    // and yields 12.04 units for 6.02 dB. A gain term must therefore be passed as twice its dB
    // value.
    const float units = (float) (20.0 * std::log (p) / 2.302585092994046 + gainTerm);
    return std::isfinite (units) ? units : -100.0f;
}

// K is the prewarped frequency and A the linear gain, above 1 for a boost. Only the bell uses Q.
// In each type a cut is the exact inverse of the boost by the same number of dB, which is why the
// shelves move their poles when A is not above 1.
BiquadSection peqSection (int type, double K, double A, double Q)
{
    Coefficients s;
    const double KK = K * K;
    switch (type)
    {
        case PEQ_BELL:
        {
            // Before normalising, the numerator is 1 + A u + K^2 and the denominator 1 + u + K^2,
            // so the gain at the centre is A. The square root shares the gain between both:
            // replacing A by 1/A swaps the two polynomials. With A = 1, g is 0 and the section
            // cancels to unity.
            const double u = K / (std::sqrt (A) * Q);
            const double v = 1.0 / (1.0 + u + KK);
            const double g = (A - 1.0) * u * v;
            s.b0 = 1.0 + g;
            s.b1 = s.a1 = 2.0 * (KK - 1.0) * v;
            s.a2 = (1.0 - u + KK) * v;
            s.b2 = s.a2 - g;
            break;
        }
        case PEQ_LS6:
        {
            // The gain is A at 0 Hz and 1 at half the sampling rate. For a cut the pole moves from
            // K to K/A, which puts the zero at K and mirrors the boost.
            const double a = A > 1.0 ? (K - 1.0) / (K + 1.0) : (K - A) / (K + A);
            const double h = (A - 1.0) * (a + 1.0) * 0.5;
            s.b0 = 1.0 + h;
            s.b1 = a + h;
            s.a1 = a;
            s.b2 = s.a2 = 0.0;
            break;
        }
        case PEQ_HS6:
        {
            // The gain is 1 at 0 Hz and A at half the sampling rate. A cut scales the pole term to
            // K * A for the same mirror symmetry as the low shelf.
            const double k = A > 1.0 ? K : K * A;
            const double a = (k - 1.0) / (k + 1.0);
            s.b0 = 1.0 + (1.0 - a) * (A - 1.0) * 0.5;
            s.b1 = a + (a - 1.0) * (A - 1.0) * 0.5;
            s.a1 = a;
            s.b2 = s.a2 = 0.0;
            break;
        }
        case PEQ_LS12:
            if (A > 1.0)
            {
                // A boost keeps a second-order Butterworth denominator and puts the gain into the
                // numerator: the coefficient sums are 4 A K^2 / D over 4 K^2 / D, hence A at 0 Hz.
                const double D = 1.0 + sqrt2 * K + KK;
                const double r = std::sqrt (2.0 * A) * K;
                s.b0 = (1.0 + r + A * KK) / D;
                s.b1 = 2.0 * (A * KK - 1.0) / D;
                s.b2 = (1.0 - r + A * KK) / D;
                s.a1 = 2.0 * (KK - 1.0) / D;
                s.a2 = (1.0 - sqrt2 * K + KK) / D;
            }
            else
            {
                // The cut exchanges the two polynomials of a boost by V = 1/A, so the Butterworth
                // polynomial now stands in the numerator.
                const double V = 1.0 / A;
                const double r = std::sqrt (2.0 * V) * K;
                const double D = 1.0 + r + V * KK;
                s.b0 = (1.0 + sqrt2 * K + KK) / D;
                s.b1 = 2.0 * (KK - 1.0) / D;
                s.b2 = (1.0 - sqrt2 * K + KK) / D;
                s.a1 = 2.0 * (V * KK - 1.0) / D;
                s.a2 = (1.0 - r + V * KK) / D;
            }
            break;
        case PEQ_HS12:
            if (A > 1.0)
            {
                const double D = 1.0 + sqrt2 * K + KK;
                const double r = std::sqrt (2.0 * A) * K;
                s.b0 = (A + r + KK) / D;
                s.b1 = 2.0 * (KK - A) / D;
                s.b2 = (A - r + KK) / D;
                s.a1 = 2.0 * (KK - 1.0) / D;
                s.a2 = (1.0 - sqrt2 * K + KK) / D;
            }
            else
            {
                const double V = 1.0 / A;
                // D1 normalises the numerator. D2 below is D1 / V, so the feedback terms come from
                // the same denominator polynomial, merely divided by V; changing one without the
                // other would break the match.
                const double D1 = V + std::sqrt (2.0 * V) * K + KK;
                s.b0 = (1.0 + sqrt2 * K + KK) / D1;
                s.b1 = 2.0 * (KK - 1.0) / D1;
                s.b2 = (1.0 - sqrt2 * K + KK) / D1;
                const double r = std::sqrt (2.0 / V) * K;
                const double D2 = 1.0 + r + KK / V;
                s.a1 = 2.0 * (KK / V - 1.0) / D2;
                s.a2 = (1.0 - r + KK / V) / D2;
            }
            break;
        default: // "OFF" and unknown codes
            break;
    }
    return s.section();
}

BiquadSection deqSection (int type, double K, double A, double Q)
{
    const double KK = K * K;
    // Starts from the zero section, not the identity: deqCurve subtracts a share of this section's
    // power, so a power of zero is what leaves an OFF band without effect.
    Coefficients s { 0.0, 0.0, 0.0, 0.0, 0.0 };
    switch (type)
    {
        case DEQ_BP:
        {
            // The numerator uses the same u as the denominator, which makes the band pass peak at
            // exactly 1 at its centre whatever the Q. The gain only affects the width here, and
            // only for a boost; its depth comes from the level weights.
            const double u = A > 1.0 ? K / (std::sqrt (A) * Q) : K / Q;
            const double v = 1.0 / (u + 1.0 + KK);
            s.b0 = u * v;
            s.b1 = 0.0;
            s.b2 = -u * v;
            s.a1 = 2.0 * (KK - 1.0) * v;
            s.a2 = (1.0 - u + KK) * v;
            break;
        }
        case DEQ_LP6:
        {
            // The low passes are scaled to a gain of 1 at 0 Hz, the high passes further down to 1
            // at half the sampling rate.
            const double c = 1.0 / K;
            s.b0 = s.b1 = 1.0 / (c + 1.0);
            s.a1 = (1.0 - c) / (c + 1.0);
            break;
        }
        case DEQ_LP12:
        {
            s.b0 = s.b2 = 1.0 / (1.0 / KK + sqrt2 / K + 1.0);
            s.b1 = 2.0 * s.b0;
            const double D = sqrt2 * K + 1.0 + KK;
            s.a1 = 2.0 * (KK - 1.0) / D;
            s.a2 = (1.0 - sqrt2 * K + KK) / D;
            break;
        }
        case DEQ_HP6:
            s.b0 = 1.0 / (K + 1.0);
            s.b1 = -s.b0;
            s.a1 = (K - 1.0) / (K + 1.0);
            break;
        case DEQ_HP12:
        {
            const double D = sqrt2 * K + 1.0 + KK;
            s.b0 = s.b2 = 1.0 / D;
            s.b1 = -2.0 / D;
            s.a1 = 2.0 * (KK - 1.0) / D;
            s.a2 = (1.0 - sqrt2 * K + KK) / D;
            break;
        }
        default: // "OFF" and unknown codes: no effect on any curve
            break;
    }
    return s.section();
}

/** Soft-knee static curve: y of each display level for gain g, threshold T, ratio R. */
void staticCurve (float g, float T, float R, float (&y)[deqLevelCount])
{
    // R must not be 1, since r would be zero and the next line divides by it; the caller clamps
    // the ratio first.
    const float r = 1.0f - 1.0f / R;
    const float t = T - g / r; // input level at which the full gain is reached
    if (g > 0.0f)
    {
        // Boost: y is 0 at levels below the knee, where the full gain applies, and grows above it.
        // The knee spans t - 5 to t + 5; since X = -L/6 runs against the level, U2 is its lower
        // end. With g = 6, T = -20 and R = 2, t is -32, U1 is 4.5 and U2 is 6.17, so the levels
        // -50 and -40 get 0, -30 gets about 1.2 and -20 gets 6.
        const float U1 = (t + 5.0f) / -6.0f;
        const float U2 = (t - 5.0f) / -6.0f;
        const float o = -r - 0.5f;
        const float w = o / (2.0f * (U1 - U2));
        // B and C make the knee the parabola w (X - U2)^2, which leaves zero with zero slope; w
        // gives it the slope o at U1, and E joins the straight line there without a step.
        const float B = -2.0f * w * U2;
        const float C = -(w * U2 + B) * U2;
        const float E = (w * U1 + B - o) * U1 + C;
        for (int i = 0; i < deqLevelCount; ++i)
        {
            const float X = levelX[i];
            if (X >= U2)
                y[i] = 0.0f;
            else if (X >= U1)
                y[i] = 3.0f * (w * X * X + B * X + C);
            else
                y[i] = 3.0f * (o * X + E);
        }
    }
    else
    {
        // Cut: mirrored, with y at 0 above the knee, where the full cut applies, and rising
        // towards low levels. With g = -6, T = -20 and R = 2, t is -8: level 0 gets 0, -10 lies in
        // the knee with about 0.3, and -20 gets 1.5.
        const float U2 = (t + 5.0f) / 6.0f;
        const float U1 = (t - 5.0f) / 6.0f;
        const float o = 0.5f - 0.5f / R;
        const float w = o / (2.0f * (U2 - U1));
        const float B = 2.0f * w * U2;
        const float C = (B - w * U2) * U2;
        const float E = C - (B - w * U1 - o) * U1;
        for (int i = 0; i < deqLevelCount; ++i)
        {
            const float X = levelX[i];
            if (X >= -U1)
                y[i] = 3.0f * (o * X + E);
            else if (X >= -U2)
                y[i] = 3.0f * (w * X * X + B * X + C);
            else
                y[i] = 0.0f;
        }
    }
}

} // namespace

float designFrequency (float f) { return clampOr (f, minDesignFrequency, maxDesignFrequency, minDesignFrequency); }

BiquadSection designPeqSection (int type, float freqHz, float gainDb, float q)
{
    // Each input is clamped before it reaches tan, exp or a division, so extreme values still give
    // finite coefficients. A gain of 6 dB becomes A = 1.995.
    return peqSection (type, prewarp (designFrequency (freqHz)), std::exp (dbToLn * designGain (gainDb)), designQ (q));
}

float sectionsResponse (const BiquadSection* sections, int count, float freqHz)
{
    const Angles w (freqHz);
    Power p;
    for (int i = 0; i < count; ++i)
        p.multiply (sections[i], w);
    return toUnits (p.value(), 0.0);
}

std::complex<double> sectionsComplexResponse (const BiquadSection* sections, int count, double freqHz)
{
    if (! std::isfinite (freqHz))
        return 0.0;
    // Numerator and denominator of each section are taken times e^{jw}, which leaves their
    // ratio as it is and gives forms without cancellation at low frequencies (phi = sin^2(w/2)):
    //   (b0 + b1 z^-1 + b2 z^-2) e^{jw} = (b0 + b1 + b2) - 2 phi (b0 + b2) + j (b0 - b2) sin w
    const double half = pi * freqHz / 96000.0;
    // sin w comes from the double-angle formula, which reuses the half-angle sine.
    const double h = std::sin (half), phi = h * h, sinW = 2.0 * h * std::cos (half);
    std::complex<double> num = 1.0, den = 1.0;
    for (int i = 0; i < count; ++i)
    {
        const auto& q = sections[i];
        num *= std::complex<double> ((q.b0() + q.b1() + q.b2()) - 2.0 * phi * (q.b0() + q.b2()), (q.b0() - q.b2()) * sinW);
        den *= std::complex<double> ((1.0 + q.a1() + q.a2()) - 2.0 * phi * (1.0 + q.a2()), (1.0 - q.a2()) * sinW);
    }
    if (den == 0.0)
        return 0.0;
    return num / den;
}

std::complex<double> sectionsLogDerivative (const BiquadSection* sections, int count, double freqHz)
{
    if (! std::isfinite (freqHz))
        return 0.0;
    // For B(z) = b0 + b1 z^-1 + b2 z^-2 on the unit circle dB/dw = -j (b1 z^-1 + 2 b2 z^-2),
    // so d ln H / dw = -j L with L = sum over sections of B'/B - A'/A. Every polynomial is taken
    // times e^{jw} (the ratios stay), B in the same cancellation-free form as above.
    const double half = pi * freqHz / 96000.0;
    const double h = std::sin (half), phi = h * h, sinW = 2.0 * h * std::cos (half);
    const std::complex<double> back (1.0 - 2.0 * phi, -sinW); // e^{-jw}
    std::complex<double> sum = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const auto& q = sections[i];
        const std::complex<double> num ((q.b0() + q.b1() + q.b2()) - 2.0 * phi * (q.b0() + q.b2()), (q.b0() - q.b2()) * sinW);
        const std::complex<double> den ((1.0 + q.a1() + q.a2()) - 2.0 * phi * (1.0 + q.a2()), (1.0 - q.a2()) * sinW);
        if (num == 0.0 || den == 0.0)
        {
            // Only the all-zero section is skipped. A section whose numerator vanishes just at
            // this frequency has no defined phase slope, so the whole sum is given up below.
            if (q.b0() == 0.0 && q.b1() == 0.0 && q.b2() == 0.0)
                continue; // the zero section (an unused dynamic band) shapes nothing here
            return 0.0;
        }
        // Taking the polynomials times e^{jw} turns b1 z^-1 + 2 b2 z^-2 into b1 + 2 b2 e^{-jw}.
        // The real part of the sum is the group delay in samples: a pure one-sample delay (b1 = 1,
        // the others 0) gives 1.
        sum += (q.b1() + 2.0 * q.b2() * back) / num - (q.a1() + 2.0 * q.a2() * back) / den;
    }
    return sum;
}

double PhasePoint::phaseDeg() const
{
    if (value == 0.0)
        return 0.0;
    const double deg = std::arg (value) * (180.0 / pi);
    // Folds -180 onto +180, so that the same phase is not reported with two signs.
    return deg <= -180.0 ? deg + 360.0 : deg;
}

double PhasePoint::groupDelayMs() const
{
    if (value == 0.0)
        return 0.0;
    // The real part is in samples at 96 kHz, so 96 of them make 1 ms.
    return logDerivative.real() * 1000.0 / 96000.0;
}

PhasePoint operator+ (const PhasePoint& a, const PhasePoint& b)
{
    const auto value = a.value + b.value;
    if (value == 0.0)
        return {};
    // The derivative of a response is the response times its logarithmic derivative, so the sum
    // weights each path by its complex value. Two equal values with delays of 0 and 96 samples
    // give 48.
    return { value, (a.value * a.logDerivative + b.value * b.logDerivative) / value };
}

void unwrapPhaseDeg (double* phases, int count)
{
    double offset = 0.0;
    for (int i = 1; i < count; ++i)
    {
        const double wrapped = phases[i];
        // The previous entry is already unwrapped, so the step is measured against the continuous
        // curve. After 170, a value of -170 makes a step of -340, the offset becomes 360 and the
        // result 190. True steps between neighbours must stay below 180 degrees to be told from
        // wraps.
        const double step = wrapped + offset - phases[i - 1];
        offset -= 360.0 * std::round (step / 360.0);
        phases[i] = wrapped + offset;
    }
}

// Both halves share one denominator, and their numerators add up to it, so the low and high pass
// of the same K sum to exactly 1.
BiquadSection crossoverFirstOrder (double K, bool isLowPass)
{
    Coefficients s;
    if (isLowPass)
    {
        const double c = 1.0 / K;
        s.b0 = s.b1 = 1.0 / (c + 1.0);
        s.a1 = (1.0 - c) / (c + 1.0);
    }
    else
    {
        s.b0 = 1.0 / (K + 1.0);
        s.b1 = -s.b0;
        s.a1 = (K - 1.0) / (K + 1.0);
    }
    s.b2 = s.a2 = 0.0;
    return s.section();
}

BiquadSection crossoverSecondOrder (double K, bool isLowPass, double damping)
{
    // The damping is 1/Q, and the level at the corner is 1/damping: sqrt(2) gives 0.707 (-3 dB), 1
    // gives 0 dB.
    const double d = damping;
    const double den = K * d + 1.0 + K * K;
    Coefficients s;
    s.b0 = s.b2 = isLowPass ? 1.0 / (d / K + 1.0 + 1.0 / (K * K)) : 1.0 / den;
    s.b1 = isLowPass ? 2.0 * s.b0 : -2.0 * s.b0;
    s.a1 = 2.0 * (K * K - 1.0) / den;
    s.a2 = (1.0 - K * d + K * K) / den;
    return s.section();
}

std::array<BiquadSection, 4> designCrossoverHalf (bool isLowPass, int type, float freqHz)
{
    std::array<BiquadSection, 4> half {};
    const float f = designFrequency (freqHz);
    const double K = prewarp (f);
    std::size_t slot = 0;
    // Both helpers fill the next free slot; no type may call them more than four times, the size
    // of the array. Unfilled slots keep their default section.
    auto firstOrder = [&] { half[slot++] = crossoverFirstOrder (K, isLowPass); };
    auto secondOrder = [&] (double d, double k) { half[slot++] = crossoverSecondOrder (k, isLowPass, d); };
    constexpr double butterworth2 = 1.4142135623730951;

    switch (type)
    {
        case XOVER_BUT6: firstOrder(); break;
        case XOVER_BUT12: secondOrder (butterworth2, K); break;
        case XOVER_BES12: secondOrder (1.7320508075688772, K); break;
        // Two equal Butterworth filters in series, each 3 dB down at the corner, give the 6 dB of
        // a Linkwitz-Riley filter; the 24 and 48 dB versions below work alike.
        case XOVER_LR12:
            firstOrder();
            firstOrder();
            break;
        case XOVER_BUT18:
            firstOrder();
            secondOrder (1.0, K);
            break;
        case XOVER_BUT24:
            secondOrder (1.8477590650225735, K);
            secondOrder (0.7653668647301796, K);
            break;
        case XOVER_BES24:
        {
            // The two sections sit at their own frequencies: pi*18/17 and pi*17/18.
            const double K1 = prewarp (f, pi * 18.0 / 17.0);
            const double K2 = prewarp (f, pi * 17.0 / 18.0);
            constexpr double dA = 1.241405963897705, dB = 1.9159488677978516;
            // The two frequencies lie at reciprocal ratios around f (for 1 kHz about 1059 and 944
            // Hz). Exchanging the dampings makes the high pass the mirror image of the low pass
            // about f.
            secondOrder (isLowPass ? dB : dA, K1);
            secondOrder (isLowPass ? dA : dB, K2);
            break;
        }
        case XOVER_LR24:
            secondOrder (butterworth2, K);
            secondOrder (butterworth2, K);
            break;
        case XOVER_BUT48:
            // The dampings are 1.962, 1.663, 1.111 and 0.390; their product is sqrt(2), which
            // leaves the whole cascade 3 dB down at the corner.
            for (int k : { 1, 3, 5, 7 })
                secondOrder (2.0 * std::cos (k * pi / 16.0), K);
            break;
        case XOVER_LR48:
            for (int k : { 1, 3, 1, 3 })
                secondOrder (2.0 * std::cos (k * pi / 8.0), K);
            break;
        default: // "OFF" and unknown codes: all four identity
            break;
    }
    return half;
}

BiquadSection designDeqSection (int type, float freqHz, float gainDb, float q)
{
    return deqSection (type, prewarp (designFrequency (freqHz)), std::exp (dbToLn * designGain (gainDb)), designQ (q));
}

std::array<float, deqLevelCount> deqLevelWeights (float gainDb, float thresholdDb, float ratio)
{
    const float g = designGain (gainDb);
    const float A = std::exp (dbToLnF * g);
    float y[deqLevelCount];
    staticCurve (g, designGain (thresholdDb), clampOr (ratio, minDesignRatio, FLT_MAX, minDesignRatio), y);
    std::array<float, deqLevelCount> weights {};
    for (int i = 0; i < deqLevelCount; ++i)
    {
        // Keep exp() finite for extreme inputs; a non-number means no effect.
        const float yi = clampOr (y[i], -600.0f, 600.0f, 600.0f);
        // With y = 0 the weight is A, the full gain; as y grows it tends to 1, no effect. For -6
        // dB, A is 0.501, and y = 1.5 gives a weight of about 0.58.
        weights[(std::size_t) i] = 1.0f - std::exp (-dbToLnF * yi) * (1.0f - A);
    }
    return weights;
}

//==============================================================================
void ChannelResponse::setPeqBand (int band, int type, float freqHz, float gainDb, float q)
{
    if (band < 0 || band >= peqBandCount)
        return;
    peq[(std::size_t) band] = designPeqSection (type, freqHz, gainDb, q);
    peqFrequency[(std::size_t) band] = designFrequency (freqHz);
    peqOn[(std::size_t) band] = type != 0;
}

void ChannelResponse::setCrossoverHalf (bool isLowPass, int type, float freqHz)
{
    const auto half = designCrossoverHalf (isLowPass, type, freqHz);
    // The high pass occupies the first four sections and the low pass the last four; the frequency
    // and on flags use index 0 and 1 in the same order.
    std::copy (half.begin(), half.end(), crossover.begin() + (isLowPass ? 4 : 0));
    crossoverFrequency[isLowPass ? 1 : 0] = designFrequency (freqHz);
    crossoverOn[isLowPass ? 1 : 0] = type != 0;
}

void ChannelResponse::setDeqBand (int band, int type, float freqHz, float q, float gainDb, float thresholdDb, float ratio)
{
    if (band < 0 || band >= deqBandCount)
        return;
    deq[(std::size_t) band] = designDeqSection (type, freqHz, gainDb, q);
    // The gain goes into both the section, where it can set the width, and the weights, so both
    // must be recomputed together.
    deqWeights[(std::size_t) band] = deqLevelWeights (gainDb, thresholdDb, ratio);
    deqFrequency[(std::size_t) band] = designFrequency (freqHz);
    deqOn[(std::size_t) band] = type != 0;
}

float ChannelResponse::peqCurve (float freqHz, bool withCrossover) const
{
    const Angles w (freqHz);
    Power p;
    for (const auto& s : peq)
        p.multiply (s, w);
    if (! withCrossover)
        return toUnits (p.value(), 0.0);
    for (const auto& s : crossover)
        p.multiply (s, w);
    // The crossover gain belongs to the crossover and is left out of the PEQ-only curve above. It
    // is doubled to match the units.
    return toUnits (p.value(), 2.0 * crossoverGainDb);
}

float ChannelResponse::crossoverCurve (float freqHz) const
{
    const Angles w (freqHz);
    Power p;
    for (const auto& s : crossover)
        p.multiply (s, w);
    return toUnits (p.value(), 2.0 * crossoverGainDb);
}

float ChannelResponse::deqCurve (int band, int level, float freqHz) const
{
    if (band < 0 || band >= deqBandCount || level < 0 || level >= deqLevelCount)
        return -100.0f;
    Power power;
    power.multiply (deq[(std::size_t) band], Angles (freqHz));
    const double p = power.value();
    const double G = deqWeights[(std::size_t) band][(std::size_t) level];
    // The section's power p fades the weight in: far from the band p is near 0 and the curve stays
    // at its display level, while at a band pass centre p is 1 and the factor is G. For level 3,
    // an OFF band gives 0.1, a flat line at -20 units.
    return toUnits ((1.0 - p * (1.0 - G)) * levelFactor[level], 0.0);
}

std::complex<double> ChannelResponse::crossoverResponse (float freqHz) const
{
    const auto sections = sectionsComplexResponse (crossover.data(), crossoverSectionCount, (double) freqHz);
    if (sections == 0.0)
        return 0.0;
    const double gain = std::exp (dbToLn * designGain (crossoverGainDb));
    const double sign = polarity >= 90 ? -1.0 : 1.0;
    const double seconds = std::isfinite (delayMs) ? (double) delayMs / 1000.0 : 0.0;
    // The delay turns the phase by -2 pi f t; the angle is reduced to one turn first, so that
    // long delays at high frequencies keep their precision.
    const double turns = (double) freqHz * seconds;
    // Only the fraction of a turn counts: 10 ms at 10050 Hz are 100.5 turns, which leaves 0.5 and
    // turns the phase by -180 degrees.
    const double angle = -2.0 * pi * (turns - std::floor (turns));
    return sections * std::polar (gain, angle) * sign;
}

std::complex<double> ChannelResponse::response (float freqHz) const
{
    return sectionsComplexResponse (peq.data(), peqBandCount, (double) freqHz) * crossoverResponse (freqHz);
}

PhasePoint ChannelResponse::crossoverPhase (float freqHz) const
{
    const auto value = crossoverResponse (freqHz);
    if (value == 0.0)
        return {};
    const double delaySamples = std::isfinite (delayMs) ? (double) delayMs * 96.0 : 0.0;
    // A delay adds its length in samples, 96 per ms, to the logarithmic derivative. Gain and
    // polarity are constant over frequency and so add nothing.
    return { value, sectionsLogDerivative (crossover.data(), crossoverSectionCount, (double) freqHz) + delaySamples };
}

PhasePoint ChannelResponse::phase (float freqHz) const
{
    const auto x = crossoverPhase (freqHz);
    const auto value = sectionsComplexResponse (peq.data(), peqBandCount, (double) freqHz) * x.value;
    if (value == 0.0)
        return {};
    // For filters in series the values multiply and the logarithmic derivatives add, so the group
    // delays add as well.
    return { value, x.logDerivative + sectionsLogDerivative (peq.data(), peqBandCount, (double) freqHz) };
}

PhasePoint ChannelResponse::peqPhase (float freqHz, bool withCrossover) const
{
    if (withCrossover)
        return phase (freqHz);
    const auto sections = sectionsComplexResponse (peq.data(), peqBandCount, (double) freqHz);
    if (sections == 0.0)
        return {};
    // Delay and polarity still apply without the crossover; its gain is omitted because a positive
    // factor does not change the phase.
    const double sign = polarity >= 90 ? -1.0 : 1.0;
    const double seconds = std::isfinite (delayMs) ? (double) delayMs / 1000.0 : 0.0;
    const double turns = (double) freqHz * seconds;
    const double angle = -2.0 * pi * (turns - std::floor (turns));
    const double delaySamples = std::isfinite (delayMs) ? (double) delayMs * 96.0 : 0.0;
    return { sections * std::polar (1.0, angle) * sign, sectionsLogDerivative (peq.data(), peqBandCount, (double) freqHz) + delaySamples };
}

PhasePoint crossoverSumPhase (const ChannelResponse& a, const ChannelResponse& b, float freqHz)
{
    return a.crossoverPhase (freqHz) + b.crossoverPhase (freqHz);
}

float crossoverSumCurve (const ChannelResponse& a, const ChannelResponse& b, float freqHz)
{
    // The channels are added as complex values, so phase, delay and polarity decide whether they
    // reinforce or cancel; equal and opposite responses end at -100. std::norm is the squared
    // magnitude that toUnits expects.
    return toUnits (std::norm (a.crossoverResponse (freqHz) + b.crossoverResponse (freqHz)), 0.0);
}
} // namespace kr
