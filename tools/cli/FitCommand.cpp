// kredit-cli eq fit: fits a channel's PEQ bands to a target from a measurement and writes the
// preset with them.
#include "Cli.h"
#include "CliSupport.h"

#include "graph/EqFit.h"
#include "model/AddressSpace.h"
#include "model/AmpMode.h"
#include "presets/MeasurementFile.h"
#include "presets/PresetFile.h"

#include <cmath>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace kr::cli
{
namespace
{
const char* const usage = "eq fit MEASUREMENT... --channel A|B [--target flat|FILE] [--bass-rise DB --bass-corner HZ] "
                          "[--tilt DB_PER_OCT] [--range LO:HI] [--bands N] [--types peq|peq,shelf] [--max-boost DB] "
                          "[--max-total-boost DB] [--flatness DB] [--smoothing none|1/24|1/12|1/6|1/3] [--add-crossover] "
                          "[--base PRESET] [-o PRESET]";

juce::File fileOf (const std::string& path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); }

const std::set<std::string> valued { "--channel", "--target", "--bass-rise", "--bass-corner", "--tilt", "--range",
                                     "--bands", "--types", "--max-boost", "--max-total-boost", "--flatness", "--smoothing",
                                     "--base", "-o" };

struct Arguments
{
    std::vector<std::string> measurements; ///< several: their power average
    std::map<std::string, std::string> options;
    bool addCrossover = false;

    const std::string* find (const std::string& name) const
    {
        const auto it = options.find (name);
        return it == options.end() ? nullptr : &it->second;
    }
};

std::optional<std::string> split (const std::vector<std::string>& args, Arguments& out)
{
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        if (a == "--add-crossover")
            out.addCrossover = true;
        else if (valued.count (a) > 0)
        {
            if (i + 1 >= args.size())
                return a + " needs a value";
            if (out.options.count (a) > 0)
                return a + " is given twice";
            out.options[a] = args[++i];
        }
        else if (a.empty() || a[0] != '-')
            out.measurements.push_back (a);
        else
            return "unexpected \"" + a + "\"";
    }
    if (out.measurements.empty())
        return std::string ("a MEASUREMENT file is missing");
    return std::nullopt;
}

/** A number within [lo, hi] from the whole word, or nothing. */
std::optional<double> numberOf (const std::string& word, double lo, double hi)
{
    char* end = nullptr;
    const double v = std::strtod (word.c_str(), &end);
    if (word.empty() || end == word.c_str() || *end != '\0' || ! std::isfinite (v) || v < lo || v > hi)
        return std::nullopt;
    return v;
}

/** Reads option `name` as a number within [lo, hi] into `value`; the error message otherwise. */
std::optional<std::string> numberOption (const Arguments& a, const char* name, double lo, double hi, const char* what,
                                         double& value)
{
    const auto* word = a.find (name);
    if (word == nullptr)
        return std::nullopt;
    const auto v = numberOf (*word, lo, hi);
    if (! v)
    {
        char range[96];
        std::snprintf (range, sizeof (range), " from %g to %g", lo, hi);
        return std::string (name) + " needs " + what + range + ", not \"" + *word + "\"";
    }
    value = *v;
    return std::nullopt;
}

bool readMeasurement (const std::string& path, Measurement& out)
{
    const auto read = readMeasurementFile (fileOf (path));
    if (! read)
    {
        printFileError (path, read.line, read.reason);
        return false;
    }
    out = read.measurement;
    return true;
}

