/*
 * Checks the frequency-response curves, phases and sums of ChannelResponse in two ways: against
 * rows of CSV fixtures holding expected values, and against known properties of filters, such as
 * the level at a corner or two ways cancelling. A test sets bands, crossover halves, gain,
 * polarity or delay on a channel and then reads the curve at chosen frequencies, so the setters
 * must run before the reads. State carries over between cases within one test, which is why many
 * loops begin with reset(). PEQ, crossover and sum curves come back in display units of half a
 * decibel, while dynamic-EQ curves use one unit per decibel. The last tests cover non-finite
 * input, wrong indexes, and the combination of two channels.
 */
#include <gtest/gtest.h>

#include "graph/ResponseMath.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace kr;

namespace
{
/** Two channels' responses, A and B, as a tree's response model holds them. */
struct ResponseMathTest : ::testing::Test
{
    // Puts both channels back to their default state, in which they draw flat. The fixture is
    // built once per test, not once per loop pass, so without this call a band or crossover half
    // from the previous case would still multiply into the next curve.
    void reset() { a = b = ChannelResponse(); }
    // Index 0 gives A and every other index gives B. The result is a reference, so callers change
    // the fixture's own channel.
    ChannelResponse& channel (int c) { return c == 0 ? a : b; }

    // Gain in dB of the PEQ and crossover curves (display units are twice the dB).
    float peqDb (float hz, bool withCrossover = false) const { return a.peqCurve (hz, withCrossover) / 2.0f; }
    float xoverDb (int c, float hz) { return channel (c).crossoverCurve (hz) / 2.0f; }

    ChannelResponse a, b;
};

const float fnan = std::numeric_limits<float>::quiet_NaN();
const float finf = std::numeric_limits<float>::infinity();

// Gives n frequencies from 20 Hz to 20 kHz, evenly spaced on a logarithmic scale. With n = 4 the
// exponents are 0, 1/3, 2/3 and 1, which gives 20, 200, 2000 and 20000 Hz. n must be at least 2,
// since n = 1 would divide zero by zero.
std::vector<float> logSweep (int n)
{
    std::vector<float> hz;
    for (int i = 0; i < n; ++i)
        hz.push_back (20.0f * std::pow (1000.0f, (float) i / (float) (n - 1)));
    return hz;
}
} // namespace

// ---- Agreement with the independent reference (scripts/response-reference.py) ------------

namespace
{
// One fixture row. `kind` decides which of the other fields count: "peq" uses type, freq, gain and
// q; "xhp" and "xlp" use type and freq; other kinds are taken as dynamic EQ and also use
// threshold, ratio and level.
struct ReferenceRow
{
    std::string kind;
    int type = 0, level = 0;
    float freq = 0, gain = 0, q = 0, threshold = 0, ratio = 0, evalHz = 0;
    double expected = 0;
};

// Reads the fixture row by row. A file that cannot be opened gives an empty vector rather than an
// error, so the caller has to check the number of rows.
std::vector<ReferenceRow> loadReference()
{
    std::ifstream in (std::string (KREDIT_TEST_DATA) + "/response_expected.csv");
    std::vector<ReferenceRow> rows;
    std::string line;
    std::getline (in, line); // header
    while (std::getline (in, line))
    {
        // Splitting with getline keeps empty cells in the middle of a row but yields no cell after
        // a trailing comma, so a row whose last value is empty comes out one cell short.
        std::vector<std::string> f;
        std::stringstream ss (line);
        for (std::string cell; std::getline (ss, cell, ',');)
            f.push_back (cell);
        // Rows without exactly ten cells are skipped silently. This also keeps the fixed indexes 0
        // to 9 below within the vector.
        if (f.size() != 10)
            continue;
        // Parameters a kind does not use are left empty in a row and become 0. Type and expected
        // value do not pass through here: an empty cell there makes stoi or stod throw.
        auto num = [] (const std::string& s) { return s.empty() ? 0.0f : std::stof (s); };
        ReferenceRow r;
        r.kind = f[0];
        r.type = std::stoi (f[1]);
        r.freq = num (f[2]);
        r.gain = num (f[3]);
        r.q = num (f[4]);
        r.threshold = num (f[5]);
        r.ratio = num (f[6]);
        r.level = f[7].empty() ? 0 : std::stoi (f[7]);
        r.evalHz = num (f[8]);
        r.expected = std::stod (f[9]);
        rows.push_back (r);
    }
    return rows;
}
} // namespace

TEST_F (ResponseMathTest, CurvesAgreeWithTheIndependentReferenceWithinAHundredthOfADecibel)
{
    const auto rows = loadReference();
    // An assertion, not an expectation: with no rows the loop below would compare nothing.
    ASSERT_GT (rows.size(), 5000u) << "reference fixture missing or truncated";

    // The three groups are 0 for PEQ, 1 for crossover and 2 for dynamic EQ, each with its own
    // count and worst deviation.
    int checked[3] = {}, failures = 0;
    double worst[3] = {};
    for (const auto& r : rows)
    {
        // Needed for each row: an "xhp" row followed by an "xlp" row would otherwise leave both
        // halves of channel B active and the curve would be that of a band-pass.
        reset();
        float got = 0;
        double toleranceUnits = 0.02; // 0.01 dB: PEQ and crossover units are half dB
        int group = 0;
        if (r.kind == "peq")
        {
            // Only band 3 is set. The other bands stay at their flat default, so the whole PEQ
            // curve is this band's.
            a.setPeqBand (3, r.type, r.freq, r.gain, r.q);
            got = a.peqCurve (r.evalHz);
        }
        else if (r.kind == "xhp" || r.kind == "xlp")
        {
            // The first argument chooses the half: true for the low-pass, false for the high-pass.
            b.setCrossoverHalf (r.kind == "xlp", r.type, r.freq);
            got = b.crossoverCurve (r.evalHz);
            group = 1;
        }
        else
        {
            // The order of arguments differs from setPeqBand: here q comes before gain. Both are
            // floats, so the compiler would not notice a swap.
            a.setDeqBand (0, r.type, r.freq, r.q, r.gain, r.threshold, r.ratio);
            got = a.deqCurve (0, r.level, r.evalHz);
            toleranceUnits = 0.01; // the dynamic-EQ graph labels one unit as 1 dB
            group = 2;
        }
        const double err = std::abs (got - r.expected);
        ++checked[group];
        // With a NaN error std::max keeps the old value, so the printed worst deviation does not
        // reveal NaN. The check below does.
        worst[group] = std::max (worst[group], err);
        // Written as "not within tolerance" because every comparison with NaN is false: a NaN
        // result counts as a failure here, whereas err > toleranceUnits would let it pass. The
        // counter rises for every failing row, but only the first ten are described.
        if (! (err <= toleranceUnits) && ++failures <= 10)
            ADD_FAILURE() << r.kind << " type " << r.type << " f " << r.freq << " gain " << r.gain
                          << " q " << r.q << " thres " << r.threshold << " ratio " << r.ratio
                          << " level " << r.level << " at " << r.evalHz << " Hz: got " << got
                          << ", reference " << r.expected;
    }
    EXPECT_EQ (failures, 0);
    // Each group must have had rows, or a fixture lacking one kind would pass without testing it.
    EXPECT_GT (checked[0], 0);
    EXPECT_GT (checked[1], 0);
    EXPECT_GT (checked[2], 0);
    std::cout << "worst deviation (units): peq " << worst[0] << ", crossover " << worst[1]
              << ", dynamic EQ " << worst[2] << "\n";
}

