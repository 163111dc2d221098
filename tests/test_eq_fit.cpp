// The automatic EQ: fit cases made from the amplifier's own bands, the hard limits and the
// reference losses over the benchmark set (tests/data/autoeq), determinism, cancelling.
#include <gtest/gtest.h>

#include "graph/EqFit.h"
#include "graph/ResponseMath.h"
#include "support/FitCases.h"

#include <algorithm>
#include <cmath>
#include <tuple>

using namespace kr;

namespace
{
/** A measurement at 80 dB over 10 Hz - 24 kHz, 20 points per octave, shaped by `shape` (dB). */
Measurement measured (const std::function<double (double hz)>& shape)
{
    Measurement m;
    for (double f = 10.0; f <= 24000.0; f *= std::pow (2.0, 1.0 / 20.0))
    {
        m.hz.push_back (f);
        m.db.push_back (80.0 + shape (f));
    }
    return m;
}

/** The response of one amplifier band in dB. */
double bandDb (int type, float hz, float gain, float q, double at)
{
    const auto s = designPeqSection (type, hz, gain, q);
    return sectionsResponse (&s, 1, (float) at) / 2.0;
}

fit::Request requestFor (Measurement m, int bands = 8)
{
    fit::Request r;
    r.measurement = std::move (m);
    for (auto& b : r.bands)
        b = fit::snappedBand ({ PEQ_OFF, 1000.0f, 0.0f, 1.0f });
    r.freeFirst (bands);
    r.flatnessDb = 0.0;
    return r;
}

std::vector<const fit::Band*> fittedBands (const fit::Result& r)
{
    std::vector<const fit::Band*> out;
    for (int b = 0; b < fit::bandCount; ++b)
        if (r.fitted[(size_t) b])
            out.push_back (&r.bands[(size_t) b]);
    return out;
}

double summedEqDb (const std::array<fit::Band, fit::bandCount>& bands, double hz)
{
    double db = 0;
    for (auto& b : bands)
        db += bandDb (b.type, b.freqHz, b.gainDb, b.q, hz);
    return db;
}
} // namespace

TEST (EqFit, RecoversAKnownBandWithinOneStep)
{
    // The room has exactly the inverse of one band on the steps; one free band finds it again.
    struct Case
    {
        int type;
        float hz, gain, q;
        fit::BandTypes types;
        double maxBoost;
    };
    // A cut lowers the error's level; where the band is broad that costs (the level may not fall
    // below the median), so the cuts here are narrow or shelves over a small part of the range.
    const Case cases[] = {
        { PEQ_BELL, 250.0f, 6.0f, 1.0f, fit::BandTypes::peqOnly, 6.0 },
        { PEQ_BELL, 2500.0f, -9.5f, 2.5f, fit::BandTypes::peqOnly, 0.0 },
        { PEQ_BELL, 80.0f, 4.0f, 1.5f, fit::BandTypes::peqOnly, 6.0 },
        { PEQ_BELL, 640.0f, -12.0f, 3.0f, fit::BandTypes::peqAndShelves, 0.0 },
        { PEQ_HS12, 3000.0f, -4.0f, 1.0f, fit::BandTypes::peqAndShelves, 0.0 },
        { PEQ_LS6, 60.0f, 5.0f, 1.0f, fit::BandTypes::peqAndShelves, 6.0 },
    };
    for (const auto& c : cases)
    {
        const auto want = fit::snappedBand ({ c.type, c.hz, c.gain, c.q });
        auto r = requestFor (measured ([&] (double f) { return -bandDb (want.type, want.freqHz, want.gainDb, want.q, f); }), 1);
        r.types = c.types;
        r.maxBoostDb = r.maxTotalBoostDb = c.maxBoost;
        r.lowHz = 30.0;
        r.highHz = 16000.0;
        const auto result = fit::fitBands (r);
        SCOPED_TRACE (fit::report (r, result));
        ASSERT_TRUE (result.ok);
        ASSERT_TRUE (result.fitted[0]);
        const auto& got = result.bands[0];
        EXPECT_EQ (got.type, want.type);
        EXPECT_LE (std::abs (got.gainIndex - want.gainIndex), 1);
        EXPECT_NEAR (std::log (got.freqHz / want.freqHz), 0.0, std::log (1.01)); // within a step of the preset's
        if (c.type == PEQ_BELL)
        {
            EXPECT_NEAR (got.q, want.q, want.q * 0.03 + 0.011);
        }
        EXPECT_LT (result.rmsAfterDb, 0.15);
    }
}

