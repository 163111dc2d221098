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
struct ResponseMathTest : ::testing::Test
{
    ResponseMathTest() { resetResponseTables(); }
    ~ResponseMathTest() override
    {
        setHandleFrequencyHook ({});
        resetResponseTables();
    }
};

// Gain in dB of the PEQ and crossover curves (display units are twice the dB).
float peqDb (float hz) { return peqCurve (0, hz) / 2.0f; }
float xoverDb (int channel, float hz) { return crossoverCurve (channel, hz) / 2.0f; }

const float fnan = std::numeric_limits<float>::quiet_NaN();
const float finf = std::numeric_limits<float>::infinity();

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
struct ReferenceRow
{
    std::string kind;
    int type = 0, level = 0;
    float freq = 0, gain = 0, q = 0, threshold = 0, ratio = 0, evalHz = 0;
    double expected = 0;
};

std::vector<ReferenceRow> loadReference()
{
    std::ifstream in (std::string (KREDIT_TEST_DATA) + "/response_expected.csv");
    std::vector<ReferenceRow> rows;
    std::string line;
    std::getline (in, line); // header
    while (std::getline (in, line))
    {
        std::vector<std::string> f;
        std::stringstream ss (line);
        for (std::string cell; std::getline (ss, cell, ',');)
            f.push_back (cell);
        if (f.size() != 10)
            continue;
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
    ASSERT_GT (rows.size(), 5000u) << "reference fixture missing or truncated";

    int checked[3] = {}, failures = 0;
    double worst[3] = {};
    for (const auto& r : rows)
    {
        resetResponseTables();
        float got = 0;
        double toleranceUnits = 0.02; // 0.01 dB: PEQ and crossover units are half dB
        int group = 0;
        if (r.kind == "peq")
        {
            computePeqSection (0, 3, r.type, r.freq, r.gain, r.q);
            got = peqCurve (0, r.evalHz);
        }
        else if (r.kind == "xhp" || r.kind == "xlp")
        {
            computeCrossoverFilter (1, r.kind == "xlp", r.type, r.freq);
            got = crossoverCurve (1, r.evalHz);
            group = 1;
        }
        else
        {
            computeDeqBand (0, 0, r.type, r.freq, r.q, r.gain, r.threshold, r.ratio);
            got = deqCurveBand1 (r.level, r.evalHz);
            toleranceUnits = 0.01; // the dynamic-EQ graph labels one unit as 1 dB
            group = 2;
        }
        const double err = std::abs (got - r.expected);
        ++checked[group];
        worst[group] = std::max (worst[group], err);
        if (! (err <= toleranceUnits) && ++failures <= 10)
            ADD_FAILURE() << r.kind << " type " << r.type << " f " << r.freq << " gain " << r.gain
                          << " q " << r.q << " thres " << r.threshold << " ratio " << r.ratio
                          << " level " << r.level << " at " << r.evalHz << " Hz: got " << got
                          << ", reference " << r.expected;
    }
    EXPECT_EQ (failures, 0);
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
    for (auto c : { Case { 1000, 6, 0.7f }, Case { 20, 15, 10 }, Case { 20000, -15, 0.1f },
                    Case { 63, -7.5f, 3 }, Case { 8000, 12, 10 } })
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz " << c.gain << " dB Q " << c.q);
        computePeqSection (0, 0, PEQ_BELL, c.hz, c.gain, c.q);
        EXPECT_NEAR (peqDb (c.hz), c.gain, 0.01);
        EXPECT_NEAR (peqCurve (0, c.hz), 2 * c.gain, 0.02) << "display units are twice the dB";
        std::vector<float> boost;
        for (float hz : logSweep (40))
            boost.push_back (peqDb (hz));

        computePeqSection (0, 0, PEQ_BELL, c.hz, -c.gain, c.q);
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
            computePeqSection (1, 7, c.type, 1000, gain, 0.7f);
            peqDisplayChannel = 1;
            const float shelfSide = c.low ? 5.0f : 47000.0f;
            const float otherSide = c.low ? 47000.0f : 5.0f;
            EXPECT_NEAR (peqDb (shelfSide), gain, 0.05);
            EXPECT_NEAR (peqDb (otherSide), 0.0f, 0.05);
            const float corner = peqDb (1000);
            EXPECT_TRUE (gain > 0 ? (corner > 0.5f && corner < gain - 0.5f) : (corner < -0.5f && corner > gain + 0.5f))
                << "corner " << corner;
        }
}