// ---- PEQ ------------------------------------------------------------------------------------

TEST_F (ResponseMathTest, BellPeaksAtItsGainAndBoostAndCutMirrorEachOther)
{
    struct Case
    {
        float hz, gain, q;
    };
    // The cases reach the ends of the ranges: 20 Hz and 20 kHz, 15 dB up and down, and Q from 0.1
    // to 10.
    for (auto c : { Case { 1000, 6, 0.7f }, Case { 20, 15, 10 }, Case { 20000, -15, 0.1f },
                    Case { 63, -7.5f, 3 }, Case { 8000, 12, 10 } })
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz " << c.gain << " dB Q " << c.q);
        a.setPeqBand (0, PEQ_BELL, c.hz, c.gain, c.q);
        EXPECT_NEAR (peqDb (c.hz), c.gain, 0.01);
        EXPECT_NEAR (a.peqCurve (c.hz), 2 * c.gain, 0.02) << "display units are twice the dB";
        // The curve is kept before the same band is overwritten with the opposite gain. Both
        // sweeps have 40 points, so index i stands for the same frequency in each.
        std::vector<float> boost;
        for (float hz : logSweep (40))
            boost.push_back (peqDb (hz));

        // Writing band 0 again replaces its former filter, so boost and cut do not multiply into
        // each other.
        a.setPeqBand (0, PEQ_BELL, c.hz, -c.gain, c.q);
        auto sweep = logSweep (40);
        for (size_t i = 0; i < sweep.size(); ++i)
            EXPECT_NEAR (peqDb (sweep[i]), -boost[i], 0.01) << "at " << sweep[i] << " Hz";
    }
}

TEST_F (ResponseMathTest, ShelvesReachTheirGainFarFromTheCornerAndZeroOnTheOtherSide)
{
    struct Case
    {
        int type;
        bool low;
    };
    for (auto c : { Case { PEQ_LS6, true }, Case { PEQ_LS12, true }, Case { PEQ_HS6, false }, Case { PEQ_HS12, false } })
        for (float gain : { 15.0f, 4.5f, -4.5f, -15.0f })
        {
            SCOPED_TRACE (testing::Message() << "type " << c.type << " gain " << gain);
            // Band 7 is the last PEQ band. Each pass overwrites it, so no reset is needed between
            // types and gains.
            b.setPeqBand (7, c.type, 1000, gain, 0.7f);
            auto db = [&] (float hz) { return b.peqCurve (hz) / 2.0f; };
            // A low shelf has its gain below the corner and a high shelf above it. 5 Hz and 47 kHz
            // are both far enough from the 1 kHz corner for the curve to have settled within 0.05
            // dB.
            const float shelfSide = c.low ? 5.0f : 47000.0f;
            const float otherSide = c.low ? 47000.0f : 5.0f;
            EXPECT_NEAR (db (shelfSide), gain, 0.05);
            EXPECT_NEAR (db (otherSide), 0.0f, 0.05);
            const float corner = db (1000);
            // At the corner the curve must lie between zero and the full gain, at least half a
            // decibel from either. For a gain of 4.5 dB that is between 0.5 and 4 dB; for a cut
            // the comparisons turn round.
            EXPECT_TRUE (gain > 0 ? (corner > 0.5f && corner < gain - 0.5f) : (corner < -0.5f && corner > gain + 0.5f))
                << "corner " << corner;
        }
}

TEST_F (ResponseMathTest, ZeroGainOrTypeOffGivesAFlatCurve)
{
    // The loop counts through the type codes, so it relies on them being consecutive from PEQ_OFF
    // to PEQ_HS12. The code also serves as band index, so bands set in earlier passes stay in
    // place and must be flat as well.
    for (int type = PEQ_OFF; type <= PEQ_HS12; ++type)
        for (float hz : { 20.0f, 1000.0f, 20000.0f })
        {
            a.setPeqBand (type, type, hz, 0.0f, 0.1f);
            for (float at : logSweep (30))
                ASSERT_NEAR (a.peqCurve (at), 0.0f, 1e-4) << "type " << type << " at " << at;
        }
    // These compare for exact zero, unlike the zero-gain filters above: an identity section leaves
    // no rounding error, while a computed filter with 0 dB may leave a little.
    for (int type : { 0, -1, 6, 1000 }) // "OFF" and unknown codes: identity whatever the values
    {
        reset();
        a.setPeqBand (2, type, 440, 15, 10);
        for (float at : logSweep (30))
            ASSERT_EQ (a.peqCurve (at), 0.0f) << "type " << type;
    }
}

TEST_F (ResponseMathTest, PeqComputationRecordsTheBandsFrequency)
{
    b.setPeqBand (5, PEQ_BELL, 2500, 3, 1);
    EXPECT_EQ (b.peqFrequency[5], 2500.0f);
    // The recorded frequency is the limited one, not the 1e9 Hz that was asked for.
    b.setPeqBand (6, PEQ_BELL, 1e9f, 3, 1); // where its marker can stand
    EXPECT_EQ (b.peqFrequency[6], maxDesignFrequency);

    // Only channel B's band changed; channel A still draws flat.
    EXPECT_EQ (a.peqCurve (2500), 0.0f);
    // 3 dB is 6 display units. Band 6 is active too, but at 2500 Hz its effect must stay within
    // the tolerance.
    EXPECT_NEAR (b.peqCurve (2500), 6.0f, 0.02);
}