TEST (EqFit, FlatInputLeavesTheBandsOff)
{
    auto r = requestFor (measured ([] (double) { return 0.0; }));
    r.types = fit::BandTypes::peqAndShelves;
    r.maxBoostDb = r.maxTotalBoostDb = 6.0;
    const auto result = fit::fitBands (r);
    ASSERT_TRUE (result.ok);
    EXPECT_TRUE (fittedBands (result).empty());
    EXPECT_EQ (result.unused.size(), 8u);
    for (auto& u : result.unused)
        EXPECT_FALSE (u.reason.empty());
    for (auto& b : result.bands)
        EXPECT_EQ (b.type, PEQ_OFF);
    EXPECT_NEAR (result.rmsAfterDb, 0.0, 1e-9);
    EXPECT_EQ (result.headroomDb, 0.0);
}

TEST (EqFit, ABroadTiltTakesAShelfWhenAllowed)
{
    // -1.5 dB per octave over the whole range: a shelf's shape, far broader than any peak's.
    const auto m = measured ([] (double f) { return -1.5 * std::log2 (f / 1000.0); });
    for (auto types : { fit::BandTypes::peqAndShelves, fit::BandTypes::peqOnly })
    {
        auto r = requestFor (m, 2);
        r.types = types;
        r.maxBoostDb = r.maxTotalBoostDb = 6.0;
        const auto result = fit::fitBands (r);
        ASSERT_TRUE (result.ok);
        const auto bands = fittedBands (result);
        const bool shelf = std::any_of (bands.begin(), bands.end(), [] (auto* b) { return b->type >= PEQ_LS6; });
        EXPECT_EQ (shelf, types == fit::BandTypes::peqAndShelves) << fit::report (r, result);
        EXPECT_LT (result.rmsAfterDb, 0.75 * result.rmsBeforeDb);
    }
}

TEST (EqFit, ADeepNarrowNullIsLeftAloneWhenCuttingAndGetsNoMoreThanTheLimits)
{
    // 20 dB deep, 1/6 octave wide at 120 Hz; a mild mode at 400 Hz for the fit to work on.
    const auto m = measured ([] (double f) {
        const double x = std::log2 (f / 120.0), y = std::log2 (f / 400.0);
        return -20.0 / (1.0 + std::pow (12.0 * x, 2)) + 4.0 / (1.0 + std::pow (6.0 * y, 2));
    });
    auto cuts = requestFor (m);
    const auto cut = fit::fitBands (cuts);
    ASSERT_TRUE (cut.ok);
    for (double f = 100.0; f <= 144.0; f *= 1.01)
        EXPECT_GT (summedEqDb (cut.bands, f), -0.5) << "the null is cut deeper at " << f << " Hz";
    EXPECT_LE (summedEqDb (cut.bands, 120.0), 1e-9);

    auto boosts = requestFor (m);
    boosts.maxBoostDb = 6.0;
    boosts.maxTotalBoostDb = 3.0;
    const auto boost = fit::fitBands (boosts);
    ASSERT_TRUE (boost.ok);
    for (auto* b : fittedBands (boost))
        EXPECT_LE (b->gainDb, 6.0f);
    EXPECT_LE (test::summedEqMaxDb (boost.bands), 3.0 + 1e-4);
    EXPECT_LE (boost.headroomDb, 3.0);
}

TEST (EqFit, KeptBandsStayAndArePartOfTheResponse)
{
    // Two resonances; band 1 is kept as the user set it on the first one.
    const auto m = measured ([] (double f) { return bandDb (PEQ_BELL, 100.0f, 8.0f, 4.0f, f) + bandDb (PEQ_BELL, 900.0f, 6.0f, 2.0f, f); });
    auto r = requestFor (m, 0);
    r.bands[0] = fit::snappedBand ({ PEQ_BELL, 100.0f, -8.0f, 4.0f });
    for (int b = 1; b < 8; ++b)
        r.free[(size_t) b] = true;
    const auto result = fit::fitBands (r);
    ASSERT_TRUE (result.ok);
    EXPECT_TRUE (result.bands[0] == r.bands[0]);
    EXPECT_FALSE (result.fitted[0]);
    for (auto* b : fittedBands (result))
        EXPECT_GT (std::abs (std::log2 (b->freqHz / 100.0f)), 1.0 / 3.0) << "a second band on the kept band's resonance";
    EXPECT_LT (result.rmsAfterDb, 0.3);
}

