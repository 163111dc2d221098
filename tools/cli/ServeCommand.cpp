// kredit-cli serve: the show-control bridge without a window. One amplifier session per amplifier
// served (each with its own link, as `amp load --all` has), driven by OSC peers over UDP.
#include "Cli.h"

#include "app/QuitSignals.h"
#include "bridge/Bridge.h"
#include "bridge/UdpServer.h"
#include "link/Amplifiers.h"
#include "link/MessageWait.h"
#include "link/UsbConnection.h"
#include "session/AmpSession.h"

#include <algorithm>
#include <iostream>
#include <mutex>

namespace kr::cli
{
namespace
{
using namespace kr::bridge;

/** Nobody to ask: an amplifier found is connected to (its settings taken, the amplifier being
    the authority); a warning (a link lost) is said on standard error. */
struct ServeQuestions : SessionQuestions
{
    ConnectAnswer askConnect (const ConnectQuestion&) override { return ConnectAnswer::connect; }
    bool confirmModeChange (const juce::String&) override { return true; }
    // The label is put before the title because several sessions share one standard error stream.
    // A full stop is added only where the text lacks one, so "gone" and "gone." both print as
    // "gone.".
    void showWarning (const juce::String& title, const juce::String& text) override
    {
        std::cerr << "kredit-cli: " << label << ": " << title << " " << text << (text.endsWithChar ('.') ? "\n" : ".\n");
    }
    void showInUse (const juce::String& holder) override
    {
        // Offline to the peers meanwhile; the link takes the amplifier once that program lets it go.
        std::cerr << "kredit-cli: " << label << ": in use by " << holder << "; served once that program has let it go.\n";
    }
    // Set in ServeAmps::add before the session is created, so a message raised while the session
    // is being built already carries it.
    std::string label;
};

/** The amplifiers served: those present at the start (or those --device names), and, without
    --device, every one that comes later, in the order of `amp list`. Each has a session of its
    own; the list of what is present is kept by the scanner's thread. */
class ServeAmps : public ServedAmps
{
public:
    // Entries come before the scanner, so the scanner's first question for paths already gets
    // those of every starting session.
    ServeAmps (const std::vector<AmplifierInfo>& start, bool takeNewOnes) : takeNew (takeNewOnes)
    {
        for (const auto& info : start)
            add (info);
        // The callback returns a copy made under the lock, since the scanner may ask from its own
        // thread while add() extends the list.
        scanner = std::make_unique<AmplifierScanner> (makeDefaultHidBus(), [this] {
            std::lock_guard<std::mutex> l (pathsLock);
            return paths;
        });
        scanner->onChange = [this] { listChanged(); };
    }

    ~ServeAmps() override
    {
        // The scanner's callbacks capture this and reach paths and entries, so it has to go before
        // either is taken apart.
        scanner.reset();
        // Each link parts as the editor's does at its end: "/offline" before the device closes.
        for (auto& e : entries)
            e->session->partAndWait();
        entries.clear();
    }

    // Builds a fresh snapshot on each call. The session pointers in it are borrowed from entries,
    // which lose no element before the destructor runs.
    std::vector<ServedAmp> amplifiers() const override
    {
        std::vector<ServedAmp> list;
        for (const auto& e : entries)
        {
            const auto& st = e->session->status();
            ServedAmp a;
            // Who it is as it told last (its session keeps that while it is away).
            a.name = st.name.isNotEmpty() ? st.name : juce::String (e->info.name);
            a.modelIndex = st.modelIndex != noModel ? st.modelIndex : e->info.modelIndex;
            // Until the scanner has looked once there is no list to judge by, so every entry
            // counts as present; after that the flag kept by listChanged() decides.
            a.present = ! scanner->hasLooked() || e->present;
            a.session = e->session.get();
            list.push_back (a);
        }
        return list;
    }

private:
    // Questions stands before session, so it is destroyed after the session that was given it.
    // Entries are held by pointer, so its address also stays put when the vector grows.
    struct Entry
    {
        AmplifierInfo info;
        ServeQuestions questions;
        std::unique_ptr<AmpSession> session;
        bool present = true;
    };

