#include "presets/EqImport.h"

#include "graph/ResponseMath.h"
#include "model/Nodes.h"
#include "presets/InterchangeText.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

namespace kr::eq
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int gridPoints = 1000;
constexpr double defaultShelfSlope = 0.9; // S of LS, HS, LSC and HSC given neither Q nor slope
constexpr double sixDbLimit = 9.0;        // shelves below this many dB per octave become LS6/HS6

const std::vector<float>& grid()
{
    static const std::vector<float> hz = [] {
        std::vector<float> v (gridPoints);
        for (int i = 0; i < gridPoints; ++i)
            v[(size_t) i] = (float) (20.0 * std::pow (1000.0, (double) i / (gridPoints - 1)));
        return v;
    }();
    return hz;
}

/** sin^2 (w / 2) at each frequency of the grid, as sections take it. */
const std::vector<double>& gridPhi()
{
    static const std::vector<double> phi = [] {
        std::vector<double> v;
        for (float hz : grid())
        {
            const double h = std::sin (pi * hz / responseSampleRate);
            v.push_back (h * h);
        }
        return v;
    }();
    return phi;
}

/** A section's response in dB at phi = sin^2 (w / 2), as sectionsResponse gives it (-50 dB
    where its power is not positive). */
double dbAtPhi (const BiquadSection& section, double phi)
{
    const double power = std::min (section.numeratorPower (phi) / section.denominatorPower (phi), DBL_MAX);
    return power > 0.0 ? 10.0 * std::log10 (power) : -50.0;
}

/** A section's response in dB at grid point `g`. */
double dbAt (const BiquadSection& section, size_t g) { return dbAtPhi (section, gridPhi()[g]); }

double phiOf (double hz)
{
    const double h = std::sin (pi * hz / responseSampleRate);
    return h * h;
}

/** A section's response in dB over the grid. */
std::vector<double> curveOf (const BiquadSection& section)
{
    std::vector<double> db (grid().size());
    for (size_t g = 0; g < db.size(); ++g)
        db[g] = dbAt (section, g);
    return db;
}

// ---- Types ---------------------------------------------------------------------------------

/** The amplifier's words for its band types, and the words the export writes for them. */
struct BandTypeWords
{
    const char* amplifier;
    const char* file;
};
constexpr BandTypeWords bandTypeWords[] = {
    { "OFF", "None" },
    { "PEQ", "PK" },
    { "LS6", "LS 6dB" },
    { "LS12", "LS 12dB" },
    { "HS6", "HS 6dB" },
    { "HS12", "HS 12dB" },
};

/** Why a filter of this kind has no band. Empty for the kinds that map. */
std::string noBandReason (const Filter& f)
{
    switch (f.kind)
    {
        case FilterKind::lowPass: return "the PEQ bands have no low-pass (the crossover has one)";
        case FilterKind::highPass: return "the PEQ bands have no high-pass (the crossover has one)";
        case FilterKind::bandPass: return "the PEQ bands have no band-pass";
        case FilterKind::notch: return "the PEQ bands have no notch";
        case FilterKind::allPass: return "the PEQ bands have no all-pass";
        case FilterKind::modal:
            return f.fcHz && f.gainDb && f.qOrFromBandwidth() ? std::string()
                                                              : "the modal filter gives no Fc, Gain and Q for a PEQ band";
        case FilterKind::iir: return "the PEQ bands take no IIR coefficients";
        case FilterKind::unknown: return "unknown filter type \"" + f.typeWord + "\"";
        default: return {};
    }
}

bool isShelf (const Filter& f) { return f.kind == FilterKind::lowShelf || f.kind == FilterKind::highShelf; }

// ---- The asked response ----------------------------------------------------------------------

/** The cookbook shelf (R. Bristow-Johnson) with centre frequency f0, at the amplifier's rate,
    given Q or the slope S. */
