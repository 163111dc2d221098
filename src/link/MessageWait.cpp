#include "link/MessageWait.h"

#include <juce_events/juce_events.h>
// The run loop's per-descriptor entry (meant for hosts that watch JUCE's descriptors themselves).
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <poll.h>
#include <vector>

namespace kr
{
namespace
{
using Clock = std::chrono::steady_clock;

std::atomic<std::uint64_t> wakeups { 0 };

/** Blocks until one of the run loop's descriptors is readable or `deadline` comes, then
    calls the callback of one that is. One only: a callback may run a nested wait that
    serves the others, and what this poll saw of them is stale once it returns. Which one
    goes round, so a busy descriptor cannot starve the rest. The descriptors are taken
    afresh every time: a callback may add or remove some. */
void dispatchReady (Clock::time_point deadline)
{
    static std::atomic<std::size_t> turn { 0 };
    const auto fds = juce::LinuxEventLoopInternal::getRegisteredFds();
    std::vector<pollfd> polled;
    polled.reserve (fds.size());
    for (const int fd : fds)
        polled.push_back ({ fd, POLLIN, 0 }); // JUCE registers its descriptors for reading

    const auto left = std::max (Clock::duration::zero(), deadline - Clock::now());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds> (left);
    const timespec timeout { (std::time_t) seconds.count(),
                             (long) std::chrono::duration_cast<std::chrono::nanoseconds> (left - seconds).count() };
    const int ready = ::ppoll (polled.data(), (nfds_t) polled.size(), &timeout, nullptr);
    wakeups.fetch_add (1, std::memory_order_relaxed);
    if (ready <= 0)
        return; // the deadline, or a signal: the caller looks again

    const std::size_t first = turn.fetch_add (1, std::memory_order_relaxed);
    for (std::size_t k = 0; k < polled.size(); ++k)
    {
        const auto& p = polled[(first + k) % polled.size()];
        if (p.revents != 0)
        {
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (p.fd);
            return;
        }
    }
}
} // namespace

bool runMessagesUntil (const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || ! messages->isThisTheMessageThread())
    {
        jassertfalse; // only the message thread may run its loop
        return done();
    }
    // A limit beyond any wait still gives a deadline the clock can hold.
    const auto deadline = Clock::now() + std::min<std::chrono::milliseconds> (limit, std::chrono::hours (24 * 365));
    for (;;)
    {
        if (done())
            return true;
        if (messages->hasStopMessageBeenSent())
            return false; // nothing is posted any more
        const bool last = Clock::now() >= deadline;
        dispatchReady (deadline);
        if (last)
            return done();
    }
}

void runMessagesFor (std::chrono::milliseconds time)
{
    runMessagesUntil ([] { return false; }, time);
}

void wakeMessageWaits()
{
    juce::MessageManager::callAsync ([] {});
}

std::uint64_t messageWaitWakeups()
{
    return wakeups.load (std::memory_order_relaxed);
}
} // namespace kr
