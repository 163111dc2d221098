// One repaint of the Filter/Crossover page's graph at its size (660 x 150), painted into an
// image as the window would paint it: both channels' curves and fills, grid and four markers,
// and with "X-Over Link" on the acoustic sum of the two ways as a third curve.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "graph/ResponseModel.h"
#include "model/PresetText.h"
#include "pages/XoverPage.h"
#include "support/RecordingSink.h"
#include "support/ScriptedDialogs.h"

namespace
{
using namespace kr;

void BM_XoverPageGraphPaint (benchmark::State& state)
{
    // A two-way speaker: channel A the low way (a subsonic 12 dB Butterworth, LR24 at 1.2 kHz),
    // channel B the high way (LR24 at 1.2 kHz, 24 dB Butterworth at 18 kHz), B 0.3 ms later
    // and 2 dB down.
    test::RecordingSink sink;
    test::ScriptedDialogs dialogs;
    dialogs.answerYes = false;
    Croot tree;
    buildAddresses (tree);
    readPresetText (tree, INIT_DATA);
    for (const char* line : { "/channel/1/xover/hp sf BUT12 35.0", "/channel/1/xover/lp sf LR24 1k20",
                              "/channel/2/xover/hp sf LR24 1k20", "/channel/2/xover/lp sf BUT24 18k0",
                              "/channel/2/xover/gain f -2.0", "/channel/2/delay fi 0.30 0" })
        parseLine (tree, line);
    EditPath edits (tree);
    AmpModeOwner modes (edits);
    ResponseModel responses (edits);
    {
        CXoverPage page ({ edits, responses, modes });
        edits.setIndex (*tree.ampmode, *tree.ampmode->mode, 2); // Bi-Amp 1
        if (state.range (0) != 0)
            page.linkButton.setToggleState (true, juce::sendNotificationSync);
        // In the view of the second argument: 0 magnitude, 1 phase, 2 group delay, 3 phase unwrapped.
        const auto view = state.range (1);
        page.getGraph().setView (view == 0 ? EQGraph::View::magnitude : (view == 2 ? EQGraph::View::groupDelay : EQGraph::View::phase),
                                 view == 3);
        page.createComponentSnapshot (page.getLocalBounds()); // painted once, as it shows
        auto& graph = page.getGraph();
        juce::Image image (juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true);
        for (auto _ : state)
        {
            juce::Graphics g (image);
            graph.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (image.getPixelAt (10, 10));
        }
        state.counters["curves"] = graph.curveCount;
    }
}
BENCHMARK (BM_XoverPageGraphPaint)
    ->ArgsProduct ({ { 0, 1 }, { 0, 1, 2, 3 } })
    ->ArgNames ({ "sum", "view" })
    ->Repetitions (10)
    ->ReportAggregatesOnly (true)
    ->Unit (benchmark::kMicrosecond);
} // namespace
