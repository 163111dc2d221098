#pragma once
// Microphone calibration files as REW reads them (".cal", ".txt"): lines of frequency (Hz),
// level (dB) and optionally phase (degrees), separated by blanks, tabs, commas or semicolons;
// lines starting with "*" are comments. A sensitivity may head the file, as miniDSP writes it
// (`"Sens Factor =-1.378dB, SERNO: 7001234"`, quotes optional) or as a comment giving the level
// at a frequency (`*1000Hz -38.6`). The curve is the microphone's deviation: the measurement
// takes it off its level and phase (between the file's points interpolated over the logarithm
// of the frequency, beyond its ends the end value). The sensitivity is read and named in the
// response's header; the levels stay relative to the sweep.
//
// Core library: no GUI.
#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

namespace kr::measure
{
/** Calibration files larger than this are not read: real ones are a few kilobytes. */
constexpr juce::int64 maxCalibrationFileSize = 4 * 1024 * 1024;

struct Calibration
{
    std::vector<double> hz, db, phaseDeg; ///< phaseDeg empty when the file has no phase column
    std::optional<double> sensitivityDb;
    std::string sensitivityText; ///< the header as written ("Sens Factor =-1.378dB", "1000Hz -38.6")

    /** The deviation at `hz` (dB; degrees), held at the end values beyond the file's range. */
    double levelAt (double hz) const;
    double phaseAt (double hz) const;
};

struct CalibrationRead
{
    bool ok = false;
    int line = 0; ///< 1-based line at fault; 0 for the whole file
    std::string reason;
    Calibration calibration;

    explicit operator bool() const { return ok; }
};

CalibrationRead readCalibrationText (const std::string& text);
CalibrationRead readCalibrationFile (const juce::File& file);
} // namespace kr::measure