BiquadSection cookbookShelf (bool low, double f0, double gainDb, std::optional<double> q, double slopeS)
{
    f0 = std::clamp (f0, (double) minDesignFrequency, (double) maxDesignFrequency);
    gainDb = std::clamp (gainDb, -(double) maxDesignGainDb, (double) maxDesignGainDb);
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * pi * f0 / responseSampleRate;
    const double cs = std::cos (w0), sn = std::sin (w0);
    const double alpha = q ? sn / (2.0 * std::clamp (*q, (double) minDesignQ, (double) maxDesignQ))
                           : sn / 2.0 * std::sqrt (std::max (1e-9, (A + 1.0 / A) * (1.0 / slopeS - 1.0) + 2.0));
    const double r = 2.0 * std::sqrt (A) * alpha;
    const double s = low ? 1.0 : -1.0; // the high shelf is the low one with cos w0 negated
    const double b0 = A * ((A + 1) - s * (A - 1) * cs + r);
    const double b1 = s * 2 * A * ((A - 1) - s * (A + 1) * cs);
    const double b2 = A * ((A + 1) - s * (A - 1) * cs - r);
    const double a0 = (A + 1) + s * (A - 1) * cs + r;
    const double a1 = -s * 2 * ((A - 1) + s * (A + 1) * cs);
    const double a2 = (A + 1) + s * (A - 1) * cs - r;
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

/** A usable filter as the amplifier's type, the values it asks for before snapping, and the
    response it asks for. */
struct Mapping
{
    int type = PEQ_OFF;
    double freqHz = 0, gainDb = 0, q = 0;
    std::optional<double> centreHz; ///< a centre shelf: its corner follows from the snapped gain
    bool setsQ = true;
    std::vector<std::string> notes;
    BiquadSection asked;
};

std::string number (double v, const char* format = "%.6g")
{
    char b[64];
    std::snprintf (b, sizeof (b), format, v);
    return b;
}

std::optional<Mapping> mappingOf (const Filter& f)
{
    Mapping m;
    if (f.kind == FilterKind::peak || (f.kind == FilterKind::modal && noBandReason (f).empty()))
    {
        m.type = PEQ_BELL;
        m.freqHz = *f.fcHz;
        m.gainDb = *f.gainDb;
        m.q = *f.qOrFromBandwidth();
        // REW's modal filter is a peaking filter whose Q REW chose for the mode's decay time.
        if (f.kind == FilterKind::modal)
            m.notes.push_back ("REW's modal filter is a peaking filter (its Q set by REW from the decay-time target)");
        if (f.bandwidthOct)
            m.notes.push_back ("BW " + number (*f.bandwidthOct) + " octaves is Q " + number (m.q, "%.4g"));
        m.asked = designPeqSection (PEQ_BELL, (float) m.freqHz, (float) m.gainDb, (float) m.q);
        return m;
    }
    if (! isShelf (f))
        return std::nullopt;

    const bool low = f.kind == FilterKind::lowShelf;
    m.setsQ = false;
    m.gainDb = *f.gainDb;
    if (f.shelf != ShelfForm::centre)
    {
        const bool six = f.shelf == ShelfForm::corner6;
        m.type = low ? (six ? PEQ_LS6 : PEQ_LS12) : (six ? PEQ_HS6 : PEQ_HS12);
        m.freqHz = *f.fcHz;
        if (const auto q = f.qOrFromBandwidth())
            m.notes.push_back ("Q " + number (*q, "%.4g") + " not used by a " + (six ? "6" : "12") + " dB shelf");
        m.asked = designPeqSection (m.type, (float) m.freqHz, (float) m.gainDb, 1.0f);
        return m;
    }

    // A centre shelf: the corner shelf of the nearer slope, placed once its gain is known.
    const auto q = f.qOrFromBandwidth();
    const double slopeS = f.slopeDbPerOct ? *f.slopeDbPerOct / 12.0 : defaultShelfSlope;
    const bool six = ! q && f.slopeDbPerOct && *f.slopeDbPerOct < sixDbLimit;
    m.type = low ? (six ? PEQ_LS6 : PEQ_LS12) : (six ? PEQ_HS6 : PEQ_HS12);
    m.centreHz = *f.fcHz;
    // S = 0.5 is exactly a first-order shelf and S = 1 (Q = 1/sqrt 2) a Butterworth one.
    const bool sameShape = q ? std::abs (*q - std::sqrt (0.5)) < 0.0005 : (slopeS == 0.5 || slopeS == 1.0);
    if (! sameShape)
        m.notes.push_back ((q ? "Q " + number (*q, "%.4g") : number (slopeS * 12.0) + " dB per octave") + " made "
                           + (six ? "6" : "12") + " dB per octave");
    m.asked = cookbookShelf (low, *f.fcHz, m.gainDb, q, slopeS);
    return m;
}

/** The band's response in dB at `hz`. */
double bandDb (int type, double freqHz, double gainDb, double q, double hz)
{
    const auto section = designPeqSection (type, (float) freqHz, (float) gainDb, (float) q);
    return sectionsResponse (&section, 1, (float) hz) / 2.0;
}

/** The corner frequency at which the amplifier's shelf `type` with `gainDb` is half its gain
    at `centreHz`: the middle of its transition lies there. The response at the centre moves
    monotonically with the corner, so halving the interval finds it. */
double cornerForMiddle (int type, double centreHz, double gainDb)
{
    if (gainDb == 0.0)
        return centreHz; // a flat shelf has no transition
    double lo = std::log (1.0), hi = std::log ((double) maxDesignFrequency);
    const double half = gainDb / 2.0;
    auto beyond = [&] (double logHz) { // the centre still in the shelf's gain
        const double db = bandDb (type, std::exp (logHz), gainDb, 1.0, centreHz);
        return gainDb > 0 ? db > half : db < half;
    };
    const bool low = type == PEQ_LS6 || type == PEQ_LS12;
    // A low shelf holds its gain below the corner: the centre is in it when the corner is
    // high. A high shelf the other way round.
    for (int i = 0; i < 60; ++i)
    {
        const double mid = (lo + hi) / 2.0;
        if (beyond (mid) == low)
            hi = mid;
        else
            lo = mid;
    }
    return std::exp ((lo + hi) / 2.0);
}

// ---- Snapping ----------------------------------------------------------------------------------

/** The step the preset file form keeps of step `i`: the step its text reads back to. */
int keptStep (Cparam& p, int i)
{
    p.index = i;
    const auto text = p.text();
    const auto start = text.find_first_not_of (' '); // a width pads it ("%+5.1f": " -6.5")
    p.parseValues (text.c_str() + (start == std::string::npos ? text.size() : start));
    return p.index;
}

/** The step nearest `value` among the steps a preset file keeps. The kept step of a step
    never falls as the step rises, so the kept steps beside the one of the nearest step are
    found by halving. */
int nearestKeptStep (Cparam& p, double value)
{
    p.setValue ((float) value);
    const int nearest = p.index;
    const int kept = keptStep (p, nearest);
    const double low = p.lowValue, high = p.kind == PARAM_LOG ? p.ceiling : p.highOrStep;
    const double wanted = std::clamp (value, low, high);
    auto distance = [&] (int i) {
        const double v = p.valueAt (i);
        return p.kind == PARAM_LOG ? std::abs (std::log (v / wanted)) : std::abs (v - wanted);
    };
    // The next kept step on the side of `wanted`, if any.
    const bool up = p.valueAt (kept) < wanted;
    if (up ? kept >= p.maxIndex : kept <= p.minIndex)
        return kept;
    const int end = up ? p.maxIndex : p.minIndex;
    if (keptStep (p, end) == kept)
        return kept;
    int inside = kept, outside = end; // kept step of `inside` is `kept`, of `outside` another
    for (int stride = 1;; stride *= 2)
    {
        const long long probe = up ? (long long) kept + stride : (long long) kept - stride;
        if (up ? probe >= end : probe <= end)
            break;
        if (keptStep (p, (int) probe) != kept)
        {
            outside = (int) probe;
            break;
        }
        inside = (int) probe;
    }
    while (std::abs (outside - inside) > 1)
    {
        const int mid = inside + (outside - inside) / 2;
        (keptStep (p, mid) == kept ? inside : outside) = mid;
    }
    const int other = keptStep (p, outside);
    return distance (other) < distance (kept) ? other : kept;
}

/** A band node outside any tree: its parameters snap and clamp values as the editor's do. */
struct ScratchBand
{
    Cpeq node { 1, 1 };

    /** Sets the parameter to the kept step nearest `value`; a note when the value lies beyond
        the parameter's range. `format` writes the values of the note. */
    static void snap (Cparam& p, double value, const std::string& what, const char* unit, const char* format,
                      std::vector<std::string>& notes)
    {
        const double low = p.lowValue;
        const double high = p.kind == PARAM_LOG ? p.ceiling : p.highOrStep;
        p.index = nearestKeptStep (p, value);
        if (value < low || value > high)
            notes.push_back (what + " " + number (value, format) + unit + " is " + (value < low ? "below" : "above")
                             + " the amplifier's " + number (value < low ? low : high, format) + unit);
    }
};

// ---- Choosing eight ----------------------------------------------------------------------------

/** Indexes (into `curves`) of the `keep` curves whose sum stays closest to the sum of all: the
    curve whose loss changes the sum least goes first, at equal change the later one. */
std::vector<size_t> closestSubset (const std::vector<std::vector<double>>& curves, size_t keep)
{
    std::vector<size_t> kept (curves.size());
    for (size_t i = 0; i < kept.size(); ++i)
        kept[i] = i;
    if (curves.size() <= keep)
        return kept;

    const size_t n = grid().size();
    std::vector<double> all (n, 0.0), current;
    for (auto& c : curves)
        for (size_t g = 0; g < n; ++g)
            all[g] += c[g];
    current = all;
    while (kept.size() > keep)
    {
        size_t best = 0;
        double bestDeviation = std::numeric_limits<double>::infinity();
        for (size_t k = 0; k < kept.size(); ++k)
        {
            const auto& c = curves[kept[k]];
            double deviation = 0;
            for (size_t g = 0; g < n; ++g)
                deviation = std::max (deviation, std::abs (current[g] - c[g] - all[g]));
            if (deviation <= bestDeviation)
            {
                bestDeviation = deviation;
                best = k;
            }
        }
        const auto& c = curves[kept[best]];
        for (size_t g = 0; g < n; ++g)
            current[g] -= c[g];
        kept.erase (kept.begin() + (long) best);
    }
    return kept;
}

// ---- Text ----------------------------------------------------------------------------------------

std::string describe (const Filter& f)
{
    std::string s = f.typeWord;
    if (f.slopeDbPerOct && f.shelf == ShelfForm::centre)
        s += " " + number (*f.slopeDbPerOct) + " dB";
    if (f.fcHz)
        s += " Fc " + number (*f.fcHz) + " Hz";
    if (f.gainDb)
        s += " Gain " + number (*f.gainDb, "%+.6g") + " dB";
    if (f.q)
        s += " Q " + number (*f.q);
    if (f.bandwidthOct)
        s += " BW Oct " + number (*f.bandwidthOct);
    return s;
}

std::string describe (const PlannedBand& b)
{
    std::string s = std::string (bandTypeWords[b.type].amplifier) + " " + number (b.freqHz, "%.1f") + " Hz "
        + number (b.gainDb, "%+.1f") + " dB";
    if (b.setsQ)
        s += " Q " + number (b.q, "%.2f");
    return s;
}

/** The parameter's value in the fewest decimals (at least `minDecimals`) that read back to its step. */
std::string stepText (const Cparam& p, Cparam& scratch, int minDecimals)
{
    const double v = p.getValue();
    for (int decimals = minDecimals; decimals <= 9; ++decimals)
    {
        const auto text = number (v, ("%." + std::to_string (decimals) + "f").c_str());
        const auto read = interchange::readNumber (text, interchange::DecimalMark::dot, interchange::LoneGroup::decimal);
        scratch.setValue (read ? (float) *read : 0.0f);
        if (read && scratch.index == p.index)
            return text;
    }
    return number (v, "%.9g");
}
} // namespace

