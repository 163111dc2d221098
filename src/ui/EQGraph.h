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
// Each marker asks a target of its own (MarkerTarget, the page's band or filter)
// where it stands and moves it: the graph edits no node and knows no page.
//
// Three views: the magnitude (the page's dB scale beside the graph), the phase
// in degrees (wrapped to +/-180, or unwrapped) and the group delay in ms; the
// graph labels the last two itself. A small switch in the lower right corner
// chooses the view.
//
// The graph does not know what it draws: the page chooses the scale, the curve
// functions, the colours, the fill and the markers' targets.
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kr
{
/** What a graph's marker stands for and moves: a band, a filter or a half of the page that owns
    the graph. Its moves are edits of the page's, through its edit path. */
class MarkerTarget
{
public:
    virtual ~MarkerTarget() = default;
    /** "PEQ A band 3": the marker's name, for its steps and for screen readers. */
    virtual juce::String name() const = 0;
    /** Where the marker stands. */
    virtual float frequency() const = 0;
    /** Off: the marker and its line are drawn faded (it can still be moved). */
    virtual bool isOn() const = 0;
    /** How many pixels of vertical drag are one step of its gain; 0: it moves no gain. */
    virtual int pixelsPerGainStep() const { return 0; }
    /** The moves, by amounts: frequency steps (a drag moves one a pixel), pixels of vertical drag
        (down is positive), Q (or slope) steps. */
    virtual void moveFrequency (int steps) = 0;
    virtual void moveGain (int /*pixels*/) {}
    virtual void moveQ (int steps) = 0;
    /** A move of the user's from press to release (or one key): one step of theirs. */
    virtual void beginMove() = 0;
    virtual void endMove() = 0;
    /** The user chose or moved it: the page highlights what it stands for. */
    virtual void used() {}
    /** Its values, as a screen reader reads them out. */
    virtual juce::String describe() const = 0;
};

class EQGraph;

class filter_drag : public juce::Component
{
public:
    filter_drag (MarkerTarget& target, EQGraph& graph, const juce::Image& image);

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

    MarkerTarget& target;
    int lastX = 0, lastY = 0;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void finishEdit();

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

    /** The value axis of the magnitude view: +/- `range` display units, the zero line at
        `zeroFraction` of the height from the bottom, `divisions` grid lines' spaces (0: a line every
        5 units, or every 10 from 100 on), room for `curveCount` curves. */
    struct Scale
    {
        int range = 30;
        float zeroFraction = 0.5f;
        int curveCount = 1;
        int divisions = 0;
    };
    explicit EQGraph (Scale scale);
    ~EQGraph() override;

    /** A marker standing for `target` (which outlives the graph) in the next slot, drawn with
        `image` (its number). */
    void addMarker (MarkerTarget& target, const juce::Image& image);
    /** Only the first `n` markers are shown. */
    void setShownMarkers (int n);
    /** Where the marker in `slot` stands (its target's frequency). */
    float markerFrequency (int slot) const;
    /** Puts the markers over their targets' frequencies, faded where they are off (paint does this
        too). */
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
    int range;
    float zeroFraction;
    int curveCount;
    const int divisions;
    /** The markers shown (the first of those added). */
    int handleCount = 0;
    /** The marker drawn over the others with a white line (none when not below handleCount):
        the one the user worked on last, and the one the keys move. */
    int highlighted = 0;
    int halfHandleWidth = 0;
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

    /** Highlights the marker in `slot` and tells its target, as a click on it does. */
    void selectMarker (int slot);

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

    int markersAdded = 0;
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