TEST (EqFit, TheLevelCannotBeBoughtByCuttingEverything)
{
    // A broad cut over the whole range leaves the shape flat but lowers the level: that is no fit.
    auto r = requestFor (measured ([] (double) { return 0.0; }), 1);
    std::array<fit::Band, fit::bandCount> bands = r.bands;
    bands[0] = fit::snappedBand ({ PEQ_BELL, 1000.0f, -10.0f, 0.1f });
    const double loss = fit::lossOf (r, bands);
    double sumSquares = 0;
    int n = 0;
    for (double f = r.lowHz; f <= r.highHz; f *= fit::gridRatio, ++n)
        sumSquares += std::pow (bandDb (PEQ_BELL, bands[0].freqHz, bands[0].gainDb, bands[0].q, f), 2);
    EXPECT_NEAR (loss, std::sqrt (sumSquares / n), 1e-6);
}

namespace
{
fit::Request roomRequest()
{
    auto r = requestFor (test::readCaseMeasurement (KREDIT_TEST_DATA "/autoeq", "room-a.txt"));
    r.types = fit::BandTypes::peqAndShelves;
    r.maxBoostDb = 6.0;
    r.maxTotalBoostDb = 3.0;
    return r;
}
} // namespace

TEST (EqFit, TheSameRequestGivesBitIdenticalBands)
{
    const auto request = roomRequest();
    const auto a = fit::fitBands (request), b = fit::fitBands (request);
    ASSERT_TRUE (a.ok);
    for (int i = 0; i < fit::bandCount; ++i)
        EXPECT_TRUE (a.bands[(size_t) i] == b.bands[(size_t) i]) << "band " << i + 1;
    EXPECT_EQ (a.rmsAfterDb, b.rmsAfterDb);

    // What a graph of the result shows is what the figures say.
    auto rms = [] (const std::vector<double>& v) {
        double sum = 0;
        for (double x : v)
            sum += x * x;
        return std::sqrt (sum / (double) v.size());
    };
    EXPECT_NEAR (rms (a.errorBeforeDb), a.rmsBeforeDb, 1e-9);
    EXPECT_NEAR (rms (a.errorAfterDb), a.rmsAfterDb, 1e-9);
    ASSERT_EQ (a.predictedDb.size(), a.gridHz.size());
    for (size_t i = 0; i < a.gridHz.size(); ++i)
        EXPECT_NEAR (a.predictedDb[i] - a.measuredDb[i], summedEqDb (a.bands, a.gridHz[i]), 1e-5);
}

TEST (EqFit, AMeasurementTakenAgainWithTheProposalHasTheLossTheFitPredicted)
{
    // Measured again through the amplifier: the room with the proposal's bands (and, for a
    // measurement taken without it, the crossover) in it.
    for (const bool withoutCrossover : { false, true })
    {
        auto request = roomRequest();
        if (withoutCrossover)
            request.addCrossover = fit::Crossover { XOVER_BUT12, 45.0f, 0, 20000.0f, 0.0f };
        const auto result = fit::fitBands (request);
        ASSERT_TRUE (result.ok);
        const auto crossover = designCrossoverHalf (false, XOVER_BUT12, 45.0f);
        auto through = [&] (bool bands) {
            auto m = request.measurement;
            for (size_t i = 0; i < m.hz.size(); ++i)
                m.db[i] += (bands ? summedEqDb (result.bands, m.hz[i]) : 0.0)
                    + (withoutCrossover ? sectionsResponse (crossover.data(), (int) crossover.size(), (float) m.hz[i]) / 2.0 : 0.0);
            return m;
        };
        EXPECT_NEAR (fit::measuredLoss (request, through (true)), result.rmsAfterDb, 0.03) << "without the crossover: " << withoutCrossover;
        // Taken again without the bands: the loss before the fit.
        EXPECT_NEAR (fit::measuredLoss (request, through (false)), result.rmsBeforeDb, 0.03) << "without the crossover: " << withoutCrossover;
    }
}

TEST (EqFit, CancellingProposesNothingAndProgressRises)
{
    const auto request = roomRequest();
    std::atomic<bool> cancel { false };
    std::vector<double> seen;
    const auto done = fit::fitBands (request, [&] (double f) { seen.push_back (f); });
    ASSERT_TRUE (done.ok);
    ASSERT_FALSE (seen.empty());
    EXPECT_TRUE (std::is_sorted (seen.begin(), seen.end()));
    EXPECT_EQ (seen.back(), 1.0);

    // Cancelled on the first report: the result says so and proposes the bands as they were.
    const auto cancelled = fit::fitBands (
        request, [&] (double) { cancel = true; }, &cancel);
    EXPECT_TRUE (cancelled.cancelled);
    EXPECT_FALSE (cancelled.ok);
    for (int i = 0; i < fit::bandCount; ++i)
        EXPECT_TRUE (cancelled.bands[(size_t) i] == request.bands[(size_t) i]);
}

