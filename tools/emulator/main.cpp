// krv-emulator: a KRseries amplifier on the virtual HID bus, so the editor, the
// command-line tool and the tests can be used without hardware.
#include "Amplifier.h"
#include "Server.h"
#include "Settings.h"

#include "model/Tables.h"
#include "version/Version.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <getopt.h>
#include <iostream>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace
{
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
    "  --strict-linked         while the mode links the channels (Stereo, Bridge), leave\n"
    "                          channel 2's parameter messages with values unanswered\n"
    "  --help, --version       this text, the version\n"
    "The bus directory is $KRSERIES_VHID_DIR, else $XDG_RUNTIME_DIR/krseries-vhid,\n"
    "else /tmp/krseries-vhid-<uid>. $KRSERIES_USB_ID (vvvv:pppp) sets the USB IDs.\n";

int fail (const std::string& message)
{
    std::cerr << "krv-emulator: " << message << "\n";
    return 2;
}

bool number (const char* text, long long low, long long high, long long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoll (text, &end, 10);
    return *text != '\0' && *end == '\0' && errno == 0 && value >= low && value <= high;
}
} // namespace

int main (int argc, char** argv)
{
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
        optStrictLinked,
        optHelp,
        optVersion
    };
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
        { "strict-linked", no_argument, nullptr, optStrictLinked },
        { "help", no_argument, nullptr, optHelp },
        { "version", no_argument, nullptr, optVersion },
        { nullptr, 0, nullptr, 0 },
    };

    krv::ServerOptions options;
    long long model = 1, powerOffAfterMs = -1;
    bool strictLinked = false;
    std::string name = "KR-DEMO";
    bool nameGiven = false;
    int opt;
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
                if (! number (optarg, 0, LLONG_MAX, options.dropAfter))
                    return fail ("--drop-after takes a number of messages");
                break;
            case optUnplug:
                if (! number (optarg, 0, INT_MAX, options.unplugAfterMs))
                    return fail ("--unplug-after-ms takes a number of milliseconds");
                break;
            case optPowerOff:
                if (! number (optarg, 0, INT_MAX, powerOffAfterMs))
                    return fail ("--power-off-after-ms takes a number of milliseconds");
                break;
            case optGarbage:
                if (! number (optarg, 1, LLONG_MAX, options.garbageEvery))
                    return fail ("--garbage-every takes a number of replies, at least 1");
                break;
            case optStrictLinked: strictLinked = true; break;
            case optHelp: std::cout << usage; return 0;
            case optVersion: std::cout << kr::version::line ("krv-emulator") << "\n"; return 0;
            default: std::cerr << usage; return 2;
        }
    }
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
    sigprocmask (SIG_BLOCK, &stopSignals, nullptr);
    std::signal (SIGPIPE, SIG_IGN);
    const int stopFd = signalfd (-1, &stopSignals, SFD_CLOEXEC);
    if (stopFd < 0)
        return fail (std::string ("signalfd: ") + std::strerror (errno));

    krv::Amplifier amp ((int) model, name);
    amp.powerOffAfterMs = (int) powerOffAfterMs;
    amp.strictLinked = strictLinked;

    if (! options.statePath.empty())
    {
        bool found = false;
        std::string error;
        if (! krv::loadState (options.statePath, amp, found, error))
            return fail (error + "\n(the file is left as it is; move it away to start afresh)");
        if (nameGiven)
            amp.name = name;
    }

    std::string warning;
    krv::usbIds (options.vendorId, options.productId, warning);
    if (! warning.empty())
        std::cerr << "krv-emulator: " << warning << "\n";
    options.usbString = std::string ("AP-") + kr::modelNames[model];
    if (options.socketPath.empty())
        options.socketPath = krv::busDirectory() + "/amp0.sock";

    // Replies are held for --latency-ms to the microsecond, not to the kernel's default
    // timer slack (50 us a wake-up).
    ::prctl (PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    krv::Server server (amp, options);
    std::string error;
    if (! server.open (error))
        return fail (error);
    if (! options.statePath.empty() && ! krv::saveState (options.statePath, amp, error))
        return fail (error);
    amp.dirty = false;
    std::cerr << "krv-emulator: " << kr::modelNames[model] << " \"" << amp.name << "\" on " << options.socketPath
              << "\n";
    return server.run (stopFd);
}
