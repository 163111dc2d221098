#pragma once
// Waiting on the message thread without a window's event loop: the command-line tool, the
// soak, the benchmarks and the tests run the message loop until something holds.
//
// `MessageManager::runDispatchLoopUntil` sleeps 1 ms at a time while nothing is queued, so
// every reply would wait up to a millisecond before it is handled. These block instead, in
// poll(2) on the descriptors JUCE's Linux run loop serves (its message queue among them,
// and the X display where there is one) until one is ready or the deadline has come. Each
// wake-up hands one ready descriptor to JUCE through its run loop's per-descriptor entry,
// which keeps no state between calls, so a wait may run inside a message or a descriptor
// callback that another wait, or JUCE's own loop, dispatched.
#include <chrono>
#include <cstdint>
#include <functional>

namespace kr
{
/** On the message thread: runs the message loop until `done` holds (true) or `limit` has
    passed (false). `done` is looked at first and after every wake-up; once the deadline
    has come, what is already queued is still dispatched once. Returns false at once when
    the loop has been told to stop, and (asserting) when called on another thread. */
bool runMessagesUntil (const std::function<bool()>& done, std::chrono::milliseconds limit);

/** On the message thread: runs the message loop for `time`. */
void runMessagesFor (std::chrono::milliseconds time);

/** From any thread: makes the waits look at their conditions again (posts a message that
    does nothing). A wait sees what messages change; a thread that changes something else
    that a wait may be watching calls this after the change. */
void wakeMessageWaits();

/** How often the waits above have woken up, in the whole process (each wake-up is one
    poll(2) that returned: something was ready, or a deadline came). */
std::uint64_t messageWaitWakeups();
} // namespace kr