TEST (EqFit, ARequestThatCannotBeFittedSaysWhy)
{
    auto r = requestFor (measured ([] (double) { return 0.0; }));
    r.lowHz = 8000.0;
    r.highHz = 40.0;
    EXPECT_FALSE (fit::fitBands (r).ok);
    EXPECT_FALSE (fit::fitBands (r).error.empty());

    Measurement narrow;
    narrow.hz = { 1000.0, 1500.0 };
    narrow.db = { 80.0, 80.0 };
    r = requestFor (narrow);
    const auto result = fit::fitBands (r);
    EXPECT_FALSE (result.ok);
    EXPECT_NE (result.error.find ("octave"), std::string::npos) << result.error;
}

// ---- The benchmark set --------------------------------------------------------------------------

namespace
{
struct BenchmarkSet : ::testing::Test
{
    struct Fitted
    {
        test::FitCase c;
        fit::Result result;
    };

    static void SetUpTestSuite()
    {
        for (auto& c : test::loadFitCases (KREDIT_TEST_DATA "/autoeq"))
        {
            auto result = fit::fitBands (c.request);
            fitted().push_back ({ std::move (c), std::move (result) });
        }
    }
    static std::vector<Fitted>& fitted()
    {
        static std::vector<Fitted> f;
        return f;
    }
};
} // namespace

TEST_F (BenchmarkSet, EveryFitKeepsTheHardLimits)
{
    ASSERT_GE (fitted().size(), 10u);
    for (auto& [c, result] : fitted())
    {
        SCOPED_TRACE (c.name + "\n" + fit::report (c.request, result));
        ASSERT_TRUE (result.ok);
        for (int b = 0; b < fit::bandCount; ++b)
        {
            const auto& band = result.bands[(size_t) b];
            if (! result.fitted[(size_t) b])
            {
                EXPECT_EQ (band.type, PEQ_OFF);
                continue;
            }
            EXPECT_TRUE (fit::snappedBand (band) == band) << "band " << b + 1 << " off its steps";
            EXPECT_GE (band.freqHz, result.lowHz);
            EXPECT_LE (band.freqHz, result.highHz);
            EXPECT_GE (band.gainDb, -15.0f);
            EXPECT_LE (band.gainDb, c.request.maxBoostDb);
            if (band.type == PEQ_BELL && band.gainDb > 0)
            {
                EXPECT_LE (band.q, fit::maxBoostQ + 1e-4);
            }
        }
        // The total limit is the user's: the summed EQ keeps it (within float rounding here),
        // and the report never gives a figure above it.
        const double top = test::summedEqMaxDb (result.bands);
        EXPECT_LE (top, c.request.maxTotalBoostDb + 1e-4);
        EXPECT_LE (result.headroomDb, c.request.maxTotalBoostDb);
        const auto text = fit::report (c.request, result);
        if (const auto at = text.find ("boosts by up to "); at != std::string::npos)
        {
            EXPECT_LE (std::stod (text.substr (at + 16)), c.request.maxTotalBoostDb);
        }
        if (c.request.maxBoostDb == 0 && c.request.maxTotalBoostDb == 0)
        {
            EXPECT_LE (top, 1e-9) << "a positive gain with both limits at 0";
        }
        EXPECT_LE (result.rmsAfterDb, result.rmsBeforeDb) << "worse than no EQ";
    }
}

TEST_F (BenchmarkSet, LossesMatchTheReference)
{
    std::vector<double> diffs;
    for (auto& [c, result] : fitted())
    {
        SCOPED_TRACE (c.name);
        // The same loss as the reference script's: the error before EQ agrees.
        EXPECT_NEAR (result.rmsBeforeDb, c.lossBeforeDb, 0.002);
        diffs.push_back (result.rmsAfterDb - c.referenceLossDb);
        EXPECT_LE (diffs.back(), 0.6) << "after snapping " << result.rmsAfterDb << " dB, reference " << c.referenceLossDb;
        // Where the error is large and the reference removes 60 % of it, so does the fit.
        if (result.rmsBeforeDb > 3.0 && c.referenceLossDb <= 0.4 * result.rmsBeforeDb)
        {
            EXPECT_LE (result.rmsAfterDb, 0.4 * result.rmsBeforeDb);
        }
    }
    std::sort (diffs.begin(), diffs.end());
    ASSERT_FALSE (diffs.empty());
    const size_t n = diffs.size();
    const double median = n % 2 ? diffs[n / 2] : 0.5 * (diffs[n / 2 - 1] + diffs[n / 2]);
    EXPECT_LE (median, 0.3);
}

