// Repaints of the pages' response graphs at their size, painted into an image as
// the window would paint them: the curves, fills, grid and markers of one paint.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "graph/ResponseModel.h"
#include "model/PresetText.h"
#include "pages/PeqPage.h"
#include "support/RecordingSink.h"

namespace
{
using namespace kr;

/** A tree with the default applied and a few bands and a crossover set, as a user's would be. */
struct Setting
{
    Setting()
    {
        buildAddresses (tree);
        readPresetText (tree, INIT_DATA);
        Cchannel& a = *tree.channel[0];
        const float gains[] = { 4.0f, -3.0f, 6.0f, -8.0f };
        for (int b = 0; b < 4; ++b)
        {
            a.peq->band[b * 2]->type->index = b == 0 ? 3 : 1;
            a.peq->band[b * 2]->gain->setValue (gains[b]);
        }
        a.xover->hp->type->index = 8;
        a.xover->hp->freq->setValue (80.0f);
        a.xover->lp->type->index = 6;
        a.xover->lp->freq->setValue (12000.0f);
        responses.computeAll();
    }

    test::RecordingSink sink;
    Croot tree;
    EditPath edits { tree };
    AmpModeOwner modes { edits };
    ResponseModel responses { edits };
};

void paintGraph (benchmark::State& state, EQGraph& graph)
{
    juce::Image image (juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        graph.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}

void BM_PeqPageGraphPaint (benchmark::State& state)
{
    Setting setting;
    CPeqPage page ({ setting.edits, setting.responses, setting.modes });
    page.displayXoverButton.setToggleState (state.range (0) != 0, juce::sendNotificationSync);
    // With a room measurement (4000 points), its predicted result and their key behind the curve.
    if (state.range (1) != 0
        && ! page.loadMeasurement (juce::File (KREDIT_TEST_DATA).getChildFile ("eq/room-measurement.txt")))
    {
        state.SkipWithError ("the measurement did not load");
        return;
    }
    // In the view of the third argument: 0 magnitude, 1 phase, 2 group delay, 3 phase unwrapped.
    const auto view = state.range (2);
    page.getGraph().setView (view == 0 ? EQGraph::View::magnitude : (view == 2 ? EQGraph::View::groupDelay : EQGraph::View::phase), view == 3);
    page.createComponentSnapshot (page.getLocalBounds()); // painted once, as it shows
    paintGraph (state, page.getGraph());
}
BENCHMARK (BM_PeqPageGraphPaint)
    ->ArgsProduct ({ { 0, 1 }, { 0, 1 }, { 0, 1, 2, 3 } })
    ->ArgNames ({ "xover", "measurement", "view" })
    ->Repetitions (10)
    ->ReportAggregatesOnly (true)
    ->Unit (benchmark::kMicrosecond);
} // namespace

// The framework lives from before the first benchmark to after the last.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
