#pragma once
// A JACK server of the test's own: `jackd -n NAME -d dummy` (no sound card), named uniquely so
// that test runs side by side never share one; stopped with SIGTERM (it then removes its
// sockets from /dev/shm).
//
// JACK names a client's own socket by the client's name and the user alone
// (/dev/shm/jack_NAME_UID_0, whatever the server), and binding it removes a socket of that name
// first: two clients of one name opening at the same moment on two servers take the socket
// from each other, and one of them fails ("Cannot open NAME client"). The clients made here
// carry unique names (uniqueClientName); JUCE's are fixed ("JuceJackDummy" when it looks for
// devices, and the program's own name), so the tests that open a device through JUCE take
// turns (ctest's RESOURCE_LOCK "jack"). JACK_PROMISCUOUS_SERVER is cleared for the server and
// the clients: with it, JACK names the sockets without the user and opens them to a group.
#include <jack/jack.h>

#include <chrono>
#include <fcntl.h>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kr::test
{
class JackServer
{
public:
    static constexpr const char* program = "/usr/bin/jackd";

    /** Starts it at `rate` Hz with `ports` capture and playback ports of its own ("system"; with
        none, the first client with ports is what JUCE offers first); ready() tells whether it
        answers. Its period is long (4096 frames): a client of a dummy server without real-time
        scheduling that is late on a busy machine is an xrun, and a measurement with one fails. */
    explicit JackServer (int rate, int ports = 2)
    {
        name = uniqueClientName ("kredit-test");
        ::unsetenv ("JACK_PROMISCUOUS_SERVER"); // for the clients of this process, and their children
        if (::access (program, X_OK) != 0)
            return;
        const std::string r = std::to_string (rate), p = std::to_string (ports);
        pid = ::fork();
        if (pid == 0)
        {
            ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
            ::unsetenv ("JACK_PROMISCUOUS_SERVER");
            const int null = ::open ("/dev/null", O_WRONLY);
            ::dup2 (null, 1);
            ::dup2 (null, 2);
            ::execl (program, program, "-n", name.c_str(), "--no-realtime", "-d", "dummy", "-r", r.c_str(), "-p", "4096",
                     "-C", p.c_str(), "-P", p.c_str(), (char*) nullptr);
            ::_exit (127);
        }
        // Ready when a client can connect (a few hundred milliseconds); the library's complaints
        // until then are no news.
        jack_set_error_function ([] (const char*) {});
        jack_set_info_function ([] (const char*) {});
        for (int i = 0; i < 200 && pid > 0; ++i)
        {
            jack_status_t status {};
            if (jack_client_t* c = jack_client_open (uniqueClientName ("probe").c_str(), (jack_options_t) (JackNoStartServer | JackServerName), &status, name.c_str()))
            {
                jack_client_close (c);
                up = true;
                break;
            }
            int st = 0;
            if (::waitpid (pid, &st, WNOHANG) == pid)
            {
                pid = -1;
                break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
    }

    ~JackServer()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            int st = 0;
            ::waitpid (pid, &st, 0);
        }
    }

    /** `base`, the process and a count: a name no other test's client has at the same time. */
    static std::string uniqueClientName (const std::string& base)
    {
        static int count = 0;
        return base + "-" + std::to_string (::getpid()) + "-" + std::to_string (++count);
    }

    bool ready() const { return up; }
    /** What a client names to reach it: JACK_DEFAULT_SERVER=name. */
    const std::string& serverName() const { return name; }
    static bool installed() { return ::access (program, X_OK) == 0; }

private:
    std::string name;
    pid_t pid = -1;
    bool up = false;
};
} // namespace kr::test
