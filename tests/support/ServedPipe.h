#pragma once
// A pipe whose read end the message thread's run loop serves, for tests of what
// descriptor callbacks may do: unregister each other, run a nested loop.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace kr::test
{
struct ServedPipe
{
    ServedPipe() { EXPECT_EQ (::pipe2 (fds, O_NONBLOCK | O_CLOEXEC), 0); }
    ~ServedPipe()
    {
        stopServing();
        ::close (fds[0]);
        ::close (fds[1]);
    }
    ServedPipe (const ServedPipe&) = delete;
    ServedPipe& operator= (const ServedPipe&) = delete;

    /** Each call reads one byte and then runs `onReadable`. */
    void serve (std::function<void()> onReadable)
    {
        serving = true;
        juce::LinuxEventLoop::registerFdCallback (fds[0], [this, fn = std::move (onReadable)] (int) {
            ++calls;
            char c;
            if (::read (fds[0], &c, 1) != 1)
                ++callsWithNothingToRead;
            if (fn)
                fn();
        });
    }
    void stopServing()
    {
        if (serving)
            juce::LinuxEventLoop::unregisterFdCallback (fds[0]);
        serving = false;
    }
    /** Makes the read end readable (one byte more). */
    void ready() { EXPECT_EQ (::write (fds[1], "x", 1), 1); }

    int fds[2] { -1, -1 };
    bool serving = false;
    int calls = 0;
    int callsWithNothingToRead = 0;
};

/** Dispatches for a while, serving whatever becomes ready. */
inline void dispatchFor (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
} // namespace kr::test
