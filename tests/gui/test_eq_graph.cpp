// The response graph on its own: axes, grid, curves and markers as painted.
#include <gtest/gtest.h>

#include "ui/EQGraph.h"
#include "ui/Images.h"
#include "ui/Palette.h"
#include "support/ScriptedView.h"

using namespace kr;

namespace
{
/** A marker's target of the test's own: it stands where it is told, and records what it is asked. */
struct TestMarker : MarkerTarget
{
    explicit TestMarker (float hz) : freq (hz) {}
    juce::String name() const override { return "Test"; }
    float frequency() const override { return freq; }
    bool isOn() const override { return on; }
    int pixelsPerGainStep() const override { return perGainStep; }
    void moveFrequency (int steps) override { moves.push_back ("frequency " + juce::String (steps)); }
    void moveGain (int pixels) override { moves.push_back ("gain " + juce::String (pixels)); }
    void moveQ (int steps) override { moves.push_back ("Q " + juce::String (steps)); }
    void beginMove() override { moves.push_back ("begin"); }
    void endMove() override { moves.push_back ("end"); }
    void used() override { ++timesUsed; }
    juce::String describe() const override { return {}; }

    float freq;
    bool on = true;
    int perGainStep = 0, timesUsed = 0;
    std::vector<juce::String> moves;
};

const EQGraph::Scale peqScale { 40, 0.5f, 1 };

juce::Image paintOf (EQGraph& graph) { return graph.createComponentSnapshot (graph.getLocalBounds(), true, 1.0f); }

/** A 660 x 150 graph with a numbered marker at each of its targets' frequencies. */
void addMarkers (EQGraph& graph, std::vector<std::unique_ptr<TestMarker>>& targets)
{
    graph.setSize (660, 150);
    for (std::size_t k = 0; k < targets.size(); ++k)
        graph.addMarker (*targets[k], markerImage ((int) k + 1));
}

std::vector<std::unique_ptr<TestMarker>> markersAt (std::initializer_list<float> frequencies)
{
    std::vector<std::unique_ptr<TestMarker>> targets;
    for (float f : frequencies)
        targets.push_back (std::make_unique<TestMarker> (f));
    return targets;
}

bool isGrey (juce::Colour c, juce::uint8 level) { return c.getRed() == level && c.getGreen() == level && c.getBlue() == level; }
} // namespace