TEST_F (ResponseMathTest, ZeroGainOrTypeOffGivesAFlatCurve)
{
    for (int type = PEQ_OFF; type <= PEQ_HS12; ++type)
        for (float hz : { 20.0f, 1000.0f, 20000.0f })
        {
            computePeqSection (0, type, type, hz, 0.0f, 0.1f);
            for (float at : logSweep (30))
                ASSERT_NEAR (peqCurve (0, at), 0.0f, 1e-4) << "type " << type << " at " << at;
        }
    for (int type : { 0, -1, 6, 1000 }) // "OFF" and unknown codes: identity whatever the values
    {
        resetResponseTables();
        computePeqSection (0, 2, type, 440, 15, 10);
        for (float at : logSweep (30))
            ASSERT_EQ (peqCurve (0, at), 0.0f) << "type " << type;
    }
}

TEST_F (ResponseMathTest, PeqComputationRecordsTheBandAndMovesItsHandle)
{
    std::vector<std::tuple<ResponseGraph, int, float>> calls;
    setHandleFrequencyHook ([&] (ResponseGraph g, int i, float hz) { calls.emplace_back (g, i, hz); });

    computePeqSection (1, 5, PEQ_BELL, 2500, 3, 1);
    EXPECT_EQ (selectedHandle, 5);
    EXPECT_EQ (peqBandFreq[1][5], 2500.0f);
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0], std::make_tuple (ResponseGraph::peq, 5, 2500.0f));

    // Only channel B's band changed; channel A still draws flat.
    EXPECT_EQ (peqCurve (0, 2500), 0.0f);
    peqDisplayChannel = 1;
    EXPECT_NEAR (peqCurve (0, 2500), 6.0f, 0.02);

    setHandleFrequencyHook ({});
    computePeqSection (1, 6, PEQ_BELL, 100, 3, 1); // no hook: still computes
    EXPECT_EQ (selectedHandle, 6);
}

TEST_F (ResponseMathTest, PeqBandsMultiplyAndTheCrossoverIsAddedOnlyWhenShown)
{
    computePeqSection (0, 0, PEQ_BELL, 1000, 6, 2);
    computePeqSection (0, 1, PEQ_BELL, 1000, 3, 2);
    EXPECT_NEAR (peqDb (1000), 9.0f, 0.01);

    crossoverGainDb[0] = -4.5f;
    showCrossoverInPeq = true;
    // Both crossover halves "OFF": the curve shifts by exactly twice the gain.
    for (float hz : logSweep (20))
    {
        showCrossoverInPeq = false;
        const float plain = peqCurve (0, hz);
        showCrossoverInPeq = true;
        EXPECT_FLOAT_EQ (peqCurve (0, hz), plain - 9.0f);
    }

    computeCrossoverFilter (0, true, XOVER_LR24, 1000);
    EXPECT_NEAR (peqDb (1000), 9.0f - 6.0206f - 4.5f, 0.01);
    showCrossoverInPeq = false;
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
    for (auto c : { Case { XOVER_LR12, -6.0206f }, Case { XOVER_LR24, -6.0206f }, Case { XOVER_LR48, -6.0206f },
                    Case { XOVER_BUT12, -3.0103f }, Case { XOVER_BUT6, -3.0103f }, Case { XOVER_BUT18, -3.0103f },
                    Case { XOVER_BUT24, -3.0103f }, Case { XOVER_BUT48, -3.0103f } })
        for (bool low : { false, true })
            for (float hz : { 20.0f, 800.0f, 20000.0f })
            {
                resetResponseTables();
                computeCrossoverFilter (0, low, c.type, hz);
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
        resetResponseTables();
        computeCrossoverFilter (1, false, c.type, 4000);
        const float slope = xoverDb (1, 200) - xoverDb (1, 100);
        EXPECT_NEAR (slope, 6.02f * c.order, 0.2f) << "type " << c.type;
        EXPECT_NEAR (xoverDb (1, 47000), 0.0f, 0.05f) << "type " << c.type;
    }
}

