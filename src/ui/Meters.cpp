#include "ui/Meters.h"

#include <utility>

#include "ui/Fonts.h"

namespace kr
{
led_meter::led_meter (const juce::String& name) : juce::Component (name)
{
    setOpaque (true);
}

void led_meter::setRange (float min, float max)
{
    minDb = min;
    maxDb = max;
    segmentCount = rangeSegments;
    repaint();
}

int led_meter::litSegments() const
{
    int lit = 0;
    for (int i = 0; i < segmentCount; ++i)
        lit += isSegmentLit (i) ? 1 : 0;
    return lit;
}

void led_meter::setLevel (float dB)
{
    const int before = litSegments();
    level = dB;
    if (litSegments() != before)
        repaint();
}

float led_meter::segmentThreshold (int i) const
{
    const float step = segmentCount > 1 ? (float) ((maxDb - minDb) / (segmentCount - 1)) : 0.0f;
    const float drop = (float) i * step;
    return (float) (maxDb - drop);
}

void led_meter::paint (juce::Graphics& g)
{
    const int pitch = segmentCount > 0 ? getHeight() / segmentCount : 0;
    // The two rows under each bar and the rows below the last one stay black.
    g.fillAll (juce::Colours::black);
    for (int i = 0; i < segmentCount; ++i)
    {
        const bool lit = isSegmentLit (i);
        const bool top = i < topSegments;
        g.setColour (top ? (lit ? topLitColour : topUnlitColour) : (lit ? litColour : unlitColour));
        g.fillRect (0, i * pitch, getWidth(), pitch - 2);
    }
}

//==============================================================================
led_clip::led_clip (const juce::String& name) : juce::Component (name) { setOpaque (true); }

void led_clip::setState (bool on)
{
    if (std::exchange (state, on) != on)
        repaint();
}

void led_clip::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.setColour (state ? onColour : offColour);
    g.fillRect (0, 0, getWidth(), getHeight());
}

//==============================================================================
Cscale::Cscale() : spacing ((float) (getHeight() - 10) / (float) divisions) {}

void Cscale::resized()
{
    spacing = (float) (getHeight() - 10) / (float) divisions;
}

void Cscale::paint (juce::Graphics& g)
{
    static const char* const labels[] = { "12", "24", "36", "48", "60" };
    const int w = getWidth();

    g.setColour (juce::Colour (0xFFB8B8B8));
    g.setFont (arialFont (14.0f));
    g.drawText ("0 dB", 0, 0, w, 12, juce::Justification::centred, true);

    for (int i = 1; i <= divisions && i <= (int) std::size (labels); ++i)
    {
        const int row = markRow (i);
        g.drawHorizontalLine (row, 0.0f, 8.0f);
        g.drawHorizontalLine (row, (float) (w - 8), (float) w);
        g.drawText (labels[i - 1], 0, (int) ((float) i * spacing), w, 12, juce::Justification::centred, true);
    }
}
} // namespace kr