const char* sectionName (Section section)
{
    switch (section)
    {
        case Section::left: return "L";
        case Section::right: return "R";
        default: return "all channels";
    }
}

const char* sectionButton (Section section) { return section == Section::all ? "All channels" : sectionName (section); }

std::optional<Section> sectionOf (const std::string& word)
{
    if (interchange::sameWord (word, "ALL"))
        return Section::all;
    if (interchange::sameWord (word, "L"))
        return Section::left;
    if (interchange::sameWord (word, "R"))
        return Section::right;
    return std::nullopt;
}

bool appliesTo (const Channels& channels, Section section)
{
    switch (section)
    {
        case Section::left: return channels.left();
        case Section::right: return channels.right();
        default: return channels.all;
    }
}

namespace
{
/** The filter and preamp lines a section imports, in reading order. */
std::vector<int> linesOf (const FilterFile& file, Section section)
{
    std::vector<int> lines;
    for (auto& f : file.filters)
        if (appliesTo (f.channels, section))
            lines.push_back (f.place.order);
    for (auto& p : file.preamps)
        if (appliesTo (p.channels, section))
            lines.push_back (p.place.order);
    std::sort (lines.begin(), lines.end());
    return lines;
}

std::string counted (int n, const char* one, const char* many) { return std::to_string (n) + " " + (n == 1 ? one : many); }

/** "7 filters and a preamp". */
std::string filtersAndPreamps (int filters, int preamps)
{
    std::string s;
    if (filters > 0)
        s += counted (filters, "filter", "filters");
    if (preamps > 0)
        s += std::string (filters > 0 ? " and " : "") + (preamps == 1 ? "a preamp" : counted (preamps, "preamp", "preamps"));
    return s;
}

/** "L (7 filters and a preamp from line 4)": the lines for these channels and no others. */
std::string sectionSummary (const FilterFile& file, Section section)
{
    auto only = [section] (const Channels& c) { return section == Section::all ? c.all : ! c.all && appliesTo (c, section); };
    int filters = 0, preamps = 0;
    std::optional<Place> first;
    auto see = [&first] (const Place& p) {
        if (! first || p < *first)
            first = p;
    };
    for (auto& f : file.filters)
        if (only (f.channels))
        {
            ++filters;
            see (f.place);
        }
    for (auto& p : file.preamps)
        if (only (p.channels))
        {
            ++preamps;
            see (p.place);
        }
    std::string s = std::string (sectionName (section)) + " (" + filtersAndPreamps (filters, preamps);
    if (first)
        s += " from " + file.where (*first);
    return s + ")";
}
} // namespace

