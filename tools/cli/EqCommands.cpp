// kredit-cli eq import|export|curves: filter settings of Equalizer APO, AutoEq and REW onto a
// channel's PEQ bands and back, and a measurement with the result the channel predicts for it.
#include "Cli.h"
#include "CliSupport.h"

#include "graph/MeasuredCurve.h"
#include "graph/ResponseModel.h"
#include "graph/ResponseMath.h"
#include "presets/EqImport.h"
#include "presets/MeasurementFile.h"
#include "presets/PresetFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>

namespace kr::cli
{
namespace
{
constexpr int maxWidth = 100000;

juce::File fileOf (const std::string& path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); }

/** The words of a command: one operand and options that each take one value. */
struct Arguments
{
    std::string operand;
    std::map<std::string, std::string> options;
};

/** Splits `args` by the options `known`; an error message when they do not fit. */
std::optional<std::string> splitArguments (const std::vector<std::string>& args, std::initializer_list<const char*> known,
                                           const std::string& usage, Arguments& out)
{
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        const bool isOption = std::any_of (known.begin(), known.end(), [&a] (const char* k) { return a == k; });
        if (isOption)
        {
            if (i + 1 >= args.size())
                return a + " needs a value; " + usage;
            if (out.options.count (a) > 0)
                return a + " is given twice; " + usage;
            out.options[a] = args[++i];
        }
        else if (out.operand.empty() && (a.empty() || a[0] != '-' || a == "-"))
            out.operand = a;
        else
            return "unexpected \"" + a + "\"; " + usage;
    }
    if (out.operand.empty())
        return "a FILE is missing; " + usage;
    return std::nullopt;
}

/** The --channel option, required. */
std::optional<std::string> channelOption (const Arguments& a, int& channel)
{
    const auto it = a.options.find ("--channel");
    if (it == a.options.end())
        return std::string ("--channel A|B is needed.");
    channel = channelOf (it->second);
    if (channel < 0)
        return "--channel needs A or B, not \"" + it->second + "\".";
    return std::nullopt;
}

int importCommand (const std::vector<std::string>& args)
{
    const std::string usage = "eq import FILE --channel A|B [--section L|R|ALL] [-o PRESET] [--base PRESET]";
    Arguments a;
    if (auto e = splitArguments (args, { "--channel", "--section", "-o", "--base" }, usage, a))
        return usageError (*e);
    int channel = 0;
    if (auto e = channelOption (a, channel))
        return usageError (*e);
    std::optional<eq::Section> wanted;
    if (auto s = a.options.find ("--section"); s != a.options.end())
    {
        wanted = eq::sectionOf (s->second);
        if (! wanted)
            return usageError ("--section needs L, R or ALL, not \"" + s->second + "\".");
    }

    const auto read = eq::readFilterFile (fileOf (a.operand), a.operand);
    if (! read)
    {
        printFileError (read.source.empty() ? a.operand : read.source, read.line, read.reason);
        return exitBadInput;
    }
    const auto section = eq::pickSection (read.file, wanted);
    if (! section.section)
    {
        printFileError (a.operand, 0, section.reason + (section.several ? "; choose one with --section L|R|ALL" : ""));
        return exitBadInput;
    }

    DefaultTree tree;
    if (auto base = a.options.find ("--base"); base != a.options.end())
    {
        if (! loadPreset (tree, base->second))
            return exitBadInput;
    }
    else
        tree.name = fileOf (a.operand).getFileNameWithoutExtension().toStdString();

    const auto plan = eq::planImport (read.file, *section.section);
    eq::applyImport (plan, tree.root, channel);

    if (auto out = a.options.find ("-o"); out != a.options.end())
    {
        const auto saved = savePresetFile (tree.root, tree.name, fileOf (out->second));
        if (saved.failed())
        {
            printFileError (out->second, 0, saved.getErrorMessage().trimCharactersAtEnd (".").toStdString());
            return exitBadInput;
        }
        std::cerr << plan.report() << std::flush;
        return exitOk;
    }
    std::cerr << plan.report() << std::flush;
    std::cout << presetFileText (tree.root, tree.name) << std::flush;
    return std::cout ? exitOk : exitBadInput;
}

