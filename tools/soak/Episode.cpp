// One soak episode:
//  1. krv-emulator starts with the episode's fault options and a state file; the hub, over a
//     virtual bus on the episode's own directory (wrapped in a FaultBus), finds it, the
//     question is answered with "Connect" and the settings are taken over.
//  2. Edits go out while the faults happen. Where the fault takes the link down (drop after
//     N, unplug, power off) the edits go on until it is down.
//  3. The outcome within a bounded time: the link down with the warning "USB connection
//     error!" / "Device will be disconnected" (after a power off, with the amplifier's reason
//     when it said so), queue emptied, or (no fault that takes the link
//     down) the link still up with every edit answered and no warning.
//  4. The emulator is stopped (it writes its state file) and every edit the amplifier
//     acknowledged is checked in it: the amplifier holds that edit or one sent after it that
//     went unanswered. With the link still up, every node must also match the editor's tree.
//  5. Reconnection: the emulator comes back (as after unplugging and plugging in again) and
//     the editor connects again by itself (or, the link having stayed up, through Refresh);
//     the tree must then be the amplifier's, further edits must arrive.
//  6. The hub is deleted: its threads must end within the time they are given.
#include "Soak.h"

#include "link/MessageWait.h"
#include "link/OscCom.h"
#include "link/PrivateFolder.h"
#include "link/VirtualHidBus.h"
#include "model/Nodes.h"
#include "model/PresetText.h"