    // An amplifier that was not identified is labelled "?" followed by its path, which still tells
    // two of them apart.
    void add (const AmplifierInfo& info)
    {
        auto e = std::make_unique<Entry>();
        e->info = info;
        e->questions.label = (info.identified ? info.name : std::string ("?")) + " (" + info.path + ")";
        e->session = std::make_unique<AmpSession> (e->questions, AmpSession::Parts { makeDefaultHidBus(), {}, info.path, false });
        {
            // The lock covers paths only and is released before entries is touched; entries has no
            // lock of its own.
            std::lock_guard<std::mutex> l (pathsLock);
            paths.push_back (info.path);
        }
        entries.push_back (std::move (e));
    }

    // Matches by path. With entries A and B and a new list of B and C, A is marked absent but
    // keeps its session, B stays present, and C gets an entry only if takeNew is set. If A returns
    // on the same path, it takes up its old entry.
    void listChanged()
    {
        const auto present = scanner->amplifiers();
        for (auto& e : entries)
            e->present = std::any_of (present.begin(), present.end(), [&] (const AmplifierInfo& a) { return a.path == e->info.path; });
        if (takeNew)
            for (const auto& a : present)
                if (std::none_of (entries.begin(), entries.end(), [&] (const auto& e) { return e->info.path == a.path; }))
                    add (a);
        // Called last, so a listener that asks for amplifiers() gets the updated flags and any new
        // entries.
        if (changed)
            changed();
    }

    const bool takeNew;
    std::vector<std::unique_ptr<Entry>> entries;
    std::mutex pathsLock;
    std::vector<std::string> paths; // the sessions': the scanner opens none of them
    std::unique_ptr<AmplifierScanner> scanner;
};

struct ServeArguments
{
    std::string osc = "127.0.0.1:9420";
    std::vector<std::string> allow, devices;
    Role role = Role::operate;
    // Serving all is already the case without --device; the flag is read only to refuse the two
    // together.
    bool all = false;
};

int serveCommand (const std::vector<std::string>& args, const Options& options)
{
    ServeArguments a;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const auto& w = args[i];
        const bool hasValue = i + 1 < args.size();
        // Checked once here, so each ++i below can count on a next argument.
        if ((w == "--osc" || w == "--allow" || w == "--role" || w == "--device") && ! hasValue)
            return usageError (w + " needs a value.");
        if (w == "--osc")
            a.osc = args[++i];
        else if (w == "--allow")
            a.allow.push_back (args[++i]);
        else if (w == "--device")
            a.devices.push_back (args[++i]);
        else if (w == "--role")
        {
            // The index moves on inside this call, so args[i] in the message below is the value,
            // not "--role".
            const auto role = roleNamed (args[++i]);
            if (! role)
                return usageError ("--role is read, operate or engineer, not \"" + args[i] + "\".");
            a.role = *role;
        }
        else if (w == "--all")
            a.all = true;
        else
            return usageError ("serve does not take \"" + w + "\"; try --help.");
    }
    if (a.all && ! a.devices.empty())
        return usageError ("--all and --device do not go together.");

    std::string why;
    const auto at = parseEndpoint (a.osc, why);
    if (! at)
        return usageError ("--osc " + why + ".");
    // The first --allow replaces the loopback default instead of adding to it; local peers then
    // need an --allow of their own.
    auto allowed = a.allow.empty() ? AllowList::loopback() : AllowList();
    for (const auto& cidr : a.allow)
        if (! allowed.add (cidr, why))
            return usageError ("--allow " + why + ".");

