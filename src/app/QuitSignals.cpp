#include "app/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kr
{
namespace
{
constexpr int quitSignals[] = { SIGTERM, SIGHUP, SIGINT };
volatile sig_atomic_t writeFd = -1;

void onSignal (int signal)
{
    const int saved = errno;
    const char c = (char) signal;
    if (writeFd >= 0)
        const auto n [[maybe_unused]] = ::write (writeFd, &c, 1);
    errno = saved;
}
} // namespace

QuitSignals::QuitSignals (std::function<void (int signal)> onQuit) : quit (std::move (onQuit))
{
    int fds[2];
    if (::pipe2 (fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    readFd = fds[0];
    writeFd = fds[1];
    juce::LinuxEventLoop::registerFdCallback (readFd, [this] (int fd) {
        char buffer[16];
        int signal = 0;
        for (ssize_t n; (n = ::read (fd, buffer, sizeof buffer)) > 0;)
            signal = buffer[n - 1];
        if (quit)
            quit (signal);
    });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : quitSignals)
        ::sigaction (s, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (readFd < 0)
        return;
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    for (int s : quitSignals)
        ::sigaction (s, &standard, nullptr);
    juce::LinuxEventLoop::unregisterFdCallback (readFd);
    const int w = writeFd;
    writeFd = -1;
    ::close (w);
    ::close (readFd);
}
} // namespace kr
