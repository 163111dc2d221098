// krv-emulator: a KRseries amplifier on the virtual HID bus, so the editor, the
// command-line tool and the tests can be used without hardware.
#include "Amplifier.h"
#include "Server.h"
#include "Settings.h"

#include "link/VirtualHidBus.h"
#include "model/Tables.h"
#include "presets/CheckedFile.h"
#include "version/Version.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <memory>
#include <vector>
#include <iostream>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace
{
// Goes to standard output for --help and to standard error after a bad option. The defaults and
// limits quoted here are plain text: change them together with the checks and initial values in
// main.
const char* const usage =
    "usage: krv-emulator [options]\n"
    "Plays a KRseries amplifier on the virtual HID bus until SIGINT or SIGTERM.\n"
    "  --model 0|1|2           model in \"/info\": KRV200X, KRV400X, KRV800X (1)\n"
    "  --name TEXT             amplifier name, at most 10 characters (\"KR-DEMO\");\n"
    "                          given explicitly, it also replaces the name in --state\n"
    "  --socket PATH           socket path (<bus directory>/amp0.sock)\n"
    "  --latency-ms N          delay before each reply (1)\n"
    "  --state FILE            keep settings, name, lock and slots in FILE across runs\n"
    "  --verbose               one line per message received and sent, on standard error,\n"
    "                          with the seconds since the start (to the microsecond)\n"
    "  --drop-after N          answer the first N messages, then nothing\n"
    "  --unplug-after-ms N     close the device N ms after the first connection\n"
    "  --power-off-after-ms N  send \"/power\" \"OFF\" N ms after \"/online\"\n"
    "  --garbage-every N       after every N-th reply also send a malformed report\n"
    "  --count N               N amplifiers (1 to 64) in the bus directory, amp0.sock ...,\n"
    "                          named NAME-1 ... NAME-N; with --state, FILE-1 ... FILE-N;\n"
    "                          every other option holds for each\n"
    "  --strict-linked         while the mode links the channels (Stereo, Bridge), leave\n"
    "                          channel 2's parameter messages with values unanswered\n"
    "  --shared                one device for all connections, as a hidraw node is for all\n"
    "                          processes that open it: every connection receives every\n"
    "                          report, and they share one session (meters, \"/online\")\n"
    "  --help, --version       this text, the version\n"
    "The bus directory is $KRSERIES_VHID_DIR, else $XDG_RUNTIME_DIR/krseries-vhid,\n"
    "else /tmp/krseries-vhid-<uid>. $KRSERIES_USB_ID (vvvv:pppp) sets the USB IDs.\n";

// Returns the exit status 2, so main can report and leave with one return statement.
int fail (const std::string& message)
{
    std::cerr << "krv-emulator: " << message << "\n";
    return 2;
}

// Accepts a decimal number only when it fills the whole text and lies within both limits. `value`
// is overwritten even on refusal, which does no harm here because main then exits.
bool number (const char* text, long long low, long long high, long long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoll (text, &end, 10);
    return *text != '\0' && *end == '\0' && errno == 0 && value >= low && value <= high;
}
} // namespace