int exportCommand (const std::vector<std::string>& args)
{
    const std::string usage = "eq export PRESET --channel A|B [--format apo|rew] [--no-preamp]";
    // The one option without a value.
    std::vector<std::string> rest;
    bool preamp = true;
    for (auto& arg : args)
    {
        if (arg == "--no-preamp")
            preamp = false;
        else
            rest.push_back (arg);
    }
    Arguments a;
    if (auto e = splitArguments (rest, { "--channel", "--format" }, usage, a))
        return usageError (*e);
    int channel = 0;
    if (auto e = channelOption (a, channel))
        return usageError (*e);
    auto format = eq::FilterFormat::apo;
    if (auto f = a.options.find ("--format"); f != a.options.end())
    {
        if (f->second == "rew")
            format = eq::FilterFormat::rew;
        else if (f->second != "apo")
            return usageError ("--format needs apo or rew, not \"" + f->second + "\".");
    }

    DefaultTree tree;
    if (! loadPreset (tree, a.operand))
        return exitBadInput;
    eq::ExportHeader header;
    header.title = tree.name;
    header.dated = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S").toStdString();
    header.preamp = preamp;
    const auto& bands = *tree.root.channel[channel];
    if (format == eq::FilterFormat::apo && preamp)
        if (const double db = eq::exportPreampDb (bands); db < 0.0)
        {
            const auto boost = eq::largestBoost (bands);
            char note[160];
            std::snprintf (note, sizeof note, "Preamp: %.1f dB, as the bands boost by up to %.2f dB (at %.0f Hz); --no-preamp leaves it out.\n",
                           db, boost.db, boost.hz);
            std::cerr << note;
        }
    std::cout << eq::exportFilters (bands, format, header) << std::flush;
    return std::cout ? exitOk : exitBadInput;
}

int curvesCommand (const std::vector<std::string>& args)
{
    const std::string usage = "eq curves PRESET --channel A|B --measurement FILE [--width N] [--level DB] "
                              "[--smoothing none|1/24|1/12|1/6|1/3] [--add-crossover]";
    Arguments a;
    std::vector<std::string> rest = args;
    const auto flag = std::find (rest.begin(), rest.end(), "--add-crossover");
    const bool addCrossover = flag != rest.end();
    if (addCrossover)
        rest.erase (flag);
    if (auto e = splitArguments (rest, { "--channel", "--measurement", "--width", "--level", "--smoothing" }, usage, a))
        return usageError (*e);
    Smoothing smoothing = Smoothing::none;
    if (auto sm = a.options.find ("--smoothing"); sm != a.options.end())
    {
        const auto s = smoothingOf (sm->second);
        if (! s)
            return usageError ("--smoothing needs none, 1/24, 1/12, 1/6 or 1/3, not \"" + sm->second + "\".");
        smoothing = *s;
    }
    int channel = 0;
    if (auto e = channelOption (a, channel))
        return usageError (*e);
    const auto measurementPath = a.options.find ("--measurement");
    if (measurementPath == a.options.end())
        return usageError ("--measurement FILE is needed; " + usage);
    int width = MeasuredCurve::peqGraphWidth;
    if (auto w = a.options.find ("--width"); w != a.options.end())
    {
        char* end = nullptr;
        const long v = std::strtol (w->second.c_str(), &end, 10);
        if (w->second.empty() || *end != '\0' || v < 1 || v > maxWidth)
            return usageError ("--width needs a whole number of columns from 1 to " + std::to_string (maxWidth) + ".");
        width = (int) v;
    }
    std::optional<double> level;
    if (auto l = a.options.find ("--level"); l != a.options.end())
    {
        char* end = nullptr;
        level = std::strtod (l->second.c_str(), &end);
        if (l->second.empty() || *end != '\0' || ! (std::abs (*level) <= MeasuredCurve::maxReferenceLevelDb))
            return usageError ("--level needs a level in dB from -1000 to 1000, not \"" + l->second + "\".");
    }

    DefaultTree tree;
    if (! loadPreset (tree, a.operand))
        return exitBadInput;
    const auto read = readMeasurementFile (fileOf (measurementPath->second));
    if (! read)
    {
        printFileError (measurementPath->second, read.line, read.reason);
        return exitBadInput;
    }

    const ResponseModel model (tree.root);
    const ChannelResponse& response = model.channel (channel);
    MeasuredCurve curve (read.measurement, width);
    curve.setSmoothing (smoothing);
    curve.setReferenceLevel (level);
    curve.setIncludesCrossover (! addCrossover);
    // What the channel adds to the measurement: its PEQ bands, and its crossover when the
    // measurement was taken without it.
    auto added = [&] (double hz) { return response.predictionCurve ((float) hz, curve.includesCrossover()) / 2.0; };
    curve.setChannelResponse (added);

    auto cell = [] (double v) {
        char b[32];
        if (std::isnan (v))
            return std::string();
        std::snprintf (b, sizeof (b), "%.4f", std::abs (v) < 0.00005 ? 0.0 : v);
        return std::string (b);
    };
    std::cout << "px,freq_hz,measured_db,eq_db,predicted_db\n";
    for (int px = 0; px <= width; ++px)
    {
        const double hz = columnFrequency (px, width);
        std::cout << px << "," << cell (hz) << "," << cell (curve.measuredDb (px)) << ","
                  << cell (added (hz)) << "," << cell (curve.predictedDb (px)) << "\n";
    }
    std::cout << std::flush;
    return std::cout ? exitOk : exitBadInput;
}

