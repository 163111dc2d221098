// The link's pace against the amplifier emulator (krv-emulator --latency-ms 1):
// the round trip of one message, the synchronisation after going online (60
// requests) and its ratio to 60 round trips, the time from a node's send to its
// report reaching a device while the queue is idle, and the time from the amplifier
// going away to the editor showing it offline.
#include <benchmark/benchmark.h>

#include "link/MessageWait.h"
#include "link/OscCom.h"
#include "model/AbCompare.h"
#include "model/Nodes.h"
#include "soak/Soak.h"
#include "support/VirtualDevice.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <map>
#include <atomic>
#include <cstdlib>

namespace
{
using namespace kr;

juce::ScopedJuceInitialiser_GUI& juceOnThisThread()
{
    static juce::ScopedJuceInitialiser_GUI init;
    return init;
}

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

bool pumpUntil (const std::function<bool()>& done, double timeoutMs = 10000)
{
    return runMessagesUntil (done, std::chrono::milliseconds ((long long) timeoutMs));
}

/** Says yes to the connection question and records when it was asked, and when the editor
    went offline. */
struct MeasuringView : NullLinkView
{
    bool askConnect() override
    {
        askedAt = nowMs();
        return answer;
    }
    void showOffline (bool wasOnline) override
    {
        if (wasOnline)
            offlineAt = nowMs();
    }
    double askedAt = 0, offlineAt = 0;
    bool answer = true;
};

/** krv-emulator in a fresh bus directory, for the lifetime of the object; the hub finds it there. */
struct Emulator
{
    explicit Emulator (const std::string& dir, std::vector<std::string> args = { "--latency-ms", "1" })
        : process (KRV_EMULATOR_PATH, dir, dir + "/emulator.log", std::move (args))
    {
        setenv ("KRSERIES_VHID_DIR", dir.c_str(), 1);
        ready = process.waitReady (std::chrono::seconds (2));
    }
    soak::EmulatorProcess process;
    bool ready = false;
};

struct Editor
{
    Editor() { buildAddresses (tree); }
    ~Editor() { hub.reset(); }
    /** Starts the link: the hub works on this editor's tree and speaker-load node. */
    void connect() { hub = std::make_unique<OscCom> (view, tree, &speaker); }
    Croot tree;
    Ciospeaker speaker;
    MeasuringView view;
    std::unique_ptr<OscCom> hub;
};

void BM_LinkAgainstEmulator (benchmark::State& state)
{
    juceOnThisThread();
    test::TempDir dir;
    Emulator emulator (dir.path());
    if (! emulator.ready)
    {
        state.SkipWithError ("krv-emulator did not start");
        return;
    }

    std::vector<double> syncs, trips;
    for (auto _ : state)
    {
        Editor editor;
        editor.connect();
        if (! pumpUntil ([&] { return editor.hub->linkActive && editor.hub->isIdle(); }))
        {
            state.SkipWithError ("no connection to the emulator");
            return;
        }
        syncs.push_back (nowMs() - editor.view.askedAt);

        Cdelay& delay = *editor.tree.channel[0]->delay;
        for (int i = 0; i < 100; ++i)
        {
            delay.del->index = i;
            const double start = nowMs();
            delay.send (*editor.hub, delay.address);
            pumpUntil ([&] { return editor.hub->isIdle(); });
            trips.push_back (nowMs() - start);
        }
    }
    std::sort (syncs.begin(), syncs.end());
    std::sort (trips.begin(), trips.end());
    const double sync = syncs[syncs.size() / 2], trip = trips[trips.size() / 2];
    state.counters["round_trip_ms"] = trip;
    state.counters["sync_60_ms"] = sync;
    state.counters["ratio"] = sync / (60.0 * trip);
}
BENCHMARK (BM_LinkAgainstEmulator)->Iterations (5)->Unit (benchmark::kMillisecond)->UseRealTime();

// From the amplifier going away (its emulator ended: the device hangs up as an unplugged
// USB amplifier's node does) while the editor is online and idle, to the offline state shown.
void BM_UnplugToOffline (benchmark::State& state)
{
    juceOnThisThread();
    std::vector<double> times;
    for (auto _ : state)
    {
        test::TempDir dir;
        auto emulator = std::make_unique<Emulator> (dir.path());
        Editor editor;
        editor.connect();
        if (! emulator->ready || ! pumpUntil ([&] { return editor.hub->linkActive && editor.hub->isIdle(); }))
        {
            state.SkipWithError ("no connection to the emulator");
            return;
        }
        runMessagesFor (std::chrono::milliseconds (100)); // idle: the meters' stream only
        const double unplugged = nowMs();
        std::string why;
        emulator->process.stop (std::chrono::seconds (2), why);
        if (! pumpUntil ([&] { return editor.view.offlineAt > 0; }, 5000))
        {
            state.SkipWithError ("still online 5 s after the amplifier went away");
            return;
        }
        times.push_back (editor.view.offlineAt - unplugged);
    }
    std::sort (times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
}
BENCHMARK (BM_UnplugToOffline)->Iterations (20)->Unit (benchmark::kMillisecond)->UseRealTime();

// Settings A and B differing in every node: from the switch to the moment the amplifier has
// answered every message of it (it holds B), against the amplifier's own time for those messages
// (from each message's arrival to its answer, as its log tells).
void BM_SettingsSwitch (benchmark::State& state)
{
    juceOnThisThread();
    std::vector<double> switches, own;
    for (auto _ : state)
    {
        test::TempDir dir;
        auto emulator = std::make_unique<Emulator> (dir.path(), std::vector<std::string> { "--latency-ms", "1", "--verbose" });
        Editor editor;
        editor.connect();
        if (! emulator->ready || ! pumpUntil ([&] { return editor.hub->linkActive && editor.hub->isIdle(); }))
        {
            state.SkipWithError ("no connection to the emulator");
            return;
        }
        EditPath edits (editor.tree, editor.hub.get()); // its edits go to this editor's amplifier
        AbCompare ab (edits);
        if (ab.toggle() != 0) // B starts as a copy of A: both are what the amplifier holds
        {
            state.SkipWithError ("the first switch sent something");
            return;
        }
        // B becomes another setting in every node, and the amplifier is given it.
        for (auto* node : edits.nodes())
            for (int p = 0; p < node->paramCount(); ++p)
            {
                auto& param = *node->param (p);
                param.setIndex (param.index == param.minIndex ? param.minIndex + 1 : param.minIndex);
            }
        editor.hub->sendAllValues();
        pumpUntil ([&] { return editor.hub->isIdle(); });
        const auto logBefore = juce::File (dir.path() + "/emulator.log").loadFileAsString().length();

        const double start = nowMs();
        const int sent = ab.toggle(); // A again, different in every node
        pumpUntil ([&] { return editor.hub->isIdle(); });
        switches.push_back (nowMs() - start);
        if (sent != parameterNodeCount)
        {
            state.SkipWithError ("not every node differed");
            return;
        }

        // The amplifier's own time: each message's answer less its arrival.
        std::string why;
        emulator->process.stop (std::chrono::seconds (2), why);
        const auto log = juce::File (dir.path() + "/emulator.log").loadFileAsString().substring (logBefore);
        std::map<juce::String, double> arrived;
        double total = 0.0;
        for (auto& line : juce::StringArray::fromLines (log))
        {
            auto words = juce::StringArray::fromTokens (line, " ", "\"");
            if (words.size() < 5)
                continue;
            const double t = words[1].getDoubleValue() * 1000.0;
            if (words[3] == "<-")
                arrived[words[4]] = t;
            else if (words[3] == "->" && arrived.count (words[4]) > 0)
            {
                total += t - arrived[words[4]];
                arrived.erase (words[4]);
            }
        }
        if (total <= 0.0)
        {
            state.SkipWithError ("the amplifier was sent nothing of the switch");
            return;
        }
        own.push_back (total);
    }
    std::sort (switches.begin(), switches.end());
    std::sort (own.begin(), own.end());
    const double s = switches[switches.size() / 2], o = own[own.size() / 2];
    state.counters["switch_ms"] = s;
    state.counters["amplifier_ms"] = o;
    state.counters["ratio"] = s / o;
}
BENCHMARK (BM_SettingsSwitch)->Iterations (7)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_SendToDevice (benchmark::State& state)
{
    juceOnThisThread();
    test::TempDir dir;
    setenv ("KRSERIES_VHID_DIR", dir.path().c_str(), 1);
    std::atomic<double> arrived { 0 };
    test::VirtualDevice device (dir.path(), "amp0");
    device.onReport = [&] (const test::VirtualDevice::Report&) { arrived = nowMs(); };
    // the virtual device accepts onReport only before it serves; re-plug to be sure
    device.unplug();
    device.plug();

    Editor editor;
    editor.view.answer = false;
    editor.connect();
    if (! device.waitForReports (1, 10000) || ! editor.hub->transport().isOpen()) // "/info" came
    {
        state.SkipWithError ("virtual device not opened");
        return;
    }
    // A link without the question: active and online by hand, replies are not needed
    // because every measured packet is the only one in the queue.
    editor.hub->linkActive = true;
    editor.hub->online = 1;

    std::vector<double> latencies;
    Cdelay& delay = *editor.tree.channel[0]->delay;
    for (auto _ : state)
    {
        const double before = arrived;
        const double start = nowMs();
        delay.send (*editor.hub, delay.address);
        while (arrived == before && nowMs() - start < 1000)
            std::this_thread::yield();
        latencies.push_back (arrived - start);
        editor.hub->acknowledge ("channel/1/delay");
    }
    std::sort (latencies.begin(), latencies.end());
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
    state.counters["max_ms"] = latencies.back();
}
BENCHMARK (BM_SendToDevice)->Iterations (1000)->Unit (benchmark::kMicrosecond)->UseRealTime();
} // namespace