// Parses the options, sets up the signals, then builds, loads and opens each amplifier in turn
// before serving any of them. A failure on the way ends the whole program, including devices
// already opened; after that the exit status is the poll loop's.
int main (int argc, char** argv)
{
    // Before anything opens a descriptor: a socket on a closed 0-2 would take the program's output.
    kr::openClosedStandardDescriptors();
    // Starting at 1000 keeps these values clear of character codes, among them the '?' that
    // getopt_long returns for a bad option.
    enum
    {
        optModel = 1000,
        optName,
        optSocket,
        optLatency,
        optState,
        optVerbose,
        optDropAfter,
        optUnplug,
        optPowerOff,
        optGarbage,
        optCount,
        optStrictLinked,
        optShared,
        optHelp,
        optVersion
    };
    // The all-zero last entry tells getopt_long where the table ends, so new options go before it.
    static const option longOptions[] = {
        { "model", required_argument, nullptr, optModel },
        { "name", required_argument, nullptr, optName },
        { "socket", required_argument, nullptr, optSocket },
        { "latency-ms", required_argument, nullptr, optLatency },
        { "state", required_argument, nullptr, optState },
        { "verbose", no_argument, nullptr, optVerbose },
        { "drop-after", required_argument, nullptr, optDropAfter },
        { "unplug-after-ms", required_argument, nullptr, optUnplug },
        { "power-off-after-ms", required_argument, nullptr, optPowerOff },
        { "garbage-every", required_argument, nullptr, optGarbage },
        { "count", required_argument, nullptr, optCount },
        { "strict-linked", no_argument, nullptr, optStrictLinked },
        { "shared", no_argument, nullptr, optShared },
        { "help", no_argument, nullptr, optHelp },
        { "version", no_argument, nullptr, optVersion },
        { nullptr, 0, nullptr, 0 },
    };

    krv::ServerOptions options;
    // The -1 stays when --power-off-after-ms is not given; the option itself accepts nothing below
    // 0.
    long long model = 1, powerOffAfterMs = -1, count = 1;
    bool strictLinked = false;
    std::string name = "KR-DEMO";
    bool nameGiven = false;
    int opt;
    // The empty short option string leaves only the long forms. An option given twice takes its
    // last value, since each case simply overwrites.
    while ((opt = getopt_long (argc, argv, "", longOptions, nullptr)) != -1)
    {
        long long v = 0;
        switch (opt)
        {
            case optModel:
                if (! number (optarg, 0, 2, model))
                    return fail ("--model takes 0, 1 or 2");
                break;
            case optName:
                name = optarg;
                nameGiven = true;
                // fitText returns a changed text when the name does not fit, so comparing the two
                // refuses such a name instead of silently shortening it.
                if (krv::fitText (name, krv::Amplifier::nameChars, krv::Amplifier::nameBytes) != name)
                    return fail ("--name takes at most 10 characters, printable ones");
                break;
            case optSocket: options.socketPath = optarg; break;
            case optLatency:
                if (! number (optarg, 0, 60000, v))
                    return fail ("--latency-ms takes 0 to 60000");
                options.latencyMs = (int) v;
                break;
            case optState: options.statePath = optarg; break;
            case optVerbose: options.verbose = true; break;
            case optDropAfter:
                // 0 is allowed and means that no message is answered at all; without the option
                // the default of -1 stays.
                if (! number (optarg, 0, LLONG_MAX, options.dropAfter))
                    return fail ("--drop-after takes a number of messages");
                break;
            case optUnplug:
                if (! number (optarg, 0, INT_MAX, options.unplugAfterMs))
                    return fail ("--unplug-after-ms takes a number of milliseconds");
                break;
            case optPowerOff:
                // INT_MAX is the limit because the value is cast to int when it is given to the
                // amplifier.
                if (! number (optarg, 0, INT_MAX, powerOffAfterMs))
                    return fail ("--power-off-after-ms takes a number of milliseconds");
                break;
            case optGarbage:
                // Begins at 1 because 0 is the default in ServerOptions and stands for no
                // malformed reports.
                if (! number (optarg, 1, LLONG_MAX, options.garbageEvery))
                    return fail ("--garbage-every takes a number of replies, at least 1");
                break;
            case optCount:
                if (! number (optarg, 1, 64, count))
                    return fail ("--count takes 1 to 64");
                break;
            case optStrictLinked: strictLinked = true; break;
            case optShared: options.shared = true; break;
            case optHelp: std::cout << usage; return 0;
            case optVersion: std::cout << kr::version::line ("krv-emulator") << "\n"; return 0;
            default: std::cerr << usage; return 2;
        }
    }
    // getopt_long moves arguments that are not options to the end, so optind below argc means at
    // least one is left over.
    if (optind < argc)
        return fail (std::string ("unexpected argument \"") + argv[optind] + "\"\n" + usage);

    // SIGINT, SIGTERM and SIGHUP arrive through a descriptor in the poll loop. A shell
    // starts background programs with SIGINT ignored; an ignored signal never arrives.
    for (int s : { SIGINT, SIGTERM, SIGHUP })
        std::signal (s, SIG_DFL);
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGTERM);
    sigaddset (&stopSignals, SIGHUP);
    // Blocking is what lets signalfd deliver these signals; unblocked, their default action would
    // end the program before the state is saved. One that arrives during the setup below stays
    // pending until the loop reads it.
    sigprocmask (SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a pipe or socket whose reader has gone then fails with EPIPE instead of ending
    // the program.
    std::signal (SIGPIPE, SIG_IGN);
    const int stopFd = signalfd (-1, &stopSignals, SFD_CLOEXEC);
    if (stopFd < 0)
        return fail (std::string ("signalfd: ") + std::strerror (errno));

    if (count > 1 && ! options.socketPath.empty())
        return fail ("--count serves in the bus directory; choose it with KRSERIES_VHID_DIR, not --socket");

    std::string warning;
    // A malformed variable is reported but does not stop the program.
    krv::usbIds (options.vendorId, options.productId, warning);
    if (! warning.empty())
        std::cerr << "krv-emulator: " << warning << "\n";
    // The index is within the table because model is either the initial 1 or was checked to be 0
    // to 2.
    options.usbString = std::string ("AP-") + kr::modelNames[model];
    // Stays empty when --socket is given, and is not used in that case.
    std::string dir;
    if (options.socketPath.empty())
    {
        // The folder named after the user is served only when it is the user's own (the reason is said).
        dir = kr::vhid::usableDirectory (true);
        if (dir.empty())
            return fail ("no folder to serve the amplifier in; give one with --socket PATH");
    }

    // Replies are held for --latency-ms to the microsecond, not to the kernel's default
    // timer slack (50 us a wake-up).
    ::prctl (PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    // One amplifier, or --count of them with names and sockets of their own, served side by side.
    std::vector<std::unique_ptr<krv::Amplifier>> amps;
    // Declared after amps so that it is destroyed first: each Server holds a reference to its
    // Amplifier. The unique_ptrs keep the objects in place while the vectors grow.
    std::vector<std::unique_ptr<krv::Server>> servers;
    // Indexes start at 0, so ten devices still fit one digit (amp0 to amp9). With 12 they run from
    // amp00.sock to amp11.sock.
    const int digits = count > 10 ? 2 : 1;
    for (int i = 0; i < (int) count; ++i)
    {
        // A fresh copy for each device, so the suffixes and socket paths of one do not carry over
        // to the next.
        auto o = options;
        auto ampName = name;
        if (count > 1)
        {
            const auto suffix = "-" + std::to_string (i + 1);
            // The name is shortened to leave room for the suffix. With a limit of 10 characters,
            // "KR-DEMO" and "-12" just fit as "KR-DEMO-12". The suffix is plain ASCII, so its size
            // counts equally as characters and bytes.
            ampName = krv::fitText (name, krv::Amplifier::nameChars - suffix.size(), krv::Amplifier::nameBytes - suffix.size())
                + suffix;
            if (! o.statePath.empty())
                o.statePath += suffix;
        }
        if (o.socketPath.empty())
        {
            char file[32];
            // Sockets count from 0 but names from 1: the amplifier NAME-1 is on amp0.sock.
            std::snprintf (file, sizeof file, "/amp%0*d.sock", digits, i);
            o.socketPath = dir + file;
        }

        auto& amp = *amps.emplace_back (std::make_unique<krv::Amplifier> ((int) model, ampName));
        amp.powerOffAfterMs = (int) powerOffAfterMs;
        amp.strictLinked = strictLinked;
        std::string error;
        if (! o.statePath.empty())
        {
            bool found = false;
            // A missing file passes with found false and the amplifier keeps its initial state. An
            // unreadable or damaged one stops the program before the save below could replace it.
            if (! krv::loadState (o.statePath, amp, found, error))
                return fail (error + "\n(the file is left as it is; move it away to start afresh)");
            // Has to follow the load, which sets the name from the file.
            if (nameGiven)
                amp.name = ampName;
        }
        auto& server = *servers.emplace_back (std::make_unique<krv::Server> (amp, o));
        // Opening comes before the save on purpose of order: if a live device already listens on
        // this socket, the program stops here without having written to the state file.
        if (! server.open (error))
            return fail (error);
        // Saving at once creates a missing file and shows before serving starts that the path can
        // be written, rather than at the first change.
        if (! o.statePath.empty() && ! krv::saveState (o.statePath, amp, error))
            return fail (error);
        // What was loaded or set up so far is already in the file, so it does not count as a
        // change still to be saved.
        amp.dirty = false;
        // Printed once the socket is open, with the name actually in use, which may have come from
        // the state file.
        std::cerr << "krv-emulator: " << kr::modelNames[model] << " \"" << amp.name << "\" on " << o.socketPath << "\n";
    }
    // Plain pointers for the shared loop; servers keeps ownership and outlives the call.
    std::vector<krv::Server*> all;
    for (auto& server : servers)
        all.push_back (server.get());
    return krv::runServers (all, stopFd);
}