std::vector<Section> sectionsOf (const FilterFile& file)
{
    std::vector<Section> sections;
    std::vector<std::vector<int>> seen;
    for (auto section : { Section::all, Section::left, Section::right })
    {
        auto lines = linesOf (file, section);
        if (lines.empty() || std::find (seen.begin(), seen.end(), lines) != seen.end())
            continue;
        seen.push_back (std::move (lines));
        sections.push_back (section);
    }
    return sections;
}

SectionPick pickSection (const FilterFile& file, std::optional<Section> wanted)
{
    const auto sections = sectionsOf (file);
    if (sections.empty())
    {
        // Lines only for channels the amplifier does not have: no section holds any of them.
        std::string channels;
        bool filters = false;
        auto add = [&channels] (const Channels& c) {
            if (! c.all && (" " + channels + " ").find (" " + c.text() + " ") == std::string::npos)
                channels += (channels.empty() ? "" : ", ") + c.text();
        };
        for (auto& f : file.filters)
            if (f.kind != FilterKind::none)
            {
                filters = true;
                add (f.channels);
            }
        for (auto& p : file.preamps)
            add (p.channels);
        return { std::nullopt,
                 std::string ("the file's ") + (filters ? "filters apply" : "lines apply") + " only to channels other than L, R and all ("
                     + channels + ")",
                 false };
    }
    if (wanted)
    {
        if (! linesOf (file, *wanted).empty())
            return { wanted, {}, false };
        return { std::nullopt, std::string ("the file has no filter or preamp lines for ") + sectionName (*wanted) + (*wanted == Section::all ? "" : " (nor for all channels)"), false };
    }
    if (sections.size() == 1)
        return { sections[0], {}, false };
    std::string reason = "the file has lines for several channels: ";
    for (size_t i = 0; i < sections.size(); ++i)
        reason += (i > 0 ? ", " : "") + sectionSummary (file, sections[i]);
    return { std::nullopt, reason, true };
}

