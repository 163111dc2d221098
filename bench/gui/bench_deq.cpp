// One repaint of both band graphs of the Dynamic EQ page (six level curves each),
// painted into images of their size as the window would paint them.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "graph/ResponseModel.h"
#include "model/PresetText.h"
#include "pages/DeqPage.h"
#include "support/RecordingSink.h"

namespace
{
using namespace kr;

void BM_DeqPageGraphsPaint (benchmark::State& state)
{
    test::RecordingSink sink;
    Croot tree;
    buildAddresses (tree);
    readPresetText (tree, INIT_DATA);
    // Both bands working: a cut in the bass, a boost of the highs.
    const auto& band = tree.channel[0]->deq->band;
    band[0]->comp->mgain->setValue (-9.0f);
    band[0]->comp->thres->setValue (-40.0f);
    band[0]->filt->freq->setValue (120.0f);
    band[1]->comp->mgain->setValue (6.0f);
    band[1]->filt->type->index = 5;
    band[1]->filt->freq->setValue (5000.0f);
    EditPath edits (tree);
    AmpModeOwner modes (edits);
    ResponseModel responses (edits);
    {
        CDeqPage page ({ edits, responses, modes });
        page.createComponentSnapshot (page.getLocalBounds()); // painted once, as it shows
        auto& left = page.getGraph (0);
        auto& right = page.getGraph (1);
        juce::Image leftImage (juce::Image::ARGB, left.getWidth(), left.getHeight(), true);
        juce::Image rightImage (juce::Image::ARGB, right.getWidth(), right.getHeight(), true);
        for (auto _ : state)
        {
            {
                juce::Graphics g (leftImage);
                left.paintEntireComponent (g, true);
            }
            {
                juce::Graphics g (rightImage);
                right.paintEntireComponent (g, true);
            }
            benchmark::DoNotOptimize (leftImage.getPixelAt (10, 10));
            benchmark::DoNotOptimize (rightImage.getPixelAt (10, 10));
        }
    }
}
BENCHMARK (BM_DeqPageGraphsPaint)->Repetitions (10)->ReportAggregatesOnly (true)->Unit (benchmark::kMicrosecond);
} // namespace
