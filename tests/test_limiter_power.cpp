// The limiter's threshold from a power and a load, the inverse of the watts the Configuration
// page shows, and its margin against a speaker's rating.
#include <gtest/gtest.h>

#include "model/LimiterPower.h"
#include "model/Nodes.h"

#include <cmath>

using namespace kr;

namespace
{
struct LimiterPowerTest : ::testing::Test
{
    Climiter limiter { 1 };
    const Cparam& thres = *limiter.thres;
    static constexpr float krv200x = 50.0f, krv800x = 160.0f;
};
} // namespace

// Whole watts typed into any load, bridged or not, give a threshold on its step that lets
// through no more than was asked and no less than a step's worth below it. The page shows the
// figure typed where a step is worth less than half a watt (bridged it shows four times the
// watts of one channel's half, rounded first: a multiple of 4 W).
TEST_F (LimiterPowerTest, TypedWattsGiveTheStepAtOrBelowThem)
{
    const double step = thres.valueAt (1) - thres.valueAt (0);
    int tried = 0;
    for (const float ohms : { 2.0f, 4.0f, 8.0f, 16.0f })
        for (const bool bridged : { false, true })
            for (int watts = 1; watts <= 12800; watts += watts < 100 ? 1 : 7)
            {
                SCOPED_TRACE (std::to_string (watts) + " W into " + std::to_string (ohms) + (bridged ? " ohm bridged" : " ohm"));
                const auto t = thresholdForPower (watts, ohms, bridged, thres, krv800x);
                const double exact = std::sqrt (2.0 * ohms * watts) / (bridged ? 2.0 : 1.0);
                if (exact > krv800x || exact < 0.1)
                {
                    EXPECT_FALSE (t);
                    continue;
                }
                ++tried;
                ASSERT_TRUE (t) << t.refusal;
                const double power = (bridged ? 4.0 : 1.0) * sinePowerWatts (t.channelVolts, ohms);
                const double wattsPerStep = (bridged ? 4.0 : 1.0) * exact * step / ohms;
                EXPECT_LE (power, watts * (1 + 1e-6));
                EXPECT_GT (power, watts - wattsPerStep * 1.01);
                EXPECT_FLOAT_EQ (t.outputVolts, bridged ? 2.0f * t.channelVolts : t.channelVolts);
                EXPECT_EQ (t.shownWatts, shownThresholdWatts (t.channelVolts, ohms, bridged));
                if (! bridged && wattsPerStep < 0.5)
                {
                    EXPECT_EQ (t.shownWatts, watts);
                }
            }
    EXPECT_GT (tried, 1000);
}

TEST_F (LimiterPowerTest, TheRelationAndItsFormula)
{
    // The page's relation: 40 V into 8 ohms is 100 W; bridged the speaker sees 80 V, 400 W.
    EXPECT_EQ (shownThresholdWatts (40.0f, 8.0f, false), 100);
    EXPECT_EQ (shownThresholdWatts (40.0f, 8.0f, true), 400);
    EXPECT_EQ (shownThresholdWatts (40.0f, 0.0f, false), -1);
    EXPECT_DOUBLE_EQ (sinePowerWatts (40.0, 8.0), 100.0);
    EXPECT_DOUBLE_EQ (sinePeakVolts (100.0, 8.0), 40.0);

    const auto dual = thresholdForPower (200.0, 8.0, false, thres, krv800x);
    ASSERT_TRUE (dual) << dual.refusal;
    EXPECT_EQ (dual.formula, "Vp = \xe2\x88\x9a(2 \xc3\x97 8 \xce\xa9 \xc3\x97 200 W) = 56.57 V");
    EXPECT_NEAR (dual.channelVolts, 56.5685, 0.011);

    const auto bridged = thresholdForPower (400.0, 8.0, true, thres, krv800x);
    ASSERT_TRUE (bridged) << bridged.refusal;
    EXPECT_EQ (bridged.formula, "Vp = \xe2\x88\x9a(2 \xc3\x97 8 \xce\xa9 \xc3\x97 400 W) = 80 V across the bridge, 40 V per channel");
    EXPECT_NEAR (bridged.channelVolts, 40.0, 0.011);
    EXPECT_EQ (bridged.shownWatts, 400);
}

