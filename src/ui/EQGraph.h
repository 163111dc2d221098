#pragma once
// The response graph of the crossover, parametric-EQ and dynamic-EQ pages: a
// black plot over a logarithmic frequency axis from 20 Hz to 20 kHz with a grid,
// up to six curves asked from a curve function once per pixel column, an optional
// fill under each, and up to eight numbered markers (`filter_drag`) standing on
// the top edge above their filters' frequencies with dotted lines down.
//
// Dragging a marker sideways moves its filter's frequency, up and down its gain;
// the wheel over it changes its Q (the crossover's: its slope). Clicking a marker
// highlights it; with the graph focused, the digit keys 1-8 highlight marker 1-8,
// and the arrow keys and page keys move the highlighted marker as a drag does.
// Under the pointer the graph reads out the frequency and the curves' values.
// The markers change nodes only through the owning page's edit path.
//
// Three views: the magnitude (the page's dB scale beside the graph), the phase
// in degrees (wrapped to +/-180, or unwrapped) and the group delay in ms; the
// graph labels the last two itself. A small switch in the lower right corner
// chooses the view.
//
// The graph does not know what it draws: the page chooses the kind, the curve
// functions, the colours, the fill and the markers.
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "model/EditPath.h"

namespace kr
{
/** What a graph's markers work on: the page that owns the graph. */
class GraphOwner
{
public:
    virtual ~GraphOwner() = default;
    virtual EditPath& editPath() = 0;
    /** Kind 0: the band node marker `number` stands for, on the channel shown. */
    virtual Cpeq* peqBandOf (int /*number*/) { return nullptr; }
    /** Kind 2: the dynamic-EQ band marker `number` stands for, on the channel shown. */
    virtual Cdeq* deqBandOf (int /*number*/) { return nullptr; }
    /** Kind 1: steps crossover filter `filter` (what 1: frequency, 3: slope type) by `delta`. */
    virtual void stepCrossoverFilter (int /*filter*/, int /*what*/, int /*delta*/) {}
    /** A marker was used by the user: the page highlights its band. */
    virtual void markerUsed (int /*number*/) {}
    /** A short name of marker `number` for gestures and screen readers ("Band 3"). */
    virtual juce::String markerName (int number) { return "Marker " + juce::String (number + 1); }
};

class EQGraph;

class filter_drag : public juce::Component
{
public:
    filter_drag (int kind, GraphOwner& owner, EQGraph& graph, int number, const juce::Image& image);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The moves of a drag, the wheel and the keys, by amounts: `freqSteps` frequency steps,
        `gainPixels` pixels of vertical drag (down is positive), `qSteps` Q (or slope) steps. */
    void moveFrequency (int steps);
    void moveGain (int pixels);
    void moveQ (int steps);

    /** What the marker reads out to a screen reader: its band's values. */
    juce::String describeValue() const;

    /** A marker whose band is off is drawn faded; it can still be moved. */
    void setOn (bool isOn);
    bool isOn() const { return on; }

    const int number;
    const int kind;
    int lastX = 0, lastY = 0;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void finishEdit();

    GraphOwner& owner;
    EQGraph& graph;
    int width = 0;
    juce::Image image;
    bool on = true;
};

class EQGraph : public juce::Component, private juce::Button::Listener
{
public:
    enum class View
    {
        magnitude,
        phase,
        groupDelay
    };
    using CurveFunction = std::function<float (int curveIndex, float freqHz)>;
    /** A curve's phase (degrees, wrapped to +/-180) or group delay (ms) at a frequency; NaN
        where the curve has none (it is not drawn there). */
    using ViewCurveFunction = std::function<float (int curveIndex, float freqHz, View view)>;
    static constexpr int maxCurves = 6;
    static constexpr int maxHandles = 8;
    /** How strongly the marker and line of a band that is off are drawn. */
    static constexpr float offMarkerAlpha = 0.4f;

    EQGraph (int kind, GraphOwner& owner);
    ~EQGraph() override;

    void setNumHandles (int n);
    /** index >= 0: marker `index` in slot `index`; index < 0: marker number 1 in slot 0. */
    void addHandle (int index, const juce::Image& image);
    void setHandleFrequency (int index, float freqHz);
    /** Whether the band of marker `index` is on; an off band's marker and line are faded. */
    void setHandleOn (int index, bool on);
    /** Puts the markers over their frequencies (paint does this too). */
    void placeHandles();