std::optional<double> askedDb (const Filter& filter, double hz)
{
    if (! filter.on)
        return std::nullopt;
    const auto m = mappingOf (filter);
    if (! m)
        return std::nullopt;
    return sectionsResponse (&m->asked, 1, (float) hz) / 2.0;
}

ImportPlan planImport (const FilterFile& file, Section section)
{
    ImportPlan plan;
    plan.format = file.format;
    plan.equaliser = file.equaliser;
    plan.section = section;
    plan.channelLines = file.channelLines;
    plan.sources = file.sources;
    plan.includes = file.includes;
    plan.ignored = file.ignored;
    plan.skipped = file.skipped;

    // The lines of other channels, grouped by their channels in reading order.
    auto other = [&plan] (const Channels& channels, const Place& place, bool filter) {
        auto it = std::find_if (plan.others.begin(), plan.others.end(), [&] (auto& o) { return o.channels == channels; });
        if (it == plan.others.end())
            it = plan.others.insert (plan.others.end(), { channels, place, 0, 0 });
        it->first = std::min (it->first, place);
        ++(filter ? it->filters : it->preamps);
    };
    for (auto& p : file.preamps)
    {
        if (appliesTo (p.channels, section))
            plan.preampDb = plan.preampDb.value_or (0.0) + p.db;
        else
            other (p.channels, p.place, false);
    }

    struct Usable
    {
        const Filter* filter;
        Mapping mapping;
    };
    std::vector<Usable> usable;
    std::map<const Filter*, std::string> dropped;
    for (const auto& f : file.filters)
    {
        if (! appliesTo (f.channels, section))
        {
            if (f.kind != FilterKind::none)
                other (f.channels, f.place, true);
            continue;
        }
        if (f.kind == FilterKind::none)
            continue;
        if (! f.on)
            dropped[&f] = "switched OFF";
        else if (auto m = mappingOf (f))
            usable.push_back ({ &f, std::move (*m) });
        else
            dropped[&f] = noBandReason (f);
    }
    std::sort (plan.others.begin(), plan.others.end(), [] (auto& a, auto& b) { return a.first < b.first; });
    plan.usableFilters = (int) usable.size();

    // Responses in dB add up: the whole is the sum of the filters' curves.
    const auto& hz = grid();
    std::vector<std::vector<double>> curves;
    std::vector<double> asked (hz.size(), 0.0), planned (hz.size(), 0.0);
    for (auto& u : usable)
    {
        curves.push_back (curveOf (u.mapping.asked));
        for (size_t g = 0; g < hz.size(); ++g)
            asked[g] += curves.back()[g];
    }
    const auto keptIndexes = closestSubset (curves, bandCount);
    for (size_t i = 0, k = 0; i < usable.size(); ++i)
    {
        if (k < keptIndexes.size() && keptIndexes[k] == i)
            ++k;
        else
            dropped[usable[i].filter] = "more than eight filters: the eight kept come closest to the response of all";
    }
    for (const auto& f : file.filters) // in reading order
        if (auto d = dropped.find (&f); d != dropped.end())
            plan.dropped.push_back ({ f, d->second });

    // Bands by the filters' numbers when they name eight distinct bands, else in file order.
    bool byNumber = ! keptIndexes.empty();
    std::array<bool, bandCount> taken {};
    for (auto i : keptIndexes)
    {
        const int n = usable[i].filter->number;
        if (n < 1 || n > bandCount || taken[(size_t) n - 1])
            byNumber = false;
        else
            taken[(size_t) n - 1] = true;
    }
    plan.placedByNumber = byNumber;

    ScratchBand scratch;
    for (size_t k = 0; k < keptIndexes.size(); ++k)
    {
        const auto& u = usable[keptIndexes[k]];
        PlannedBand b;
        b.band = byNumber ? u.filter->number - 1 : (int) k;
        b.asked = *u.filter;
        b.type = u.mapping.type;
        b.setsQ = u.mapping.setsQ;
        b.notes = u.mapping.notes;
        auto& node = scratch.node;
        ScratchBand::snap (*node.gain, u.mapping.gainDb, "Gain", " dB", "%+.6g", b.notes);
        if (u.mapping.centreHz)
        {
            const double corner = cornerForMiddle (b.type, *u.mapping.centreHz, node.gain->getValue());
            ScratchBand::snap (*node.freq, corner, "the corner", " Hz", "%.6g", b.notes);
            b.notes.insert (b.notes.begin() + (long) u.mapping.notes.size(),
                            "centre " + number (*u.mapping.centreHz) + " Hz is the corner "
                                + number (node.freq->getValue(), "%.1f") + " Hz");
        }
        else
            ScratchBand::snap (*node.freq, u.mapping.freqHz, "Fc", " Hz", "%.6g", b.notes);
        if (b.setsQ)
            ScratchBand::snap (*node.qual, u.mapping.q, "Q", "", "%.6g", b.notes);
        b.freqIndex = node.freq->index;
        b.gainIndex = node.gain->index;
        b.qualIndex = node.qual->index;
        b.freqHz = node.freq->getValue();
        b.gainDb = node.gain->getValue();
        b.q = node.qual->getValue();

        const auto design = designPeqSection (b.type, b.freqHz, b.gainDb, b.q);
        for (size_t g = 0; g < hz.size(); ++g)
        {
            const double band = dbAt (design, g);
            b.maxDifferenceDb = std::max (b.maxDifferenceDb, std::abs (band - curves[keptIndexes[k]][g]));
            planned[g] += band;
        }
        plan.bands.push_back (std::move (b));
    }
    std::sort (plan.bands.begin(), plan.bands.end(), [] (auto& a, auto& b) { return a.band < b.band; });

    for (size_t g = 0; g < hz.size(); ++g)
    {
        const double d = std::abs (planned[g] - asked[g]);
        if (d > plan.maxDifferenceDb)
        {
            plan.maxDifferenceDb = d;
            plan.maxDifferenceHz = hz[g];
        }
    }
    return plan;
}