TEST_F (ResponseMathTest, PeqBandsMultiplyAndTheCrossoverIsAddedOnlyWhenShown)
{
    a.setPeqBand (0, PEQ_BELL, 1000, 6, 2);
    a.setPeqBand (1, PEQ_BELL, 1000, 3, 2);
    // Bands are multiplied as linear gains, so their decibels add: 6 + 3 = 9 dB.
    EXPECT_NEAR (peqDb (1000), 9.0f, 0.01);

    // -4.5 dB moves the curve by -9 display units, at every frequency alike.
    a.crossoverGainDb = -4.5f;
    // Both crossover halves "OFF": the curve shifts by exactly twice the gain.
    for (float hz : logSweep (20))
    {
        const float plain = a.peqCurve (hz);
        EXPECT_FLOAT_EQ (a.peqCurve (hz, true), plain - 9.0f);
        EXPECT_EQ (a.channelCurve (hz), a.peqCurve (hz, true));
    }

    a.setCrossoverHalf (true, XOVER_LR24, 1000);
    // The LR24 low-pass is 6.0206 dB down at its own frequency, so 9 - 6.0206 - 4.5 leaves about
    // -1.52 dB.
    EXPECT_NEAR (peqDb (1000, true), 9.0f - 6.0206f - 4.5f, 0.01);
    // Without the crossover flag neither the low-pass nor the crossover gain may show.
    EXPECT_NEAR (peqDb (1000), 9.0f, 0.01);
}

// ---- Crossover ----------------------------------------------------------------------------

TEST_F (ResponseMathTest, CrossoverLevelAtItsFrequency)
{
    struct Case
    {
        int type;
        float db;
    };
    // A Butterworth filter of whatever order is at half power at its corner, which is -3.0103 dB.
    // A Linkwitz-Riley filter is two equal Butterworth filters in series, so it is down twice
    // that, -6.0206 dB.
    for (auto c : { Case { XOVER_LR12, -6.0206f }, Case { XOVER_LR24, -6.0206f }, Case { XOVER_LR48, -6.0206f },
                    Case { XOVER_BUT12, -3.0103f }, Case { XOVER_BUT6, -3.0103f }, Case { XOVER_BUT18, -3.0103f },
                    Case { XOVER_BUT24, -3.0103f }, Case { XOVER_BUT48, -3.0103f } })
        for (bool low : { false, true })
            for (float hz : { 20.0f, 800.0f, 20000.0f })
            {
                // The inner loops go from high-pass to low-pass. Without the reset both halves
                // would be active and their losses at the corner would add up.
                reset();
                a.setCrossoverHalf (low, c.type, hz);
                EXPECT_NEAR (xoverDb (0, hz), c.db, 0.01) << "type " << c.type << (low ? " LP " : " HP ") << hz;
            }
}

TEST_F (ResponseMathTest, CrossoverSlopesAndPassBand)
{
    // Order n falls 6n dB per octave well inside the stop band and passes flat.
    struct Case
    {
        int type, order;
    };
    for (auto c : { Case { XOVER_BUT6, 1 }, Case { XOVER_LR12, 2 }, Case { XOVER_BUT18, 3 }, Case { XOVER_LR24, 4 },
                    Case { XOVER_BES24, 4 }, Case { XOVER_BUT48, 8 }, Case { XOVER_LR48, 8 } })
    {
        reset();
        b.setCrossoverHalf (false, c.type, 4000);
        // 100 and 200 Hz are one octave apart and far below the 4 kHz high-pass, so the difference
        // is the slope per octave. For order 4 it should be close to 6.02 * 4 = 24.08 dB.
        const float slope = xoverDb (1, 200) - xoverDb (1, 100);
        EXPECT_NEAR (slope, 6.02f * c.order, 0.2f) << "type " << c.type;
        EXPECT_NEAR (xoverDb (1, 47000), 0.0f, 0.05f) << "type " << c.type;
    }
}

TEST_F (ResponseMathTest, CrossoverHalvesFillTheirOwnSlotsAndClearTheRest)
{
    // A section that passes the signal unchanged: b0 is 1 and the other coefficients are 0. The
    // comparison is exact, so it recognises a section that was reset, not a filter that happens to
    // be nearly flat.
    auto isIdentity = [] (const BiquadSection& s) { return s.b0() == 1 && s.b1() == 0 && s.b2() == 0 && s.a1() == 0 && s.a2() == 0; };

    a.setCrossoverHalf (true, XOVER_LR48, 3000);
    a.setCrossoverHalf (false, XOVER_BUT18, 50);
    // The high-pass half owns slots 0 to 3 and the low-pass half slots 4 to 7, one slot for up to
    // two orders. LR48 has order 8 and fills 4 to 7; BUT18 has order 3 and fills 0 and 1, so only
    // slots 2 and 3 are identities.
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_EQ (isIdentity (a.crossover[(size_t) slot]), slot == 2 || slot == 3) << slot;
    // The frequencies follow the same order as the slots: index 0 is the high-pass, index 1 the
    // low-pass.
    EXPECT_EQ (a.crossoverFrequency[1], 3000.0f);
    EXPECT_EQ (a.crossoverFrequency[0], 50.0f);

    a.setCrossoverHalf (true, XOVER_BUT6, 3000); // fewer sections: the rest of the half resets
    // BUT6 needs one section, slot 4. If slots 5 to 7 kept the LR48 sections, the low-pass would
    // remain far too steep.
    for (int slot = 4; slot < 8; ++slot)
        EXPECT_EQ (isIdentity (a.crossover[(size_t) slot]), slot > 4) << slot;

    // Type 0 and unknown codes turn a half off by clearing all of its slots; they do not leave the
    // former filter running.
    for (int type : { 0, -1, 11, 99 })
    {
        a.setCrossoverHalf (false, type, 50);
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_TRUE (isIdentity (a.crossover[(size_t) slot])) << "type " << type;
    }
    // Clearing the high-pass must not touch the low-pass set before, nor the other channel.
    EXPECT_FALSE (isIdentity (a.crossover[4]));
    for (const auto& s : b.crossover)
        EXPECT_TRUE (isIdentity (s));
}

