/*
 * Draws response curves over a logarithmic axis from 20 Hz to 20 kHz, with draggable markers, a
 * key and a read-out under the pointer, in a magnitude, phase or group-delay view. A drag, a wheel
 * turn or a key on a marker goes to its MarkerTarget, after which finishEdit places the markers
 * again and repaints the graph. The graph keeps no copy of the settings: paint asks the curve
 * functions and the targets for their present values each time. Within paint the order matters,
 * because the axis of the phase and group-delay views is laid out from the computed curve values,
 * and the grid, the curves and the value labels all read that axis.
 */
#include "ui/EQGraph.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace kr
{
using namespace juce;

// Two decimals from 1 kHz, one from 10 kHz, whole hertz below: 440.4 gives "440 Hz", 1234 gives
// "1.23 kHz" and 12500 gives "12.5 kHz".
String EQGraph::frequencyText (float hz)
{
    return hz >= 1000.0f ? String (hz / 1000.0f, hz >= 10000.0f ? 1 : 2) + " kHz" : String (roundToInt (hz)) + " Hz";
}

//==============================================================================
filter_drag::filter_drag (MarkerTarget& t, EQGraph& g, const Image& i) : target (t), graph (g), image (i)
{
    // The marker is exactly as large as its image. Setting the size also runs resized, which fills
    // in the width that mouseDrag needs for the centre.
    setSize (image.getWidth(), image.getHeight());
    setTitle (target.name() + " marker");
    setName (getTitle());
    setMouseCursor (MouseCursor::DraggingHandCursor);
}

void filter_drag::resized() { width = getWidth(); }

void filter_drag::paint (Graphics& g)
{
    if (! on) // faded against the plot's background, not see-through to the grid
    {
        // The opaque fill hides the grid lines behind the marker; the image is then drawn over it
        // at reduced opacity.
        g.fillAll (graph.backgroundColour);
        g.setOpacity (EQGraph::offMarkerAlpha);
    }
    g.drawImageAt (image, 0, 0);
}

void filter_drag::setOn (bool isOn)
{
    // placeHandles calls this for the shown markers on every paint of the graph, so a repaint
    // without a change of state would make the graph paint without end.
    if (on == isOn)
        return;
    on = isOn;
    repaint();
}

void filter_drag::mouseDown (const MouseEvent& e)
{
    // Positions are in the marker's own coordinates. lastY is the anchor from which mouseDrag
    // measures the vertical movement.
    lastX = e.x;
    lastY = e.y;
    // A click selects the marker: highlighted, and the one the keys move from now on.
    for (int slot = 0; slot < graph.handleCount; ++slot)
        if (graph.handles[(size_t) slot].get() == this)
            graph.selectMarker (slot);
    // The graph takes the focus, not the marker, because the arrow keys are handled in
    // EQGraph::keyPressed.
    graph.grabKeyboardFocus();
    // Opens the move that mouseUp closes with endMove, so the steps of one drag lie between a
    // single pair of calls.
    target.beginMove();
}

void filter_drag::mouseUp (const MouseEvent&)
{
    lastX = lastY = 0;
    target.endMove();
}

void filter_drag::mouseDrag (const MouseEvent& e)
{
    // The horizontal distance is taken from the centre and not from the last position, because the
    // marker itself travels with the frequency and its coordinates travel with it. For a marker 20
    // pixels wide, a pointer at 13 asks for 3 steps up; once the marker has caught up the distance
    // is 0 and nothing more is sent.
    const int dx = (e.x - width / 2); // the pointer's distance from the marker's centre
    const int dy = e.y - lastY;
    lastX = e.x;
    if (dx != 0)
        moveFrequency (dx);
    // A marker that moves a gain moves it by whole steps; an odd pixel left over is not carried.
    const int perStep = target.pixelsPerGainStep();
    // Below a full step lastY stays where it was, so a slow drag adds up: at 4 pixels a step, a
    // movement of 3 pixels does nothing, and one more pixel makes dy 4 and moves the gain. The
    // marker's height on the graph is fixed, so differences of e.y are true pointer movement.
    if (perStep > 0 && std::abs (dy) >= perStep)
    {
        moveGain (dy);
        lastY = e.y;
    }
    else if (perStep == 0)
        lastY = e.y;
}

void filter_drag::mouseWheelMove (const MouseEvent&, const MouseWheelDetails& wheel)
{
    // One step for each wheel event, however far the wheel turned; only the sign of deltaY counts.
    moveQ (wheel.deltaY < 0.0f ? -1 : 1);
}

void filter_drag::moveFrequency (int steps)
{
    target.moveFrequency (steps);
    finishEdit();
}

// Takes pixels, not steps, with positive values pointing down the screen as in a drag. A target
// that reports no pixels per gain step has no gain to move, and the call then does nothing, not
// even finishEdit.
void filter_drag::moveGain (int pixels)
{
    if (target.pixelsPerGainStep() <= 0)
        return;
    target.moveGain (pixels);
    finishEdit();
}

void filter_drag::moveQ (int steps)
{
    target.moveQ (steps);
    finishEdit();
}

// The common end of each change made through the marker, by mouse or by key. The target has its
// new value by now, so placeHandles reads the new frequency, and assistive software is told last,
// when describeValue already gives the new text.
void filter_drag::finishEdit()
{
    target.used();
    // The marker follows the pointer at once, not only after the page's next paint.
    graph.placeHandles();
    graph.repaint();
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (AccessibilityEvent::valueChanged);
}

String filter_drag::describeValue() const { return target.describe(); }

// Presents the marker to screen readers as a slider whose value can be read but not set. The text
// is fetched from the target at each request, so it needs no updating here. The handler belongs to
// the component, so the reference to the marker inside Value holds for as long as it is used.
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
EQGraph::EQGraph (Scale scale)
    : range (scale.range), zeroFraction (scale.zeroFraction), curveCount (scale.curveCount), divisions (scale.divisions)
{
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    setTitle ("Response graph");
    setDescription ("Keys 1 to 8 choose a marker; the arrow keys move it: left and right its frequency, up and down "
                    "its gain, page up and down its Q. M, P and G show the magnitude, the phase and the group delay.");

    // One row for each switch button: the caption, and a tip that also supplies the accessible
    // title.
    struct Choice
    {
        TextButton& button;
        const char* text;
        const char* tip;
    };
    for (const auto& c : { Choice { magnitudeButton, "dB", "Magnitude in dB (key M)" },
                           Choice { phaseButton, "deg", "Phase in degrees, with the channel's delay and polarity (key P)" },
                           Choice { groupDelayButton, "ms", "Group delay in ms, with the channel's delay (key G)" },
                           Choice { unwrapButton, "unwrap", "Phase unwrapped instead of within +/-180 degrees (key U)" } })
    {
        c.button.setButtonText (c.text);
        c.button.setTooltip (c.tip);
        // The title is the tip without its key hint: "Magnitude in dB (key M)" becomes "Magnitude
        // in dB".
        c.button.setTitle (String (c.tip).upToFirstOccurrenceOf (" (", false, false));
        c.button.setName (c.button.getTitle());
        c.button.setClickingTogglesState (true);
        // The graph keeps the focus: the switch has its keys.
        c.button.setWantsKeyboardFocus (false);
        c.button.setColour (TextButton::buttonColourId, Colour (palette::surface).withAlpha (0.85f));
        c.button.setColour (TextButton::buttonOnColourId, Colour (palette::surface));
        c.button.setColour (TextButton::textColourOffId, Colour (palette::labelText));
        c.button.setColour (TextButton::textColourOnId, Colour (palette::amber));
        c.button.addListener (this);
        // Added without being made visible: updateSwitch shows the buttons when there is a
        // viewCurve to switch to.
        addChildComponent (c.button);
    }
    // The three views share a radio group, so turning one on turns the others off. The unwrap
    // button stays outside it, since it modifies the phase view and is no view of its own.
    magnitudeButton.setRadioGroupId (1);
    phaseButton.setRadioGroupId (1);
    groupDelayButton.setRadioGroupId (1);
    magnitudeButton.setConnectedEdges (Button::ConnectedOnRight);
    phaseButton.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
    groupDelayButton.setConnectedEdges (Button::ConnectedOnLeft);
    magnitudeButton.setToggleState (true, dontSendNotification);
}

EQGraph::~EQGraph()
{
    for (auto* b : { &magnitudeButton, &phaseButton, &groupDelayButton, &unwrapButton })
        b->removeListener (this);
}

// The one way in for buttons and keys. Without a viewCurve only the magnitude can be drawn, so any
// other view is turned into it before the comparison, and such a request ends there if nothing
// else changes. onViewChanged comes last, when the view, the buttons and the repaint request
// already agree.
void EQGraph::setView (View newView, bool unwrapPhase)
{
    if (! viewCurve)
        newView = View::magnitude;
    if (newView == view && unwrapPhase == unwrapped)
        return;
    view = newView;
    unwrapped = unwrapPhase;
    updateSwitch();
    repaint();
    if (onViewChanged)
        onViewChanged();
}

// The buttons toggle themselves before this is called, so their state is already the wanted one.
// In the radio group only the button that is now on chooses a view; a call from one that went off
// is ignored.
void EQGraph::buttonClicked (Button* b)
{
    if (b == &unwrapButton)
        setView (view, unwrapButton.getToggleState());
    else if (b->getToggleState())
        setView (b == &phaseButton ? View::phase : (b == &groupDelayButton ? View::groupDelay : View::magnitude), unwrapped);
}

// Brings the buttons into line with the view. No notification is sent, as it would lead back
// through buttonClicked into setView. Whether viewCurve is set is tested at each call, and the
// unwrap button shows in the phase view only.
void EQGraph::updateSwitch()
{
    const bool shown = viewCurve != nullptr;
    magnitudeButton.setToggleState (view == View::magnitude, dontSendNotification);
    phaseButton.setToggleState (view == View::phase, dontSendNotification);
    groupDelayButton.setToggleState (view == View::groupDelay, dontSendNotification);
    unwrapButton.setToggleState (unwrapped, dontSendNotification);
    for (auto* b : { &magnitudeButton, &phaseButton, &groupDelayButton })
        b->setVisible (shown);
    unwrapButton.setVisible (shown && view == View::phase);
}

// Makes the marker the one that the keys move and that paint draws on top with a white line. An
// empty or hidden slot is ignored and the former choice stays.
void EQGraph::selectMarker (int slot)
{
    if (slot < 0 || slot >= handleCount || handles[(size_t) slot] == nullptr)
        return;
    highlighted = slot;
    handles[(size_t) slot]->target.used();
    repaint();
}

// The shown markers are the first n of those added; the others are hidden but keep their slot and
// target, so a larger n brings them back. The highlighted slot is not changed here, which is why
// paint and keyPressed check it against handleCount.
void EQGraph::setShownMarkers (int n)
{
    n = jlimit (0, markersAdded, n);
    while (handleCount > n)
        handles[(size_t) --handleCount]->setVisible (false);
    while (handleCount < n)
        handles[(size_t) handleCount++]->setVisible (true);
    handleLineColour = Colour (palette::markerLine);
}

// Slots are given out in the order of the calls, and this order decides which digit key chooses a
// marker. Beyond maxHandles the call does nothing.
void EQGraph::addMarker (MarkerTarget& target, const Image& image)
{
    if (markersAdded >= maxHandles)
        return;
    const int slot = markersAdded++;
    handles[(size_t) slot] = std::make_unique<filter_drag> (target, *this, image);
    addAndMakeVisible (*handles[(size_t) slot]);
    // One half width serves all markers when they are centred on their frequency, taken from the
    // image added last, so the images need the same width.
    halfHandleWidth = (int) ((float) image.getWidth() * 0.5f);
    handleCount = markersAdded;
    handleLineColour = Colour (palette::markerLine);
}

float EQGraph::markerFrequency (int slot) const
{
    return slot >= 0 && slot < markersAdded ? handles[(size_t) slot]->target.frequency() : 0.0f;
}

// The place of a frequency on the axis, which spans three decades: 20 Hz gives 0, 200 Hz a third
// and 20 kHz 1. Frequencies outside give values below 0 or above 1, which the caller has to
// handle. The lower bound keeps the logarithm finite for zero or a negative frequency.
float EQGraph::fraction (float freqHz)
{
    return std::log (std::max (freqHz, 0.00001f) / 20.0f) / std::log (1000.0f);
}

// The inverse of fraction for a pixel column: in a graph 600 wide, column 200 is 200 Hz. Columns
// at or beyond the right edge stay at 20 kHz. The width must not be zero.
float EQGraph::frequencyOfColumn (int px, int width)
{
    return 20.0f * std::pow (1000.0f, std::min (1.0f, (float) px / (float) width));
}

// Magnitude only. Zero lies at zeroFraction of the height, counted from the bottom: with a range
// of 20, a zeroFraction of 0.5 and a height of 200, the value 20 is at y 0, zero at 100 and -20 at
// 200. Values beyond are not clamped.
float EQGraph::yOf (float value, float height) const
{
    return height - (value / (float) range + 1.0f) * height * zeroFraction;
}

// The exact inverse of yOf, so a change to one needs the same change in the other.
float EQGraph::valueOf (float y, float height) const
{
    return ((height - y) / (height * zeroFraction) - 1.0f) * (float) range;
}

// Brings each shown marker's on state and position into line with its target.
void EQGraph::placeHandles()
{
    const int w = getWidth();
    for (int i = 0; i < handleCount; ++i)
        if (auto& h = handles[(size_t) i]; h != nullptr)
        {
            h->setOn (h->target.isOn());
            const float x = (float) w * fraction (h->target.frequency());
            const auto place = Point<int> ((int) (x - (float) halfHandleWidth), 3);
            // A move invalidates the area on screen, and paint itself calls this, so a marker
            // already in place is left alone.
            if (h->getPosition() != place)
                h->setTopLeftPosition (place);
        }
}

void EQGraph::resized()
{
    // The switch sits in the lower right corner, laid out from the right edge leftwards. The three
    // view buttons touch, to match their connected edges, and the unwrap button stands 4 pixels
    // apart from them.
    const int y = getHeight() - 17, right = getWidth() - 3;
    groupDelayButton.setBounds (right - 30, y, 30, 15);
    phaseButton.setBounds (right - 62, y, 32, 15);
    magnitudeButton.setBounds (right - 92, y, 30, 15);
    unwrapButton.setBounds (right - 142, y, 46, 15);
    updateSwitch();
    repaint();
}

// Chooses the limits and the line spacing for the phase and group-delay views. Wrapped phase has
// fixed limits and ignores lo and hi. Group delays from 0.3 to 7.4 ms are widened to start at 0,
// the step grows from 0.01 until 7.4 / 2 is within six, and the axis runs from 0 to 8 in steps of
// 2.
EQGraph::Axis EQGraph::axisFor (View v, bool unwrapPhase, float lo, float hi)
{
    if (v == View::phase && ! unwrapPhase)
        return { -180.0f, 180.0f, 90.0f };
    // Zero on the axis, and at most six divisions of 1, 2 or 5 times a power of ten (ms) or
    // 45 degrees times a power of two.
    if (! std::isfinite (lo) || ! std::isfinite (hi) || lo > hi)
        lo = hi = 0.0f;
    lo = std::min (lo, 0.0f);
    hi = std::max (hi, 0.0f);
    // No narrower than a quarter turn or a millisecond: a flat curve lies in the middle, not on
    // the edge.
    const float minSpan = v == View::phase ? 90.0f : 1.0f;
    if (hi - lo < minSpan)
    {
        // A curve at 0 ms throughout gets -0.5 to 0.5 here, which the rounding below widens to
        // -0.6 to 0.6 in steps of 0.2.
        const float mid = (lo + hi) * 0.5f;
        lo = mid - minSpan * 0.5f;
        hi = mid + minSpan * 0.5f;
    }
    const float span = hi - lo;
    float step = v == View::phase ? 45.0f : 0.01f;
    // The factors 2, 2.5 and 2 in turn give 0.01, 0.02, 0.05, 0.1 and so on; phase simply doubles
    // from 45 degrees. The count bounds the loop for extreme spans.
    for (int i = 0; span / step > 6.0f && i < 60; ++i)
        step *= v == View::phase ? 2.0f : (i % 3 == 1 ? 2.5f : 2.0f);
    Axis a;
    a.step = step;
    // Both limits are rounded outwards to whole steps, so zero falls on a line. The limits always
    // differ by at least one step, and yOfView relies on this when it divides by the span.
    a.lo = std::floor (lo / step) * step;
    a.hi = std::max (std::ceil (hi / step) * step, a.lo + step);
    return a;
}

// All columns of one curve in the current view. Unwrapping needs the whole row, because the offset
// at a column is the sum of the wraps to the left of it.
void EQGraph::columnValues (int i, int W, std::vector<float>& out) const
{
    out.resize ((size_t) std::max (W, 1));
    const bool magnitudeView = view == View::magnitude || ! viewCurve;
    for (int px = 0; px < W; ++px)
    {
        const float f = frequencyOfColumn (px, W);
        out[(size_t) px] = magnitudeView ? curve (i, f) : viewCurve (i, f, view);
    }
    if (view == View::phase && unwrapped)
        unwrapColumns (out);
}

// The values 170, -170, -160 become 170, 190, 200: the step of -340 adds a whole turn, which then
// stays for the columns that follow. Values that are not numbers are left as they are, and the
// comparison goes on across the gap.
void EQGraph::unwrapColumns (std::vector<float>& column)
{
    // Steps of more than half a turn between neighbours are whole turns.
    float offset = 0.0f, previous = std::numeric_limits<float>::quiet_NaN();
    for (auto& v : column)
    {
        if (std::isnan (v))
            continue;
        if (! std::isnan (previous))
        {
            const float d = v - previous;
            if (d > 180.0f)
                offset -= 360.0f;
            else if (d < -180.0f)
                offset += 360.0f;
        }
        // The wrapped value is kept before the offset is added, since the next column is compared
        // as it came from the curve function.
        previous = v;
        v += offset;
    }
}

// In the phase and group-delay views the axis fills the height except for 2 pixels at the top and
// the bottom, so the outermost lines stay visible. It uses the axis that paint laid out last.
float EQGraph::yOfView (float value, float height) const
{
    if (view == View::magnitude || ! viewCurve)
        return yOf (value, height);
    const float span = axis.hi - axis.lo;
    return 2.0f + (height - 4.0f) * (1.0f - (value - axis.lo) / span);
}

namespace
{
// One clock for all graphs together: paints counts the paints of every EQGraph, and the longest
// gap runs from any graph's paint to the next one's.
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
    // Reading starts a new count. The first paint after it records no gap, so the time before the
    // reading is not counted again.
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

    // The curves' values first: the phase and group-delay views lay their axis out by them.
    const bool magnitudeView = view == View::magnitude || ! viewCurve;
    const int shownCurves = curve ? std::min (curveCount, maxCurves) : 0;
    if (curve)
    {
        // Column by column, every curve at one frequency after the other: a page may keep what
        // its curves share at that frequency (the two ways of a sum).
        for (int i = 0; i < shownCurves; ++i)
            values[(size_t) i].resize ((size_t) std::max (W, 1));
        for (int px = 0; px < W; ++px)
        {
            const float f = frequencyOfColumn (px, W);
            for (int i = 0; i < shownCurves; ++i)
                values[(size_t) i][(size_t) px] = magnitudeView ? curve (i, f) : viewCurve (i, f, view);
        }
        // The finite values of all curves go into one sample, as they share one axis.
        axisSample.clear();
        for (int i = 0; i < shownCurves && ! magnitudeView; ++i)
        {
            if (view == View::phase && unwrapped)
                unwrapColumns (values[(size_t) i]);
            for (float v : values[(size_t) i])
                if (std::isfinite (v))
                    axisSample.push_back (v);
        }
        if (! magnitudeView)
        {
            // The axis spans all but the outermost hundredth on either side: where two ways
            // nearly cancel the group delay shoots out for a few columns, and would leave the
            // rest of the curves flat on one line.
            float lo = 0.0f, hi = 0.0f;
            if (! axisSample.empty())
            {
                const auto n = axisSample.size();
                // With 1600 values the cut is 16, so the axis runs from the sorted value at index
                // 16 to the one at 1583; below 100 values nothing is cut. nth_element puts just
                // that one index into its sorted place, which is cheaper than a full sort. lo is
                // copied out before the second call rearranges the sample.
                const auto cut = n / 100;
                std::nth_element (axisSample.begin(), axisSample.begin() + (long) cut, axisSample.end());
                lo = axisSample[cut];
                std::nth_element (axisSample.begin(), axisSample.begin() + (long) (n - 1 - cut), axisSample.end());
                hi = axisSample[n - 1 - cut];
            }
            axis = axisFor (view, unwrapped, lo, hi);
        }
    }

    // 2. grid
    if (gridColour != backgroundColour)
    {
        g.setColour (gridColour);
        for (float decade : { 10.0f, 100.0f, 1000.0f })
            for (int i = 1; i <= 9; ++i)
            {
                const float f = fraction (decade * (float) i);
                // The 10 Hz line lies left of the axis and is left out; the first line drawn is 20
                // Hz.
                if (f >= 0.0f && f <= 1.0f)
                    g.fillRect ((int) ((float) W * f), 0, 1, H);
            }
        for (float f : { 10000.0f, 20000.0f })
            g.fillRect ((int) ((float) W * fraction (f)), 0, 1, H);

        if (magnitudeView)
        {
            // The zero line, two pixels thick and centred on the height that yOf gives for 0.
            g.fillRect (2.0f, (1.0f - zeroFraction) * h - 1.0f, (float) (W - 4), 2.0f);

            // Without a set number of divisions the range decides: 20 gives 4, 100 gives 10. The
            // lines are left out when they would be less than 3 pixels apart.
            const int n = divisions > 0 ? divisions : (range < 100 ? range / 5 : range / 10);
            if (n > 0 && H >= 3 * n)
                for (int k = 1; k < n; ++k)
                    g.fillRect (2, (int) ((float) k * h / (float) n), W - 4, 1);
        }
        else
            for (float v = axis.lo; v <= axis.hi + axis.step * 0.5f; v += axis.step)
            {
                // v is a running sum of steps and may miss zero by a rounding error, so anything
                // within half a step counts as the zero line.
                const bool zero = std::abs (v) < axis.step * 0.5f;
                g.fillRect (2.0f, std::round (yOfView (v, h)) - (zero ? 1.0f : 0.0f), (float) (W - 4), zero ? 2.0f : 1.0f);
            }
    }

    // 3. curves: the curve function once per column and curve
    for (int i = 0; i < shownCurves; ++i)
    {
        const auto& column = values[(size_t) i];
        curvePath.clear();
        curvePath.preallocateSpace (3 * W + 12);
        // A value that is not a number (a measurement that does not reach there) leaves a gap,
        // and so does a wrapped phase where it wraps.
        const bool wraps = view == View::phase && ! unwrapped && ! magnitudeView;
        bool drawing = false, gaps = false;
        float previous = 0.0f;
        auto point = [&] (float x, float value) {
            if (std::isnan (value))
            {
                drawing = false;
                gaps = true;
                return;
            }
            const float y = yOfView (value, h);
            // A jump from 179 to -179 degrees is a wrap and not a change of the curve, so a new
            // piece starts there instead of a line down the whole plot.
            if (drawing && ! (wraps && std::abs (value - previous) > 180.0f))
                curvePath.lineTo (x, y);
            else
                curvePath.startNewSubPath (x, y);
            drawing = true;
            previous = value;
        };
        // The columns were given at least one value even for a width of 0, so the first one
        // exists.
        point (0.0f, column[0]);
        for (int px = 2; px < W; ++px)
            point ((float) px, column[(size_t) px]);
        if (curvePath.isEmpty())
            continue;

        // A curve with gaps is made of several pieces, and closing it down to the base would fill
        // only from the last one, so it is drawn as a line alone.
        if (magnitudeView && fillMode != 0 && ! gaps && ! fillColour[(size_t) i].isTransparent())
        {
            fillPath = curvePath;
            // Mode 1 fills towards the middle of the height, any other mode but 0 towards the
            // bottom edge.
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

    // 4. markers and their dotted lines
    placeHandles();
    auto dottedLine = [&] (int column) {
        for (int y = 17; y < H - 2; y += 2)
            g.fillRect (column, y, 1, 1);
    };
    for (int i = 0; i < handleCount; ++i)
    {
        const bool on = handles[(size_t) i] == nullptr || handles[(size_t) i]->isOn();
        g.setColour (on ? handleLineColour : handleLineColour.withMultipliedAlpha (offMarkerAlpha));
        dottedLine ((int) ((float) W * fraction (markerFrequency (i))));
    }

    // 5. the highlighted marker over the others, its line in white
    if (highlighted >= 0 && highlighted < handleCount)
    {
        // Raising the marker changes the order of the children and causes another repaint, so it
        // is done only when the marker is not on top already. The argument false leaves the
        // keyboard focus with the graph.
        if (auto& marker = handles[(size_t) highlighted]; marker != nullptr && getIndexOfChildComponent (marker.get()) != getNumChildComponents() - 1)
            marker->toFront (false);
        g.setColour (Colours::white);
        dottedLine ((int) ((float) W * fraction (markerFrequency (highlighted))));
    }

    // the key of the curves, when there is one, on a background of its own
    // As wide as its longest name (a measurement's file name), within half the graph.
    int keyWidth = 110;
    for (const auto& entry : key)
        keyWidth = std::max (keyWidth, 26 + arialFont (11.0f, false).getStringWidth (entry.first));
    keyWidth = std::min (keyWidth, std::max (110, W / 2));
    const Rectangle<int> keyArea = key.empty() ? Rectangle<int>() : Rectangle<int> (3, H - 14 * (int) key.size() - 7, keyWidth, 14 * (int) key.size() + 4);
    if (! key.empty())
    {
        g.setColour (Colours::black.withAlpha (0.75f));
        g.fillRoundedRectangle (keyArea.toFloat(), 3.0f);
        g.setColour (gridColour);
        g.drawRoundedRectangle (keyArea.toFloat().reduced (0.5f), 3.0f, 1.0f);
        g.setFont (arialFont (11.0f, false));
        int y = keyArea.getY() + 2;
        for (const auto& [text, colour] : key)
        {
            g.setColour (colour);
            g.fillRect (keyArea.getX() + 4, y + 6, 14, 2);
            g.setColour (Colour (palette::labelText));
            g.drawText (text, keyArea.getX() + 22, y, keyArea.getWidth() - 24, 14, Justification::centredLeft, true);
            y += 14;
        }
    }

    // the read-out under the pointer: along the top, under the markers, clear of the value labels
    Rectangle<int> readoutArea;
    if (readoutColumn >= 0)
    {
        const auto text = readoutText();
        g.setFont (arialFont (12.0f, false));
        const int textWidth = g.getCurrentFont().getStringWidth (text) + 8;
        // To the right of the pointer while it fits, else to the left: in a graph 600 wide, a text
        // of 120 at column 500 would need 630, so it starts at 372.
        const int x = readoutColumn + 10 + textWidth < W ? readoutColumn + 8 : readoutColumn - 8 - textWidth;
        readoutArea = { std::max (0, x), 19, textWidth, 16 };
        g.setColour (Colour (palette::labelText).withAlpha (0.5f));
        g.fillRect (readoutColumn, 0, 1, H);
        g.setColour (Colours::black.withAlpha (0.75f));
        g.fillRect (readoutArea);
        g.setColour (Colour (palette::labelText));
        g.drawText (text, readoutArea.withTrimmedLeft (4), Justification::centredLeft, false);
    }

    // Drawn after the key and the read-out because the labels give way to both. An area that is
    // not in use is empty and intersects nothing.
    if (! magnitudeView)
        paintValueLabels (g, W, H, { keyArea, readoutArea });

    if (hasKeyboardFocus (false))
    {
        g.setColour (Colour (palette::amber));
        g.drawRect (getLocalBounds(), 1);
    }
}

void EQGraph::paintValueLabels (Graphics& g, int, int H, std::initializer_list<Rectangle<int>> keepClear) const
{
    // Each horizontal line's value at the left edge, with its unit; none where the
    // key or the read-out is.
    g.setFont (arialFont (10.0f, false));
    // As many decimals as the step needs: none for a step of 2 ms, one for 0.5, two for 0.05.
    const int decimals = view == View::phase || axis.step >= 1.0f ? 0 : (axis.step >= 0.1f ? 1 : 2);
    const String unit = view == View::phase ? String (CharPointer_UTF8 ("\xc2\xb0")) : String (" ms");
    for (float v = axis.lo; v <= axis.hi + axis.step * 0.5f; v += axis.step)
    {
        const float y = yOfView (v, (float) H);
        // A sum that ends up just beside zero is shown as plain zero, without a sign.
        const float shown = std::abs (v) < axis.step * 0.5f ? 0.0f : v;
        String text = (v > axis.step * 0.5f ? "+" : "") + (decimals > 0 ? String (shown, decimals) : String (roundToInt (shown)));
        text << unit;
        const int width = g.getCurrentFont().getStringWidth (text) + 6;
        // On its line, within the plot: the lines are further apart than a label is high.
        const Rectangle<int> area (3, jlimit (1, H - 13, (int) y - 6), width, 12);
        bool clear = true;
        for (const auto& r : keepClear)
            clear = clear && ! r.intersects (area);
        if (! clear)
            continue;
        g.setColour (Colours::black.withAlpha (0.6f));
        g.fillRect (area);
        g.setColour (Colour (palette::labelText));
        g.drawText (text, area.withTrimmedLeft (2), Justification::centredLeft, false);
    }
}

// The frequency, then a value for each curve of readoutCurves that has one at this place, then the
// phase difference where one is asked for. It is empty when the pointer is away or there is no
// curve.
String EQGraph::readoutText() const
{
    if (readoutColumn < 0 || getWidth() <= 0 || ! curve)
        return {};
    const int W = getWidth();
    // The pointer's column may equal the width, one past the last value. The frequency is then 20
    // kHz, but the index into a row has to stop at W - 1.
    const int px = jlimit (0, W - 1, readoutColumn);
    const float f = frequencyOfColumn (readoutColumn, W);
    String text = frequencyText (f);
    const bool magnitudeView = view == View::magnitude || ! viewCurve;
    const String degrees (CharPointer_UTF8 ("\xc2\xb0"));
    auto signedText = [] (float v, int decimals) {
        return (v >= 0.0f ? "+" : "") + (decimals > 0 ? String (v, decimals) : String (roundToInt (v)));
    };
    std::vector<float> column;
    auto valueOf = [&] (int i) {
        // The curve function gives plot units, and unitsPerDb turns them into dB for the text
        // only.
        if (magnitudeView)
            return curve (i, f) / unitsPerDb;
        if (view == View::phase && unwrapped)
        {
            columnValues (i, W, column); // the unwrapped value depends on the columns below
            return column[(size_t) px];
        }
        return viewCurve (i, f, view);
    };
    for (int i : readoutCurves)
        if (i >= 0 && i < curveCount)
        {
            const float v = valueOf (i);
            if (std::isnan (v))
                continue; // nothing there
            text << "  ";
            if (curveName[(size_t) i].isNotEmpty())
                text << curveName[(size_t) i] << " ";
            if (magnitudeView)
                text << signedText (v, 1) << " dB";
            else if (view == View::phase)
                text << signedText (v, 0) << degrees;
            else
                text << signedText (v, 2) << " ms";
        }
    if (view == View::phase && ! magnitudeView && readoutDifference)
    {
        const auto [a, b] = *readoutDifference;
        if (a >= 0 && b >= 0 && a < curveCount && b < curveCount)
        {
            float d = viewCurve (b, f, view) - viewCurve (a, f, view);
            if (! std::isnan (d))
            {
                // Brings the difference within half a turn: 170 minus -170 is 340, shown as -20
                // degrees. Whole turns drop out, so the wrapped values serve here even while the
                // view is unwrapped.
                d = std::remainder (d, 360.0f);
                text << "  " << curveName[(size_t) b] << "-" << curveName[(size_t) a] << " " << signedText (d, 0) << degrees;
            }
        }
    }
    return text;
}

void EQGraph::mouseMove (const MouseEvent& e) { showReadoutAt (jlimit (0, getWidth(), e.x)); }

// A negative column is what paint and readoutText take as no read-out.
void EQGraph::mouseExit (const MouseEvent&) { showReadoutAt (-1); }

void EQGraph::mouseDown (const MouseEvent&) { grabKeyboardFocus(); }

// Keys are tried as marker digits, then view letters, then moves of the highlighted marker.
// Returning false leaves a key to the parent components, as for the letters without a viewCurve or
// the arrows without a highlighted marker.
bool EQGraph::keyPressed (const KeyPress& press)
{
    const int code = press.getKeyCode();
    const auto mods = press.getModifiers();
    if (! mods.isCommandDown() && ! mods.isAltDown())
    {
        // 1-8 choose a marker; M, P, G the view, U unwraps the phase.
        if (code >= '1' && code <= '8' && code - '1' < handleCount && handles[(size_t) (code - '1')] != nullptr)
        {
            // Digits count from 1 and slots from 0, so key 3 chooses slot 2.
            selectMarker (code - '1');
            return true;
        }
        const auto c = CharacterFunctions::toUpperCase (press.getTextCharacter());
        if (viewCurve && (c == 'M' || c == 'P' || c == 'G' || c == 'U'))
        {
            if (c == 'U')
                setView (view, ! unwrapped);
            else
                setView (c == 'P' ? View::phase : (c == 'G' ? View::groupDelay : View::magnitude), unwrapped);
            return true;
        }
    }
    if (highlighted < 0 || highlighted >= handleCount || handles[(size_t) highlighted] == nullptr)
        return false;
    auto& marker = *handles[(size_t) highlighted];
    // Each key press is a complete move of its own, with the same beginMove and endMove around it
    // that a drag gets from mouseDown and mouseUp.
    auto step = [&] (auto&& move) {
        marker.target.beginMove();
        move();
        marker.target.endMove();
        return true;
    };
    // Up and down move the gain one step (as many pixels of drag as the marker's target says).
    const int gainPixels = marker.target.pixelsPerGainStep();
    if (code == KeyPress::leftKey)
        return step ([&] { marker.moveFrequency (-1); });
    if (code == KeyPress::rightKey)
        return step ([&] { marker.moveFrequency (1); });
    // Up is negative because moveGain takes pixels as a drag delivers them, growing downwards. A
    // marker without a gain does not use the key, which then counts as not handled.
    if (code == KeyPress::upKey && gainPixels > 0)
        return step ([&] { marker.moveGain (-gainPixels); });
    if (code == KeyPress::downKey && gainPixels > 0)
        return step ([&] { marker.moveGain (gainPixels); });
    if (code == KeyPress::pageUpKey)
        return step ([&] { marker.moveQ (1); });
    if (code == KeyPress::pageDownKey)
        return step ([&] { marker.moveQ (-1); });
    return false;
}
} // namespace kr