std::string ImportPlan::where (Place place) const { return placeText (sources, place); }

std::string ImportPlan::report() const
{
    constexpr size_t maxSkippedListed = 10;
    std::string r = std::string (formatName (format));
    if (! equaliser.empty())
        r += " for the " + equaliser + " equaliser";
    if (channelLines)
        r += section == Section::all ? ", the lines for all channels"
                                     : std::string (", the lines for ") + sectionName (section) + " and for all channels";
    r += ": " + std::to_string (usableFilters) + (usableFilters == 1 ? " filter" : " filters")
        + " for the PEQ bands, " + std::to_string (dropped.size()) + " not imported.\n";
    for (auto& i : includes)
        r += "Included: " + sources[(size_t) i.included] + " (" + where (i.place) + ").\n";

    for (int band = 0; band < bandCount; ++band)
    {
        r += "Band " + std::to_string (band + 1) + ": ";
        const auto b = std::find_if (bands.begin(), bands.end(), [band] (auto& x) { return x.band == band; });
        if (b == bands.end())
        {
            r += "OFF\n";
            continue;
        }
        r += describe (b->asked) + " (" + where (b->asked.place) + ") -> " + describe (*b) + ", differs by up to "
            + number (b->maxDifferenceDb, "%.2f") + " dB";
        for (auto& n : b->notes)
            r += "; " + n;
        r += ".\n";
    }
    if (! bands.empty())
        r += placedByNumber ? "The filters' numbers chose the bands.\n" : "The bands are filled in file order.\n";
    for (auto& d : dropped)
        r += "Not imported: " + where (d.filter.place) + ", " + describe (d.filter) + ": " + d.reason + ".\n";
    for (auto& o : others)
        r += "Not imported: the lines for " + o.channels.text() + " (" + filtersAndPreamps (o.filters, o.preamps) + " from "
            + where (o.first) + ").\n";
    for (auto& i : ignored)
        r += "Ignored: " + where (i.place) + ", \"" + i.text + "\".\n";
    for (size_t i = 0; i < skipped.size() && i < maxSkippedListed; ++i)
        r += "Skipped: " + where (skipped[i].place) + ", \"" + skipped[i].text + "\": not a command.\n";
    if (skipped.size() > maxSkippedListed)
        r += "Skipped: " + std::to_string (skipped.size() - maxSkippedListed) + " more lines that are not commands.\n";
    if (preampDb && std::abs (*preampDb) >= 0.005)
        r += "Preamp " + number (*preampDb, "%+.6g")
            + " dB not applied: the PEQ bands cannot carry it (the channel's crossover gain could).\n";
    r += "Largest difference between the file's filters for the PEQ bands and the bands, 20 Hz - 20 kHz: "
        + number (maxDifferenceDb, "%.2f") + " dB";
    if (maxDifferenceDb >= 0.005)
        r += " at " + number (maxDifferenceHz, "%.0f") + " Hz";
    r += ".\n";
    return r;
}