TEST_F (ResponseMathTest, CrossoverGainCountsTwiceAndAZeroResponseDrawsMinusOneHundred)
{
    b.crossoverGainDb = 12;
    // 12 dB is 24 display units. Equality is exact because both halves are still identities.
    EXPECT_EQ (b.crossoverCurve (1000), 24.0f);

    // Both halves steep and far apart: deep, but still a finite number.
    b.setCrossoverHalf (false, XOVER_LR48, 20000);
    b.setCrossoverHalf (true, XOVER_BUT48, 20);
    // 2 kHz lies a decade below the high-pass and two decades above the low-pass, so both
    // attenuate strongly. The curve is not cut off at -100, which stands for a response of exactly
    // zero.
    EXPECT_LT (b.crossoverCurve (2000), -400.0f);

    b.setCrossoverHalf (true, XOVER_OFF, 20);
    // The logarithm of zero would be minus infinity, so a fixed value is drawn. The crossover gain
    // is still 12 dB here and is not added to it: otherwise the result would be -76.
    EXPECT_EQ (b.crossoverCurve (0), -100.0f) << "a high-pass is exactly zero at 0 Hz";
    EXPECT_EQ (b.peqCurve (0, true), -100.0f);
}

// ---- Dynamic EQ -------------------------------------------------------------------------------

namespace
{
// Asserts that a band's curves lie at their own levels, -50 for level 0 up to 0 for level 5, at
// twelve frequencies. A failing ASSERT leaves only this function; the calling test goes on with
// its next case.
void expectFlatLevels (const ChannelResponse& c, int band, const char* what)
{
    for (int level = 0; level < deqLevelCount; ++level)
        for (float hz : logSweep (12))
            ASSERT_NEAR (c.deqCurve (band, level, hz), -50.0f + 10.0f * level, 1e-4)
                << what << ": band " << band << " level " << level << " at " << hz;
}
} // namespace

TEST_F (ResponseMathTest, DynamicEqCurvesLieFlatAtTheirLevelsWhenOffOrAtZeroGain)
{
    // Channels that were never configured already draw flat level lines.
    expectFlatLevels (a, 0, "start-up");
    expectFlatLevels (a, 1, "start-up");

    for (float gain : { 15.0f, -15.0f, 0.0f })
        for (float thres : { -60.0f, -25.0f, 0.0f })
            for (float ratio : { 2.0f, 100.0f })
            {
                // With the band off, gain, threshold and ratio must have no effect, so even 15 dB
                // leaves the lines flat.
                a.setDeqBand (1, DEQ_OFF, 1000, 2, gain, thres, ratio);
                expectFlatLevels (a, 1, "OFF");
                for (int type = DEQ_BP; type <= DEQ_HP12; ++type)
                {
                    a.setDeqBand (0, type, 1000, 2, 0.0f, thres, ratio);
                    // Zero gain means a linear factor of 1, so the weights must be exactly 1
                    // whatever threshold and ratio say.
                    for (float w : a.deqWeights[0])
                        ASSERT_EQ (w, 1.0f);
                    expectFlatLevels (a, 0, "0 dB");
                }
            }
}

TEST_F (ResponseMathTest, DynamicEqCutActsAtHighLevelsAndBoostAtLowLevels)
{
    // Effect of band `band` at level i in the middle of a band-pass: curve minus level.
    auto effect = [&] (int band, int level) { return a.deqCurve (band, level, 1000) - (-50.0f + 10.0f * level); };

    // Cut: the full -12 from the knee (centred 12 units above the threshold) upwards,
    // fading towards lower levels.
    a.setDeqBand (0, DEQ_BP, 1000, 1, -12, -30, 100);
    // The knee is centred at -30 + 12 = -18. Levels 5 and 4 stand for 0 and -10, both above it,
    // and so get the full cut.
    EXPECT_NEAR (effect (0, 5), -12.0f, 0.01);
    EXPECT_NEAR (effect (0, 4), -12.0f, 0.01);
    // Runs from -20 down to -50. Each lower level must be cut by at least 0.1 less than the one
    // above it, yet still be cut a little.
    for (int level = 3; level >= 0; --level)
    {
        EXPECT_GT (effect (0, level), effect (0, level + 1) + 0.1f) << level;
        EXPECT_LT (effect (0, level), 0.0f) << level;
    }
    EXPECT_NEAR (a.deqCurve (0, 5, 20), 0.0f, 0.05) << "band-pass: no effect far from the band";

    // Boost: the full +12 at the lowest level, fading towards higher levels.
    a.setDeqBand (1, DEQ_BP, 1000, 1, 12, -30, 100);
    // Boost works the other way round: the lowest level, -50, lies far below the knee and gets the
    // whole 12 dB.
    EXPECT_NEAR (effect (1, 0), 12.0f, 0.01);
    for (int level = 1; level < deqLevelCount; ++level)
    {
        EXPECT_LT (effect (1, level), effect (1, level - 1) - 0.1f) << level;
        EXPECT_GT (effect (1, level), 0.0f) << level;
    }

    // Low-pass and high-pass bands act on their own side of the corner.
    b.setDeqBand (0, DEQ_LP12, 1000, 1, -9, -60, 100);
    // Level 5 lies at 0, so the curve's value is the band's effect itself. A threshold of -60 puts
    // the knee near -48, far below this level, so the full cut applies on the filter's own side.
    EXPECT_NEAR (b.deqCurve (0, 5, 30), -9.0f, 0.01);
    EXPECT_NEAR (b.deqCurve (0, 5, 20000), 0.0f, 0.05);
    b.setDeqBand (0, DEQ_HP6, 1000, 1, -9, -60, 100);
    EXPECT_NEAR (b.deqCurve (0, 5, 30), 0.0f, 0.05);
    EXPECT_NEAR (b.deqCurve (0, 5, 40000), -9.0f, 0.05);
}

