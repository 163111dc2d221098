#pragma once
// kredit-cli: each command group registers itself with a static CliCommand.
#include <string>
#include <vector>

namespace kr::cli
{
enum ExitCode
{
    exitOk = 0,
    exitBadInput = 1, // bad usage or bad input
    exitNoAmplifier = 2,
    exitLinkFailure = 3,
    exitInUse = 4,            // another program of the project (the editor, another kredit-cli) holds the amplifier
    exitMeasurementFailed = 5 // measure run: the audio device, the check or the measurement failed
};

struct Options
{
    double timeoutSeconds = 3.0;
    bool verbose = false;
};

using CommandFn = int (*) (const std::vector<std::string>& args, const Options& options);

struct CliCommand
{
    /** Registers `name` (the first word, e.g. "preset", or the first two, e.g. "eq fit", which
        go before a command of the first word alone) with its handler and usage lines. */
    CliCommand (const char* name, CommandFn fn, const char* usage);
};

/** Prints one clear sentence on standard error and returns exitBadInput. */
int usageError (const std::string& message);
} // namespace kr::cli
