// The response graph on its own: axes, grid, curves and markers as painted.
#include <gtest/gtest.h>

#include "ui/EQGraph.h"
#include "ui/Images.h"
#include "ui/Palette.h"
#include "support/ScriptedView.h"

using namespace kr;

namespace
{
struct NoOwner : GraphOwner
{
    NoOwner() { buildAddresses (tree); }
    EditPath& editPath() override { return path; }
    Croot tree;
    EditPath path { tree };
};

juce::Image paintOf (EQGraph& graph) { return graph.createComponentSnapshot (graph.getLocalBounds(), true, 1.0f); }

/** A 660 x 150 graph with a numbered marker at each frequency. */
void addMarkers (EQGraph& graph, std::initializer_list<float> frequencies)
{
    graph.setSize (660, 150);
    graph.setNumHandles ((int) frequencies.size());
    int k = 0;
    for (float f : frequencies)
    {
        graph.addHandle (k, markerImage (k + 1));
        graph.setHandleFrequency (k++, f);
    }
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
    NoOwner owner;
    EQGraph peq (0, owner), deq (2, owner), other (7, owner);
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
    NoOwner owner;
    EQGraph graph (0, owner);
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
    NoOwner owner;
    EQGraph graph (0, owner);
    addMarkers (graph, { 100.0f, 1000.0f, 1010.0f }); // the third overlapping the second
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
    graph.setNumHandles (1);
    EXPECT_FALSE (graph.handles[2]->isVisible());
    graph.setNumHandles (3);
    EXPECT_TRUE (graph.handles[2]->isVisible());
}

TEST (EQGraphTest, AMarkerWhoseBandIsOffIsFadedWithItsLineAndStillMoves)
{
    NoOwner owner;
    EQGraph graph (0, owner);
    addMarkers (graph, { 100.0f, 1000.0f });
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

    graph.setHandleOn (1, false);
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
    graph.setHandleFrequency (1, 2000.0f);
    graph.placeHandles();
    EXPECT_EQ (graph.handles[1]->getX(), (int) (660.0f * EQGraph::fraction (2000.0f)) - 6);
    graph.setHandleOn (1, true);
    image = paintOf (graph);
    EXPECT_EQ (brightest (image, graph.handles[1]->getBounds()), 255);
}

TEST (EQGraphTest, TheFocusedGraphIsFramedAndAClickOnAMarkerSelectsIt)
{
    struct Owner : NoOwner
    {
        void markerUsed (int number) override { used.push_back (number); }
        std::vector<int> used;
    } owner;
    EQGraph graph (0, owner);
    graph.setSize (660, 150);
    graph.setNumHandles (3);
    for (int k = 0; k < 3; ++k)
        graph.addHandle (k, markerImage (k + 1));
    graph.setHandleFrequency (1, 1000.0f);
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
    EXPECT_EQ (owner.used, std::vector<int> { 1 });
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