TEST_F (ResponseMathTest, DynamicEqWeightsFollowTheLevelWithoutJumps)
{
    // Sweeping the threshold moves every level through the knee: the weights must change
    // continuously and monotonically between A (full effect) and 1 (none).
    for (float gain : { -15.0f, -6.0f, 6.0f, 15.0f })
        for (float ratio : { 2.0f, 4.0f, 100.0f })
        {
            // The gain as a linear factor: -6 dB gives about 0.50 and +6 dB about 2.0. It is
            // therefore the lower bound of the weights for a cut and the upper bound for a boost.
            const float A = std::pow (10.0f, gain / 20.0f);
            // Not initialised: it is filled in step 0 and read only from step 1 on.
            float previous[deqLevelCount];
            // 6001 thresholds from -90 to +30 in steps of 0.02, enough to carry the knee past
            // every level from -50 to 0.
            for (int step = 0; step <= 6000; ++step)
            {
                const float thres = -90.0f + 0.02f * step;
                const auto weights = deqLevelWeights (gain, thres, ratio);
                for (int i = 0; i < deqLevelCount; ++i)
                {
                    const float G = weights[(size_t) i];
                    // The small margin allows for float rounding at the two ends.
                    ASSERT_GE (G, std::min (A, 1.0f) - 1e-5f);
                    ASSERT_LE (G, std::max (A, 1.0f) + 1e-5f);
                    if (step > 0)
                    {
                        // With steps this fine a continuous knee moves a weight only slightly, so
                        // a change of 0.01 or more between neighbours means a break between two
                        // pieces of the curve.
                        ASSERT_LT (std::abs (G - previous[i]), 0.01f) << "jump at threshold " << thres;
                        // A higher threshold: less cut at every level, more boost.
                        ASSERT_GE (G, previous[i] - 1e-6f)
                            << "gain " << gain << " ratio " << ratio << " level " << i << " thres " << thres;
                    }
                    previous[i] = G;
                }
            }
        }
}

TEST_F (ResponseMathTest, DynamicEqComputationRecordsTheBandsFrequencyAndNothingElse)
{
    b.setDeqBand (1, DEQ_HP12, 3000, 1, -6, -20, 4);
    EXPECT_EQ (b.deqFrequency[1], 3000.0f);
    // Frequencies that were never set stay 0, in the other band and in the other channel.
    EXPECT_EQ (b.deqFrequency[0], 0.0f);
    EXPECT_EQ (a.deqFrequency[1], 0.0f);
    a.setDeqBand (0, DEQ_LP6, 150, 1, -6, -20, 4);
    EXPECT_EQ (a.deqFrequency[0], 150.0f);
    EXPECT_EQ (b.deqFrequency[1], 3000.0f);
}

// ---- Bad input ------------------------------------------------------------------------------

TEST_F (ResponseMathTest, BadInputNeverGivesANonFiniteCurve)
{
    const float freqs[] = { 0.0f, -1000.0f, 1e-6f, 47999.0f, 48000.0f, 96000.0f, 1e9f, fnan, finf, -finf, 20.0f, 20000.0f };
    const float qs[] = { 0.1f, 10.0f, 0.0f, -1.0f, 1e-9f, 1e9f, fnan, finf };
    const float gains[] = { 15.0f, -15.0f, 0.0f, 1000.0f, -1000.0f, fnan, finf, -finf };
    const float evalHz[] = { 0.0f, -50.0f, 20.0f, 1000.0f, 20000.0f, 47999.0f, 48000.0f, 96000.0f, 1e7f, fnan, finf };

    // Reads every curve of channel A at every evaluation frequency, including zero, negative, very
    // high and non-finite ones. A failing ASSERT returns from the lambda only, so later
    // combinations still run.
    auto checkAll = [&] (const char* what, float f, float q, float g) {
        for (float hz : evalHz)
        {
            for (bool withXover : { false, true })
                ASSERT_TRUE (std::isfinite (a.peqCurve (hz, withXover))) << what << " f " << f << " q " << q << " g " << g << " at " << hz;
            ASSERT_TRUE (std::isfinite (a.crossoverCurve (hz))) << what << " f " << f << " at " << hz;
            // The complex response is checked through its magnitude, which is not finite if either
            // part is not.
            ASSERT_TRUE (std::isfinite (std::abs (a.response (hz)))) << what << " f " << f << " at " << hz;
            for (int level = 0; level < deqLevelCount; ++level)
                ASSERT_TRUE (std::isfinite (a.deqCurve (0, level, hz)) && std::isfinite (a.deqCurve (1, level, hz)))
                    << what << " f " << f << " q " << q << " g " << g << " level " << level << " at " << hz;
        }
    };

    for (float f : freqs)
    {
        for (float q : qs)
            for (float g : gains)
            {
                reset();
                // type & 7 gives each type its own band: 0 to 6 keep their number and -1 becomes
                // 7. All eight bands thus carry the same bad values at once and multiply together.
                for (int type : { 0, 1, 2, 3, 4, 5, -1, 6 })
                    a.setPeqBand (type & 7, type, f, g, q);
                checkAll ("peq", f, q, g);
                for (float hz : a.peqFrequency) // marker positions stay usable
                    ASSERT_TRUE (hz > 0 && hz < 48000.0f) << f;
            }
        for (int type : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 })
        {
            reset();
            // The two calls give both halves the same type and frequency; even types set the
            // low-pass first, odd ones the high-pass. Code 11 is unknown and stands for a half
            // that is switched off.
            a.setCrossoverHalf (type % 2 == 0, type, f);
            a.setCrossoverHalf (type % 2 != 0, type, f);
            for (float g : gains)
            {
                a.crossoverGainDb = g;
                checkAll ("crossover", f, 0, g);
            }
        }
        struct Compressor
        {
            float ratio, thres;
        };
        // Ratios of 1, 0 and below, and non-finite ones, are included because a compressor slope
        // derived from the ratio could divide by zero or change sign.
        for (float g : gains)
            for (int type : { 0, 1, 2, 3, 4, 5, -1, 6 })
                for (auto c : { Compressor { 2, -60 }, Compressor { 100, 0 }, Compressor { 1, -20 }, Compressor { 0, -20 },
                                Compressor { -3, 1e30f }, Compressor { fnan, fnan }, Compressor { finf, -finf } })
                {
                    reset();
                    a.setDeqBand (0, type, f, 0.1f, g, c.thres, c.ratio);
                    // The second band takes the opposite gain and a NaN for q, so that cut and
                    // boost are both tried for each value of g.
                    a.setDeqBand (1, type, f, fnan, -g, c.thres, c.ratio);
                    for (float w : a.deqWeights[0])
                        ASSERT_TRUE (std::isfinite (w)) << "deq type " << type << " ratio " << c.ratio << " thres " << c.thres;
                    // The ratio is passed in the place of q, so the "q" of a failure message is
                    // the compressor's ratio here.
                    checkAll ("deq", f, c.ratio, g);
                }
    }
}

