// kredit-soak: randomized fault episodes of the editor's link core against krv-emulator.
//   kredit-soak [--episodes N] [--seed S] [--first K] [--emulator PATH] [--verbose]
// Episode K of seed S always draws the same faults and edits, so a failing episode is run
// again alone with --seed S --first K --episodes 1. Prints one line per failing episode
// (every episode with --verbose) and at the end:
//   soak: N episodes, F failures, T s
// and exits 1 when an episode failed. An episode that does not end within 60 s stops the
// program with "stuck" (exit 2).
#include "Soak.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{
/** Ends the process when an episode runs beyond its time: a stuck thread, a wait without end. */
class Watchdog
{
public:
    Watchdog() : thread ([this] { watch(); }) {}
    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            done = true;
        }
        changed.notify_all();
        thread.join();
    }
    void start (int episode)
    {
        const std::lock_guard<std::mutex> l (lock);
        current = episode;
        deadline = soak::Clock::now() + std::chrono::seconds (60);
        changed.notify_all();
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> l (lock);
        while (! done)
        {
            if (current >= 0 && soak::Clock::now() > deadline)
            {
                std::printf ("episode %d: stuck for 60 s\n", current);
                std::fflush (stdout);
                std::_Exit (2);
            }
            if (current >= 0)
                changed.wait_until (l, deadline);
            else
                changed.wait (l);
        }
    }

    std::mutex lock;
    std::condition_variable changed;
    int current = -1;
    soak::Clock::time_point deadline {};
    bool done = false;
    std::thread thread;
};

int usage()
{
    std::fprintf (stderr, "usage: kredit-soak [--episodes N] [--seed S] [--first K] [--emulator PATH] [--verbose]\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    int episodes = 20, first = 0;
    unsigned long seed = 1;
    soak::Config config;
    config.emulatorPath = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                              .getSiblingFile ("krv-emulator")
                              .getFullPathName()
                              .toStdString();
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--episodes" && hasValue)
            episodes = std::atoi (argv[++i]);
        else if (a == "--seed" && hasValue)
            seed = std::strtoul (argv[++i], nullptr, 10);
        else if (a == "--first" && hasValue)
            first = std::atoi (argv[++i]);
        else if (a == "--emulator" && hasValue)
            config.emulatorPath = argv[++i];
        else if (a == "--verbose")
            config.verbose = true;
        else
            return usage();
    }
    if (episodes < 0 || first < 0)
        return usage();

    juce::ScopedJuceInitialiser_GUI juce;
    Watchdog watchdog;
    int failures = 0;
    const auto start = soak::Clock::now();
    for (int k = first; k < first + episodes; ++k)
    {
        watchdog.start (k);
        std::seed_seq seq { (unsigned) seed, (unsigned) k };
        std::mt19937 random (seq);
        const auto plan = soak::randomPlan (random);
        const auto began = soak::Clock::now();
        const auto failure = soak::runEpisode (plan, config, random);
        const double seconds = std::chrono::duration<double> (soak::Clock::now() - began).count();
        if (! failure.empty())
            ++failures;
        if (! failure.empty() || config.verbose)
            std::printf ("episode %d (seed %lu): %s: %s (%.1f s)\n", k, seed, plan.describe().c_str(),
                         failure.empty() ? "ok" : ("FAILED: " + failure).c_str(), seconds);
        std::fflush (stdout);
    }
    std::printf ("soak: %d episodes, %d failures, %.0f s\n", episodes, failures,
                 std::chrono::duration<double> (soak::Clock::now() - start).count());
    return failures == 0 ? 0 : 1;
}
