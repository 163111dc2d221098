#include "Cli.h"

#include "version/Version.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>
#include <map>

namespace kr::cli
{
namespace
{
struct Entry
{
    CommandFn fn;
    std::string usage;
};

std::map<std::string, Entry>& registry()
{
    static std::map<std::string, Entry> commands;
    return commands;
}

void printUsage (std::ostream& out)
{
    out << "usage: kredit-cli [--timeout SECONDS] [--verbose] COMMAND ...\n";
    for (auto& [name, entry] : registry())
        out << entry.usage;
    out << "  --help, --version        this text, the version\n";
}
} // namespace

CliCommand::CliCommand (const char* name, CommandFn fn, const char* usage)
{
    registry()[name] = Entry { fn, usage };
}

int usageError (const std::string& message)
{
    std::cerr << "kredit-cli: " << message << "\n";
    return exitBadInput;
}
} // namespace kr::cli

int main (int argc, char** argv)
{
    using namespace kr::cli;
    Options options;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
    {
        std::string a = argv[i];
        if (a == "--verbose")
            options.verbose = true;
        else if (a == "--timeout")
        {
            if (i + 1 >= argc)
                return usageError ("--timeout needs a number of seconds.");
            char* end = nullptr;
            options.timeoutSeconds = std::strtod (argv[++i], &end);
            if (end == argv[i] || *end != '\0' || ! (options.timeoutSeconds >= 0.0) || options.timeoutSeconds > 86400.0)
                return usageError (std::string ("--timeout needs a number of seconds, not \"") + argv[i] + "\".");
        }
        else if (a == "--version")
        {
            std::cout << kr::version::line ("kredit-cli") << "\n";
            return exitOk;
        }
        else if (a == "--help" || a == "-h")
        {
            printUsage (std::cout);
            return exitOk;
        }
        else
            args.push_back (a);
    }
    if (args.empty())
    {
        printUsage (std::cerr);
        return exitBadInput;
    }
    // A command of two words ("eq fit") before one of one word ("eq").
    size_t words = 1;
    auto it = registry().end();
    if (args.size() >= 2)
        it = registry().find (args[0] + " " + args[1]);
    if (it != registry().end())
        words = 2;
    else
        it = registry().find (args[0]);
    if (it == registry().end())
        return usageError ("unknown command \"" + args[0] + "\"; try --help.");

    // A message manager on this thread: the link posts its packets to it.
    juce::ScopedJuceInitialiser_GUI juce;
    return it->second.fn (std::vector<std::string> (args.begin() + (long) words, args.end()), options);
}