#include <juce_events/juce_events.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace soak
{
namespace
{
using namespace std::chrono_literals;

const std::string expectedWarning = "USB connection error! / Device will be disconnected";

struct SoakView : kr::NullLinkView
{
    bool askConnect() override
    {
        ++questions;
        return true;
    }
    void showOnline (int) override { ++onlines; }
    void showWarning (const juce::String& title, const juce::String& text) override
    {
        warnings.push_back ((title + " / " + text).toStdString());
    }
    int questions = 0, onlines = 0;
    std::vector<std::string> warnings;
};

/** Captures what JUCE logs: a thread that had to be killed by force says so. */
struct LogCapture : juce::Logger
{
    void logMessage (const juce::String& message) override { lines.push_back (message.toStdString()); }
    std::vector<std::string> lines;
};

std::string addressOf (const char* bytes, std::size_t size) { return std::string (bytes, strnlen (bytes, size)); }

bool hasArguments (const std::vector<char>& bytes)
{
    const auto tags = (addressOf (bytes.data(), bytes.size()).size() / 4 + 1) * 4;
    return tags + 1 < bytes.size() && bytes[tags] == ',' && bytes[tags + 1] != 0;
}

/** The amplifier's side of every edit, from the hub's trace: the edit in flight, the last
    edit of each address that the amplifier answered, and those sent after it unanswered. */
class Ledger
{
public:
    explicit Ledger (std::set<std::string> addresses) : parameterAddresses (std::move (addresses)) {}

    void sent (const char* data, std::size_t size)
    {
        const auto address = addressOf (data, size);
        if (address == "/online" || address == "/offline")
            return; // written directly, never answered
        const std::lock_guard<std::mutex> l (lock);
        inFlight = address;
        inFlightBytes.assign (data, data + size);
        if (parameterAddresses.count (address) != 0 && hasArguments (inFlightBytes))
            unanswered[address].push_back (inFlightBytes);
    }

    /** The hub takes any message with the address of the packet in flight as its answer. */
    void received (const char* data, std::size_t size)
    {
        const auto address = addressOf (data, size);
        const std::lock_guard<std::mutex> l (lock);
        if (inFlight.empty() || address != inFlight)
            return;
        inFlight.clear();
        if (parameterAddresses.count (address) != 0 && hasArguments (inFlightBytes))
        {
            acknowledged[address] = inFlightBytes;
            unanswered[address].clear();
        }
    }

    void clear()
    {
        const std::lock_guard<std::mutex> l (lock);
        inFlight.clear();
        acknowledged.clear();
        unanswered.clear();
    }

    std::map<std::string, std::vector<char>> acknowledgedEdits()
    {
        const std::lock_guard<std::mutex> l (lock);
        return acknowledged;
    }
    std::vector<std::vector<char>> unansweredEdits (const std::string& address)
    {
        const std::lock_guard<std::mutex> l (lock);
        return unanswered[address];
    }

private:
    const std::set<std::string> parameterAddresses;
    std::mutex lock;
    std::string inFlight;
    std::vector<char> inFlightBytes;
    std::map<std::string, std::vector<char>> acknowledged;
    std::map<std::string, std::vector<std::vector<char>>> unanswered;
};

std::string lineOf (kr::Cnode& node)
{
    std::string line = node.address + " " + node.getTypeTags();
    node.formatValues (line);
    return line;
}

using Steps = std::vector<int>;

Steps stepsOf (const kr::CparamNode& node)
{
    Steps steps;
    for (int k = 0; k < node.paramCount(); ++k)
        steps.push_back (node.param (k)->index);
    return steps;
}

/** A tree to decode values on, outside the application's. */
kr::CparamNode* scratchNode (const std::string& address)
{
    static kr::Croot* scratch = [] {
        auto* t = new kr::Croot();
        kr::buildAddresses (*t);
        return t;
    }();
    return dynamic_cast<kr::CparamNode*> (scratch->findNode (address.c_str() + 1));
}

/** The steps an edit leaves on an amplifier that applies it. */
Steps stepsOfEdit (const std::vector<char>& bytes)
{
    auto* node = scratchNode (addressOf (bytes.data(), bytes.size()));
    if (node == nullptr)
        return {};
    try
    {
        osc::ReceivedPacket packet (bytes.data(), (osc::osc_bundle_element_size_t) bytes.size());
        osc::ReceivedMessage message (packet);
        auto args = message.ArgumentStream();
        node->receive (args);
    }
    catch (const osc::Exception&)
    {
        return {};
    }
    return stepsOf (*node);
}

std::string lineOfEdit (const std::vector<char>& bytes)
{
    const auto address = addressOf (bytes.data(), bytes.size());
    auto* node = scratchNode (address);
    return node != nullptr && ! stepsOfEdit (bytes).empty() ? lineOf (*node) : "(undecodable edit of " + address + ")";
}

/** The steps of a line of the emulator's state file ("address tags values"), which writes
    every value in full. */
Steps stepsOfStateLine (const std::string& line)
{
    const auto space = line.find (' ');
    auto* node = scratchNode (line.substr (0, space));
    if (node == nullptr || space == std::string::npos)
        return {};
    const auto values = line.find (' ', space + 1);
    if (values == std::string::npos || node->parseValues (line.c_str() + values) != 0)
        return {};
    return stepsOf (*node);
}

/** The current settings in a krv-emulator state file, by address. */
bool readAmplifierState (const std::string& path, std::map<std::string, std::string>& lines, std::string& why)
{
    std::ifstream in (path);
    if (! in)
    {
        why = "no state file " + path;
        return false;
    }
    std::string line;
    bool current = false, data = false;
    while (std::getline (in, line))
    {
        if (line == "[current]")
            current = true;
        else if (current && line == "BEGIN_OSC_DATA")
            data = true;
        else if (current && line == "END_OSC_DATA")
            return true;
        else if (data)
            lines[line.substr (0, line.find (' '))] = line;
    }
    why = "no current settings in " + path;
    return false;
}

std::string tail (const std::string& path, std::size_t lines)
{
    std::ifstream in (path);
    std::deque<std::string> last;
    for (std::string line; std::getline (in, line);)
    {
        last.push_back (line);
        if (last.size() > lines)
            last.pop_front();
    }
    std::string text;
    for (auto& l : last)
        text += "\n    | " + l;
    return text;
}

bool pumpUntil (const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return kr::runMessagesUntil (done, limit);
}

void pumpFor (std::chrono::milliseconds time) { kr::runMessagesFor (time); }

int between (std::mt19937& random, int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); }

struct Failure
{
    std::string what;
};

/** The episode's parameter tree and speaker-load node, which its hub works on. */
struct Tree
{
    Tree()
    {
        kr::buildAddresses (root);
        kr::readPresetText (root, kr::INIT_DATA);
        root.forEachParameterNode ([this] (kr::Cnode& n) { nodes.push_back (static_cast<kr::CparamNode*> (&n)); });
    }

    void edit (std::mt19937& random, kr::PacketSink& sink)
    {
        auto* node = nodes[(std::size_t) between (random, 0, (int) nodes.size() - 1)];
        auto* p = node->param (between (random, 0, node->paramCount() - 1));
        p->index = between (random, p->minIndex, p->maxIndex);
        node->send (sink, node->address);
    }

    kr::Croot root;
    kr::Ciospeaker speaker;
    std::vector<kr::CparamNode*> nodes;
};

class Episode
{
public:
    Episode (const EpisodePlan& p, const Config& c, std::mt19937& r) : plan (p), config (c), random (r)
    {
        char pattern[] = "/tmp/kredit-soak-XXXXXX";
        if (::mkdtemp (pattern) == nullptr)
            throw Failure { "cannot make a temporary directory" };
        dir = pattern;
        bus = dir + "/vhid";
        statePath = dir + "/amp.state";
        logPath = dir + "/emulator.log";
        kr::local::usePrivateFolder (bus);
        std::set<std::string> addresses;
        for (auto* n : tree.nodes)
            addresses.insert (n->address);
        ledger = std::make_unique<Ledger> (addresses);
        juce::Logger::setCurrentLogger (&log);
    }

    ~Episode()
    {
        hub.reset();
        emulator.reset();
        juce::Logger::setCurrentLogger (nullptr);
        juce::File (dir).deleteRecursively();
    }

    void run()
    {
        std::vector<std::string> args { "--state", statePath, "--latency-ms", "1" };
        switch (plan.fault)
        {
            case EpisodePlan::Fault::drop: args.insert (args.end(), { "--drop-after", std::to_string (plan.faultValue) }); break;
            case EpisodePlan::Fault::unplug: args.insert (args.end(), { "--unplug-after-ms", std::to_string (plan.faultValue) }); break;
            case EpisodePlan::Fault::powerOff: args.insert (args.end(), { "--power-off-after-ms", std::to_string (plan.faultValue) }); break;
            case EpisodePlan::Fault::none: break;
        }
        if (plan.garbageEvery > 0)
            args.insert (args.end(), { "--garbage-every", std::to_string (plan.garbageEvery) });
        startEmulator (args);

        auto bus_ = std::make_unique<FaultBus> (std::make_unique<kr::VirtualHidBus> (bus));
        faults = bus_.get();
        hub = std::make_unique<kr::OscCom> (view, tree.root, &tree.speaker, std::move (bus_));
        // Set before anything can be sent: nothing goes out until the question is answered.
        hub->trace = [this] (const char* direction, const char* data, std::size_t size) {
            if (direction[0] == '-')
                ledger->sent (data, size);
            else
                ledger->received (data, size);
        };

        if (! pumpUntil ([this] { return connected (1) || ! view.warnings.empty(); }, 5s))
            throw Failure { "not connected within 5 s" + state() };

        faultPhase();
        checkOutcome();
        stopEmulator();
        std::map<std::string, std::string> amp;
        checkAmplifier (amp, ! plan.failureExpected());

        if (plan.failureExpected() || between (random, 0, 1) == 0)
            reconnect (amp);

        // The hub's threads end within the times they are given (1 s and 4 s).
        log.lines.clear();
        const auto start = Clock::now();
        hub.reset();
        const auto took = Clock::now() - start;
        for (const auto& line : log.lines)
            if (line.find ("killing thread") != std::string::npos)
                throw Failure { "a thread of the hub did not end: " + line };
        if (took > 5s)
            throw Failure { "deleting the hub took " + std::to_string (std::chrono::duration_cast<std::chrono::milliseconds> (took).count()) + " ms" };
    }

private:
    bool connected (int times)
    {
        return view.onlines >= times && hub->linkActive && hub->online == 1 && hub->isIdle();
    }

    std::string state()
    {
        std::ostringstream s;
        s << " (linkActive " << hub->linkActive << ", online " << hub->online << ", queued " << hub->queuedCount()
          << ", idle " << hub->isIdle() << ", questions " << view.questions << ", onlines " << view.onlines
          << ", warnings " << view.warnings.size() << ")";
        return s.str();
    }

    void startEmulator (const std::vector<std::string>& args)
    {
        emulator = std::make_unique<EmulatorProcess> (config.emulatorPath, bus, logPath, args);
        if (! emulator->waitReady (3s))
            throw Failure { "krv-emulator did not start" + tail (logPath, 5) };
    }

    void stopEmulator()
    {
        std::string why;
        if (! emulator->stop (3s, why))
            throw Failure { why + tail (logPath, 5) };
    }

    void faultPhase()
    {
        faults->setMeterFlood (plan.meterFlood);
        faults->setSlowReplies (plan.slowReplyMs);
        const auto start = Clock::now();
        for (;;)
        {
            const auto elapsed = Clock::now() - start;
            if (plan.failureExpected() ? (! view.warnings.empty() || elapsed > 10s) : elapsed >= std::chrono::milliseconds (plan.editMs))
                break;
            if (hub->linkActive)
                tree.edit (random, *hub);
            pumpFor (std::chrono::milliseconds (between (random, 1, plan.editGapMs)));
        }
        faults->setMeterFlood (false);
        faults->setSlowReplies (0);
    }

    void checkOutcome()
    {
        if (plan.failureExpected())
        {
            if (! pumpUntil ([this] { return ! view.warnings.empty() && ! hub->linkActive; }, 6s))
                throw Failure { "the link did not fail with the warning" + state() };
            // An amplifier switched off says so first, and the warning gives that reason.
            const auto switchedOff = expectedWarning + "\n\nThe amplifier reported that it was switched off (\"/power OFF\").";
            for (const auto& w : view.warnings)
                if (w != expectedWarning && ! (plan.fault == EpisodePlan::Fault::powerOff && w == switchedOff))
                    throw Failure { "warning \"" + w + "\"" };
            pumpFor (50ms);
            if (hub->online != 0 || hub->linkActive || hub->queuedCount() != 0 || ! hub->connection().isOffline())
                throw Failure { "not offline after the warning" + state() };
            return;
        }
        // Everything answered: the queue runs empty and stays so once the held replies are in.
        const auto settle = std::chrono::milliseconds (plan.slowReplyMs + 100);
        if (! pumpUntil ([this] { return hub->isIdle(); }, 10s + settle))
            throw Failure { "the queue did not run empty" + state() };
        pumpFor (settle);
        if (! pumpUntil ([this] { return hub->isIdle(); }, 3s))
            throw Failure { "the queue did not run empty" + state() };
        if (! view.warnings.empty())
            throw Failure { "warning \"" + view.warnings.front() + "\" without a fault that takes the link down" };
        if (! hub->linkActive || hub->online != 1)
            throw Failure { "offline without a fault that takes the link down" + state() };
    }

    /** Every acknowledged edit is on the amplifier; with `all`, every node is as the editor shows it. */
    void checkAmplifier (std::map<std::string, std::string>& amp, bool all)
    {
        std::string why;
        amp.clear();
        if (! readAmplifierState (statePath, amp, why))
            throw Failure { why };
        for (const auto& [address, bytes] : ledger->acknowledgedEdits())
        {
            const auto held = stepsOfStateLine (amp[address]);
            if (held.empty())
                throw Failure { "no settings of " + address + " in the state file: \"" + amp[address] + "\"" };
            if (held == stepsOfEdit (bytes))
                continue;
            bool later = false;
            for (const auto& u : ledger->unansweredEdits (address))
                later = later || held == stepsOfEdit (u);
            if (! later)
                throw Failure { "acknowledged \"" + lineOfEdit (bytes) + "\" but the amplifier holds \"" + amp[address] + "\"" };
        }
        if (all)
            checkTreeIsAmplifiers (amp, "");
    }

    void checkTreeIsAmplifiers (std::map<std::string, std::string>& amp, const std::string& when)
    {
        for (auto* node : tree.nodes)
            if (stepsOfStateLine (amp[node->address]) != stepsOf (*node))
                throw Failure { when + "the editor shows \"" + lineOf (*node) + "\" but the amplifier holds \"" + amp[node->address] + "\"" };
    }

    void reconnect (std::map<std::string, std::string>& amp)
    {
        std::vector<std::string> args { "--state", statePath, "--latency-ms", "1" };
        if (plan.garbageEvery > 0)
            args.insert (args.end(), { "--garbage-every", std::to_string (plan.garbageEvery) });
        ledger->clear();
        const int onlinesBefore = view.onlines;
        const auto warningsBefore = view.warnings.size();
        // Unplugged, the amplifier is found again by the transport's search as soon as it is
        // back. Otherwise the transport holds the device closed: either the amplifier is away
        // long enough for a search to miss it (a person unplugging and plugging in again), or
        // the user presses Refresh.
        const bool refresh = ! plan.failureExpected() || (plan.fault != EpisodePlan::Fault::unplug && between (random, 0, 1) == 0);
        if (plan.failureExpected() && ! refresh && plan.fault != EpisodePlan::Fault::unplug)
            pumpFor (std::chrono::milliseconds (2 * kr::UsbConnection::searchIntervalMs + 50));
        startEmulator (args);
        if (refresh)
            hub->connection().search();
        if (! pumpUntil ([&] { return connected (onlinesBefore + 1); }, 5s))
            throw Failure { "not connected again within 5 s" + state() };
        checkTreeIsAmplifiers (amp, "after connecting again ");

        const int edits = between (random, 5, 30);
        for (int k = 0; k < edits; ++k)
        {
            tree.edit (random, *hub);
            pumpFor (std::chrono::milliseconds (between (random, 0, 5)));
        }
        if (! pumpUntil ([this] { return hub->isIdle(); }, 5s))
            throw Failure { "the queue did not run empty after connecting again" + state() };
        pumpFor (20ms);
        if (view.warnings.size() != warningsBefore)
            throw Failure { "warning \"" + view.warnings.back() + "\" after connecting again" };
        stopEmulator();
        checkAmplifier (amp, true);
    }

    const EpisodePlan& plan;
    const Config& config;
    std::mt19937& random;
    std::string dir, bus, statePath, logPath;
    LogCapture log;
    Tree tree;
    SoakView view;
    std::unique_ptr<Ledger> ledger;
    std::unique_ptr<EmulatorProcess> emulator;
    FaultBus* faults = nullptr;
    std::unique_ptr<kr::OscCom> hub;
};
} // namespace

