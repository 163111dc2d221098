// Response curves as one repaint asks for them: the PEQ graph (660 columns, with the
// crossover shown; and with a measurement and its predicted result drawn behind), the
// crossover graph (2 curves x 660 columns) and the two dynamic-EQ graphs (6 curves x 320
// columns each). The "allocs" counter is the number of heap allocations per repaint,
// counted by the global operator new below. A measurement is brought to the columns once,
// when it is imported: BM_MeasurementToColumns times that for a dense one.
#include <benchmark/benchmark.h>

#include "graph/CrossoverAlign.h"
#include "graph/MeasuredCurve.h"
#include "graph/ResponseMath.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{
std::atomic<long> allocationCount { 0 };
}

// The counting operator new takes its memory from malloc, so the matching deletes free it; GCC
// cannot see that the replaced new is the allocator and warns about every inlined delete.
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new (std::size_t size)
{
    allocationCount.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }

namespace
{
using namespace kr;

std::vector<float> columnFrequencies (int columns)
{
    std::vector<float> hz ((size_t) columns);
    for (int x = 0; x < columns; ++x)
        hz[(size_t) x] = 20.0f * std::pow (1000.0f, (float) x / (float) (columns - 1));
    return hz;
}

// A busy channel: eight PEQ bands of every type, both crossover halves at their
// steepest, both dynamic-EQ bands on.
ChannelResponse busyChannel()
{
    ChannelResponse c;
    const int types[8] = { PEQ_LS12, PEQ_BELL, PEQ_BELL, PEQ_BELL, PEQ_BELL, PEQ_BELL, PEQ_HS6, PEQ_HS12 };
    const float freqs[8] = { 40, 100, 200, 400, 1000, 2000, 4000, 10000 };
    for (int b = 0; b < 8; ++b)
        c.setPeqBand (b, types[b], freqs[b], b % 2 ? 4.5f : -6.0f, 1.4f);
    c.setCrossoverHalf (false, XOVER_LR48, 60);
    c.setCrossoverHalf (true, XOVER_BUT48, 16000);
    c.crossoverGainDb = -3;
    c.setDeqBand (0, DEQ_BP, 250, 2, -9, -30, 4);
    c.setDeqBand (1, DEQ_HP12, 6000, 1, 6, -20, 8);
    return c;
}
const ChannelResponse channelA = busyChannel(), channelB = busyChannel();

template <typename Fn>
void repaint (benchmark::State& state, int columns, Fn&& evaluateColumn)
{
    const auto hz = columnFrequencies (columns);
    long allocations = 0;
    for (auto _ : state)
    {
        const long before = allocationCount.load (std::memory_order_relaxed);
        float sum = 0;
        for (float f : hz)
            sum += evaluateColumn (f);
        benchmark::DoNotOptimize (sum);
        allocations += allocationCount.load (std::memory_order_relaxed) - before;
    }
    state.counters["allocs"] = benchmark::Counter ((double) allocations, benchmark::Counter::kAvgIterations);
}

void BM_PeqGraphRepaint (benchmark::State& state)
{
    repaint (state, 660, [] (float f) { return channelA.peqCurve (f, true); });
}

/** A measurement as an FFT gives it: 32768 points spaced linearly up to 24 kHz, with a ripple. */
Measurement denseMeasurement()
{
    Measurement m;
    for (int i = 1; i <= 32768; ++i)
    {
        const double hz = 24000.0 * i / 32768.0;
        m.hz.push_back (hz);
        m.db.push_back (80.0 - 3.0 * std::log2 (1.0 + hz / 5000.0) + 2.0 * std::sin (i * 0.7));
    }
    return m;
}

void BM_PeqGraphRepaintWithMeasurement (benchmark::State& state)
{
    // The EQ curve, the measurement and the predicted result: three curves per column, the
    // last two read from the columns computed at import and at the last band change.
    static MeasuredCurve curve (denseMeasurement(), 660);
    curve.setChannelResponse ([] (double hz) { return channelA.channelCurve ((float) hz) / 2.0; });
    repaint (state, 660, [] (float f) { return channelA.peqCurve (f, true) + 2 * curve.measuredDbAt (f) + 2 * curve.predictedDbAt (f); });
}

void BM_MeasurementToColumns (benchmark::State& state)
{
    const auto m = denseMeasurement();
    for (auto _ : state)
        benchmark::DoNotOptimize (resampleToColumns (m, 660));
    state.counters["points"] = (double) m.hz.size();
}

void BM_CrossoverGraphRepaint (benchmark::State& state)
{
    repaint (state, 660, [] (float f) { return channelA.crossoverCurve (f) + channelB.crossoverCurve (f); });
}

// The phase and group-delay views: each column's phase and group delay of the whole channel;
// on the crossover graph of both ways and of their sum.
void BM_PeqGraphPhaseView (benchmark::State& state)
{
    repaint (state, 660, [] (float f) {
        const auto p = channelA.phase (f);
        return (float) (p.phaseDeg() + p.groupDelayMs());
    });
}

void BM_CrossoverGraphPhaseView (benchmark::State& state)
{
    repaint (state, 660, [] (float f) {
        const auto a = channelA.crossoverPhase (f), b = channelB.crossoverPhase (f), sum = a + b;
        return (float) (a.phaseDeg() + b.phaseDeg() + sum.phaseDeg() + a.groupDelayMs() + b.groupDelayMs()
                        + sum.groupDelayMs());
    });
}

/** Align on an LR24 pair at 80 Hz (the widest search: two periods of 12.5 ms either way). */
void BM_CrossoverAlign (benchmark::State& state)
{
    ChannelResponse low, high;
    low.setCrossoverHalf (true, XOVER_LR24, 80.0f);
    high.setCrossoverHalf (false, XOVER_LR24, 80.0f);
    high.delayMs = 1.3f;
    for (auto _ : state)
        benchmark::DoNotOptimize (suggestAlignment (low, high, 80.0f));
}

float sixLevels (int band, float f)
{
    float s = 0;
    for (int level = 0; level < deqLevelCount; ++level)
        s += channelA.deqCurve (band, level, f);
    return s;
}

void BM_DeqBand1GraphRepaint (benchmark::State& state)
{
    repaint (state, 320, [] (float f) { return sixLevels (0, f); });
}

void BM_DeqBand2GraphRepaint (benchmark::State& state)
{
    repaint (state, 320, [] (float f) { return sixLevels (1, f); });
}
} // namespace

BENCHMARK (BM_PeqGraphRepaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PeqGraphRepaintWithMeasurement)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_MeasurementToColumns)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CrossoverGraphRepaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PeqGraphPhaseView)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CrossoverGraphPhaseView)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CrossoverAlign)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DeqBand1GraphRepaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DeqBand2GraphRepaint)->Unit (benchmark::kMicrosecond);