TEST_F (ResponseMathTest, OutOfRangeIndexesChangeNothing)
{
    // Writing takes PEQ bands 0 to 7 and dynamic-EQ bands 0 and 1; other indexes are ignored, and
    // the curves must be as flat as at the start.
    a.setPeqBand (-1, PEQ_BELL, 1000, 6, 1);
    a.setPeqBand (8, PEQ_BELL, 1000, 6, 1);
    a.setDeqBand (2, DEQ_BP, 1000, 1, -6, -20, 4);
    a.setDeqBand (-1, DEQ_BP, 1000, 1, -6, -20, 4);
    EXPECT_EQ (a.peqCurve (1000), 0.0f);
    EXPECT_EQ (a.crossoverCurve (1000), 0.0f);
    EXPECT_NEAR (a.deqCurve (0, 5, 1000), 0.0f, 1e-5);
    EXPECT_NEAR (a.deqCurve (1, 5, 1000), 0.0f, 1e-5);
    // Reading with a wrong level or band gives -100, the same value as a zero response, rather
    // than touching memory outside the tables.
    EXPECT_EQ (a.deqCurve (0, 6, 1000), -100.0f);
    EXPECT_EQ (a.deqCurve (1, -1, 1000), -100.0f);
    EXPECT_EQ (a.deqCurve (2, 5, 1000), -100.0f);
}

// ---- The acoustic sum of two channels' crossovers -----------------------------------------

namespace
{
/** Two ways of one speaker: channel A the low way, channel B the high way. */
struct TwoWayTest : ResponseMathTest
{
    float sumDb (float hz) const { return crossoverSumCurve (a, b, hz) / 2.0f; }

    /** A two-way pair: channel A the low way (low-pass), channel B the high way (high-pass). */
    void twoWay (int type, float hz, int polarityB = 0, float delayMsB = 0.0f)
    {
        // Clears gain, polarity and delay of both channels as well, so each call describes the
        // pair completely.
        reset();
        a.setCrossoverHalf (true, type, hz);
        b.setCrossoverHalf (false, type, hz);
        b.polarity = polarityB;
        b.delayMs = delayMsB;
    }

    /** A row of the reference's two-way fixtures: both channels' crossover halves, gain,
        polarity and delay (seven numbers each) set from it; returns all its numbers. */
    std::vector<double> loadPair (const std::string& line)
    {
        std::vector<double> v;
        std::stringstream ss (line);
        for (std::string cell; std::getline (ss, cell, ',');)
            v.push_back (std::stod (cell));
        reset();
        // Rows with fewer than 14 numbers are not applied, which keeps the pointer below within
        // the vector. Both channels are then at their defaults, and the caller sees the wrong size
        // of the returned row.
        for (int ch = 0; ch < 2 && v.size() >= 14; ++ch)
        {
            // Each channel's seven numbers are high-pass type and frequency, low-pass type and
            // frequency, gain, polarity and delay: indexes 0 to 6 for A, 7 to 13 for B.
            const double* c = &v[(size_t) ch * 7];
            channel (ch).setCrossoverHalf (false, (int) c[0], (float) c[1]);
            channel (ch).setCrossoverHalf (true, (int) c[2], (float) c[3]);
            channel (ch).crossoverGainDb = (float) c[4];
            channel (ch).polarity = (int) c[5];
            channel (ch).delayMs = (float) c[6];
        }
        return v;
    }
};
} // namespace

TEST_F (TwoWayTest, TwoWaysSumFlatBumpOrCancelByFamilyAndPolarity)
{
    for (float fc : { 80.0f, 1200.0f, 15000.0f })
    {
        SCOPED_TRACE (fc);
        // Linkwitz-Riley pairs in their right polarity sum flat everywhere.
        for (auto [type, polarity] : { std::pair { XOVER_LR24, 0 }, { XOVER_LR48, 0 }, { XOVER_LR12, 180 } })
        {
            twoWay (type, fc, polarity);
            // The largest deviation in either direction over the whole sweep, so both a bump and a
            // dip count.
            float worst = 0;
            for (float hz : logSweep (200))
                worst = std::max (worst, std::abs (sumDb (hz)));
            EXPECT_LT (worst, 0.1f) << "type " << type << " polarity " << polarity;
        }

        // Butterworth 24 dB: both at -3 dB and in phase at the crossover point: +3 dB there.
        twoWay (XOVER_BUT24, fc);
        // Two equal signals of 0.7071 in phase add up to 1.4142, which is +3.01 dB.
        EXPECT_NEAR (sumDb (fc), 3.0103f, 0.01f);
        EXPECT_NEAR (sumDb (fc / 20.0f), 0.0f, 0.05f);

        // Linkwitz-Riley 12 dB with equal polarity: the ways are half a turn apart at the
        // crossover point and cancel; below and above it the sum recovers.
        twoWay (XOVER_LR12, fc);
        // Only a deep notch is asked for, not an exact zero, because rounded coefficients leave a
        // small remainder.
        EXPECT_LT (sumDb (fc), -60.0f);
        EXPECT_LT (sumDb (fc * 1.1f), -15.0f);
        EXPECT_NEAR (sumDb (fc / 30.0f), 0.0f, 0.1f);
        EXPECT_TRUE (std::isfinite (crossoverSumCurve (a, b, fc)));
    }
}

