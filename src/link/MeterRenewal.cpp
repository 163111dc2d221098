#include "link/MeterRenewal.h"

#include <algorithm>

namespace kr
{
MeterRenewal::MeterRenewal (std::function<juce::int64()> c, std::function<void()> r)
    : clock (std::move (c)), request (std::move (r))
{
}

MeterRenewal::~MeterRenewal() { stopTimer(); }

void MeterRenewal::start()
{
    lastMeter = lastRequest = clock();
    startTimer (checkIntervalMs);
}

void MeterRenewal::stop() { stopTimer(); }

void MeterRenewal::meterReceived() { lastMeter = clock(); }

void MeterRenewal::requested() { lastRequest = clock(); }

void MeterRenewal::timerCallback()
{
    const auto now = clock();
    if (now - std::max (lastMeter, lastRequest) < stallMs)
        return;
    lastRequest = now;
    request();
}
} // namespace kr