int eqCommand (const std::vector<std::string>& args, const Options&)
{
    const std::vector<std::string> rest (args.empty() ? args.end() : args.begin() + 1, args.end());
    if (! args.empty() && args[0] == "import")
        return importCommand (rest);
    if (! args.empty() && args[0] == "export")
        return exportCommand (rest);
    if (! args.empty() && args[0] == "curves")
        return curvesCommand (rest);
    return usageError ("eq needs \"import\", \"export\", \"curves\" or \"fit\"; try --help.");
}

const CliCommand registration (
    "eq", eqCommand,
    "  eq import FILE --channel A|B [--section L|R|ALL] [-o PRESET] [--base PRESET]\n"
    "                           Equalizer APO, AutoEq or REW filter settings onto the\n"
    "                           channel's PEQ bands of PRESET (default: the built-in\n"
    "                           default); the preset file to PRESET or standard output,\n"
    "                           the report (bands, what is dropped) on standard error;\n"
    "                           a configuration with Channel lines for several channels\n"
    "                           needs --section: the lines for L or R (each with those\n"
    "                           for all channels) or only those for all channels\n"
    "  eq export PRESET --channel A|B [--format apo|rew] [--no-preamp]\n"
    "                           the channel's active PEQ bands as Equalizer APO (default)\n"
    "                           or REW filter settings; Equalizer APO's starts with a\n"
    "                           preamp of minus the bands' largest boost (said on standard\n"
    "                           error) unless --no-preamp\n"
    "  eq curves PRESET --channel A|B --measurement FILE [--width N] [--level DB]\n"
    "            [--smoothing none|1/24|1/12|1/6|1/3] [--add-crossover]\n"
    "                           a measured response (REW text export or CSV) at the PEQ\n"
    "                           graph's N + 1 columns (default 660), normalised to its\n"
    "                           level at 1 kHz or to DB and smoothed as asked (default\n"
    "                           none), with what the channel adds to it (its PEQ; with\n"
    "                           --add-crossover, measured without the crossover, its\n"
    "                           crossover too) and the predicted result, as CSV in dB\n");
} // namespace
} // namespace kr::cli
