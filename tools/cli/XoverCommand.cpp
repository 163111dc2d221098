// kredit-cli xover align PRESET: for a bi-amped speaker (channel A the low way, channel B the
// high way, "X-Over Link" tying A's low-pass to B's high-pass) the delay that makes the sum of
// the two ways flattest around the crossover, with the sum's flatness before and after. It
// only suggests: the preset file is not changed.
#include "Cli.h"
#include "CliSupport.h"

#include "graph/CrossoverAlign.h"
#include "graph/ResponseModel.h"
#include "model/AmpMode.h"
#include "model/Nodes.h"
#include "presets/PresetFile.h"

#include <cstdio>
#include <iostream>

namespace kr::cli
{
namespace
{
std::string format (const char* pattern, double a, double b = 0.0)
{
    char text[160];
    std::snprintf (text, sizeof (text), pattern, a, b);
    return text;
}

int alignCommand (const std::string& path)
{
    DefaultTree tree;
    const auto check = loadPresetFile (tree.root, juce::File::getCurrentWorkingDirectory().getChildFile (path));
    if (! check)
    {
        printFileError (path, check.line, check.reason);
        return exitBadInput;
    }
    const AmpMode mode = ampModeOf (tree.root);
    if (! isBiAmp (mode))
        return usageError ("xover align needs a bi-amp mode (X-Over Link), and " + path + " is in "
                           + ampModeName (mode) + ".");
    Cxover* lowPass = tree.root.channel[0]->xover->lp;
    Cxover* highPass = tree.root.channel[1]->xover->hp;
    if (lowPass->type->index == XOVER_OFF || highPass->type->index == XOVER_OFF)
        return usageError ("xover align needs channel A's low-pass and channel B's high-pass switched on.");
    if (lowPass->freq->index != highPass->freq->index)
        return usageError ("xover align needs X-Over Link: channel A's low-pass (" + lowPass->freq->text()
                           + ") and channel B's high-pass (" + highPass->freq->text() + ") differ.");

    const ResponseModel model (tree.root);
    const ChannelResponse& low = model.channel (0);
    const ChannelResponse& high = model.channel (1);
    const Cparam* del = tree.root.channel[0]->delay->del;
    AlignLimits limits;
    limits.stepMs = del->valueAt (del->minIndex + 1) - del->valueAt (del->minIndex);
    limits.maxMs = del->valueAt (del->maxIndex);
    const float crossoverHz = lowPass->freq->getValue();
    const auto s = suggestAlignment (low, high, crossoverHz, limits);

    std::cout << "crossover: " << format ("%.2f Hz", crossoverHz) << "\n"
              << "now: channel A delay " << format ("%.2f ms", low.delayMs) << ", channel B delay "
              << format ("%.2f ms", high.delayMs) << (high.polarity >= 90 ? ", channel B inverted" : "")
              << "; sum flat within " << format ("%.2f dB", s.spreadBeforeDb) << " over an octave each side"
              << (low.crossoverGainDb != high.crossoverGainDb
                      ? format (", judged with the ways' gains (A %+.1f dB, B %+.1f dB) taken out", low.crossoverGainDb, high.crossoverGainDb)
                      : std::string())
              << "\n";
    if (! s.changes)
        std::cout << "suggested: no change, the ways are already aligned\n";
    else if (s.polarityIsTheFix)
        std::cout << "suggested: polarity, not delay, is the fix: set channel B's polarity to "
                  << (high.polarity >= 90 ? "0" : "180")
                  << (s.highDelayMs != high.delayMs ? format (" and its delay to %.2f ms", s.highDelayMs) : "")
                  << (s.lowDelayMs != low.delayMs ? format (" and channel A's delay to %.2f ms", s.lowDelayMs) : "")
                  << "; sum flat within " << format ("%.2f dB", s.spreadAfterDb) << "\n";
    else
        std::cout << "suggested: "
                  << (s.highDelayMs != high.delayMs ? format ("channel B delay %.2f ms", s.highDelayMs)
                                                    : format ("channel A delay %.2f ms", s.lowDelayMs))
                  << (s.invertHigh ? (high.polarity >= 90 ? ", channel B polarity 0" : ", channel B polarity 180") : "")
                  << "; sum flat within " << format ("%.2f dB", s.spreadAfterDb) << "\n";
    std::cout << std::flush;
    return std::cout ? exitOk : exitBadInput;
}

int xoverCommand (const std::vector<std::string>& args, const Options&)
{
    if (args.empty() || args[0] != "align")
        return usageError ("xover needs the subcommand align; try --help.");
    if (args.size() != 2 || (args[1].size() > 1 && args[1][0] == '-'))
        return usageError ("xover align takes one preset FILE; try --help.");
    return alignCommand (args[1]);
}

const CliCommand registration ("xover", xoverCommand,
                               "  xover align FILE         in a bi-amp mode (channel A the low way, channel B the\n"
                               "                           high way, X-Over Link on) the delay on its step that\n"
                               "                           makes the two ways' sum flattest within an octave each\n"
                               "                           side of the crossover, or the polarity when delay is\n"
                               "                           not the fix; prints the sum's flatness before and after\n");
} // namespace
} // namespace kr::cli
