#pragma once
// Measured responses as text: REW's "Export measurement as text" (comment lines starting with
// "*", then frequency, SPL and phase a line) and plain CSV of two or three columns (frequency,
// level in dB, optionally phase in degrees), separated by commas, semicolons, tabs or blanks,
// with an optional header line and comment lines starting with "#". Numbers may use a decimal
// comma where the columns are not separated by commas.
//
// Core library: no GUI.
#include "graph/MeasuredCurve.h"

#include <juce_core/juce_core.h>

#include <string>

namespace kr
{
/** Files larger than this are not read: a measurement at the finest resolution of the longest
    sweep is about 16 MB. */
constexpr juce::int64 maxMeasurementFileSize = 64 * 1024 * 1024;
/** Texts of more lines than this are refused before they are read: the longest sweep gives
    about half a million points. */
constexpr std::size_t maxMeasurementLines = 1 << 20;

struct MeasurementRead
{
    bool ok = false;
    int line = 0;       ///< 1-based line that could not be read; 0 when the whole file is at fault
    std::string reason; ///< a sentence fragment ("\"abc\" in column 2 is not a number")
    Measurement measurement;
    bool rewExport = false; ///< the text had REW's "*" comment lines

    explicit operator bool() const { return ok; }
};

/** Reads a measurement: at least two points, frequencies above 0 and rising from line to line,
    some of them reaching into 20 Hz - 20 kHz, at most maxMeasurementLines lines. */
MeasurementRead readMeasurementText (const std::string& text);

/** readMeasurementText of a file's text; an unreadable file gives line 0 and the reason. */
MeasurementRead readMeasurementFile (const juce::File& file);
} // namespace kr