TEST_F (ResponseMathTest, CrossoverHalvesFillTheirOwnSlotsAndClearTheRest)
{
    auto isIdentity = [] (const BiquadSection& s) { return s.b0() == 1 && s.b1() == 0 && s.b2() == 0 && s.a1() == 0 && s.a2() == 0; };

    computeCrossoverFilter (0, true, XOVER_LR48, 3000);
    computeCrossoverFilter (0, false, XOVER_BUT18, 50);
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_EQ (isIdentity (crossoverSections[0][slot]), slot == 2 || slot == 3) << slot;

    computeCrossoverFilter (0, true, XOVER_BUT6, 3000); // fewer sections: the rest of the half resets
    for (int slot = 4; slot < 8; ++slot)
        EXPECT_EQ (isIdentity (crossoverSections[0][slot]), slot > 4) << slot;

    for (int type : { 0, -1, 11, 99 })
    {
        computeCrossoverFilter (0, false, type, 50);
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_TRUE (isIdentity (crossoverSections[0][slot])) << "type " << type;
    }
    EXPECT_FALSE (isIdentity (crossoverSections[0][4]));
    for (const auto& s : crossoverSections[1])
        EXPECT_TRUE (isIdentity (s));
}

TEST_F (ResponseMathTest, CrossoverGainCountsTwiceAndAZeroResponseDrawsMinusOneHundred)
{
    crossoverGainDb[1] = 12;
    EXPECT_EQ (crossoverCurve (1, 1000), 24.0f);

    // Both halves steep and far apart: deep, but still a finite number.
    computeCrossoverFilter (1, false, XOVER_LR48, 20000);
    computeCrossoverFilter (1, true, XOVER_BUT48, 20);
    EXPECT_LT (crossoverCurve (1, 2000), -400.0f);

    computeCrossoverFilter (1, true, XOVER_OFF, 20);
    EXPECT_EQ (crossoverCurve (1, 0), -100.0f) << "a high-pass is exactly zero at 0 Hz";
    showCrossoverInPeq = true;
    peqDisplayChannel = 1;
    EXPECT_EQ (peqCurve (0, 0), -100.0f);
}

// ---- Dynamic EQ -------------------------------------------------------------------------------

namespace
{
float deqCurve (int band, int level, float hz) { return band == 0 ? deqCurveBand1 (level, hz) : deqCurveBand2 (level, hz); }

void expectFlatLevels (int band, const char* what)
{
    for (int level = 0; level < deqLevelCount; ++level)
        for (float hz : logSweep (12))
            ASSERT_NEAR (deqCurve (band, level, hz), -50.0f + 10.0f * level, 1e-4)
                << what << ": band " << band << " level " << level << " at " << hz;
}
} // namespace

TEST_F (ResponseMathTest, DynamicEqCurvesLieFlatAtTheirLevelsWhenOffOrAtZeroGain)
{
    expectFlatLevels (0, "start-up");
    expectFlatLevels (1, "start-up");

    for (float gain : { 15.0f, -15.0f, 0.0f })
        for (float thres : { -60.0f, -25.0f, 0.0f })
            for (float ratio : { 2.0f, 100.0f })
            {
                computeDeqBand (0, 1, DEQ_OFF, 1000, 2, gain, thres, ratio);
                expectFlatLevels (1, "OFF");
                for (int type = DEQ_BP; type <= DEQ_HP12; ++type)
                {
                    computeDeqBand (0, 0, type, 1000, 2, 0.0f, thres, ratio);
                    for (float w : deqLevelWeights[0][0])
                        ASSERT_EQ (w, 1.0f);
                    expectFlatLevels (0, "0 dB");
                }
            }
}

