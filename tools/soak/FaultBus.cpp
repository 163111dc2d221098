/*
 * Wraps another bus so that the devices it opens can deliver incoming reports late or mixed with
 * made-up meter reports. Each wrapped device offers one epoll descriptor that becomes readable
 * when the inner device has input or its own timer fires; the caller then calls read, which queues
 * new input, returns at most one report and sets the timer for the next. The switches on the bus
 * reach open devices through shared state, and arm their timers so that a waiting reader notices
 * the change.
 */
#include "Soak.h"

#include <oscpack/osc/OscOutboundPacketStream.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace soak
{
// The two switches are atomic because read loads them without the lock, which guards only the
// timer list.
struct FaultBus::Shared
{
    std::atomic<bool> flood { false };
    std::atomic<int> slowMs { 0 };
    std::mutex lock;
    std::vector<int> timers; // of the open devices, kicked when a fault is switched
};

namespace
{
using namespace std::chrono;

void arm (int timer, Clock::duration after)
{
    itimerspec timing {};
    // An all-zero time would disarm the timer, so a moment already past becomes 1 ns and fires at
    // once. For example, 1500 ms gives 1 s and 500000000 ns.
    const auto ns = std::max<long long> (duration_cast<nanoseconds> (after).count(), 1);
    timing.it_value.tv_sec = (time_t) (ns / 1000000000);
    timing.it_value.tv_nsec = (long) (ns % 1000000000);
    ::timerfd_settime (timer, 0, &timing, nullptr);
}

class FaultDevice final : public kr::HidDevice
{
public:
    FaultDevice (std::unique_ptr<kr::HidDevice> d, std::shared_ptr<FaultBus::Shared> s)
        : inner (std::move (d)), shared (std::move (s)),
          epoll (::epoll_create1 (EPOLL_CLOEXEC)),
          timer (::timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
    {
        epoll_event e {};
        e.events = EPOLLIN | EPOLLRDHUP;
        e.data.fd = inner->pollFd();
        ::epoll_ctl (epoll, EPOLL_CTL_ADD, inner->pollFd(), &e);
        e.events = EPOLLIN;
        e.data.fd = timer;
        ::epoll_ctl (epoll, EPOLL_CTL_ADD, timer, &e);
        const std::lock_guard<std::mutex> l (shared->lock);
        shared->timers.push_back (timer);
        arm (timer, 1ms); // a fault may be on already
    }

    ~FaultDevice() override
    {
        {
            // Unregistering under the lock before closing keeps a switch from arming a descriptor
            // that is closed or already reused.
            const std::lock_guard<std::mutex> l (shared->lock);
            auto& t = shared->timers;
            t.erase (std::remove (t.begin(), t.end(), timer), t.end());
        }
        ::close (timer);
        ::close (epoll);
    }

    std::uint16_t vendorId() const override { return inner->vendorId(); }
    std::uint16_t productId() const override { return inner->productId(); }
    std::string string4() override { return inner->string4(); }
    int pollFd() const override { return epoll; }

    kr::HidReadResult read (std::uint8_t* report) override
    {
        std::uint64_t ticks;
        // Clears the expiry, which would otherwise keep the epoll descriptor readable; being
        // non-blocking, it returns at once when input caused the wake.
        const auto n [[maybe_unused]] = ::read (timer, &ticks, sizeof ticks);
        const auto now = Clock::now();
        const auto delay = milliseconds (shared->slowMs.load());

        // Everything the device has goes to the back of the line, due after the delay.
        for (;;)
        {
            std::array<std::uint8_t, kr::hidReportSize> r;
            const auto result = inner->read (r.data());
            if (result == kr::HidReadResult::gone)
            {
                if (! gone) // a hung-up socket stays readable: from now on only the timer wakes
                    ::epoll_ctl (epoll, EPOLL_CTL_DEL, inner->pollFd(), nullptr);
                gone = true;
                break;
            }
            if (result == kr::HidReadResult::none)
                break;
            // The queue stays in arrival order: after the delay drops from 200 ms to 0, a new
            // report still waits behind older ones.
            held.push_back ({ now + delay, r });
        }

        kr::HidReadResult result = kr::HidReadResult::none;
        // Held reports come before meters, and the end of the device is passed on only once this
        // queue is empty.
        if (! held.empty() && held.front().due <= now)
        {
            std::memcpy (report, held.front().bytes.data(), kr::hidReportSize);
            held.pop_front();
            result = kr::HidReadResult::report;
        }
        else if (shared->flood && nextMeter <= now)
        {
            writeMeter (report);
            // Limits catching up after a stall: if 20 ms behind, the next meter is due at now - 5
            // ms, so about six more follow quickly instead of twenty.
            nextMeter = std::max (nextMeter + 1ms, now - 5ms);
            result = kr::HidReadResult::report;
        }
        else if (gone && held.empty())
            return kr::HidReadResult::gone;

        // The next moment something is due.
        auto next = Clock::time_point::max();
        if (! held.empty())
            next = held.front().due;
        if (shared->flood)
            next = std::min (next, nextMeter);
        if (next != Clock::time_point::max())
            arm (timer, next - Clock::now());
        return result;
    }

    kr::HidWriteResult write (const std::uint8_t* report, int timeoutMs) override
    {
        return inner->write (report, timeoutMs);
    }

private:
    void writeMeter (std::uint8_t* report)
    {
        char buffer[kr::hidReportSize];
        osc::OutboundPacketStream s (buffer, sizeof buffer);
        const float level = (float) (++meters % 100) / 100.0f;
        s << osc::BeginMessage ("/meter") << level << level * 0.5f << level * 0.25f << level * 0.125f << osc::EndMessage;
        std::memset (report, 0, kr::hidReportSize);
        // Byte 1 holds the message length and the message starts at byte 2; here it takes 32
        // bytes, 8 for the address, 8 for the type tags and 16 for four floats.
        report[1] = (std::uint8_t) s.Size();
        std::memcpy (report + 2, s.Data(), s.Size());
    }

    struct Held
    {
        Clock::time_point due;
        std::array<std::uint8_t, kr::hidReportSize> bytes;
    };

    std::unique_ptr<kr::HidDevice> inner;
    std::shared_ptr<FaultBus::Shared> shared;
    int epoll, timer;
    std::deque<Held> held;
    Clock::time_point nextMeter {};
    unsigned meters = 0;
    bool gone = false;
};
} // namespace

FaultBus::FaultBus (std::unique_ptr<kr::HidBus> i) : inner (std::move (i)), shared (std::make_shared<Shared>()) {}
FaultBus::~FaultBus() = default;

std::vector<kr::HidDeviceInfo> FaultBus::enumerate() { return inner->enumerate(); }

std::unique_ptr<kr::HidDevice> FaultBus::open (const kr::HidDeviceInfo& info, int& error)
{
    auto device = inner->open (info, error);
    if (device == nullptr)
        return nullptr;
    // Sharing ownership of the state lets a device outlive the bus.
    return std::make_unique<FaultDevice> (std::move (device), shared);
}

void FaultBus::setMeterFlood (bool on)
{
    // Set before the timers are armed, so the read they wake sees the new value.
    shared->flood = on;
    const std::lock_guard<std::mutex> l (shared->lock);
    for (int t : shared->timers)
        arm (t, 1ms);
}

void FaultBus::setSlowReplies (int milliseconds)
{
    // Applies to reports read from now on; those already held keep their due time.
    shared->slowMs = milliseconds;
    const std::lock_guard<std::mutex> l (shared->lock);
    for (int t : shared->timers)
        arm (t, 1ms);
}
} // namespace soak
