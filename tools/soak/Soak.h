#pragma once
// kredit-soak: the editor's link core (hub, transport, connection logic, a real parameter
// tree, a headless link view) against a krv-emulator process, through randomized episodes
// of faults with edits in flight.
#include "link/HidBus.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace soak
{
using Clock = std::chrono::steady_clock;

/** One episode's faults, drawn at random. */
struct EpisodePlan
{
    enum class Fault
    {
        none,
        drop,
        unplug,
        powerOff
    };
    Fault fault = Fault::none;
    int faultValue = 0;      // messages (drop) or milliseconds (unplug, power off)
    int garbageEvery = 0;    // krv-emulator --garbage-every, 0: none
    bool meterFlood = false; // about 1000 "/meter" reports a second while editing
    int slowReplyMs = 0;     // replies held this long while editing, 0: none
    int editMs = 500;        // how long edits go on (failures: until the link is down)
    int editGapMs = 10;      // longest pause between two edits
    bool failureExpected() const { return fault != Fault::none; }
    std::string describe() const;
};

EpisodePlan randomPlan (std::mt19937& random);

struct Config
{
    std::string emulatorPath;
    bool verbose = false;
};

/** Runs one episode; returns an empty string when every check held, else what failed. */
std::string runEpisode (const EpisodePlan& plan, const Config& config, std::mt19937& random);

//==============================================================================
/** krv-emulator as a child process with its standard error in a log file. */
class EmulatorProcess
{
public:
    EmulatorProcess (const std::string& path, const std::string& busDir, const std::string& logPath,
                     std::vector<std::string> args);
    ~EmulatorProcess();

    /** Waits for the socket to appear in the bus directory (which must exist); false when the
        process ended first or did not start in time. */
    bool waitReady (std::chrono::milliseconds limit);
    /** SIGTERM (the emulator saves its state), then waits; false if it had to be killed or failed. */
    bool stop (std::chrono::milliseconds limit, std::string& why);
    bool running();

    const std::string socketPath;

private:
    /** Blocks until the process has ended (and is reaped) or `end`; false if still running. */
    bool waitForExit (Clock::time_point end);

    int pid = -1;
    int pidFd = -1; // readable once the process has ended
    int status = 0;
    bool reaped = false;
};

//==============================================================================
/** A bus whose devices are those of another, with faults of the link added on the way in:
    a flood of "/meter" reports (one a millisecond) and slow replies (every report held back
    for a while). Switched on and off from any thread. */
class FaultBus : public kr::HidBus
{
public:
    explicit FaultBus (std::unique_ptr<kr::HidBus> inner);
    ~FaultBus() override;

    std::vector<kr::HidDeviceInfo> enumerate() override;
    std::unique_ptr<kr::HidDevice> open (const kr::HidDeviceInfo& info, int& error) override;

    void setMeterFlood (bool on);
    void setSlowReplies (int milliseconds);

    struct Shared;

private:
    std::unique_ptr<kr::HidBus> inner;
    std::shared_ptr<Shared> shared;
};
} // namespace soak
