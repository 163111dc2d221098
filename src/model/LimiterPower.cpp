#include "model/LimiterPower.h"

#include "model/Nodes.h"

#include <cmath>
#include <cstdio>

namespace kr
{
namespace
{
const char* const ohm = "\xce\xa9";      // Ω
const char* const root = "\xe2\x88\x9a"; // √
const char* const times = "\xc3\x97";    // ×

/** A number with at most `decimals` decimals and no trailing zeros: "8", "2.5", "56.57". */
std::string number (double v, int decimals = 2)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, v);
    std::string s = text;
    if (s.find ('.') != std::string::npos)
    {
        s.erase (s.find_last_not_of ('0') + 1);
        if (s.back() == '.')
            s.pop_back();
    }
    return s;
}

bool positive (double v) { return std::isfinite (v) && v > 0.0; }
} // namespace

double sinePowerWatts (double peakVolts, double ohms) { return peakVolts * peakVolts / (2.0 * ohms); }

double sinePeakVolts (double watts, double ohms) { return std::sqrt (2.0 * ohms * watts); }

int shownThresholdWatts (float channelVolts, float ohms, bool bridged)
{
    if (! (ohms > 0.0f))
        return -1;
    const int watts = (int) (channelVolts * channelVolts / ohms * 0.5f + 0.5f);
    return bridged ? watts * 4 : watts;
}

ThresholdFromPower thresholdForPower (double watts, double ohms, bool bridged, const Cparam& thres, float maxChannelVolts)
{
    ThresholdFromPower t;
    if (! positive (watts))
    {
        t.refusal = "a power above 0 W is needed";
        return t;
    }
    if (! positive (ohms))
    {
        t.refusal = "the speaker load is needed to turn watts into volts";
        return t;
    }

    const double out = sinePeakVolts (watts, ohms);
    const double channel = bridged ? out / 2.0 : out;
    const std::string asked = number (watts) + " W into " + number (ohms) + " " + ohm;
    t.formula = std::string ("Vp = ") + root + "(2 " + times + " " + number (ohms) + " " + ohm + " " + times + " "
        + number (watts) + " W) = " + number (out) + " V";
    if (bridged)
        t.formula += " across the bridge, " + number (channel) + " V per channel";

    // The range the threshold has here: the parameter's, up to the model's 0 dBfs.
    const double lowest = thres.valueAt (thres.minIndex);
    const double highest = std::min ((double) thres.valueAt (thres.maxIndex), (double) maxChannelVolts);
    // A power computed from a step's own volts gives that step back, not the one below it.
    const double slack = 1e-9 * channel;
    if (channel > highest + slack)
    {
        t.refusal = "above the amplifier's highest threshold, " + number (outputVolts (highest, bridged), 1) + " Vp: " + asked
            + " needs " + number (out, 1) + " Vp";
        return t;
    }
    if (channel < lowest - slack)
    {
        t.refusal = "below the lowest threshold, " + number (outputVolts (lowest, bridged), 1) + " Vp: " + asked + " needs "
            + number (out, 2) + " Vp";
        return t;
    }

    // The step at or below the exact voltage.
    int i = thres.indexOfValue ((float) channel);
    while (i > thres.minIndex && (double) thres.valueAt (i) > channel + slack)
        --i;
    t.channelVolts = thres.valueAt (i);
    t.outputVolts = (float) outputVolts (t.channelVolts, bridged);
    t.shownWatts = shownThresholdWatts (t.channelVolts, (float) ohms, bridged);
    return t;
}

std::optional<RatingMargin> marginAgainstRating (double outputPeakVolts, SpeakerRating rating)
{
    if (! positive (outputPeakVolts) || ! positive (rating.watts) || ! positive (rating.ohms))
        return std::nullopt;
    RatingMargin m;
    m.thresholdWatts = sinePowerWatts (outputPeakVolts, rating.ohms);
    m.marginDb = 10.0 * std::log10 (rating.watts / m.thresholdWatts);
    m.ratedOutputVolts = sinePeakVolts (rating.watts, rating.ohms);
    m.exceedsRating = m.thresholdWatts > rating.watts * (1.0 + 1e-9);
    char db[32];
    std::snprintf (db, sizeof (db), "%.1f dB", std::abs (m.marginDb));
    m.text = std::string (db) + (m.exceedsRating ? " above" : " below") + " the speaker's rating of " + number (rating.watts)
        + " W into " + number (rating.ohms) + " " + ohm + " (" + number (m.ratedOutputVolts, 1) + " Vp)";
    return m;
}
} // namespace kr