TEST_F (TwoWayTest, EachChannelEntersTheSumWithItsGainPolarityAndDelay)
{
    // One channel's response as a complex value: its sections, its gain, its sign, its delay.
    b.setCrossoverHalf (false, XOVER_BUT12, 500);
    const auto plain = b.crossoverResponse (500);
    EXPECT_NEAR (std::abs (plain), std::sqrt (0.5), 1e-6);
    // std::norm is the squared magnitude, so 20 * log10 of it is twice the decibels, the curve's
    // display units: 0.5 gives about -6.02 units, which is -3.01 dB.
    EXPECT_NEAR (20 * std::log10 (std::norm (plain)), b.crossoverCurve (500), 1e-4) << "the same magnitude as its curve";

    b.crossoverGainDb = -6;
    b.polarity = 180;
    b.delayMs = 0.5f; // a quarter turn at 500 Hz
    const auto moved = b.crossoverResponse (500);
    // The factors in turn: -6 dB is about 0.501, polarity 180 is -1, and 0.5 ms is a quarter of
    // the 2 ms period at 500 Hz, a lag that multiplies by -i.
    const auto expected = plain * std::pow (10.0, -6.0 / 20.0) * -1.0 * std::complex<double> (0, -1);
    EXPECT_NEAR (moved.real(), expected.real(), 1e-6);
    EXPECT_NEAR (moved.imag(), expected.imag(), 1e-6);

    // A full-range channel (both halves "OFF") against itself one period later: in phase at
    // multiples of 1 kHz, cancelled half-way between.
    reset();
    b.delayMs = 1.0f;
    // The delay of 1 ms is one whole turn at 1 kHz and seven at 7 kHz, so the equal signals
    // double, +6.02 dB. At 1.5 kHz it is one and a half turns and they cancel.
    EXPECT_NEAR (sumDb (1000), 6.0206f, 1e-3);
    EXPECT_NEAR (sumDb (7000), 6.0206f, 1e-3);
    EXPECT_LT (sumDb (1500), -60.0f);
    b.polarity = 1; // only 90 degrees and more invert
    EXPECT_NEAR (sumDb (1000), 6.0206f, 1e-3);
    a.polarity = b.polarity = 180; // both inverted: as neither
    EXPECT_NEAR (sumDb (1000), 6.0206f, 1e-3);

    // The whole channel: its PEQ bands times its crossover, with the magnitude of its curve.
    a.setPeqBand (2, PEQ_BELL, 700, 6, 2);
    a.setCrossoverHalf (true, XOVER_LR24, 900);
    for (float hz : { 50.0f, 700.0f, 900.0f, 5000.0f })
    {
        const auto whole = a.response (hz);
        EXPECT_NEAR (20 * std::log10 (std::norm (whole)), a.channelCurve (hz), 1e-3) << hz;
        // Gain, polarity and delay are already inside crossoverResponse, so the PEQ sections are
        // multiplied in without them. Applying them on both sides would count them twice.
        const auto parts = sectionsComplexResponse (a.peq.data(), peqBandCount, hz) * a.crossoverResponse (hz);
        EXPECT_NEAR (std::abs (whole - parts), 0.0, 1e-9) << hz;
    }

    // Nothing that is not a number comes out.
    a.delayMs = fnan;
    b.delayMs = finf;
    a.crossoverGainDb = fnan;
    for (float hz : { 1000.0f, fnan, finf, -5.0f, 0.0f })
        EXPECT_TRUE (std::isfinite (crossoverSumCurve (a, b, hz))) << hz;
    // A frequency that is not a number gives a zero response, which the curves can then draw as
    // their fixed low value.
    EXPECT_EQ (a.crossoverResponse (fnan), std::complex<double> (0.0));
}

TEST_F (TwoWayTest, TheSumAgreesWithTheIndependentReferenceWithinAHundredthOfADecibel)
{
    std::ifstream in (std::string (KREDIT_TEST_DATA) + "/crossover_sum_expected.csv");
    std::string line;
    std::getline (in, line);
    // rfind from position 0 tests whether the line starts with this text. A missing file leaves
    // the line empty and fails here; so does a fixture with different leading columns.
    ASSERT_EQ (line.rfind ("a_hp_type,a_hp_hz,a_lp_type", 0), 0u) << "reference fixture missing";
    int checked = 0, failures = 0;
    double worst = 0;
    while (std::getline (in, line))
    {
        const auto v = loadPair (line);
        // Fourteen settings, the evaluation frequency at index 14 and the expected sum at index
        // 15.
        ASSERT_EQ (v.size(), 16u) << line;
        const double got = crossoverSumCurve (a, b, (float) v[14]);
        const double err = std::abs (got - v[15]);
        ++checked;
        worst = std::max (worst, err);
        // The tolerance is 0.02 units, which is 0.01 dB. The negated form again makes NaN a
        // failure.
        if (! (err <= 0.02) && ++failures <= 10)
            ADD_FAILURE() << line << ": got " << got;
    }
    EXPECT_EQ (failures, 0);
    EXPECT_GT (checked, 1000);
    std::cout << "acoustic sum: " << checked << " points, worst deviation " << worst << " units\n";
}

TEST_F (TwoWayTest, PhaseAndGroupDelayAgreeWithTheIndependentReference)
{
    std::ifstream in (std::string (KREDIT_TEST_DATA) + "/crossover_phase_expected.csv");
    std::string line;
    std::getline (in, line);
    ASSERT_EQ (line.rfind ("a_hp_type,a_hp_hz,a_lp_type", 0), 0u) << "reference fixture missing";
    int checked = 0, failures = 0;
    double worstDeg = 0, worstMs = 0;
    while (std::getline (in, line))
    {
        const auto v = loadPair (line);
        // Fourteen settings, the frequency, then phase and group delay for A, B and the sum:
        // indexes 15 and 16, 17 and 18, 19 and 20.
        ASSERT_EQ (v.size(), 21u) << line;
        const float hz = (float) v[14];
        const PhasePoint got[] = { a.crossoverPhase (hz), b.crossoverPhase (hz), crossoverSumPhase (a, b, hz) };
        for (int k = 0; k < 3; ++k)
        {
            // The difference is not folded at a full turn, so 180 and -180 degrees would count as
            // 360 apart. The reference and the code must wrap phase in the same way.
            const double errDeg = std::abs (got[k].phaseDeg() - v[15 + 2 * (size_t) k]);
            const double errMs = std::abs (got[k].groupDelayMs() - v[16 + 2 * (size_t) k]);
            worstDeg = std::max (worstDeg, errDeg);
            worstMs = std::max (worstMs, errMs);
            if (! (errDeg <= 0.1 && errMs <= 0.01) && ++failures <= 10)
                ADD_FAILURE() << line << ": "
                              << "ABsum"[k] << " got " << got[k].phaseDeg() << " deg, "
                              << got[k].groupDelayMs() << " ms";
        }
        ++checked;
    }
    EXPECT_EQ (failures, 0);
    EXPECT_GT (checked, 1000);
    std::cout << "phase: " << checked << " points, worst deviation " << worstDeg << " deg, " << worstMs << " ms\n";
}

