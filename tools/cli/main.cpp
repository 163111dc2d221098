#include "Cli.h"

#include "presets/CheckedFile.h"
#include "version/Version.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <map>
#include <streambuf>

#include <unistd.h>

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

namespace
{
kr::ClosedStandardDescriptors closedAtStart;

/** Standard output written straight to descriptor 1 through a buffer of its own, so that a
    failed write is known with its reason (stdio forgets it by the time the stream is flushed). */
class CheckedOutput : public std::streambuf
{
public:
    CheckedOutput() { setp (buffer, buffer + sizeof (buffer)); }

    /** 0 while everything written arrived; else the errno of the first write that failed. */
    int error() const { return firstError; }

protected:
    int_type overflow (int_type c) override
    {
        if (! drain())
            return traits_type::eof();
        if (! traits_type::eq_int_type (c, traits_type::eof()))
        {
            *pptr() = traits_type::to_char_type (c);
            pbump (1);
        }
        return traits_type::not_eof (c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain()
    {
        const char* p = pbase();
        while (firstError == 0 && p < pptr())
        {
            const auto n = ::write (1, p, (std::size_t) (pptr() - p));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                firstError = n < 0 ? errno : EIO;
            else
                p += n;
        }
        setp (buffer, buffer + sizeof (buffer)); // what could not be written is dropped
        return firstError == 0;
    }

    char buffer[65536];
    int firstError = 0;
};

/** Never destroyed: the runtime flushes std::cout after every static object has gone. */
CheckedOutput& checkedOutput()
{
    static auto* output = new CheckedOutput;
    return *output;
}

/** `rc`, or exitBadInput when what went to standard output did not all arrive (a full disk, a
    closed pipe, a closed descriptor): a command's result is only done once it is out. */
int afterOutput (int rc)
{
    std::cout.flush();
    if (checkedOutput().error() == 0 && std::cout.good())
        return rc;
    std::cerr << "kredit-cli: cannot write to standard output ("
              << (closedAtStart.output ? std::string ("it is closed") : kr::fileErrorText (checkedOutput().error())) << ").\n";
    return rc == exitOk ? exitBadInput : rc;
}
} // namespace
} // namespace kr::cli

int main (int argc, char** argv)
{
    using namespace kr::cli;
    // Before anything opens a descriptor: JUCE's message queue would take a closed 1 and the
    // output would go into it.
    closedAtStart = kr::openClosedStandardDescriptors();
    std::cout.rdbuf (&checkedOutput());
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
            return afterOutput (exitOk);
        }
        else if (a == "--help" || a == "-h")
        {
            printUsage (std::cout);
            return afterOutput (exitOk);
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
    return afterOutput (it->second.fn (std::vector<std::string> (args.begin() + (long) words, args.end()), options));
}