TEST (EQGraphTest, AxesPutTwentyHertzAtTheLeftAndTwentyKilohertzAtTheRight)
{
    EXPECT_FLOAT_EQ (EQGraph::fraction (20.0f), 0.0f);
    EXPECT_NEAR (EQGraph::fraction (20000.0f), 1.0f, 1e-6f);
    EXPECT_NEAR (EQGraph::fraction (632.4555f), 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ (EQGraph::frequencyOfColumn (0, 660), 20.0f);
    EXPECT_FLOAT_EQ (EQGraph::frequencyOfColumn (900, 660), EQGraph::frequencyOfColumn (660, 660)); // not beyond
    EQGraph peq (peqScale), deq (EQGraph::Scale { 60, 0.85714287f, 6, 7 }), other (EQGraph::Scale {});
    EXPECT_EQ (peq.range, 40);
    EXPECT_FLOAT_EQ (peq.yOf (40.0f, 150.0f), 0.0f);
    EXPECT_FLOAT_EQ (peq.yOf (-40.0f, 150.0f), 150.0f);
    EXPECT_FLOAT_EQ (deq.yOf (10.0f, 140.0f), 0.0f);
    EXPECT_FLOAT_EQ (deq.yOf (-60.0f, 140.0f), 140.0f);
    EXPECT_EQ (deq.curveCount, 6);
    EXPECT_EQ (other.range, 30);
}

TEST (EQGraphTest, GridZeroLineAndDivisionsAsTheirColoursAndTheHeightAllow)
{
    EQGraph graph (peqScale);
    graph.setSize (660, 150);
    const int column100 = (int) (660.0f * EQGraph::fraction (100.0f));
    auto image = paintOf (graph);
    EXPECT_TRUE (isGrey (image.getPixelAt (column100, 40), 0x55));           // a vertical line
    EXPECT_TRUE (isGrey (image.getPixelAt (300, 75), 0x55));                 // the zero line
    EXPECT_TRUE (isGrey (image.getPixelAt (300, (int) (150.0f / 8)), 0x55)); // a division
    EXPECT_TRUE (isGrey (image.getPixelAt (300, 30), 0));                    // between

    // too low for its eight divisions: zero line and vertical lines only
    graph.setSize (660, 20);
    image = paintOf (graph);
    EXPECT_TRUE (isGrey (image.getPixelAt (column100, 5), 0x55));
    EXPECT_TRUE (isGrey (image.getPixelAt (300, 10), 0x55));
    for (int y = 0; y < 20; ++y)
        if (y < 9 || y > 10)
        {
            EXPECT_TRUE (isGrey (image.getPixelAt (300, y), 0)) << y;
        }

    // the grid in the background's colour: nothing at all
    graph.setSize (660, 150);
    graph.gridColour = graph.backgroundColour;
    image = paintOf (graph);
    EXPECT_TRUE (isGrey (image.getPixelAt (column100, 40), 0));
    EXPECT_TRUE (isGrey (image.getPixelAt (300, 75), 0));
}

TEST (EQGraphTest, TheHighlightedMarkerLiesOverTheOthersWithAWhiteLine)
{
    EQGraph graph (peqScale);
    auto targets = markersAt ({ 100.0f, 1000.0f, 1010.0f }); // the third overlapping the second
    addMarkers (graph, targets);
    graph.highlighted = 1;
    auto image = paintOf (graph);
    EXPECT_EQ (graph.getChildComponent (graph.getNumChildComponents() - 1), graph.handles[1].get());
    const int lineSelected = (int) (660.0f * EQGraph::fraction (1000.0f));
    const int lineOther = (int) (660.0f * EQGraph::fraction (100.0f));
    EXPECT_EQ (image.getPixelAt (lineSelected, 41), juce::Colours::white);
    EXPECT_TRUE (isGrey (image.getPixelAt (lineOther, 41), 0x80));
    EXPECT_TRUE (isGrey (image.getPixelAt (lineOther, 42), 0x55)); // between the dots: the grid
    // markers stand on the top edge, centred over their frequency
    EXPECT_EQ (graph.handles[0]->getY(), 3);
    EXPECT_EQ (graph.handles[0]->getX(), lineOther - 6);

    // fewer markers: the others hidden, then shown again
    graph.setShownMarkers (1);
    EXPECT_FALSE (graph.handles[2]->isVisible());
    graph.setShownMarkers (3);
    EXPECT_TRUE (graph.handles[2]->isVisible());
}

TEST (EQGraphTest, AMarkerWhoseBandIsOffIsFadedWithItsLineAndStillMoves)
{
    EQGraph graph (peqScale);
    auto targets = markersAt ({ 100.0f, 1000.0f });
    addMarkers (graph, targets);
    graph.highlighted = 2; // none: both lines in the marker colour
    const int line0 = (int) (660.0f * EQGraph::fraction (100.0f));
    const int line1 = (int) (660.0f * EQGraph::fraction (1000.0f));
    // the brightest red of a marker's picture (its digit) and its line's dot
    auto brightest = [] (const juce::Image& image, juce::Rectangle<int> area) {
        int most = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                most = std::max (most, (int) image.getPixelAt (x, y).getRed());
        return most;
    };

    targets[1]->on = false;
    graph.placeHandles();
    EXPECT_TRUE (graph.handles[0]->isOn());
    EXPECT_FALSE (graph.handles[1]->isOn());
    auto image = paintOf (graph);
    const int digitOn = brightest (image, graph.handles[0]->getBounds());
    const int digitOff = brightest (image, graph.handles[1]->getBounds());
    EXPECT_EQ (digitOn, 255);
    EXPECT_LT (digitOff, 140);
    EXPECT_TRUE (isGrey (image.getPixelAt (line0, 41), 0x80));
    const int dotOff = image.getPixelAt (line1, 41).getRed();
    EXPECT_GT (dotOff, 0x55 / 2); // over the grid, fainter than a line that is on
    EXPECT_LT (dotOff, 0x80);

    // it stays where its frequency is, and on again it is drawn as the others
    targets[1]->freq = 2000.0f;
    graph.placeHandles();
    EXPECT_EQ (graph.handles[1]->getX(), (int) (660.0f * EQGraph::fraction (2000.0f)) - 6);
    targets[1]->on = true;
    image = paintOf (graph);
    EXPECT_EQ (brightest (image, graph.handles[1]->getBounds()), 255);
}

TEST (EQGraphTest, TheFocusedGraphIsFramedAndAClickOnAMarkerSelectsIt)
{
    EQGraph graph (peqScale);
    auto targets = markersAt ({ 20.0f, 1000.0f, 20.0f });
    addMarkers (graph, targets);
    graph.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    graph.setVisible (true);
    auto framed = [&] {
        const auto edge = paintOf (graph).getPixelAt (0, 40);
        return edge == juce::Colour (palette::amber);
    };
    EXPECT_FALSE (framed());

    // A press on a marker selects it and gives the graph the keys.
    auto& marker = *graph.handles[1];
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent press (source, { 3.0f, 3.0f }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &marker, &marker, now, { 3.0f, 3.0f },
                                  now, 1, false);
    marker.mouseDown (press);
    marker.mouseUp (press);
    EXPECT_EQ (graph.highlighted, 1);
    EXPECT_EQ (targets[1]->timesUsed, 1);
    EXPECT_EQ (targets[0]->timesUsed + targets[2]->timesUsed, 0);
    EXPECT_EQ (targets[1]->moves, (std::vector<juce::String> { "begin", "end" }));
    ASSERT_TRUE (test::pumpUntil ([&] { return graph.hasKeyboardFocus (false); }));
    EXPECT_TRUE (framed());
    graph.removeFromDesktop();
}

TEST (EQGraphTest, TheValueAxisHoldsTheValuesOnRoundStepsWithZeroOnIt)
{
    using V = EQGraph::View;
    const struct
    {
        V view;
        bool unwrapped;
        float lo, hi; // the values
        float axisLo, axisHi, step;
    } cases[] = {
        { V::phase, false, -30.0f, 20.0f, -180.0f, 180.0f, 90.0f }, // wrapped: always the whole turn
        { V::groupDelay, false, 0.0f, 0.0f, -0.6f, 0.6f, 0.2f },    // flat: in the middle
        { V::groupDelay, false, 0.2f, 0.9f, -0.2f, 1.0f, 0.2f },    // zero on the axis
        { V::groupDelay, false, -3.0f, 12.5f, -5.0f, 15.0f, 5.0f },
        { V::phase, true, -700.0f, 10.0f, -720.0f, 180.0f, 180.0f }, // unwrapped
        { V::groupDelay, false, NAN, NAN, -0.6f, 0.6f, 0.2f },       // nothing to show
    };
    for (const auto& c : cases)
    {
        const auto a = EQGraph::axisFor (c.view, c.unwrapped, c.lo, c.hi);
        EXPECT_NEAR (a.lo, c.axisLo, 1e-4f) << c.lo << " " << c.hi;
        EXPECT_NEAR (a.hi, c.axisHi, 1e-4f) << c.lo << " " << c.hi;
        EXPECT_NEAR (a.step, c.step, 1e-4f) << c.lo << " " << c.hi;
        EXPECT_LE ((a.hi - a.lo) / a.step, 7.01f);
    }
}

// A marker's moves go to its target, as much as it takes: a drag's pixels sideways as frequency
// steps, down and up in whole gain steps (none for a target without a gain), the wheel as Q steps,
// the keys as one step each; a press begins the move and a release ends it.
TEST (EQGraphTest, AMarkerMovesItsTargetAndNothingElse)
{
    EQGraph graph (peqScale);
    auto targets = markersAt ({ 1000.0f, 2000.0f });
    targets[0]->perGainStep = 2;
    addMarkers (graph, targets);
    auto& marker = *graph.handles[0];
    const int centre = marker.getWidth() / 2;
    const auto at = [&] (int x, int y) {
        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (source, { (float) x, (float) y }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &marker, &marker,
                                 now, { (float) x, (float) y }, now, 1, true);
    };
    marker.mouseDown (at (centre, 5));
    marker.mouseDrag (at (centre + 3, 6)); // one pixel down: no whole gain step yet
    marker.mouseDrag (at (centre, 9));     // four pixels down from the press
    marker.mouseWheelMove (at (centre, 9), juce::MouseWheelDetails { 0.0f, 1.0f, false, false, false });
    marker.mouseUp (at (centre, 9));
    EXPECT_EQ (targets[0]->moves, (std::vector<juce::String> { "begin", "frequency 3", "gain 4", "Q 1", "end" }));

    // The keys, on the highlighted marker: a target without a gain takes no up and down.
    graph.highlighted = 1;
    for (const auto key : { juce::KeyPress::leftKey, juce::KeyPress::upKey, juce::KeyPress::pageUpKey })
        graph.keyPressed (juce::KeyPress (key));
    EXPECT_EQ (targets[1]->moves, (std::vector<juce::String> { "begin", "frequency -1", "end", "begin", "Q 1", "end" }));
    graph.highlighted = 0;
    targets[0]->moves.clear();
    graph.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (targets[0]->moves, (std::vector<juce::String> { "begin", "gain 2", "end" }));
}
