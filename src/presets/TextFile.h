#pragma once
// Reading a whole text file that a user hands us (a preset, filter settings, a measurement):
// a regular file only (readRegularFile), up to a limit, without a leading UTF-8 byte-order mark
// (text editors add one).
//
// Core library: no GUI.
#include <juce_core/juce_core.h>

#include <string>

namespace kr
{
/** Reads `file` into `text`. On failure returns false with the reason ("no such file", "not a
    regular file", "cannot read the file (...)", or `tooLargeReason` beyond `maxBytes`), `text`
    empty. */
bool readWholeTextFile (const juce::File& file, std::string& text, std::string& reason, juce::int64 maxBytes,
                        const std::string& tooLargeReason);
} // namespace kr