void applyImport (const ImportPlan& plan, Croot& root, int channel)
{
    if (channel != 0 && channel != 1)
        return;
    auto& peq = *root.channel[channel]->peq;
    for (int band = 0; band < bandCount; ++band)
    {
        Cpeq& node = *peq.band[band];
        const auto b = std::find_if (plan.bands.begin(), plan.bands.end(), [band] (auto& x) { return x.band == band; });
        if (b == plan.bands.end())
            node.type->index = PEQ_OFF;
        else
        {
            node.type->index = b->type;
            node.freq->setIndex (b->freqIndex);
            node.gain->setIndex (b->gainIndex);
            if (b->setsQ)
                node.qual->setIndex (b->qualIndex);
        }
    }
}

Boost largestBoost (const Cchannel& channel)
{
    std::vector<BiquadSection> sections;
    for (const auto* band : channel.peq->band)
        if (band->type->index != PEQ_OFF)
            sections.push_back (designPeqSection (band->type->index, band->freq->getValue(), band->gain->getValue(),
                                                  band->qual->getValue()));
    const auto levelAt = [&] (double phi) {
        double db = 0;
        for (auto& s : sections)
            db += dbAtPhi (s, phi);
        return db;
    };
    if (sections.empty())
        return {};
    // The highest point of the grid (1/100 octave apart), then the peak between its neighbours
    // (golden-section search in log frequency: the sum is smooth there).
    const auto& hz = grid();
    size_t best = 0;
    double bestDb = -std::numeric_limits<double>::infinity();
    for (size_t g = 0; g < hz.size(); ++g)
        if (const double db = levelAt (gridPhi()[g]); db > bestDb)
        {
            bestDb = db;
            best = g;
        }
    double lo = std::log (hz[best > 0 ? best - 1 : best]), hi = std::log (hz[std::min (best + 1, hz.size() - 1)]);
    const double ratio = (std::sqrt (5.0) - 1.0) / 2.0;
    double a = hi - ratio * (hi - lo), b = lo + ratio * (hi - lo);
    double da = levelAt (phiOf (std::exp (a))), db = levelAt (phiOf (std::exp (b)));
    for (int i = 0; i < 40; ++i)
    {
        if (da > db)
        {
            hi = b;
            b = a;
            db = da;
            a = hi - ratio * (hi - lo);
            da = levelAt (phiOf (std::exp (a)));
        }
        else
        {
            lo = a;
            a = b;
            da = db;
            b = lo + ratio * (hi - lo);
            db = levelAt (phiOf (std::exp (b)));
        }
    }
    Boost boost { bestDb, hz[best] };
    if (std::max (da, db) > boost.db)
        boost = { std::max (da, db), std::exp (da > db ? a : b) };
    if (boost.db <= 0.0)
        return {};
    return boost;
}