TEST_F (ResponseMathTest, ChannelPhaseCountsPeqDelayAndPolarityAndUnwraps)
{
    ChannelResponse c;
    // A bell is minimum-phase: zero phase at its centre, and with nothing else no group delay far
    // from it. The channel's delay adds its ms and turns the phase; polarity adds half a turn only.
    c.setPeqBand (0, PEQ_BELL, 1000.0f, 12.0f, 2.0f);
    EXPECT_NEAR (c.phase (1000.0f).phaseDeg(), 0.0, 1e-6);
    EXPECT_GT (c.phase (1000.0f).groupDelayMs(), 0.0);
    // Kept as the base, so that the delay's share can be told apart from the bell's own.
    const double bellMs = c.phase (1000.0f).groupDelayMs();
    c.delayMs = 0.25f;
    c.polarity = 180;
    // The added group delay is exactly the channel's 0.25 ms. Polarity turns the phase equally at
    // every frequency and so adds none.
    EXPECT_NEAR (c.phase (1000.0f).groupDelayMs(), bellMs + 0.25, 1e-9);
    EXPECT_NEAR (std::abs (c.phase (1000.0f).phaseDeg()), 90.0, 1e-6) << "-90 from a quarter turn of delay, +180 polarity";
    // Far above the bell its own group delay has died away and only the channel's delay remains.
    EXPECT_NEAR (c.phase (20000.0f).groupDelayMs(), 0.25, 0.001);

    // Unwrapped over a sweep, a pure delay is a straight line: -360 f t.
    ChannelResponse d;
    d.delayMs = 1.0f;
    std::vector<double> deg;
    for (int i = 0; i <= 200; ++i)
        deg.push_back (d.phase (20.0f + 10.0f * (float) i).phaseDeg());
    // Works in place. Neighbouring points are 10 Hz apart, which at 1 ms is only 3.6 degrees, so a
    // jump of nearly a full turn can only be a wrap.
    unwrapPhaseDeg (deg.data(), (int) deg.size());
    // Measured from the first point, since the starting turn does not matter. At i = 100, 1000 Hz
    // higher, the line has fallen by 360 degrees.
    for (int i = 0; i <= 200; ++i)
        EXPECT_NEAR (deg[(size_t) i] - deg[0], -360.0 * 10.0 * i / 1000.0, 1e-3) << i;

    // The PEQ view's phase without the crossover is the channel's with its crossover off:
    // bands, delay and polarity; with it, the whole channel's.
    c.setCrossoverHalf (true, XOVER_LR24, 200.0f);
    c.crossoverGainDb = -4.0f;
    // A copy, so that removing the crossover here leaves c with its low-pass and gain for the
    // comparisons below.
    ChannelResponse bandsOnly = c;
    bandsOnly.setCrossoverHalf (true, XOVER_OFF, 200.0f);
    bandsOnly.crossoverGainDb = 0.0f;
    for (float hz : { 50.0f, 700.0f, 1000.0f, 9000.0f })
    {
        EXPECT_NEAR (c.peqPhase (hz, false).phaseDeg(), bandsOnly.phase (hz).phaseDeg(), 1e-9) << hz;
        EXPECT_NEAR (c.peqPhase (hz, false).groupDelayMs(), bandsOnly.phase (hz).groupDelayMs(), 1e-9) << hz;
        EXPECT_EQ (c.peqPhase (hz, true).phaseDeg(), c.phase (hz).phaseDeg()) << hz;
    }

    // Nulls and non-numbers give zeros, never NaN.
    ChannelResponse z;
    // This high-pass is exactly zero at 0 Hz, where a phase does not exist and a group delay would
    // divide by zero.
    z.setCrossoverHalf (false, XOVER_BUT12, 1000.0f);
    for (float hz : { 0.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        EXPECT_EQ (z.phase (hz).phaseDeg(), 0.0);
        EXPECT_EQ (z.phase (hz).groupDelayMs(), 0.0);
    }
}

TEST_F (ResponseMathTest, ChannelPhaseAndGroupDelayAgreeWithTheIndependentReference)
{
    std::ifstream in (std::string (KREDIT_TEST_DATA) + "/channel_phase_expected.csv");
    std::string line;
    std::getline (in, line);
    ASSERT_EQ (line.rfind ("type1,f1,g1,q1", 0), 0u) << "reference fixture missing";
    int checked = 0, failures = 0;
    while (std::getline (in, line))
    {
        std::vector<double> v;
        std::stringstream ss (line);
        for (std::string cell; std::getline (ss, cell, ',');)
            v.push_back (std::stod (cell));
        // Three bands of four numbers, high-pass and low-pass with type and frequency each,
        // polarity, delay, the evaluation frequency, and last the expected phase and group delay.
        ASSERT_EQ (v.size(), 21u) << line;
        // A new channel for each row, so nothing carries over. The crossover gain keeps its
        // default, as the fixture has no column for it.
        ChannelResponse c;
        for (int band = 0; band < 3; ++band)
        {
            const double* p = &v[(size_t) band * 4];
            c.setPeqBand (band, (int) p[0], (float) p[1], (float) p[2], (float) p[3]);
        }
        c.setCrossoverHalf (false, (int) v[12], (float) v[13]);
        c.setCrossoverHalf (true, (int) v[14], (float) v[15]);
        c.polarity = (int) v[16];
        c.delayMs = (float) v[17];
        const auto got = c.phase ((float) v[18]);
        ++checked;
        // Both limits must hold, 0.1 degrees and 0.01 ms, and a NaN in either value counts as a
        // failure.
        if (! (std::abs (got.phaseDeg() - v[19]) <= 0.1 && std::abs (got.groupDelayMs() - v[20]) <= 0.01) && ++failures <= 10)
            ADD_FAILURE() << line << ": got " << got.phaseDeg() << " deg, " << got.groupDelayMs() << " ms";
    }
    EXPECT_EQ (failures, 0);
    // Guards against a fixture that has its header but too few rows.
    EXPECT_GT (checked, 300);
}
