#pragma once
// The level column's widgets: a segmented bar meter, a flat indicator light and
// the dB scale between the meters. All three are drawn with filled rectangles
// and text only, and show exactly the last value they were given: no timer,
// no decay, no peak hold.
#include <juce_gui_basics/juce_gui_basics.h>

namespace kr
{
/** A vertical meter of equal segments. Segment i (0 = top) is lit when the level
    is above maxDb - i * step, step = (maxDb - minDb) / (segmentCount - 1), worked
    out in single precision. The top three segments have their own colours.

    The amplifier reports its levels twenty times a second: the meter paints itself
    only when a segment goes on or off, and on black of its own, so that nothing
    behind it is painted again. */
class led_meter : public juce::Component
{
public:
    explicit led_meter (const juce::String& name);

    /** Sets the range and 21 segments; the next setLevel shows it. */
    void setRange (float min, float max);
    /** Shows `dB` (repaints when it lights another number of segments). */
    void setLevel (float dB);
    /** How many segments the level lights (from the bottom up). */
    int litSegments() const;

    /** The threshold a level must exceed to light segment i (0 = top). */
    float segmentThreshold (int i) const;
    bool isSegmentLit (int i) const { return level > segmentThreshold (i); }

    void paint (juce::Graphics&) override;

    double minDb = -60.0;
    double maxDb = 0.0;
    double level = -100.0;
    juce::Colour litColour { 0xFF00FF00 };
    juce::Colour unlitColour { 0x665C5C5C };
    juce::Colour topLitColour { 0xFFFFFF00 };
    juce::Colour topUnlitColour { 0x665C5C5C };
    int segmentCount = 10;

    static constexpr int rangeSegments = 21;
    static constexpr int topSegments = 3;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (led_meter)
};

/** A flat light: the whole component in one colour, on or off. */
class led_clip : public juce::Component
{
public:
    explicit led_clip (const juce::String& name);

    /** Switches the light (repaints when it changes). */
    void setState (bool on);
    bool getState() const { return state; }

    void paint (juce::Graphics&) override;

    juce::Colour onColour { 0xFFFF0000 };
    juce::Colour offColour { 0x40FD0107 };
    bool state = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (led_clip)
};

/** The dB scale: "0 dB" at the top, then a mark row with "12" ... "60" below it
    every `spacing` pixels. */
class Cscale : public juce::Component
{
public:
    Cscale();

    void resized() override;
    void paint (juce::Graphics&) override;

    /** The row of mark i (1 .. divisions). */
    int markRow (int i) const { return (int) ((float) i * spacing + 5.0f); }

    int divisions = 5;
    float spacing;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Cscale)
};
} // namespace kr
