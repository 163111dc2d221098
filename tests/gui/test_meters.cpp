#include <gtest/gtest.h>

#include "ui/Meters.h"

using namespace kr;

namespace
{
// The widgets are drawn over the panel's black backdrop.
juce::Image paintOnBlack (juce::Component& c)
{
    juce::Image image (juce::Image::RGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    c.paintEntireComponent (g, true);
    return image;
}

juce::Colour onBlack (juce::uint32 argb) { return juce::Colours::black.overlaidWith (juce::Colour (argb)); }

bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

std::string hex (juce::Colour c) { return c.toDisplayString (false).toStdString(); }

const auto green = onBlack (0xFF00FF00);
const auto yellow = onBlack (0xFFFFFF00);
const auto dim = onBlack (0x665C5C5C);
const auto black = juce::Colours::black;

/** Checks every segment of a panel meter (21 bars of 5 rows every 7): the lit ones are
    the bottom `litCount`, the top three yellow, the rows between the bars black. */
void expectSegments (const juce::Image& image, int litCount, int segments = 21)
{
    for (int i = 0; i < segments; ++i)
    {
        const bool lit = i >= segments - litCount;
        const auto expected = lit ? (i < 3 ? yellow : green) : dim;
        for (int row = i * 7; row < i * 7 + 5; ++row)
            EXPECT_TRUE (near (image.getPixelAt (9, row), expected))
                << "segment " << i << " row " << row << ": " << hex (image.getPixelAt (9, row));
        EXPECT_EQ (image.getPixelAt (9, i * 7 + 5), black) << "gap under segment " << i;
        EXPECT_EQ (image.getPixelAt (0, i * 7 + 6), black) << "gap under segment " << i;
    }
}
} // namespace

TEST (LedMeter, PanelMeterLightsTheSegmentsAboveEachThreshold)
{
    struct Case
    {
        float level;
        int lit;
    };
    // Segment i (from the top) needs more than -3 i dB.
    const Case cases[] = { { -60.0f, 0 }, { -59.0f, 1 }, { -57.0f, 1 }, { -56.0f, 2 }, { -3.0f, 19 }, { 0.0f, 20 }, { 1.0f, 21 }, { -100.0f, 0 } };
    for (const auto& c : cases)
    {
        led_meter meter ("input meter A");
        meter.setBounds (0, 0, 18, 147);
        meter.setRange (-60.0f, 0.0f);
        meter.setLevel (c.level);
        SCOPED_TRACE (testing::Message() << "level " << c.level);
        expectSegments (paintOnBlack (meter), c.lit);
        EXPECT_EQ (paintOnBlack (meter).getPixelAt (9, 146), black); // below the last bar
    }
}

TEST (LedMeter, NeverSetShowsEverySegmentDim)
{
    led_meter meter ("m");
    meter.setBounds (0, 0, 18, 147);
    meter.setRange (-60.0f, 0.0f);
    expectSegments (paintOnBlack (meter), 0);
}

TEST (LedMeter, TallerMeterLeavesTheRowsBelowTheLastBarUnpainted)
{
    led_meter meter ("m");
    meter.setBounds (0, 0, 18, 150);
    meter.setRange (-60.0f, 0.0f);
    meter.setLevel (1.0f);
    const auto image = paintOnBlack (meter);
    expectSegments (image, 21);
    for (int row = 140; row < 145; ++row)
        EXPECT_TRUE (near (image.getPixelAt (17, row), green)) << row;
    for (int row = 145; row < 150; ++row)
        EXPECT_EQ (image.getPixelAt (17, row), black) << row;
}

TEST (LedMeter, ThresholdsAreWorkedOutInSinglePrecision)
{
    // Before setRange a meter has 10 segments over -60 .. 0: a step of 60/9 dB, whose
    // single-precision threshold for segment 1 is -6.66666651 (above -20/3).
    led_meter meter ("m");
    meter.setBounds (0, 0, 18, 140); // 14 rows per segment
    const float threshold = -6.66666651f;
    ASSERT_EQ (meter.segmentThreshold (1), threshold);

    meter.setLevel (threshold); // equal: not above, so unlit (double maths would light it)
    EXPECT_FALSE (meter.isSegmentLit (1));
    EXPECT_TRUE (near (paintOnBlack (meter).getPixelAt (9, 14 + 5), dim));

    meter.setLevel (std::nextafter (threshold, 0.0f));
    EXPECT_TRUE (meter.isSegmentLit (1));
    EXPECT_TRUE (near (paintOnBlack (meter).getPixelAt (9, 14 + 5), yellow));
    EXPECT_TRUE (near (paintOnBlack (meter).getPixelAt (9, 14 * 9 + 5), green)); // and everything below
    EXPECT_TRUE (near (paintOnBlack (meter).getPixelAt (9, 5), dim));            // but not the top one
}

TEST (LedClip, ShowsTheLastStateItWasGiven)
{
    led_clip light ("input clip led A");
    light.setBounds (0, 0, 18, 4);
    EXPECT_TRUE (near (paintOnBlack (light).getPixelAt (0, 0), onBlack (0x40FD0107)));

    light.setState (true);
    for (auto [x, y] : { std::pair { 0, 0 }, { 17, 3 }, { 9, 2 } })
        EXPECT_EQ (paintOnBlack (light).getPixelAt (x, y), juce::Colour (0xFFFF0000));

    light.setState (false);
    EXPECT_TRUE (near (paintOnBlack (light).getPixelAt (17, 3), onBlack (0x40FD0107)));
}

TEST (Cscale, MarkRowsFollowTheHeight)
{
    const juce::Colour mark (0xFFB8B8B8);
    struct Case
    {
        int height;
        std::array<int, 5> rows;
    };
    for (const auto& c : { Case { 150, { 33, 61, 89, 117, 145 } }, Case { 110, { 25, 45, 65, 85, 105 } } })
    {
        SCOPED_TRACE (testing::Message() << "height " << c.height);
        Cscale scale;
        scale.setBounds (0, 0, 34, c.height);
        const auto image = paintOnBlack (scale);
        for (int i = 1; i <= 5; ++i)
        {
            const int row = c.rows[(size_t) i - 1];
            EXPECT_EQ (scale.markRow (i), row);
            for (int x : { 0, 7, 26, 33 })
                EXPECT_EQ (image.getPixelAt (x, row), mark) << "mark " << i << " x " << x;
            EXPECT_EQ (image.getPixelAt (8, row), black);
            EXPECT_EQ (image.getPixelAt (25, row), black);
            EXPECT_EQ (image.getPixelAt (3, row - 1), black);
            EXPECT_EQ (image.getPixelAt (3, row + 1), black);
        }
    }
}

TEST (Cscale, DrawsItsLabelsBetweenTheMarks)
{
    Cscale scale;
    scale.setBounds (0, 0, 34, 150);
    const auto image = paintOnBlack (scale);
    // Text pixels inside a rectangle, where only the label can be.
    auto inked = [&] (int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += image.getPixelAt (x, y).getBrightness() > 0.3f;
        return n;
    };
    EXPECT_GT (inked (0, 0, 34, 12), 20) << "0 dB";
    EXPECT_GT (inked (9, 28, 25, 40), 10) << "12";
    EXPECT_GT (inked (9, 140, 25, 150), 10) << "60";
    EXPECT_EQ (inked (9, 14, 25, 26), 0) << "nothing between 0 dB and 12";
}
