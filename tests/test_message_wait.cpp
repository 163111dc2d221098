// Waiting on the message thread: a wait ends with the message that makes its condition
// hold, sleeps (rather than waking every millisecond) while nothing comes, and may run
// inside a message or a descriptor callback that another wait dispatched.
#include <gtest/gtest.h>

#include "link/MessageWait.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace kr;
using namespace std::chrono_literals;

namespace
{
// A loop that slept 1 ms at a time would wake about 100 times in the waits below.
constexpr std::uint64_t fewWakeups = 10;

/** Posts `work` to the message thread from a thread of its own after `delay`. */
struct LatePoster
{
    LatePoster (std::chrono::milliseconds delay, std::function<void()> work)
        : thread ([delay, w = std::move (work)]() mutable {
              std::this_thread::sleep_for (delay);
              juce::MessageManager::callAsync (std::move (w));
          })
    {
    }
    ~LatePoster() { thread.join(); }
    std::thread thread;
};

/** A pipe served by the message loop: its callback reads what is there and counts the
    times it was called with nothing to read. */
struct WatchedPipe
{
    WatchedPipe (std::function<void()> callback = {}) : onData (std::move (callback))
    {
        if (::pipe2 (fds, O_NONBLOCK | O_CLOEXEC) != 0)
            ADD_FAILURE() << "pipe2 failed";
        juce::LinuxEventLoop::registerFdCallback (fds[0], [this] (int fd) {
            char buffer[16];
            if (::read (fd, buffer, sizeof buffer) <= 0)
                ++emptyCalls;
            else if (++reads == 1 && this->onData)
                this->onData();
        });
    }
    ~WatchedPipe()
    {
        juce::LinuxEventLoop::unregisterFdCallback (fds[0]);
        ::close (fds[0]);
        ::close (fds[1]);
    }
    void write() { ASSERT_EQ (::write (fds[1], "x", 1), 1); }

    int fds[2] { -1, -1 };
    int reads = 0, emptyCalls = 0;
    std::function<void()> onData;
};
} // namespace

TEST (MessageWait, EndsWithTheMessageThatMakesTheConditionHoldAndSleepsMeanwhile)
{
    bool posted = false;
    int checks = 0, checksAfterDone = 0;
    auto condition = [&] {
        if (posted)
            ++checksAfterDone;
        ++checks;
        return posted;
    };
    const auto before = messageWaitWakeups();
    {
        LatePoster poster (100ms, [&] { posted = true; });
        EXPECT_TRUE (runMessagesUntil (condition, 60s));
    }
    EXPECT_EQ (checksAfterDone, 1); // it returned on the first look that found it so
    EXPECT_LE (checks, (int) fewWakeups);
    EXPECT_LE (messageWaitWakeups() - before, fewWakeups);
}

TEST (MessageWait, DeadlineEndsAWaitThatNothingSatisfies)
{
    // Nothing at all comes; then a message comes that is handled but does not satisfy it.
    auto before = messageWaitWakeups();
    EXPECT_FALSE (runMessagesUntil ([] { return false; }, 100ms));
    EXPECT_LE (messageWaitWakeups() - before, fewWakeups);

    bool handled = false;
    before = messageWaitWakeups();
    {
        LatePoster poster (20ms, [&] { handled = true; });
        runMessagesFor (100ms);
    }
    EXPECT_TRUE (handled);
    EXPECT_LE (messageWaitWakeups() - before, fewWakeups);

    // No time left: what is already queued is still handled, and the answer is the condition's.
    bool queued = false;
    juce::MessageManager::callAsync ([&] { queued = true; });
    EXPECT_TRUE (runMessagesUntil ([&] { return queued; }, 0ms));
}

TEST (MessageWait, NestedInAMessage)
{
    // The outer wait dispatches a message that waits for a message posted later from another
    // thread; the outer wait then goes on to the next message.
    std::vector<std::string> events;
    std::unique_ptr<LatePoster> inner, after;
    juce::MessageManager::callAsync ([&] {
        events.push_back ("outer message");
        bool arrived = false;
        inner = std::make_unique<LatePoster> (30ms, [&] {
            events.push_back ("inner message");
            arrived = true;
        });
        events.push_back (runMessagesUntil ([&] { return arrived; }, 60s) ? "inner wait done" : "inner wait failed");
        after = std::make_unique<LatePoster> (30ms, [&] { events.push_back ("later message"); });
    });
    EXPECT_TRUE (runMessagesUntil ([&] { return events.size() == 4; }, 60s));
    inner.reset();
    after.reset();
    EXPECT_EQ (events, (std::vector<std::string> { "outer message", "inner message", "inner wait done", "later message" }));
}

TEST (MessageWait, NestedInADescriptorCallback)
{
    // Two descriptors ready at once; whichever is served first waits for the other. The other
    // is then served by the nested wait, and never again by the outer one as if still ready.
    std::unique_ptr<WatchedPipe> a, b;
    auto waitForTheOther = [&] {
        runMessagesUntil ([&] { return a->reads > 0 && b->reads > 0; }, 60s);
    };
    a = std::make_unique<WatchedPipe> (waitForTheOther);
    b = std::make_unique<WatchedPipe> (waitForTheOther);
    a->write();
    b->write();
    EXPECT_TRUE (runMessagesUntil ([&] { return a->reads > 0 && b->reads > 0; }, 60s));
    runMessagesFor (20ms);
    EXPECT_EQ (a->reads, 1);
    EXPECT_EQ (b->reads, 1);
    EXPECT_EQ (a->emptyCalls + b->emptyCalls, 0);
}
