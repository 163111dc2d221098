#pragma once
// Keeps the amplifier's meter stream going while online. The stream is asked for again after
// every 51 meters, and also when it has stopped: another program on the same device may have
// sent "/offline" (which stops the stream for every program that reads the device), or a
// request may have been lost. A stream silent for stallMs is asked for again, at most once a
// stallMs; the check runs on a timer of the message thread while online only.
#include <juce_events/juce_events.h>

#include <functional>

namespace kr
{
class MeterRenewal : private juce::Timer
{
public:
    static constexpr int stallMs = 2000;
    static constexpr int checkIntervalMs = 250;

    /** `clock`: milliseconds of a monotonic clock; `request`: queues the meter request. */
    MeterRenewal (std::function<juce::int64()> clock, std::function<void()> request);
    ~MeterRenewal() override;

    /** Online: the stream is watched from now on (the request of going online was just queued). */
    void start();
    /** Offline: no more requests. */
    void stop();
    /** A meter arrived. */
    void meterReceived();
    /** A meter request was queued (the one after 51 meters). */
    void requested();

private:
    void timerCallback() override;

    std::function<juce::int64()> clock;
    std::function<void()> request;
    juce::int64 lastMeter = 0, lastRequest = 0;
};
} // namespace kr