    // The amplifiers: every one present (waiting up to --timeout for the first), or those named.
    std::vector<AmplifierInfo> start;
    {
        auto bus = makeDefaultHidBus();
        // One --device without a slash, a name or an index, is enough to make this true for the
        // whole search.
        const bool byName = std::any_of (a.devices.begin(), a.devices.end(), [] (const std::string& s) { return s.find ('/') == std::string::npos; });
        const auto end = juce::Time::getMillisecondCounterHiRes() + options.timeoutSeconds * 1000.0;
        // The deadline is tested after the search, so even a timeout of 0 looks once.
        for (;;)
        {
            auto list = findAmplifiers (*bus, byName);
            // A --device word is settled only by exactly one match; none or several keep the loop
            // going until the time is up.
            const bool ready = a.devices.empty() ? ! list.empty()
                                                 : std::all_of (a.devices.begin(), a.devices.end(), [&] (const std::string& s) {
                                                       return selectAmplifiers (list, s).size() == 1;
                                                   });
            const double left = end - juce::Time::getMillisecondCounterHiRes();
            if (ready || left <= 0.0)
            {
                // May be empty after a timeout. Serving starts all the same, and the scanner adds
                // amplifiers as they appear.
                if (a.devices.empty())
                    start = list;
                for (const auto& s : a.devices)
                {
                    const auto picked = selectAmplifiers (list, s);
                    if (picked.size() != 1)
                    {
                        std::cerr << "kredit-cli: " << (picked.empty() ? "no amplifier matches" : "several amplifiers match")
                                  << " --device " << s << ".\n";
                        return picked.empty() ? exitNoAmplifier : exitBadInput;
                    }
                    // Two words can pick the same amplifier, such as its index and its path; it is
                    // kept once so that it does not get two sessions.
                    if (std::none_of (start.begin(), start.end(), [&] (const AmplifierInfo& x) { return x.path == list[picked[0]].path; }))
                        start.push_back (list[picked[0]]);
                }
                break;
            }
            // The last sleep is cut to the time left, so the wait does not overrun the deadline by
            // a whole interval.
            juce::Thread::sleep ((int) std::min<double> (UsbConnection::searchIntervalMs, left));
        }
    }

    RemoteLog log;
    if (! log.open (why))
    {
        std::cerr << "kredit-cli: the remote-write log cannot be kept (" << why << "): not serving.\n";
        return exitBadInput;
    }

    ServeAmps amps (start, a.devices.empty());
    // Bridge and server need each other: the server hands datagrams to the bridge, which answers
    // through the server. The pointer is declared first and stays null while the socket is opened,
    // hence the test in the callback.
    std::unique_ptr<Bridge> bridge;
    UdpServer server (allowed, log, [&] (const Endpoint& from, const char* data, std::size_t size) {
        if (bridge != nullptr)
            bridge->receive (from, data, size);
    });
    if (! server.listen (*at, why))
    {
        std::cerr << "kredit-cli: " << why << ".\n";
        return exitBadInput;
    }
    bridge = std::make_unique<Bridge> (
        amps, [&] (const Endpoint& to, const std::string& bytes) { server.sendTo (to, bytes); },
        log, Bridge::Options { a.role });

    bool quit = false;
    QuitSignals signals ([&] (int) { quit = true; });
    std::cerr << "kredit-cli: serving " << start.size() << " amplifier" << (start.size() == 1 ? "" : "s") << " as "
              << roleName (a.role) << ", allowing " << allowed.text() << "; remote writes are logged in " << log.path() << "\n";
    // The only line on standard output, flushed at once and printed after the bridge exists, so a
    // script can wait for it before sending.
    std::cout << "listening on udp " << server.local().text() << std::endl;
    // The 24 hours are just a ceiling for one wait; the outer loop starts another until quit is
    // set.
    while (! quit)
        runMessagesUntil ([&] { return quit; }, std::chrono::hours (24));
    // Ended by hand while the server still stands, because the bridge sends through it. Left to
    // scope order, the server would go first. The sessions in amps part after both.
    bridge.reset();
    return exitOk;
}

// The defaults in this text repeat those of ServeArguments and must change with them.
const CliCommand registration ("serve", serveCommand,
                               "  serve [--osc HOST:PORT] [--allow CIDR]... [--role read|operate|engineer]\n"
                               "        [--device NAME|PATH|INDEX]... [--all]\n"
                               "                           the OSC bridge for show control (Companion, QLab,\n"
                               "                           TouchOSC, scripts) on UDP HOST:PORT (default\n"
                               "                           127.0.0.1:9420) for every amplifier present (or those\n"
                               "                           named); peers outside --allow (default 127.0.0.0/8)\n"
                               "                           are ignored; --role (default operate) caps what they\n"
                               "                           may do; prints \"listening on udp HOST:PORT\" when ready\n"
                               "                           and ends on SIGINT or SIGTERM\n");
} // namespace
} // namespace kr::cli