TEST_F (ResponseMathTest, DynamicEqCutActsAtHighLevelsAndBoostAtLowLevels)
{
    // Effect of band `band` at level i in the middle of a band-pass: curve minus level.
    auto effect = [] (int band, int level) { return deqCurve (band, level, 1000) - (-50.0f + 10.0f * level); };

    // Cut: the full -12 from the knee (centred 12 units above the threshold) upwards,
    // fading towards lower levels.
    computeDeqBand (0, 0, DEQ_BP, 1000, 1, -12, -30, 100);
    EXPECT_NEAR (effect (0, 5), -12.0f, 0.01);
    EXPECT_NEAR (effect (0, 4), -12.0f, 0.01);
    for (int level = 3; level >= 0; --level)
    {
        EXPECT_GT (effect (0, level), effect (0, level + 1) + 0.1f) << level;
        EXPECT_LT (effect (0, level), 0.0f) << level;
    }
    EXPECT_NEAR (deqCurveBand1 (5, 20), 0.0f, 0.05) << "band-pass: no effect far from the band";

    // Boost: the full +12 at the lowest level, fading towards higher levels.
    computeDeqBand (0, 1, DEQ_BP, 1000, 1, 12, -30, 100);
    EXPECT_NEAR (effect (1, 0), 12.0f, 0.01);
    for (int level = 1; level < deqLevelCount; ++level)
    {
        EXPECT_LT (effect (1, level), effect (1, level - 1) - 0.1f) << level;
        EXPECT_GT (effect (1, level), 0.0f) << level;
    }

    // Low-pass and high-pass bands act on their own side of the corner.
    computeDeqBand (1, 0, DEQ_LP12, 1000, 1, -9, -60, 100);
    EXPECT_EQ (deqDisplayChannel, 1);
    EXPECT_NEAR (deqCurveBand1 (5, 30), -9.0f, 0.01);
    EXPECT_NEAR (deqCurveBand1 (5, 20000), 0.0f, 0.05);
    computeDeqBand (1, 0, DEQ_HP6, 1000, 1, -9, -60, 100);
    EXPECT_NEAR (deqCurveBand1 (5, 30), 0.0f, 0.05);
    EXPECT_NEAR (deqCurveBand1 (5, 40000), -9.0f, 0.05);
}