double exportPreampDb (const Cchannel& channel)
{
    const double boost = largestBoost (channel).db;
    return boost < 0.005 ? 0.0 : -std::ceil (boost * 10.0 - 1e-6) / 10.0;
}

std::string exportFilters (const Cchannel& channel, FilterFormat format, const ExportHeader& header)
{
    const std::string channelName = channel.id == 2 ? "B" : "A";
    const std::string title = header.title.empty() ? "KR Edit, PEQ of channel " + channelName : header.title;
    std::string out;
    if (format == FilterFormat::rew)
    {
        out += "Filter Settings file\n\nKR Edit\n";
        if (! header.dated.empty())
            out += "Dated: " + header.dated + "\n";
        out += "\nNotes: PEQ of channel " + channelName + "\n\nEqualiser: Generic\n" + title + "\n";
    }
    else
    {
        out += "# " + title + "\n";
        // Equalizer APO clips what the bands boost unless the level goes down first.
        if (const double preamp = header.preamp ? exportPreampDb (channel) : 0.0; preamp < 0.0)
            out += "Preamp: " + number (preamp, "%.1f") + " dB\n";
    }

    ScratchBand scratch;
    int active = 0;
    for (int band = 0; band < bandCount; ++band)
    {
        const Cpeq& node = *channel.peq->band[band];
        const int type = node.type->index;
        FilterLine line;
        line.number = band + 1;
        line.type = bandTypeWords[std::clamp (type, 0, (int) PEQ_HS12)].file;
        if (type == PEQ_OFF)
        {
            if (format == FilterFormat::rew)
                out += filterLineText (line, format) + "\n";
            continue;
        }
        line.fcHz = stepText (*node.freq, *scratch.node.freq, 1);
        line.gainDb = stepText (*node.gain, *scratch.node.gain, 1);
        if (type == PEQ_BELL)
            line.q = stepText (*node.qual, *scratch.node.qual, 2);
        out += filterLineText (line, format) + "\n";
        ++active;
    }
    // Equalizer APO's empty configuration: a neutral preamp, so that the file still reads as one.
    if (active == 0 && format == FilterFormat::apo)
        out += "Preamp: 0 dB\n";
    return out;
}
} // namespace kr::eq