    // The axes (W, H: the graph's size in pixels).
    static float fraction (float freqHz);
    static float frequencyOfColumn (int px, int width);
    /** "632 Hz", "1.20 kHz", "12.5 kHz". */
    static juce::String frequencyText (float hz);
    float yOf (float value, float height) const;
    float valueOf (float y, float height) const;

    /** The magnitude in display units (see unitsPerDb). */
    CurveFunction curve;
    /** Phase and group delay; without it the view switch is hidden. */
    ViewCurveFunction viewCurve;
    const int kind;
    int range;
    float zeroFraction;
    int curveCount;
    int handleCount = 0;
    /** The marker drawn over the others with a white line (none when not below handleCount):
        the one the user worked on last, and the one the keys move. */
    int highlighted = 0;
    int halfHandleWidth = 0;
    std::array<float, maxHandles> handleFreq {};
    juce::Colour backgroundColour { 0xFF000000 }, gridColour { 0xFF555555 };
    std::array<juce::Colour, maxCurves> curveColour {}, fillColour {};
    juce::Colour handleLineColour { 0x00000000 };
    std::array<std::unique_ptr<filter_drag>, maxHandles> handles;
    int fillMode = 1;
    float lineWidth = 1.5f;
    /** A curve's own stroke thickness in place of lineWidth (0: lineWidth). */
    std::array<float, maxCurves> curveLineWidth {};

    /** The read-out under the pointer: which curves it reads, and how many curve units are one
        dB (2 for the parametric EQ and the crossover, whose curves are twice the gain in dB). */
    std::vector<int> readoutCurves { 0 };
    float unitsPerDb = 2.0f;
    /** A key in the lower left corner: what each colour stands for (empty: none). */
    std::vector<std::pair<juce::String, juce::Colour>> key;
    /** What the read-out calls each curve ("A", "B"); unnamed curves show their level alone. */
    std::array<juce::String, maxCurves> curveName;
    /** The read-out's text for a pointer at column `px`, or empty when the pointer is away. */
    juce::String readoutText() const;
    void showReadoutAt (int px)
    {
        readoutColumn = px;
        repaint();
    }
    /** In the phase view the read-out adds the difference of these two curves ("B-A"). */
    std::optional<std::pair<int, int>> readoutDifference;

    //==== views
    View getView() const { return view; }
    bool isUnwrapped() const { return unwrapped; }
    /** Shows a view (as its button does); the owner hears of it through onViewChanged. */
    void setView (View newView, bool unwrapPhase);
    std::function<void()> onViewChanged;
    /** The switch: "dB", "deg" and "ms", and "unwrap" in the phase view. */
    juce::TextButton magnitudeButton, phaseButton, groupDelayButton, unwrapButton;

    /** The value axis of the phase and group-delay views as last laid out: from lo to hi with
        a labelled line every step. */
    struct Axis
    {
        float lo = -180.0f, hi = 180.0f, step = 90.0f;
    };
    Axis valueAxis() const { return axis; }
    /** Lays the axis out for values from `lo` to `hi` in the current view. */
    static Axis axisFor (View view, bool unwrapped, float lo, float hi);

    /** Highlights marker `number` and tells the owner, as a click on it does. */
    void selectMarker (int number);

    /** How the graphs kept painting since the last call: paints and the longest time between two. */
    struct PaintStats
    {
        int paints = 0;
        double longestGapMs = 0.0;
    };
    static PaintStats takePaintStats();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }

private:
    friend class filter_drag;
    void buttonClicked (juce::Button*) override;
    void updateSwitch();
    /** Curve i's values at columns 0 .. W in the current view (unwrapped when chosen). */
    void columnValues (int i, int W, std::vector<float>& out) const;
    static void unwrapColumns (std::vector<float>& column);
    float yOfView (float value, float height) const;
    void paintValueLabels (juce::Graphics&, int W, int H, std::initializer_list<juce::Rectangle<int>> keepClear) const;

    GraphOwner& owner;
    juce::Path curvePath, fillPath; // kept, so their storage is reused from paint to paint
    int readoutColumn = -1;
    View view = View::magnitude;
    bool unwrapped = false;
    Axis axis;
    std::array<std::vector<float>, maxCurves> values; // kept, as the paths are
    std::vector<float> axisSample;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQGraph)
};
} // namespace kr