TEST_F (ResponseMathTest, DynamicEqWeightsFollowTheLevelWithoutJumps)
{
    // Sweeping the threshold moves every level through the knee: the weights must change
    // continuously and monotonically between A (full effect) and 1 (none).
    for (float gain : { -15.0f, -6.0f, 6.0f, 15.0f })
        for (float ratio : { 2.0f, 4.0f, 100.0f })
        {
            const float A = std::pow (10.0f, gain / 20.0f);
            float previous[deqLevelCount];
            for (int step = 0; step <= 6000; ++step)
            {
                const float thres = -90.0f + 0.02f * step;
                computeDeqBand (0, 0, DEQ_BP, 1000, 1, gain, thres, ratio);
                for (int i = 0; i < deqLevelCount; ++i)
                {
                    const float G = deqLevelWeights[0][0][i];
                    ASSERT_GE (G, std::min (A, 1.0f) - 1e-5f);
                    ASSERT_LE (G, std::max (A, 1.0f) + 1e-5f);
                    if (step > 0)
                    {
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

TEST_F (ResponseMathTest, DynamicEqComputationShowsItsChannelAndMovesTheBandsGraphHandle)
{
    std::vector<std::tuple<ResponseGraph, int, float>> calls;
    setHandleFrequencyHook ([&] (ResponseGraph g, int i, float hz) { calls.emplace_back (g, i, hz); });

    computeDeqBand (1, 1, DEQ_HP12, 3000, 1, -6, -20, 4);
    EXPECT_EQ (deqDisplayChannel, 1);
    EXPECT_EQ (deqBandFreq[1][1], 3000.0f);
    computeDeqBand (0, 0, DEQ_LP6, 150, 1, -6, -20, 4);
    EXPECT_EQ (deqDisplayChannel, 0);
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0], std::make_tuple (ResponseGraph::deqBand2, 0, 3000.0f));
    EXPECT_EQ (calls[1], std::make_tuple (ResponseGraph::deqBand1, 0, 150.0f));
    EXPECT_EQ (selectedHandle, 0) << "the dynamic EQ does not change the highlighted handle";
}

// ---- Bad input ------------------------------------------------------------------------------

TEST_F (ResponseMathTest, BadInputNeverGivesANonFiniteCurve)
{
    const float freqs[] = { 0.0f, -1000.0f, 1e-6f, 47999.0f, 48000.0f, 96000.0f, 1e9f, fnan, finf, -finf, 20.0f, 20000.0f };
    const float qs[] = { 0.1f, 10.0f, 0.0f, -1.0f, 1e-9f, 1e9f, fnan, finf };
    const float gains[] = { 15.0f, -15.0f, 0.0f, 1000.0f, -1000.0f, fnan, finf, -finf };
    const float evalHz[] = { 0.0f, -50.0f, 20.0f, 1000.0f, 20000.0f, 47999.0f, 48000.0f, 96000.0f, 1e7f, fnan, finf };

    auto checkAll = [&] (const char* what, float f, float q, float g) {
        for (float hz : evalHz)
        {
            for (bool withXover : { false, true })
            {
                showCrossoverInPeq = withXover;
                ASSERT_TRUE (std::isfinite (peqCurve (0, hz))) << what << " f " << f << " q " << q << " g " << g << " at " << hz;
            }
            ASSERT_TRUE (std::isfinite (crossoverCurve (0, hz))) << what << " f " << f << " at " << hz;
            for (int level = 0; level < deqLevelCount; ++level)
                ASSERT_TRUE (std::isfinite (deqCurveBand1 (level, hz)) && std::isfinite (deqCurveBand2 (level, hz)))
                    << what << " f " << f << " q " << q << " g " << g << " level " << level << " at " << hz;
        }
    };

    for (float f : freqs)
    {
        for (float q : qs)
            for (float g : gains)
            {
                resetResponseTables();
                for (int type : { 0, 1, 2, 3, 4, 5, -1, 6 })
                    computePeqSection (0, type & 7, type, f, g, q);
                checkAll ("peq", f, q, g);
                for (float hz : peqBandFreq[0]) // handle positions stay usable
                    ASSERT_TRUE (hz > 0 && hz < 48000.0f) << f;
            }
        for (int type : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 })
        {
            resetResponseTables();
            computeCrossoverFilter (0, type % 2 == 0, type, f);
            computeCrossoverFilter (0, type % 2 != 0, type, f);
            for (float g : gains)
            {
                crossoverGainDb[0] = g;
                checkAll ("crossover", f, 0, g);
            }
        }
        struct Compressor
        {
            float ratio, thres;
        };
        for (float g : gains)
            for (int type : { 0, 1, 2, 3, 4, 5, -1, 6 })
                for (auto c : { Compressor { 2, -60 }, Compressor { 100, 0 }, Compressor { 1, -20 }, Compressor { 0, -20 },
                                Compressor { -3, 1e30f }, Compressor { fnan, fnan }, Compressor { finf, -finf } })
                {
                    resetResponseTables();
                    computeDeqBand (0, 0, type, f, 0.1f, g, c.thres, c.ratio);
                    computeDeqBand (0, 1, type, f, fnan, -g, c.thres, c.ratio);
                    for (float w : deqLevelWeights[0][0])
                        ASSERT_TRUE (std::isfinite (w)) << "deq type " << type << " ratio " << c.ratio << " thres " << c.thres;
                    checkAll ("deq", f, c.ratio, g);
                }
    }
}

TEST_F (ResponseMathTest, OutOfRangeIndexesChangeNothing)
{
    computePeqSection (2, 0, PEQ_BELL, 1000, 6, 1);
    computePeqSection (-1, 0, PEQ_BELL, 1000, 6, 1);
    computePeqSection (0, 8, PEQ_BELL, 1000, 6, 1);
    computeCrossoverFilter (2, false, XOVER_LR24, 1000);
    crossoverFirstOrder (0.1f, 0, false, 8);
    crossoverSecondOrder (0.1f, 0, true, 1.4, -1);
    computeDeqBand (2, 0, DEQ_BP, 1000, 1, -6, -20, 4);
    computeDeqBand (0, 2, DEQ_BP, 1000, 1, -6, -20, 4);
    EXPECT_EQ (selectedHandle, 0);
    EXPECT_EQ (deqDisplayChannel, 0);
    for (int ch = 0; ch < 2; ++ch)
    {
        peqDisplayChannel = ch;
        EXPECT_EQ (peqCurve (0, 1000), 0.0f);
        EXPECT_EQ (crossoverCurve (ch, 1000), 0.0f);
        deqDisplayChannel = ch;
        EXPECT_NEAR (deqCurveBand1 (5, 1000), 0.0f, 1e-5);
        EXPECT_NEAR (deqCurveBand2 (5, 1000), 0.0f, 1e-5);
    }
    EXPECT_EQ (crossoverCurve (2, 1000), -100.0f);
    EXPECT_EQ (deqCurveBand1 (6, 1000), -100.0f);
    EXPECT_EQ (deqCurveBand2 (-1, 1000), -100.0f);
}

// ---- The acoustic sum of two channels' crossovers -----------------------------------------

namespace
{
float sumDb (float hz) { return crossoverSumCurve (0, hz) / 2.0f; }

/** A two-way pair: channel A the low way (low-pass), channel B the high way (high-pass). */
void twoWay (int type, float hz, int polarityB = 0, float delayMsB = 0.0f)
{
    resetResponseTables();
    computeCrossoverFilter (0, true, type, hz);
    computeCrossoverFilter (1, false, type, hz);
    crossoverPolarity[1] = polarityB;
    crossoverDelayMs[1] = delayMsB;
}
} // namespace

TEST_F (ResponseMathTest, TwoWaysSumFlatBumpOrCancelByFamilyAndPolarity)
{
    for (float fc : { 80.0f, 1200.0f, 15000.0f })
    {
        SCOPED_TRACE (fc);
        // Linkwitz-Riley pairs in their right polarity sum flat everywhere.
        for (auto [type, polarity] : { std::pair { XOVER_LR24, 0 }, { XOVER_LR48, 0 }, { XOVER_LR12, 180 } })
        {
            twoWay (type, fc, polarity);
            float worst = 0;
            for (float hz : logSweep (200))
                worst = std::max (worst, std::abs (sumDb (hz)));
            EXPECT_LT (worst, 0.1f) << "type " << type << " polarity " << polarity;
        }

        // Butterworth 24 dB: both at -3 dB and in phase at the crossover point: +3 dB there.
        twoWay (XOVER_BUT24, fc);
        EXPECT_NEAR (sumDb (fc), 3.0103f, 0.01f);
        EXPECT_NEAR (sumDb (fc / 20.0f), 0.0f, 0.05f);

        // Linkwitz-Riley 12 dB with equal polarity: the ways are half a turn apart at the
        // crossover point and cancel; below and above it the sum recovers.
        twoWay (XOVER_LR12, fc);
        EXPECT_LT (sumDb (fc), -60.0f);
        EXPECT_LT (sumDb (fc * 1.1f), -15.0f);
        EXPECT_NEAR (sumDb (fc / 30.0f), 0.0f, 0.1f);
        EXPECT_TRUE (std::isfinite (crossoverSumCurve (0, fc)));
    }
}

TEST_F (ResponseMathTest, EachChannelEntersTheSumWithItsGainPolarityAndDelay)
{
    // One channel's response as a complex value: its sections, its gain, its sign, its delay.
    computeCrossoverFilter (1, false, XOVER_BUT12, 500);
    const auto plain = crossoverChannelResponse (1, 500);
    EXPECT_NEAR (std::abs (plain), std::sqrt (0.5), 1e-6);
    EXPECT_NEAR (20 * std::log10 (std::norm (plain)), crossoverCurve (1, 500), 1e-4) << "the same magnitude as its curve";

    crossoverGainDb[1] = -6;
    crossoverPolarity[1] = 180;
    crossoverDelayMs[1] = 0.5f; // a quarter turn at 500 Hz
    const auto moved = crossoverChannelResponse (1, 500);
    const auto expected = plain * std::pow (10.0, -6.0 / 20.0) * -1.0 * std::complex<double> (0, -1);
    EXPECT_NEAR (moved.real(), expected.real(), 1e-6);
    EXPECT_NEAR (moved.imag(), expected.imag(), 1e-6);

    // A full-range channel (both halves "OFF") against itself one period later: in phase at
    // multiples of 1 kHz, cancelled half-way between.
    resetResponseTables();
    crossoverDelayMs[1] = 1.0f;
    EXPECT_NEAR (sumDb (1000), 6.0206f, 1e-3);
    EXPECT_NEAR (sumDb (7000), 6.0206f, 1e-3);
    EXPECT_LT (sumDb (1500), -60.0f);
    crossoverPolarity[1] = 1; // only 90 degrees and more invert
    EXPECT_NEAR (sumDb (1000), 6.0206f, 1e-3);
    crossoverPolarity[0] = crossoverPolarity[1] = 180; // both inverted: as neither
    EXPECT_NEAR (sumDb (1000), 6.0206f, 1e-3);

    // Nothing that is not a number comes out.
    crossoverDelayMs[0] = fnan;
    crossoverDelayMs[1] = finf;
    crossoverGainDb[0] = fnan;
    for (float hz : { 1000.0f, fnan, finf, -5.0f, 0.0f })
        EXPECT_TRUE (std::isfinite (crossoverSumCurve (0, hz))) << hz;
    EXPECT_EQ (crossoverChannelResponse (2, 1000), std::complex<double> (0.0));
}

TEST_F (ResponseMathTest, TheSumAgreesWithTheIndependentReferenceWithinAHundredthOfADecibel)
{
    std::ifstream in (std::string (KREDIT_TEST_DATA) + "/crossover_sum_expected.csv");
    std::string line;
    std::getline (in, line);
    ASSERT_EQ (line.rfind ("a_hp_type,a_hp_hz,a_lp_type", 0), 0u) << "reference fixture missing";
    int checked = 0, failures = 0;
    double worst = 0;
    while (std::getline (in, line))
    {
        std::vector<double> v;
        std::stringstream ss (line);
        for (std::string cell; std::getline (ss, cell, ',');)
            v.push_back (std::stod (cell));
        ASSERT_EQ (v.size(), 16u) << line;
        resetResponseTables();
        for (int ch = 0; ch < 2; ++ch)
        {
            const double* c = &v[(size_t) ch * 7];
            computeCrossoverFilter (ch, false, (int) c[0], (float) c[1]);
            computeCrossoverFilter (ch, true, (int) c[2], (float) c[3]);
            crossoverGainDb[ch] = (float) c[4];
            crossoverPolarity[ch] = (int) c[5];
            crossoverDelayMs[ch] = (float) c[6];
        }
        const double got = crossoverSumCurve (0, (float) v[14]);
        const double err = std::abs (got - v[15]);
        ++checked;
        worst = std::max (worst, err);
        if (! (err <= 0.02) && ++failures <= 10)
            ADD_FAILURE() << line << ": got " << got;
    }
    EXPECT_EQ (failures, 0);
    EXPECT_GT (checked, 1000);
    std::cout << "acoustic sum: " << checked << " points, worst deviation " << worst << " units\n";
}