std::string EpisodePlan::describe() const
{
    std::ostringstream s;
    switch (fault)
    {
        case Fault::none: s << "no failure"; break;
        case Fault::drop: s << "drop after " << faultValue; break;
        case Fault::unplug: s << "unplug after " << faultValue << " ms"; break;
        case Fault::powerOff: s << "power off after " << faultValue << " ms"; break;
    }
    if (garbageEvery > 0)
        s << ", garbage every " << garbageEvery;
    if (meterFlood)
        s << ", meter flood";
    if (slowReplyMs > 0)
        s << ", replies " << slowReplyMs << " ms late";
    s << ", edits " << (failureExpected() ? std::string ("until the link is down") : std::to_string (editMs) + " ms")
      << " at most " << editGapMs << " ms apart";
    return s.str();
}

EpisodePlan randomPlan (std::mt19937& random)
{
    EpisodePlan s;
    switch (between (random, 0, 3))
    {
        case 0: s.fault = EpisodePlan::Fault::none; break;
        case 1:
            // The connection takes 62 messages ("/info", "/online", 39 queries, 20 slot names,
            // "/meter"): the drop comes during it or during the edits.
            s.fault = EpisodePlan::Fault::drop;
            s.faultValue = between (random, 40, 120);
            break;
        case 2:
            s.fault = EpisodePlan::Fault::unplug;
            s.faultValue = between (random, 100, 1500);
            break;
        default:
            s.fault = EpisodePlan::Fault::powerOff;
            s.faultValue = between (random, 0, 1200);
            break;
    }
    if (between (random, 0, 9) < 3)
        s.garbageEvery = between (random, 1, 6);
    s.meterFlood = between (random, 0, 9) < 3;
    if (between (random, 0, 9) < 3)
        s.slowReplyMs = between (random, 0, 3) == 0 ? between (random, 550, 1200) : between (random, 20, 450);
    s.editMs = between (random, 200, 1200);
    s.editGapMs = between (random, 1, 30);
    return s;
}

std::string runEpisode (const EpisodePlan& plan, const Config& config, std::mt19937& random)
{
    try
    {
        Episode episode (plan, config, random);
        episode.run();
        return {};
    }
    catch (const Failure& f)
    {
        return f.what;
    }
}
} // namespace soak
