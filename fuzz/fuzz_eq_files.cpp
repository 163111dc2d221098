// Filter settings and measurements of other programs from arbitrary bytes, as a file's
// content reaches the importers. The input is a configuration and, after lines "====", up to
// three files it may include as "1.txt", "2.txt" and "3.txt" (a fixed set in memory, in place
// of the file system). Besides crashes and sanitizer reports it stops on a broken promise: a
// text that cannot be read says where and why, in valid UTF-8; each section that can be chosen
// gives a plan with at most eight bands on distinct bands, within the parameters' ranges, at
// steps a preset file keeps; the report is valid UTF-8; the exported bands read back to the
// same bands; a measurement has rising frequencies and columns that are numbers or nothing.
#include "graph/MeasuredCurve.h"
#include "model/Nodes.h"
#include "presets/EqImport.h"
#include "presets/InterchangeText.h"
#include "presets/MeasurementFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace
{
using namespace kr;

// Planning more than eight filters drops them one by one, each step comparing every filter
// over the response grid: long lists (which included files make easy) only slow the search
// down without reaching other code.
constexpr std::size_t maxPlannedFilters = 12;

[[noreturn]] void broken (const char* promise, const std::string& detail = {})
{
    std::fprintf (stderr, "broken: %s %s\n", promise, detail.c_str());
    std::abort();
}

/** Text for a person: valid UTF-8 without NUL bytes. */
void checkShown (const std::string& text, const char* what)
{
    if (! interchange::isValidUtf8 (text) || text.find ('\0') != std::string::npos
        || ! juce::CharPointer_UTF8::isValidString (text.c_str(), (int) text.size()))
        broken (what, "is not valid UTF-8");
}

/** The configuration and the files it may include, split at lines "====". */
std::map<std::string, std::string> filesOf (const std::string& input)
{
    std::map<std::string, std::string> files;
    const char* names[] = { "main.txt", "1.txt", "2.txt", "3.txt" };
    std::size_t start = 0;
    for (int n = 0; n < 4; ++n)
    {
        const auto end = n < 3 ? input.find ("\n====\n", start) : std::string::npos;
        files[names[n]] = input.substr (start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos)
            break;
        start = end + 6;
    }
    return files;
}

void checkPlan (const eq::ImportPlan& plan, Croot& tree, bool exportAgain)
{
    if (plan.bands.size() > 8)
        broken ("more than eight bands");
    bool used[8] {};
    Cpeq scratch (1, 1);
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
    checkShown (plan.report(), "the report");

    eq::applyImport (plan, tree, 0);
    for (auto& b : plan.bands)
    {
        // The steps survive the preset form: written and read again, they stay.
        const Cpeq& node = *tree.channel[0]->peq->band[b.band];
        std::string text;
        node.formatValues (text);
        if (scratch.parseValues (text.c_str()) != 0 || scratch.freq->index != b.freqIndex
            || scratch.gain->index != b.gainIndex || (b.setsQ && scratch.qual->index != b.qualIndex))
            broken ("a band the preset form does not keep:", text);
    }
    if (! exportAgain)
        return;
    for (auto format : { eq::FilterFormat::apo, eq::FilterFormat::rew })
    {
        const auto exported = eq::exportFilters (*tree.channel[0], format);
        const auto again = eq::readFilterText (exported);
        if (! again)
            broken ("the export does not read back:", again.reason + "\n" + exported);
        const auto replan = eq::planImport (again.file, eq::Section::all);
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

void filterText (const std::string& input, Croot& tree)
{
    const auto files = filesOf (input);
    const eq::IncludeOpener opener = [&files] (const std::string&, const std::string& path, std::string& key,
                                               std::string& text, std::string& reason) {
        const auto f = files.find (path);
        if (f == files.end())
        {
            reason = "no such file";
            return false;
        }
        key = f->first;
        text = f->second;
        return true;
    };
    const auto& main = files.at ("main.txt");
    const auto read = eq::readFilterText (main, opener, "main.txt", "main.txt");
    if (! read)
    {
        const auto in = files.find (read.source.empty() ? "main.txt" : read.source);
        if (in == files.end())
            broken ("an unread text names a file it does not have:", read.source);
        const auto lines = (int) interchange::textLines (in->second).size();
        if (read.line < 0 || read.line > lines || read.reason.empty() || ! read.file.filters.empty())
            broken ("an unread text needs its line and a reason:", read.reason);
        checkShown (read.reason, "the reason");
        return;
    }
    if (read.file.filters.size() > maxPlannedFilters)
        return;

    checkShown (eq::pickSection (read.file, std::nullopt).reason, "the sections");
    // Each section that imports other lines; the export's promise does not depend on which.
    const auto choices = eq::sectionsOf (read.file);
    for (auto section : { eq::Section::all, eq::Section::left, eq::Section::right })
    {
        const auto pick = eq::pickSection (read.file, section);
        checkShown (pick.reason, "the reason for no section");
        if (pick.section && std::find (choices.begin(), choices.end(), section) != choices.end())
            checkPlan (eq::planImport (read.file, section), tree, section == choices.front());
    }
}

void measurementText (const std::string& text)
{
    const auto read = readMeasurementText (text);
    if (! read)
    {
        if (read.line < 0 || read.reason.empty())
            broken ("an unread measurement needs its line and a reason");
        checkShown (read.reason, "the measurement's reason");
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
