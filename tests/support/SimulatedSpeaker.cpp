#include "support/SimulatedSpeaker.h"

#include "graph/ResponseModel.h"
#include "model/PresetText.h"
#include "support/SectionFilter.h"

#include <jack/jack.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/inotify.h>
#include <unistd.h>

namespace kr::test
{
struct SimulatedSpeaker::Model
{
    SectionFilter amplifier, roomFilter;
    std::vector<BiquadSection> amplifierSections;
    double gain = 1.0;
    int delay = 0; // the amplifier's delay and the distance, in samples
    std::vector<double> line = std::vector<double> (1 << 18, 0.0);
    std::size_t at = 0;
    std::mt19937 random { 12345 };
    std::normal_distribution<double> noise { 0.0, std::pow (10.0, noiseDbfs / 20.0) };

    double process (double x)
    {
        line[at] = gain * amplifier.process (x);
        const double y = line[(at + line.size() - (std::size_t) delay) % line.size()];
        at = (at + 1) % line.size();
        return roomFilter.process (y) + noise (random);
    }
};

std::vector<BiquadSection> SimulatedSpeaker::room()
{
    std::vector<BiquadSection> s { designPeqSection (PEQ_BELL, 52.0f, 7.0f, 4.0f), designPeqSection (PEQ_BELL, 110.0f, 5.0f, 5.0f),
                                   designPeqSection (PEQ_BELL, 180.0f, -5.0f, 3.0f), designPeqSection (PEQ_BELL, 700.0f, 3.0f, 2.0f),
                                   designPeqSection (PEQ_BELL, 2500.0f, 4.0f, 2.5f), designPeqSection (PEQ_HS12, 9000.0f, -3.0f, 0.7f) };
    for (auto& x : designCrossoverHalf (false, XOVER_BUT12, 38.0f))
        s.push_back (x);
    return s;
}

SimulatedSpeaker::SimulatedSpeaker (const std::string& server, const std::string& name, const std::string& stateFile, int c)
    : statePath (stateFile), channel (c)
{
    jack_status_t status {};
    client = jack_client_open (name.c_str(), (jack_options_t) (JackNoStartServer | JackServerName | JackUseExactName), &status,
                               server.c_str());
    if (client == nullptr)
    {
        error = "cannot connect to the JACK server " + server;
        return;
    }
    if (jack_get_sample_rate (client) != (jack_nframes_t) sampleRate)
    {
        error = "the JACK server does not run at 96 kHz";
        return;
    }
    reload();
    in1 = jack_port_register (client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    in2 = jack_port_register (client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    out1 = jack_port_register (client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    out2 = jack_port_register (client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback (client, process, this);
    jack_set_port_connect_callback (client, portConnected, this);
    if (in1 == nullptr || in2 == nullptr || out1 == nullptr || out2 == nullptr || jack_activate (client) != 0)
    {
        error = "cannot set up the JACK client";
        return;
    }
    inotifyFd = inotify_init1 (IN_CLOEXEC);
    if (inotifyFd < 0 || ::pipe (stopPipe) != 0)
    {
        error = "no inotify";
        return;
    }
    const auto slash = statePath.rfind ('/');
    inotify_add_watch (inotifyFd, statePath.substr (0, slash).c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    watcher = std::thread ([this] { watch(); });
    connector = std::thread ([this] { splitter(); });
}

SimulatedSpeaker::~SimulatedSpeaker()
{
    {
        std::lock_guard<std::mutex> l (lock);
        stopping = true;
    }
    changed.notify_all();
    if (stopPipe[1] >= 0)
        (void) ::write (stopPipe[1], "x", 1);
    if (watcher.joinable())
        watcher.join();
    if (connector.joinable())
        connector.join();
    if (client != nullptr)
    {
        jack_deactivate (client);
        jack_client_close (client);
    }
    for (int fd : { inotifyFd, stopPipe[0], stopPipe[1] })
        if (fd >= 0)
            ::close (fd);
}

int SimulatedSpeaker::process (unsigned frames, void* arg)
{
    auto& self = *static_cast<SimulatedSpeaker*> (arg);
    auto* x = static_cast<const float*> (jack_port_get_buffer (self.in1, frames));
    auto* loop = static_cast<const float*> (jack_port_get_buffer (self.in2, frames));
    auto* mic = static_cast<float*> (jack_port_get_buffer (self.out1, frames));
    auto* back = static_cast<float*> (jack_port_get_buffer (self.out2, frames));
    Model* m = self.current.load (std::memory_order_acquire);
    float peak = 0.0f;
    for (unsigned i = 0; i < frames; ++i)
    {
        mic[i] = m != nullptr ? (float) m->process (x[i]) : 0.0f;
        back[i] = loop[i];
        peak = std::max (peak, std::abs (x[i]));
    }
    for (float was = self.loudest.load(); peak > was && ! self.loudest.compare_exchange_weak (was, peak);)
    {
    }
    return 0;
}

void SimulatedSpeaker::portConnected (unsigned, unsigned, int, void* arg)
{
    auto& self = *static_cast<SimulatedSpeaker*> (arg);
    {
        std::lock_guard<std::mutex> l (self.lock);
        self.connectionsChanged = true;
    }
    self.changed.notify_all();
}

void SimulatedSpeaker::splitter()
{
    // JACK takes no calls back into the server from its callbacks: the connections are made here.
    for (;;)
    {
        {
            std::unique_lock<std::mutex> l (lock);
            changed.wait (l, [this] { return connectionsChanged || stopping; });
            if (stopping)
                return;
            connectionsChanged = false;
        }
        if (const char** sources = jack_port_get_all_connections (client, in1))
        {
            for (const char** s = sources; *s != nullptr; ++s)
                if (! jack_port_connected_to (in2, *s))
                    jack_connect (client, *s, jack_port_name (in2));
            jack_free (sources);
        }
    }
}

void SimulatedSpeaker::watch()
{
    const auto name = statePath.substr (statePath.rfind ('/') + 1);
    alignas (inotify_event) char buffer[4096];
    for (;;)
    {
        pollfd fds[2] = { { inotifyFd, POLLIN, 0 }, { stopPipe[0], POLLIN, 0 } };
        if (::poll (fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
            return;
        const auto n = ::read (inotifyFd, buffer, sizeof (buffer));
        bool ours = false;
        for (ssize_t at = 0; at < n;)
        {
            const auto* e = reinterpret_cast<const inotify_event*> (buffer + at);
            ours = ours || (e->len > 0 && name == e->name);
            at += (ssize_t) (sizeof (inotify_event) + e->len);
        }
        if (ours)
            reload();
    }
}

void SimulatedSpeaker::reload()
{
    std::ifstream in (statePath);
    std::stringstream text;
    text << in.rdbuf();
    const auto s = text.str();
    const auto begin = s.find ("[current]");
    const auto end = s.find ("END_OSC_DATA", begin);
    Croot tree;
    buildAddresses (tree);
    readPresetText (tree, INIT_DATA);
    if (begin != std::string::npos && end != std::string::npos)
        readPresetText (tree, s.substr (begin + 10, end + 12 - begin - 10));
    ResponseModel responses (tree);
    const auto& r = responses.channel (channel);
    auto m = std::make_unique<Model>();
    m->amplifierSections.assign (r.peq.begin(), r.peq.end());
    m->amplifierSections.insert (m->amplifierSections.end(), r.crossover.begin(), r.crossover.end());
    m->amplifier = SectionFilter (m->amplifierSections);
    m->roomFilter = SectionFilter (room());
    m->gain = std::pow (10.0, r.crossoverGainDb / 20.0) * (r.polarity >= 90 ? -1.0 : 1.0);
    m->delay = (int) std::lround (r.delayMs * 0.001 * sampleRate) + distanceSamples;
    std::lock_guard<std::mutex> l (lock);
    current.store (m.get(), std::memory_order_release);
    models.push_back (std::move (m));
    ++generations;
    changed.notify_all();
}

int SimulatedSpeaker::generation() const
{
    std::lock_guard<std::mutex> l (lock);
    return generations;
}

bool SimulatedSpeaker::waitForGeneration (int seen, int timeoutMs) const
{
    std::unique_lock<std::mutex> l (lock);
    return changed.wait_for (l, std::chrono::milliseconds (timeoutMs), [&] { return generations > seen; });
}

std::complex<double> SimulatedSpeaker::response (double hz) const
{
    std::lock_guard<std::mutex> l (lock);
    const Model* m = models.empty() ? nullptr : models.back().get();
    if (m == nullptr)
        return 0.0;
    const auto r = room();
    return m->gain * sectionsComplexResponse (m->amplifierSections.data(), (int) m->amplifierSections.size(), hz)
        * sectionsComplexResponse (r.data(), (int) r.size(), hz);
}
} // namespace kr::test
