// The USB transport's cost: CPU used by its thread with a virtual amplifier open and
// idle, and while searching with none present; and the delay from filling the output
// slot (offer) to the report arriving at a virtual amplifier.
// Run: scripts/measure-transport (KRSERIES_MEASURE_SECONDS sets the CPU windows, default 10).
#include <benchmark/benchmark.h>

#include "link/UsbConnection.h"
#include "link/VirtualHidBus.h"
#include "support/VirtualDevice.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <thread>

using namespace kr;
using Clock = std::chrono::steady_clock;

namespace
{
struct NullListener : juce::MessageListener
{
    void handleMessage (const juce::Message&) override {}
};

int measureSeconds()
{
    const char* s = std::getenv ("KRSERIES_MEASURE_SECONDS");
    const int n = s != nullptr ? std::atoi (s) : 0;
    return n > 0 ? n : 10;
}

/** The task directory of the thread named `name` in this process. */
std::string findTask (const std::string& name)
{
    std::string found;
    if (DIR* d = ::opendir ("/proc/self/task"))
    {
        while (const dirent* e = ::readdir (d))
        {
            const std::string dir = std::string ("/proc/self/task/") + e->d_name;
            std::string comm;
            std::getline (std::ifstream (dir + "/comm"), comm);
            if (comm == name)
                found = dir;
        }
        ::closedir (d);
    }
    return found;
}

/** Run time of a task in ns (schedstat) and its voluntary context switches (its wake-ups). */
struct TaskUsage
{
    double cpuNs = 0, wakeups = 0;
};

TaskUsage readUsage (const std::string& task)
{
    TaskUsage u;
    std::ifstream (task + "/schedstat") >> u.cpuNs;
    std::ifstream status (task + "/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
            u.wakeups = std::atof (line.c_str() + 24);
    return u;
}

void measureThreadCpu (benchmark::State& state, bool withDevice, bool defaultBus = false)
{
    juce::MessageManager::getInstance();
    kr::test::TempDir dir;
    std::unique_ptr<kr::test::VirtualDevice> amp;
    if (withDevice)
        amp = std::make_unique<kr::test::VirtualDevice> (dir.path(), "amp");
    NullListener listener;
    if (defaultBus)
        ::setenv ("KRSERIES_VHID_DIR", dir.path().c_str(), 1);
    UsbConnection usb (listener, defaultBus ? makeDefaultHidBus() : std::make_unique<VirtualHidBus> (dir.path()));
    if (withDevice)
    {
        amp->waitForReports (1, 5000); // greeted: the device is open and idle from here
        while (! usb.isOpen())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    const auto task = findTask ("USB connection");
    if (task.empty())
    {
        state.SkipWithError ("transport thread not found");
        return;
    }
    const int seconds = measureSeconds();
    for (auto _ : state)
    {
        const auto before = readUsage (task);
        const auto t0 = Clock::now();
        std::this_thread::sleep_for (std::chrono::seconds (seconds));
        const auto after = readUsage (task);
        const double wallNs = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - t0).count();
        state.counters["cpu_percent"] = 100.0 * (after.cpuNs - before.cpuNs) / wallNs;
        state.counters["cpu_us_per_s"] = (after.cpuNs - before.cpuNs) / 1000.0 / (wallNs / 1e9);
        state.counters["wakeups_per_s"] = (after.wakeups - before.wakeups) / (wallNs / 1e9);
        state.counters["seconds"] = wallNs / 1e9;
    }
}

void BM_TransportCpuOpenIdle (benchmark::State& state) { measureThreadCpu (state, true); }
void BM_TransportCpuSearching (benchmark::State& state) { measureThreadCpu (state, false); }
/** Searching on the editor's bus: hidapi's enumeration of this machine's hidraw nodes, then the virtual ones. */
void BM_TransportCpuSearchingDefaultBus (benchmark::State& state) { measureThreadCpu (state, false, true); }

void BM_TransportWriteLatency (benchmark::State& state)
{
    juce::MessageManager::getInstance();
    kr::test::TempDir dir;
    kr::test::VirtualDevice amp (dir.path(), "amp");
    std::mutex lock;
    std::condition_variable arrived;
    Clock::time_point arrival;
    int arrivals = 0;
    amp.onReport = [&] (const kr::test::VirtualDevice::Report&) {
        const auto now = Clock::now();
        std::lock_guard<std::mutex> l (lock);
        arrival = now;
        ++arrivals;
        arrived.notify_all();
    };
    amp.unplug(); // onReport is set before the device serves
    amp.plug();

    NullListener listener;
    UsbConnection usb (listener, std::make_unique<VirtualHidBus> (dir.path()));
    {
        std::unique_lock<std::mutex> l (lock);
        arrived.wait_for (l, std::chrono::seconds (5), [&] { return arrivals >= 1; }); // "/info"
    }
    const int samples = (int) state.range (0);
    const char packet[12] = { '/', 'p', 'i', 'n', 'g', 0, 0, 0, ',', 0, 0, 0 };
    std::vector<double> micros;
    for (auto _ : state)
    {
        micros.clear();
        for (int i = 0; i < samples; ++i)
        {
            while (usb.slotBusy())
                std::this_thread::sleep_for (std::chrono::microseconds (50));
            // Let the thread settle into its idle wait, as between real packets.
            std::this_thread::sleep_for (std::chrono::microseconds (500));
            int expected;
            {
                std::lock_guard<std::mutex> l (lock);
                expected = arrivals + 1;
            }
            const auto t0 = Clock::now();
            usb.offer (packet, sizeof packet);
            std::unique_lock<std::mutex> l (lock);
            if (! arrived.wait_for (l, std::chrono::seconds (2), [&] { return arrivals >= expected; }))
            {
                state.SkipWithError ("report did not arrive");
                return;
            }
            micros.push_back (std::chrono::duration<double, std::micro> (arrival - t0).count());
        }
    }
    std::sort (micros.begin(), micros.end());
    auto at = [&] (double q) { return micros[std::min (micros.size() - 1, (std::size_t) (q * (double) micros.size()))]; };
    state.counters["samples"] = (double) micros.size();
    state.counters["median_us"] = at (0.5);
    state.counters["p99_us"] = at (0.99);
    state.counters["max_us"] = micros.back();
}
} // namespace

BENCHMARK (BM_TransportCpuOpenIdle)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_TransportCpuSearching)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_TransportCpuSearchingDefaultBus)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_TransportWriteLatency)->Arg (1000)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
