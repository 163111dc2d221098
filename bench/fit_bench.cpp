// kredit_fit_bench: how well and how fast the automatic EQ fits the benchmark set
// (tests/data/autoeq). Per case: the loss before EQ, the reference loss (continuous optimiser,
// no steps), AutoEq's loss (its own optimiser on the case, "*" where its result breaks the
// case's limits), the fit's loss before and after snapping to the steps and against AutoEq, the
// hard limits, and the time of a fit (median and worst of RUNS); then the figures over all
// cases.
//
// Usage: kredit_fit_bench [RUNS [DIR]]   (default 5 runs of tests/data/autoeq; scripts/measure-eq-fit
// builds it as Release)
#include "support/FitCases.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace kr;

namespace
{
/** CPU time of this thread: what a fit costs, whatever else the machine runs. */
double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1e3 + (double) t.tv_nsec / 1e6;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : (n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
}

/** The hard limits of one result; the first broken one, or empty. */
std::string brokenLimit (const fit::Request& r, const fit::Result& res)
{
    for (int b = 0; b < fit::bandCount; ++b)
    {
        if (! res.fitted[(size_t) b])
            continue;
        const auto& band = res.bands[(size_t) b];
        const auto snapped = fit::snappedBand (band);
        if (! (snapped == band))
            return "band " + std::to_string (b + 1) + " is off its steps";
        if (band.freqHz < res.lowHz || band.freqHz > res.highHz)
            return "band " + std::to_string (b + 1) + " outside the match range";
        if (band.gainDb > r.maxBoostDb + 1e-6)
            return "band " + std::to_string (b + 1) + " boosts above the limit";
    }
    const double top = test::summedEqMaxDb (res.bands);
    if (top > r.maxTotalBoostDb + 1e-4 || res.headroomDb > r.maxTotalBoostDb)
        return "summed EQ " + std::to_string (top) + " dB above the total limit";
    if (r.maxBoostDb == 0 && r.maxTotalBoostDb == 0 && top > 1e-9)
        return "a positive gain with both limits at 0";
    return {};
}
} // namespace

int main (int argc, char** argv)
{
    const int runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 5;
    const auto cases = test::loadFitCases (argc > 2 ? argv[2] : KREDIT_TEST_DATA "/autoeq");

    std::printf ("%-20s %7s %7s %8s %7s %7s %7s %7s  %8s %8s %8s %7s  %s\n", "case", "before", "ref", "AutoEq", "contin",
                 "fit", "fit-ref", "fit-AEq", "med ms", "worst ms", "cpu ms", "evals", "limits / 60 % rule");
    std::vector<double> diffs, autoeqDiffs, times8, cpu8;
    int beatAutoeq = 0, autoeqCompared = 0;
    int limitFailures = 0, ruleFailures = 0, worseThanNone = 0;
    for (const auto& c : cases)
    {
        std::vector<double> ms, cpu;
        fit::Result result;
        for (int i = 0; i < runs; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadCpuMs();
            auto r = fit::fitBands (c.request);
            ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
            cpu.push_back (threadCpuMs() - cpuStart);
            if (i > 0 && ! (r.bands == result.bands))
                std::printf ("%s: run %d gave other bands\n", c.name.c_str(), i + 1);
            result = std::move (r);
        }
        const int free = (int) std::count (c.request.free.begin(), c.request.free.end(), true);
        if (free == 8)
        {
            times8.insert (times8.end(), ms.begin(), ms.end());
            cpu8.insert (cpu8.end(), cpu.begin(), cpu.end());
        }
        const double diff = result.rmsAfterDb - c.referenceLossDb;
        diffs.push_back (diff);

        std::string verdict = brokenLimit (c.request, result);
        if (! verdict.empty())
            ++limitFailures;
        // Where the error exceeds 3 dB RMS and the reference removes 60 % of it, the fit must too.
        if (result.rmsBeforeDb > 3.0 && c.referenceLossDb <= 0.4 * result.rmsBeforeDb)
        {
            const bool kept = result.rmsAfterDb <= 0.4 * result.rmsBeforeDb;
            ruleFailures += kept ? 0 : 1;
            verdict += std::string (verdict.empty() ? "" : "; ") + (kept ? "60 % removed" : "60 % NOT removed");
        }
        if (result.rmsAfterDb > result.rmsBeforeDb + 1e-9)
        {
            ++worseThanNone;
            verdict += "; worse than no EQ";
        }
        char autoeq[16] = "-", vsAutoeq[16] = "-";
        if (c.autoeqLossDb)
        {
            // Where AutoEq's result breaks the case's limits its loss is marked, and not counted.
            const bool fair = c.autoeqLimits == "ok";
            std::snprintf (autoeq, sizeof (autoeq), "%7.3f%s", *c.autoeqLossDb, fair ? " " : "*");
            std::snprintf (vsAutoeq, sizeof (vsAutoeq), "%+7.3f", result.rmsAfterDb - *c.autoeqLossDb);
            if (fair)
            {
                autoeqDiffs.push_back (result.rmsAfterDb - *c.autoeqLossDb);
                ++autoeqCompared;
                beatAutoeq += result.rmsAfterDb < *c.autoeqLossDb ? 1 : 0;
            }
        }
        std::printf ("%-20s %7.3f %7.3f %8s %7.3f %7.3f %+7.3f %7s  %8.1f %8.1f %8.1f %7ld  %s\n", c.name.c_str(),
                     result.rmsBeforeDb, c.referenceLossDb, autoeq, result.continuousRmsDb, result.rmsAfterDb, diff, vsAutoeq, median (ms),
                     *std::max_element (ms.begin(), ms.end()), median (cpu), result.evaluations, verdict.empty() ? "ok" : verdict.c_str());
        std::fflush (stdout);
    }
    std::printf ("\nfit after snapping - reference loss over %zu cases: median %+.3f dB, worst %+.3f dB\n", diffs.size(),
                 median (diffs), *std::max_element (diffs.begin(), diffs.end()));
    if (! autoeqDiffs.empty())
        std::printf ("fit after snapping - AutoEq's loss over %d cases AutoEq keeps the limits of: median %+.3f dB, worst "
                     "%+.3f dB; the fit lower on %d of them\n",
                     autoeqCompared, median (autoeqDiffs), *std::max_element (autoeqDiffs.begin(), autoeqDiffs.end()), beatAutoeq);
    std::printf ("hard limits broken: %d cases; 60 %% rule missed: %d cases; worse than no EQ: %d cases\n",
                 limitFailures, ruleFailures, worseThanNone);
    std::printf ("8-band fit, wall clock: median %.1f ms, worst %.1f ms over %zu fits\n", median (times8),
                 times8.empty() ? 0.0 : *std::max_element (times8.begin(), times8.end()), times8.size());
    std::printf ("8-band fit, the fitting thread's CPU time: median %.1f ms, worst %.1f ms\n", median (cpu8),
                 cpu8.empty() ? 0.0 : *std::max_element (cpu8.begin(), cpu8.end()));
    return 0;
}
