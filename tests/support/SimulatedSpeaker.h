#pragma once
// A loudspeaker in a room for the live measurement tests: a JACK client of the tests' own. What
// reaches its input "in_1" plays through the amplifier's current settings (a channel's PEQ
// bands and crossover as the response math's sections, run as filters at 96 kHz, its gain,
// polarity and delay), a fixed synthetic room (modes, a bass roll-off, a treble shelf) and a
// distance delay, with noise added, and comes back on "out_1", the microphone. "in_2" comes
// back unchanged on "out_2": a loopback for the reference channel; whatever is connected to
// "in_1" is connected to "in_2" as well (a Y-cable).
//
// It follows the emulator's state file: whenever the emulator writes it anew (inotify), the
// settings in it become the amplifier's.
#include "graph/ResponseMath.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _jack_client;
struct _jack_port;

namespace kr::test
{
class SimulatedSpeaker
{
public:
    static constexpr double sampleRate = 96000.0;
    static constexpr int distanceSamples = 960; // 3.43 m
    static constexpr double noiseDbfs = -90.0;

    /** Connects to the JACK server `server` as `name`; `channel` 0 (A) or 1 (B) of the state's
        settings is the one played. ok() tells whether it worked (the server runs at 96 kHz). */
    SimulatedSpeaker (const std::string& server, const std::string& name, const std::string& stateFile, int channel);
    ~SimulatedSpeaker();

    bool ok() const { return client != nullptr && error.empty(); }
    const std::string& why() const { return error; }

    /** How many times the settings were taken from the state file (1 after the start). */
    int generation() const;
    /** Waits until generation() > `seen`; false after `timeoutMs`. */
    bool waitForGeneration (int seen, int timeoutMs) const;

    /** What the speaker and room do at `hz` with the settings taken last (what a measurement
        with the amplifier's delay removed should give, up to the peak's time). */
    std::complex<double> response (double hz) const;

    /** The largest sample that reached "in_1" since the last call (what was played at it). */
    float takeLoudestInput() { return loudest.exchange (0.0f); }

    /** The room alone. */
    static std::vector<BiquadSection> room();

private:
    struct Model;
    static int process (unsigned frames, void* self);
    static void portConnected (unsigned a, unsigned b, int connect, void* self);
    void reload();
    void watch();
    void splitter();

    _jack_client* client = nullptr;
    _jack_port *in1 = nullptr, *in2 = nullptr, *out1 = nullptr, *out2 = nullptr;
    std::string error, statePath;
    int channel;
    std::atomic<Model*> current { nullptr };
    std::atomic<float> loudest { 0.0f };
    std::vector<std::unique_ptr<Model>> models; // kept until the end: the audio thread may hold one
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    int generations = 0;
    bool connectionsChanged = false, stopping = false;
    int inotifyFd = -1, stopPipe[2] { -1, -1 };
    std::thread watcher, connector;
};
} // namespace kr::test
