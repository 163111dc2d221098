// kredit-cli response FILE [--channel A|B] [--points N] [--sum]: the frequency responses
// of one channel of a preset file as CSV, computed by the editor's response math; with
// --sum also the acoustic sum of both channels' crossovers (the two ways of a bi-amped
// speaker, each with its gain, polarity and delay). Each level comes with its phase and group
// delay.
#include "Cli.h"
#include "CliSupport.h"

#include "graph/ResponseModel.h"
#include "model/Nodes.h"
#include "presets/PresetFile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace kr::cli
{
namespace
{
constexpr int defaultPoints = 200;
constexpr int maxPoints = 1000000;

/** A value for printing: rounding noise below the last printed digit shows as 0, not -0. */
double printable (double v) { return std::abs (v) < 0.00005 ? 0.0 : v; }

int responseCommand (const std::vector<std::string>& args, const Options&)
{
    std::string path;
    int channel = 0;
    int points = defaultPoints;
    bool sum = false;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        if (a == "--channel")
        {
            if (i + 1 >= args.size())
                return usageError ("--channel needs A or B.");
            const std::string& c = args[++i];
            channel = channelOf (c);
            if (channel < 0)
                return usageError ("--channel needs A or B, not \"" + c + "\".");
        }
        else if (a == "--points")
        {
            if (i + 1 >= args.size())
                return usageError ("--points needs a number of rows.");
            const std::string& n = args[++i];
            char* end = nullptr;
            const long v = std::strtol (n.c_str(), &end, 10);
            if (n.empty() || *end != '\0' || v < 2 || v > maxPoints)
                return usageError ("--points needs a whole number from 2 to " + std::to_string (maxPoints)
                                   + ", not \"" + n + "\".");
            points = (int) v;
        }
        else if (a == "--sum")
            sum = true;
        else if (path.empty() && (a.empty() || a[0] != '-' || a == "-"))
            path = a;
        else
            return usageError ("response takes one FILE and the options --channel A|B, --points N and --sum; try --help.");
    }
    if (path.empty())
        return usageError ("response needs a preset FILE; try --help.");

    DefaultTree tree;
    const auto check = loadPresetFile (tree.root, juce::File::getCurrentWorkingDirectory().getChildFile (path));
    if (! check)
    {
        printFileError (path, check.line, check.reason);
        return exitBadInput;
    }

    const ResponseModel model (tree.root); // the responses as the pages draw them
    const ChannelResponse& response = model.channel (channel);

    std::cout << (sum ? "freq_hz,peq_db,xover_db,total_db,phase_deg,group_delay_ms,xover_sum_db,xover_sum_phase_deg,"
                        "xover_sum_group_delay_ms\n"
                      : "freq_hz,peq_db,xover_db,total_db,phase_deg,group_delay_ms\n");
    char row[200];
    for (int i = 0; i < points; ++i)
    {
        // Evenly spaced on a logarithmic scale, 20 Hz and 20 kHz included exactly.
        const double f = i == points - 1 ? 20000.0 : 20.0 * std::pow (1000.0, (double) i / (points - 1));
        const float hz = (float) f;
        const double peq = response.peqCurve (hz) / 2.0;
        const double total = response.channelCurve (hz) / 2.0;
        const double xover = response.crossoverCurve (hz) / 2.0;
        const auto phase = response.phase (hz);
        std::snprintf (row, sizeof (row), "%.4f,%.4f,%.4f,%.4f,%.4f,%.4f", f, printable (peq), printable (xover),
                       printable (total), printable (phase.phaseDeg()), printable (phase.groupDelayMs()));
        std::cout << row;
        if (sum)
        {
            const auto sumPhase = crossoverSumPhase (model.channel (0), model.channel (1), hz);
            std::snprintf (row, sizeof (row), ",%.4f,%.4f,%.4f", printable (model.crossoverSumCurve (hz) / 2.0),
                           printable (sumPhase.phaseDeg()), printable (sumPhase.groupDelayMs()));
            std::cout << row;
        }
        std::cout << '\n';
    }
    std::cout << std::flush;
    return std::cout ? exitOk : exitBadInput;
}

const CliCommand registration ("response", responseCommand,
                               "  response FILE [--channel A|B] [--points N] [--sum]\n"
                               "                           the channel's PEQ, crossover and total response\n"
                               "                           in dB as CSV, N rows from 20 Hz to 20 kHz (default 200),\n"
                               "                           with the channel's phase (degrees, wrapped) and group\n"
                               "                           delay (ms), its delay and polarity included; --sum adds\n"
                               "                           the acoustic sum of both channels' crossovers with\n"
                               "                           their gains, polarities and delays, and its phase and\n"
                               "                           group delay\n");
} // namespace
} // namespace kr::cli
