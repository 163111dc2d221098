#include "ui/EQGraph.h"

#include <cmath>

#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace kr
{
using namespace juce;

namespace
{
struct KindSettings
{
    int range;
    float zeroFraction;
    int curveCount;
};

KindSettings settingsOf (int kind)
{
    switch (kind)
    {
        case 0: return { 40, 0.5f, 1 };
        case 1: return { 30, 0.5f, 2 };
        case 2: return { 60, 0.85714287f, 6 };
        default: return { 30, 0.5f, 1 };
    }
}

String frequencyText (float hz)
{
    return hz >= 1000.0f ? String (hz / 1000.0f, hz >= 10000.0f ? 1 : 2) + " kHz" : String (roundToInt (hz)) + " Hz";
}
} // namespace

//==============================================================================
filter_drag::filter_drag (int k, GraphOwner& o, EQGraph& g, int n, const Image& i)
    : number (n), kind (k), owner (o), graph (g), image (i)
{
    setSize (image.getWidth(), image.getHeight());
    setTitle (owner.markerName (number) + " marker");
    setName (getTitle());
    setMouseCursor (MouseCursor::DraggingHandCursor);
}

void filter_drag::resized() { width = getWidth(); }

void filter_drag::paint (Graphics& g) { g.drawImageAt (image, 0, 0); }

void filter_drag::mouseDown (const MouseEvent& e)
{
    lastX = e.x;
    lastY = e.y;
    owner.editPath().beginGesture (owner.markerName (number) + " marker");
}

void filter_drag::mouseUp (const MouseEvent&)
{
    lastX = lastY = 0;
    owner.editPath().endGesture();
}

void filter_drag::mouseDrag (const MouseEvent& e)
{
    const int dx = (e.x - width / 2); // the pointer's distance from the marker's centre
    const int dy = e.y - lastY;
    switch (kind)
    {
        case 0:
            if (dx != 0)
            {
                moveFrequency (dx);
                lastX = e.x;
            }
            if (dy > 1 || dy < -1)
            {
                moveGain (dy);
                lastY = e.y; // an odd pixel left over is not carried
            }
            break;
        case 1:
            if (dx != 0)
                moveFrequency (dx);
            lastX = e.x;
            lastY = e.y;
            break;
        case 2:
            if (dx != 0)
                moveFrequency (dx);
            if (dy != 0)
                moveGain (dy);
            lastX = e.x;
            lastY = e.y;
            break;
        default:
            break;
    }
}

void filter_drag::mouseWheelMove (const MouseEvent&, const MouseWheelDetails& wheel)
{
    moveQ (wheel.deltaY < 0.0f ? -1 : 1);
}

void filter_drag::moveFrequency (int steps)
{
    auto& edits = owner.editPath();
    switch (kind)
    {
        case 0:
            if (auto* band = owner.peqBandOf (number))
                edits.setCoarse (*band, *band->freq, band->freq->getCoarseIndex() + steps);
            break;
        case 1:
            owner.stepCrossoverFilter (number, 1, steps);
            break;
        case 2:
            if (auto* band = owner.deqBandOf (number))
                edits.setCoarse (*band->filt, *band->filt->freq, band->filt->freq->getCoarseIndex() + 2 * steps);
            break;
        default:
            return;
    }
    finishEdit();
}

void filter_drag::moveGain (int pixels)
{
    auto& edits = owner.editPath();
    switch (kind)
    {
        case 0:
            if (auto* band = owner.peqBandOf (number); band != nullptr && band->type->index != 0)
                edits.setValue (*band, *band->gain, band->gain->getValue() - (float) (pixels / 2) * 0.5f);
            break;
        case 2:
            if (auto* band = owner.deqBandOf (number); band != nullptr && band->filt->type->index != 0)
                edits.setValue (*band->comp, *band->comp->mgain, band->comp->mgain->getValue() - (float) pixels * 0.5f);
            break;
        default:
            return;
    }
    finishEdit();
}

void filter_drag::moveQ (int steps)
{
    auto& edits = owner.editPath();
    switch (kind)
    {
        case 0:
            if (auto* band = owner.peqBandOf (number); band != nullptr && band->type->index != 0)
                edits.setCoarse (*band, *band->qual, band->qual->getCoarseIndex() + steps);
            break;
        case 1:
            owner.stepCrossoverFilter (number, 3, steps);
            break;
        case 2:
            if (auto* band = owner.deqBandOf (number); band != nullptr && band->filt->type->index != 0)
                edits.setCoarse (*band->filt, *band->filt->qual, band->filt->qual->getCoarseIndex() + steps);
            break;
        default:
            return;
    }
    finishEdit();
}

void filter_drag::finishEdit()
{
    owner.markerUsed (number);
    // The marker follows the pointer at once, not only after the page's next paint.
    if (kind == 0)
        if (auto* band = owner.peqBandOf (number))
            graph.setHandleFrequency (number, band->freq->getValue());
    if (kind == 2)
        if (auto* band = owner.deqBandOf (number))
            graph.setHandleFrequency (0, band->filt->freq->getValue());
    graph.placeHandles();
    graph.repaint();
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (AccessibilityEvent::valueChanged);
}

String filter_drag::describeValue() const
{
    auto text = [] (const Cparam& p) { return String (p.text()).trim(); };
    if (kind == 0)
        if (auto* band = owner.peqBandOf (number))
        {
            if (band->type->index == 0)
                return "off, " + text (*band->freq) + " Hz";
            return text (*band->type) + ", " + text (*band->freq) + " Hz, " + text (*band->gain) + " dB, Q "
                + text (*band->qual);
        }
    if (kind == 2)
        if (auto* band = owner.deqBandOf (number))
            return text (*band->filt->type) + ", " + text (*band->filt->freq) + " Hz, " + text (*band->comp->mgain)
                + " dB, Q " + text (*band->filt->qual);
    return frequencyText (graph.handleFreq[(size_t) jlimit (0, EQGraph::maxHandles - 1, number)]);
}

std::unique_ptr<AccessibilityHandler> filter_drag::createAccessibilityHandler()
{
    struct Value : AccessibilityTextValueInterface
    {
        explicit Value (filter_drag& m) : marker (m) {}
        bool isReadOnly() const override { return true; }
        String getCurrentValueAsString() const override { return marker.describeValue(); }
        void setValueAsString (const String&) override {}
        filter_drag& marker;
    };
    return std::make_unique<AccessibilityHandler> (*this, AccessibilityRole::slider, AccessibilityActions(),
                                                   AccessibilityHandler::Interfaces { std::make_unique<Value> (*this) });
}

//==============================================================================
EQGraph::EQGraph (int k, GraphOwner& o) : kind (k), owner (o)
{
    const auto s = settingsOf (kind);
    range = s.range;
    zeroFraction = s.zeroFraction;
    curveCount = s.curveCount;
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    setTitle ("Response graph");
    setDescription ("Arrow keys move the highlighted marker: left and right its frequency, up and down its gain, "
                    "page up and down its Q.");
}

EQGraph::~EQGraph() = default;

void EQGraph::setNumHandles (int n)
{
    n = jlimit (0, maxHandles, n);
    if (handleCount == 0)
        handleCount = n;
    else
    {
        while (handleCount > n)
        {
            --handleCount;
            if (handles[(size_t) handleCount] != nullptr)
                handles[(size_t) handleCount]->setVisible (false);
        }
        while (handleCount < n)
        {
            if (handles[(size_t) handleCount] != nullptr)
                handles[(size_t) handleCount]->setVisible (true);
            ++handleCount;
        }
    }
    handleLineColour = Colour (palette::markerLine);
}

void EQGraph::addHandle (int index, const Image& image)
{
    const int slot = index >= 0 ? index : 0;
    const int number = index >= 0 ? index : 1;
    if (slot >= maxHandles)
        return;
    handles[(size_t) slot] = std::make_unique<filter_drag> (kind, owner, *this, number, image);
    addAndMakeVisible (*handles[(size_t) slot]);
    halfHandleWidth = (int) ((float) image.getWidth() * 0.5f);
}

void EQGraph::setHandleFrequency (int index, float freqHz)
{
    if (index >= 0 && index < maxHandles)
        handleFreq[(size_t) index] = freqHz;
}

float EQGraph::fraction (float freqHz)
{
    return std::log (std::max (freqHz, 0.00001f) / 20.0f) / std::log (1000.0f);
}

float EQGraph::frequencyOfColumn (int px, int width)
{
    return 20.0f * std::pow (1000.0f, std::min (1.0f, (float) px / (float) width));
}

float EQGraph::yOf (float value, float height) const
{
    return height - (value / (float) range + 1.0f) * height * zeroFraction;
}

float EQGraph::valueOf (float y, float height) const
{
    return ((height - y) / (height * zeroFraction) - 1.0f) * (float) range;
}

void EQGraph::placeHandles()
{
    const int w = getWidth();
    for (int i = 0; i < handleCount; ++i)
        if (auto& h = handles[(size_t) i]; h != nullptr)
        {
            const float x = (float) w * fraction (handleFreq[(size_t) i]);
            const auto place = Point<int> ((int) (x - (float) halfHandleWidth), 3);
            if (h->getPosition() != place)
                h->setTopLeftPosition (place);
        }
}

void EQGraph::resized() { repaint(); }

namespace
{
struct PaintClock
{
    EQGraph::PaintStats stats;
    double last = 0.0;
};
PaintClock& paintClock()
{
    static PaintClock clock;
    return clock;
}
} // namespace

EQGraph::PaintStats EQGraph::takePaintStats()
{
    auto stats = paintClock().stats;
    paintClock().stats = {};
    return stats;
}

void EQGraph::paint (Graphics& g)
{
    {
        auto& clock = paintClock();
        const double now = Time::getMillisecondCounterHiRes();
        if (clock.stats.paints++ > 0)
            clock.stats.longestGapMs = std::max (clock.stats.longestGapMs, now - clock.last);
        clock.last = now;
    }
    const int W = getWidth(), H = getHeight();
    const float h = (float) H;

    // 1. background
    g.fillAll (backgroundColour);

    // 2. grid
    if (gridColour != backgroundColour)
    {
        g.setColour (gridColour);
        for (float decade : { 10.0f, 100.0f, 1000.0f })
            for (int i = 1; i <= 9; ++i)
            {
                const float f = fraction (decade * (float) i);
                if (f >= 0.0f && f <= 1.0f)
                    g.fillRect ((int) ((float) W * f), 0, 1, H);
            }
        for (float f : { 10000.0f, 20000.0f })
            g.fillRect ((int) ((float) W * fraction (f)), 0, 1, H);

        g.fillRect (2.0f, (1.0f - zeroFraction) * h - 1.0f, (float) (W - 4), 2.0f);

        const int n = kind == 2 ? 7 : (range < 100 ? range / 5 : range / 10);
        if (n > 0 && H >= 3 * n)
            for (int k = 1; k < n; ++k)
                g.fillRect (2, (int) ((float) k * h / (float) n), W - 4, 1);
    }

    // 3. curves: the curve function once per column and curve
    if (curve)
    {
        for (int i = 0; i < std::min (curveCount, maxCurves); ++i)
        {
            curvePath.clear();
            curvePath.preallocateSpace (3 * W + 12);
            // A value that is not a number (a measurement that does not reach there) leaves a gap.
            bool drawing = false, gaps = false;
            auto point = [&] (float x, float value) {
                if (std::isnan (value))
                {
                    drawing = false;
                    gaps = true;
                    return;
                }
                const float y = yOf (value, h);
                if (drawing)
                    curvePath.lineTo (x, y);
                else
                    curvePath.startNewSubPath (x, y);
                drawing = true;
            };
            point (0.0f, curve (i, 20.0f));
            for (int px = 2; px < W; ++px)
                point ((float) px, curve (i, frequencyOfColumn (px, W)));
            if (curvePath.isEmpty())
                continue;

            if (fillMode != 0 && ! gaps && ! fillColour[(size_t) i].isTransparent())
            {
                fillPath = curvePath;
                const float base = fillMode == 1 ? h * 0.5f : h;
                fillPath.lineTo ((float) W, base);
                fillPath.lineTo (0.0f, base);
                fillPath.closeSubPath();
                g.setColour (fillColour[(size_t) i]);
                g.fillPath (fillPath);
            }
            g.setColour (curveColour[(size_t) i]);
            const float width = curveLineWidth[(size_t) i] > 0.0f ? curveLineWidth[(size_t) i] : lineWidth;
            g.strokePath (curvePath, PathStrokeType (width, PathStrokeType::mitered, PathStrokeType::butt));
        }
    }

    // 4. markers and their dotted lines
    placeHandles();
    auto dottedLine = [&] (int column) {
        for (int y = 17; y < H - 2; y += 2)
            g.fillRect (column, y, 1, 1);
    };
    g.setColour (handleLineColour);
    for (int i = 0; i < handleCount; ++i)
        dottedLine ((int) ((float) W * fraction (handleFreq[(size_t) i])));

    // 5. the highlighted marker over the others, its line in white
    if (highlighted >= 0 && highlighted < handleCount)
    {
        if (auto& marker = handles[(size_t) highlighted]; marker != nullptr && getIndexOfChildComponent (marker.get()) != getNumChildComponents() - 1)
            marker->toFront (false);
        g.setColour (Colours::white);
        dottedLine ((int) ((float) W * fraction (handleFreq[(size_t) highlighted])));
    }

    // the key of the curves, when there is one
    if (! key.empty())
    {
        g.setFont (arialFont (11.0f, false));
        int y = H - 14 * (int) key.size() - 4;
        for (const auto& [text, colour] : key)
        {
            g.setColour (colour);
            g.fillRect (6, y + 6, 14, 2);
            g.setColour (Colour (palette::labelText));
            g.drawText (text, 24, y, 150, 14, Justification::centredLeft, false);
            y += 14;
        }
    }

    // the read-out under the pointer
    if (readoutColumn >= 0)
    {
        const auto text = readoutText();
        g.setFont (arialFont (12.0f, false));
        const int textWidth = g.getCurrentFont().getStringWidth (text) + 8;
        const int x = readoutColumn + 10 + textWidth < W ? readoutColumn + 8 : readoutColumn - 8 - textWidth;
        g.setColour (Colours::black.withAlpha (0.7f));
        g.fillRect (x, H - 18, textWidth, 16);
        g.setColour (Colour (palette::labelText));
        g.drawText (text, x + 4, H - 18, textWidth - 4, 16, Justification::centredLeft, false);
        g.setColour (Colour (palette::labelText).withAlpha (0.5f));
        g.fillRect (readoutColumn, 0, 1, H);
    }
}

String EQGraph::readoutText() const
{
    if (readoutColumn < 0 || getWidth() <= 0)
        return {};
    const float f = frequencyOfColumn (readoutColumn, getWidth());
    String text = frequencyText (f);
    if (curve)
        for (int i : readoutCurves)
            if (i >= 0 && i < curveCount)
            {
                const float dB = curve (i, f) / unitsPerDb;
                if (std::isnan (dB))
                    continue; // not measured there
                text << "  ";
                if (curveName[(size_t) i].isNotEmpty())
                    text << curveName[(size_t) i] << " ";
                text << (dB >= 0.0f ? "+" : "") << String (dB, 1) << " dB";
            }
    return text;
}

void EQGraph::mouseMove (const MouseEvent& e) { showReadoutAt (jlimit (0, getWidth(), e.x)); }

void EQGraph::mouseExit (const MouseEvent&) { showReadoutAt (-1); }

void EQGraph::mouseDown (const MouseEvent&) { grabKeyboardFocus(); }

bool EQGraph::keyPressed (const KeyPress& press)
{
    if (highlighted < 0 || highlighted >= handleCount || handles[(size_t) highlighted] == nullptr)
        return false;
    auto& marker = *handles[(size_t) highlighted];
    const int code = press.getKeyCode();
    auto step = [&] (auto&& move) {
        owner.editPath().beginGesture (owner.markerName (marker.number) + " marker");
        move();
        owner.editPath().endGesture();
        return true;
    };
    // Two pixels of drag are one 0.5 dB step of a parametric-EQ gain, one pixel of a dynamic EQ's.
    const int gainPixels = kind == 0 ? 2 : 1;
    if (code == KeyPress::leftKey)
        return step ([&] { marker.moveFrequency (-1); });
    if (code == KeyPress::rightKey)
        return step ([&] { marker.moveFrequency (1); });
    if (code == KeyPress::upKey && kind != 1)
        return step ([&] { marker.moveGain (-gainPixels); });
    if (code == KeyPress::downKey && kind != 1)
        return step ([&] { marker.moveGain (gainPixels); });
    if (code == KeyPress::pageUpKey)
        return step ([&] { marker.moveQ (1); });
    if (code == KeyPress::pageDownKey)
        return step ([&] { marker.moveQ (-1); });
    return false;
}
} // namespace kr