TEST_F (BenchmarkSet, TheReferenceBandsHaveTheReferenceLoss)
{
    // The script's loss and the fit's agree with bands too (shelves, crossovers, the level rule):
    // its bands, as rounded in the file, give its loss here.
    for (auto& [c, result] : fitted())
    {
        SCOPED_TRACE (c.name);
        std::array<fit::Band, fit::bandCount> bands = c.request.bands;
        size_t next = 0;
        for (int b = 0; b < fit::bandCount && next < c.referenceBands.size(); ++b)
            if (c.request.free[(size_t) b])
                bands[(size_t) b] = c.referenceBands[next++];
        EXPECT_EQ (next, c.referenceBands.size());
        EXPECT_NEAR (fit::lossOf (c.request, bands), c.referenceLossDb, 0.01);
    }
}

TEST_F (BenchmarkSet, NoWorseThanAutoEqsOptimiserWhereItKeepsTheLimits)
{
    // AutoEq's own optimiser on each case (scripts/autoeq-reference.py --autoeq), judged by the
    // same loss; where its result breaks the case's limits (a boost above them) it is no target.
    int compared = 0;
    for (auto& [c, result] : fitted())
    {
        if (! c.autoeqLossDb || c.autoeqLimits != "ok")
            continue;
        ++compared;
        EXPECT_LE (result.rmsAfterDb, *c.autoeqLossDb + 0.05) << c.name << ": AutoEq " << *c.autoeqLossDb << " dB";
    }
    EXPECT_GE (compared, 15);
}

TEST (EqFit, ABiAmpWaysMatchRangeIsItsPassBandSoTheFitLeavesTheCrossoverAlone)
{
    // The LOW way of Bi-Amp 1: LR24 low-pass at 1.8 kHz, measured through it (the crossover
    // included). Its pass band ends where the low-pass is 1 dB down; a high-pass at 40 Hz
    // (Butterworth 12) starts it.
    fit::Crossover low { XOVER_BUT12, 40.0f, XOVER_LR24, 1800.0f, 0.0f };
    const auto [lo, hi] = fit::passBand (low);
    const auto lp = designCrossoverHalf (true, XOVER_LR24, 1800.0f);
    const auto hp = designCrossoverHalf (false, XOVER_BUT12, 40.0f);
    EXPECT_NEAR (sectionsResponse (lp.data(), 4, (float) hi) / 2.0, -1.0, 0.01);
    EXPECT_NEAR (sectionsResponse (hp.data(), 4, (float) lo) / 2.0, -1.0, 0.01);
    EXPECT_NEAR (hi, 1064.0, 15.0);
    EXPECT_EQ (fit::defaultMatchRange (low, false), (std::pair<double, double> { 40.0, 8000.0 }));
    EXPECT_EQ (fit::defaultMatchRange (low, true), fit::passBand (low));
    EXPECT_EQ (fit::passBand ({}), (std::pair<double, double> { 40.0, 8000.0 })) << "both halves off";

    // A room measured through that way: with the old default range the fit boosts into the
    // crossover's slope; over the pass band it does not.
    const auto m = measured ([&] (double f) {
        return sectionsResponse (lp.data(), 4, (float) f) / 2.0 + bandDb (PEQ_BELL, 120.0f, 6.0f, 4.0f, f);
    });
    auto r = requestFor (m);
    r.maxBoostDb = r.maxTotalBoostDb = 6.0;
    r.lowHz = 40.0;
    r.highHz = 8000.0;
    const auto wide = fit::fitBands (r);
    ASSERT_TRUE (wide.ok);
    std::tie (r.lowHz, r.highHz) = fit::defaultMatchRange (low, true);
    const auto way = fit::fitBands (r);
    ASSERT_TRUE (way.ok);
    auto boostNearCrossover = [] (const fit::Result& result) { // at the crossover point and above
        double top = -100;
        for (double f = 1800.0; f <= 8000.0; f *= 1.01)
            top = std::max (top, summedEqDb (result.bands, f));
        return top;
    };
    EXPECT_GT (boostNearCrossover (wide), 3.0) << "the old range chases the slope\n"
                                               << fit::report (r, wide);
    EXPECT_LE (boostNearCrossover (way), 0.5) << fit::report (r, way);
    EXPECT_LT (summedEqDb (way.bands, 120.0), -4.0) << "the mode is still cut";
}
