// Filter settings and measurements of other programs from arbitrary bytes, as a file's
// content reaches the importers. Besides crashes and sanitizer reports it stops on a broken
// promise: a text that cannot be read says where and why; a plan puts at most eight bands on
// distinct bands within the parameters' ranges; the exported bands read back to the same
// bands; a measurement has rising frequencies and columns that are numbers or nothing.
#include "graph/MeasuredCurve.h"
#include "model/Nodes.h"
#include "presets/EqImport.h"
#include "presets/InterchangeText.h"
#include "presets/MeasurementFile.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
using namespace kr;

// Planning compares every pair of filters over the response grid: large lists only slow the
// search down without reaching other code.
constexpr std::size_t maxPlannedFilters = 40;

[[noreturn]] void broken (const char* promise, const std::string& detail = {})
{
    std::fprintf (stderr, "broken: %s %s\n", promise, detail.c_str());
    std::abort();
}

void filterText (const std::string& text, Croot& tree)
{
    const auto read = eq::readFilterText (text);
    const auto lines = (int) interchange::textLines (text).size();
    if (! read)
    {
        if (read.line < 0 || read.line > lines || read.reason.empty() || ! read.file.filters.empty())
            broken ("an unread text needs its line and a reason:", read.reason);
        return;
    }
    if (read.file.filters.size() > maxPlannedFilters)
        return;

    const auto plan = eq::planImport (read.file);
    if (plan.bands.size() > 8)
        broken ("more than eight bands");
    bool used[8] {};
    for (auto& b : plan.bands)
    {
        if (b.band < 0 || b.band > 7 || used[b.band])
            broken ("bands must be distinct, 0 to 7");
        used[b.band] = true;
        if (b.type < 1 || b.type > 5 || b.freqIndex < 0 || b.freqIndex > 600000 || b.gainIndex < 0
            || b.gainIndex > 60 || b.qualIndex < 0 || b.qualIndex > 100000)
            broken ("a band beyond the parameters' ranges");
    }
    if (! (plan.maxDifferenceDb >= 0.0) || ! std::isfinite (plan.maxDifferenceDb))
        broken ("the difference must be a number");
    (void) plan.report();

    eq::applyImport (plan, tree, 0);
    for (auto format : { eq::FilterFormat::apo, eq::FilterFormat::rew })
    {
        const auto exported = eq::exportFilters (*tree.channel[0], format);
        const auto again = eq::readFilterText (exported);
        if (! again)
            broken ("the export does not read back:", again.reason + "\n" + exported);
        const auto replan = eq::planImport (again.file);
        if (replan.bands.size() != plan.bands.size())
            broken ("the export reads back to other bands:", exported);
        for (std::size_t i = 0; i < plan.bands.size(); ++i)
        {
            const auto &a = plan.bands[i], &b = replan.bands[i];
            if (a.band != b.band || a.type != b.type || a.freqIndex != b.freqIndex || a.gainIndex != b.gainIndex
                || (a.setsQ && a.qualIndex != b.qualIndex))
                broken ("the export reads back to other bands:", exported);
        }
    }
}

void measurementText (const std::string& text)
{
    const auto read = readMeasurementText (text);
    if (! read)
    {
        if (read.line < 0 || read.reason.empty())
            broken ("an unread measurement needs its line and a reason");
        return;
    }
    const auto& m = read.measurement;
    if (m.hz.size() < 2 || m.db.size() != m.hz.size() || (! m.phaseDeg.empty() && m.phaseDeg.size() != m.hz.size()))
        broken ("a measurement needs two points and a level for each");
    for (std::size_t i = 0; i < m.hz.size(); ++i)
        if (! (m.hz[i] > 0.0) || (i > 0 && ! (m.hz[i] > m.hz[i - 1])) || ! std::isfinite (m.db[i]))
            broken ("frequencies must rise from above 0 Hz, levels be numbers");
    MeasuredCurve curve (m, 100);
    curve.setChannelResponse ([] (double) { return 1.0; });
    for (int px = 0; px <= 100; ++px)
        if (std::isinf (curve.measuredDb (px)) || std::isinf (curve.predictedDb (px)))
            broken ("a column must be a number or nothing");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Croot* const tree = [] {
        auto* t = new Croot();
        buildAddresses (*t);
        return t;
    }();
    const std::string text (reinterpret_cast<const char*> (data), size);
    filterText (text, *tree);
    measurementText (text);
    return 0;
}