int fitCommand (const std::vector<std::string>& args, const Options&)
{
    Arguments a;
    if (auto e = split (args, a))
        return usageError (*e + "; " + usage);

    const auto* channelWord = a.find ("--channel");
    if (channelWord == nullptr)
        return usageError ("--channel A|B is needed.");
    const int channel = channelOf (*channelWord);
    if (channel < 0)
        return usageError ("--channel needs A or B, not \"" + *channelWord + "\".");

    fit::Request request;
    double bands = 8;
    struct NumberOption
    {
        const char* name;
        double lo, hi;
        const char* what;
        double* value;
    };
    const NumberOption numbers[] = {
        { "--bass-rise", -20.0, 20.0, "a level in dB", &request.target.bassRiseDb },
        { "--bass-corner", 20.0, 20000.0, "a frequency in Hz", &request.target.bassCornerHz },
        { "--tilt", -6.0, 6.0, "dB per octave", &request.target.tiltDbPerOctave },
        { "--bands", 1.0, 8.0, "a number of bands", &bands },
        { "--max-boost", 0.0, 15.0, "a level in dB", &request.maxBoostDb },
        { "--max-total-boost", 0.0, 30.0, "a level in dB", &request.maxTotalBoostDb },
        { "--flatness", 0.0, 20.0, "an RMS level in dB", &request.flatnessDb },
    };
    for (auto& n : numbers)
        if (auto e = numberOption (a, n.name, n.lo, n.hi, n.what, *n.value))
            return usageError (*e + ".");
    if (bands != std::floor (bands))
        return usageError ("--bands needs a whole number of bands from 1 to 8.");
    if ((a.find ("--bass-rise") == nullptr) != (a.find ("--bass-corner") == nullptr))
        return usageError ("--bass-rise DB and --bass-corner HZ go together.");
    if (const auto* range = a.find ("--range"))
    {
        const auto colon = range->find (':');
        const auto lo = colon == std::string::npos ? std::nullopt : numberOf (range->substr (0, colon), 20.0, 20000.0);
        const auto hi = colon == std::string::npos ? std::nullopt : numberOf (range->substr (colon + 1), 20.0, 20000.0);
        if (! lo || ! hi || ! (*hi >= *lo * 2.0))
            return usageError ("--range needs LO:HI in Hz within 20 - 20000, at least an octave wide, not \"" + *range + "\".");
        request.lowHz = *lo;
        request.highHz = *hi;
    }
    if (const auto* types = a.find ("--types"))
    {
        if (*types == "peq")
            request.types = fit::BandTypes::peqOnly;
        else if (*types == "peq,shelf" || *types == "shelf,peq")
            request.types = fit::BandTypes::peqAndShelves;
        else
            return usageError ("--types needs peq or peq,shelf, not \"" + *types + "\".");
    }

    DefaultTree tree;
    if (const auto* base = a.find ("--base"))
    {
        if (! loadPreset (tree, *base))
            return exitBadInput;
    }
    // Several measurements of the channel: their power average is fitted.
    std::vector<Measurement> measured;
    std::string names;
    for (const auto& path : a.measurements)
    {
        measured.emplace_back();
        if (! readMeasurement (path, measured.back()))
            return exitBadInput;
        names += (names.empty() ? "" : ", ") + path;
    }
    request.measurement = measured.size() == 1 ? measured[0] : powerAverage (measured);
    if (request.measurement.hz.size() < 2)
    {
        printFileError (a.measurements[1], 0, "it shares no frequency range with " + a.measurements[0] + " to average over");
        return exitBadInput;
    }
    request.measurementName = measured.size() == 1 ? names : "average of " + std::to_string (measured.size()) + ": " + names;
    if (const auto* smoothing = a.find ("--smoothing"))
    {
        const auto s = smoothingOf (*smoothing);
        if (! s)
            return usageError ("--smoothing needs none, 1/24, 1/12, 1/6 or 1/3, not \"" + *smoothing + "\".");
        request.smoothing = *s;
    }
    if (const auto* target = a.find ("--target"); target != nullptr && *target != "flat")
    {
        if (! readMeasurement (*target, request.target.file))
            return exitBadInput;
        request.target.fileName = *target;
    }

    Cchannel& node = *tree.root.channel[channel];
    request.bands = fit::bandsOf (node);
    request.freeFirst ((int) bands);
    if (a.addCrossover)
        request.addCrossover = fit::crossoverOf (node);
    // In the bi-amp modes the channel is one way of a speaker: without --range, its pass band.
    std::string rangeNote;
    if (a.find ("--range") == nullptr)
    {
        const auto mode = ampModeOf (tree.root);
        std::tie (request.lowHz, request.highHz) = fit::defaultMatchRange (fit::crossoverOf (node), isBiAmp (mode));
        if (isBiAmp (mode))
        {
            char b[160];
            std::snprintf (b, sizeof (b), "Match range: the way's pass band in %s, %.0f - %.0f Hz.\n", ampModeName (mode),
                           request.lowHz, request.highHz);
            rangeNote = b;
        }
    }

    const auto result = fit::fitBands (request);
    if (! result.ok)
    {
        printFileError (a.measurements[0], 0, result.error);
        return exitBadInput;
    }
    fit::applyFit (request, result, node);

    std::cerr << "Channel " << (channel == 0 ? "A" : "B") << ":\n"
              << rangeNote << fit::report (request, result) << std::flush;
    if (const auto* out = a.find ("-o"))
    {
        const auto saved = savePresetFile (tree.root, tree.name, fileOf (*out));
        if (saved.failed())
        {
            printFileError (*out, 0, saved.getErrorMessage().trimCharactersAtEnd (".").toStdString());
            return exitBadInput;
        }
        return exitOk;
    }
    std::cout << presetFileText (tree.root, tree.name) << std::flush;
    return std::cout ? exitOk : exitBadInput;
}

const CliCommand registration (
    "eq fit", fitCommand,
    "  eq fit MEASUREMENT... --channel A|B [--target flat|FILE] [--bass-rise DB --bass-corner HZ]\n"
    "         [--tilt DB_PER_OCT] [--range LO:HI] [--bands N] [--types peq|peq,shelf]\n"
    "         [--max-boost DB] [--max-total-boost DB] [--flatness DB]\n"
    "         [--smoothing none|1/24|1/12|1/6|1/3] [--add-crossover] [--base PRESET] [-o PRESET]\n"
    "                           fits bands 1-N (default 8) of the channel's PEQ to the target\n"
    "                           (default flat; a house curve: a bass rise below a corner and a\n"
    "                           tilt above 1 kHz; a FILE in any measurement format) over the\n"
    "                           match range (default 40:8000 Hz; in the bi-amp modes the way's\n"
    "                           pass band), cutting only unless boosts are allowed; several\n"
    "                           MEASUREMENTs are power-averaged; smoothed 1/12 octave unless\n"
    "                           --smoothing says otherwise; --add-crossover: the measurement was\n"
    "                           taken without the channel's crossover. Writes PRESET (default:\n"
    "                           the built-in default) with the fit to -o or standard output, the\n"
    "                           report on standard error\n");
} // namespace
} // namespace kr::cli
