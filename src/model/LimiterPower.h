#pragma once
// The limiter's threshold as a power, and back. The threshold is a peak voltage at a channel's
// output (the limiter node's "thres"); a sine with that peak into a load of R ohms gives
// P = V² / (2 R), the power the Configuration page shows beside the volts. Bridged, the two
// outputs drive the speaker in antiphase: it sees twice a channel's voltage and four times the
// power, and the volts field shows the doubled figure while each channel's node holds its half.
// With the channels linked (Channel Link, or a mode that links them) both channels take the
// same threshold, as they do from the volts field.
//
// So that a user can give the power (from the speaker's rating) instead of the voltage: the
// voltage for a power into a load, refused rather than clamped where no threshold gives it,
// the formula that says how it follows, and the margin of a threshold against a speaker's
// rated power and impedance.
//
// Core library: no GUI.
#include <optional>
#include <string>

namespace kr
{
class Cparam;

/** The power of a sine with peak `peakVolts` into `ohms`: V² / (2 R). */
double sinePowerWatts (double peakVolts, double ohms);
/** The peak voltage of a sine of `watts` into `ohms`: √(2 R P). */
double sinePeakVolts (double watts, double ohms);

/** The output's peak voltage for a channel's threshold: twice it bridged. */
constexpr double outputVolts (double channelVolts, bool bridged) { return bridged ? 2.0 * channelVolts : channelVolts; }

/** The power the Configuration page shows for a channel's threshold into `ohms`: whole watts,
    truncate (V² / R × 0.5 + 0.5) in single precision, four times bridged; -1 without a load
    (`ohms` not above zero). */
int shownThresholdWatts (float channelVolts, float ohms, bool bridged);

struct ThresholdFromPower
{
    /** Empty when the power gives a threshold; else why not ("above the amplifier's highest
        threshold, 50 Vp: 200 W into 8 Ω needs 56.6 Vp"). */
    std::string refusal;
    /** The threshold each channel's limiter takes: on the parameter's step, at or below the
        exact voltage, so that the limiter never lets through more than the power asked for. */
    float channelVolts = 0.0f;
    /** The output's peak voltage, the volts field's figure (twice channelVolts bridged). */
    float outputVolts = 0.0f;
    /** The power the page shows for it then (shownThresholdWatts): the whole watts asked for
        where a step's power lies within half a watt below them; where the steps are coarser
        than that (high voltages into low loads), up to a step's worth of watts fewer. */
    int shownWatts = 0;
    /** How the voltage follows from the power: "Vp = √(2 × 8 Ω × 200 W) = 56.57 V"; bridged
        "Vp = √(2 × 8 Ω × 800 W) = 113.14 V across the bridge, 56.57 V per channel". */
    std::string formula;

    explicit operator bool() const { return refusal.empty(); }
};

/** The threshold for `watts` into `ohms` (the speaker load, across the bridge when `bridged`),
    for a channel's limiter threshold `thres` whose model reaches at most `maxChannelVolts`
    (its 0 dBfs). Refused: a power that is not above zero, no load, or a voltage outside what
    the limiter and the model can take. */
ThresholdFromPower thresholdForPower (double watts, double ohms, bool bridged, const Cparam& thres, float maxChannelVolts);

/** What a speaker is rated for. */
struct SpeakerRating
{
    double watts = 0.0; ///< its rated power
    double ohms = 0.0;  ///< its rated impedance
};

struct RatingMargin
{
    /** The power of the threshold into the rated impedance (sinePowerWatts). */
    double thresholdWatts = 0.0;
    /** 10 log10 (rated power / thresholdWatts): above zero the threshold lies below the rating. */
    double marginDb = 0.0;
    /** The highest output peak voltage the rating allows: √(2 Z P). */
    double ratedOutputVolts = 0.0;
    /** The threshold lets through more than the rating allows: the page asks before it is set. */
    bool exceedsRating = false;
    /** "3.0 dB below the speaker's rating of 200 W into 8 Ω (56.6 Vp)", or "... above ...". */
    std::string text;
};

/** The margin of a threshold, given as the output's peak voltage (the volts field's figure),
    against `rating`; nothing for a voltage or a rating without power or impedance above zero. */
std::optional<RatingMargin> marginAgainstRating (double outputPeakVolts, SpeakerRating rating);
} // namespace kr