TEST_F (LimiterPowerTest, APowerNoThresholdGivesIsRefusedNotClamped)
{
    const struct
    {
        double watts, ohms;
        bool bridged;
        float maxVolts;
        const char* why;
    } cases[] = {
        { 0.0, 8.0, false, krv800x, "a power above 0 W" },
        { -100.0, 8.0, false, krv800x, "a power above 0 W" },
        { NAN, 8.0, false, krv800x, "a power above 0 W" },
        { 100.0, 0.0, false, krv800x, "the speaker load is needed" },
        // a KRV200X reaches 50 V (100 V bridged)
        { 200.0, 8.0, false, krv200x, "above the amplifier's highest threshold, 50 Vp: 200 W into 8 \xce\xa9 needs 56.6 Vp" },
        { 800.0, 8.0, true, krv200x, "above the amplifier's highest threshold, 100 Vp: 800 W into 8 \xce\xa9 needs 113.1 Vp" },
        { 0.0001, 16.0, false, krv800x, "below the lowest threshold, 0.1 Vp: 0 W into 16 \xce\xa9 needs 0.06 Vp" },
    };
    for (const auto& c : cases)
    {
        const auto t = thresholdForPower (c.watts, c.ohms, c.bridged, thres, c.maxVolts);
        EXPECT_FALSE (t) << c.why;
        EXPECT_EQ (t.refusal.rfind (c.why, 0), 0u) << t.refusal;
    }
    // The model's own top is reachable: 156.25 W into 8 ohms is 50 V.
    const auto top = thresholdForPower (156.25, 8.0, false, thres, krv200x);
    ASSERT_TRUE (top) << top.refusal;
    EXPECT_LE (top.channelVolts, 50.0f);
    EXPECT_GT (top.channelVolts, 49.98f);
}

TEST_F (LimiterPowerTest, MarginAgainstTheSpeakersRating)
{
    const SpeakerRating rating { 200.0, 8.0 };
    const struct
    {
        double outputVolts;
        double marginDb;
        bool exceeds;
        const char* text;
    } cases[] = {
        { 40.0, 10.0 * std::log10 (2.0), false, "3.0 dB below the speaker's rating of 200 W into 8 \xce\xa9 (56.6 Vp)" },
        { std::sqrt (3200.0), 0.0, false, "0.0 dB below the speaker's rating of 200 W into 8 \xce\xa9 (56.6 Vp)" },
        { std::sqrt (4000.0), -10.0 * std::log10 (1.25), true, "1.0 dB above the speaker's rating of 200 W into 8 \xce\xa9 (56.6 Vp)" },
    };
    for (const auto& c : cases)
    {
        const auto m = marginAgainstRating (c.outputVolts, rating);
        ASSERT_TRUE (m.has_value());
        EXPECT_NEAR (m->marginDb, c.marginDb, 1e-9);
        EXPECT_EQ (m->exceedsRating, c.exceeds) << c.outputVolts;
        EXPECT_EQ (m->text, c.text);
        EXPECT_NEAR (m->ratedOutputVolts, std::sqrt (3200.0), 1e-9);
    }
    // A threshold set from the rated power never exceeds the rating, bridged or not.
    for (const bool bridged : { false, true })
    {
        const auto t = thresholdForPower (rating.watts, rating.ohms, bridged, thres, krv800x);
        ASSERT_TRUE (t);
        EXPECT_FALSE (marginAgainstRating (t.outputVolts, rating)->exceedsRating);
    }
    EXPECT_FALSE (marginAgainstRating (40.0, { 0.0, 8.0 }).has_value());
    EXPECT_FALSE (marginAgainstRating (40.0, { 200.0, -8.0 }).has_value());
    EXPECT_FALSE (marginAgainstRating (0.0, rating).has_value());
}
