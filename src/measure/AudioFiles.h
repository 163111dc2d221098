#pragma once
// The measurement's files: WAV recordings and stimuli (any PCM or float WAV that JUCE reads;
// sweeps are written as 32-bit float), and the response in REW's text export form, which the
// measurement overlay, `eq fit` and Auto EQ read as they read REW's own files.
//
// Core library: no GUI.
#include "measure/Analysis.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace kr::measure
{
/** WAV files larger than this are not read (about 11 minutes of 96 kHz stereo in 32 bits). */
constexpr juce::int64 maxWavFileSize = 512LL * 1024 * 1024;
/** Nor files with more samples per channel than this (what one analysis can take). */
constexpr juce::int64 maxWavFrames = 1LL << 24;
constexpr int maxWavChannels = 32;

struct Recording
{
    double sampleRate = 0;
    std::vector<std::vector<float>> channels;
};

struct WavRead
{
    bool ok = false;
    std::string reason;
    Recording recording;

    explicit operator bool() const { return ok; }
};

/** Reads a WAV file from memory (what the fuzz target drives) or from a file. */
WavRead readWavData (const void* data, std::size_t size);
WavRead readWavFile (const juce::File& file);

/** Writes the channels as a 32-bit float WAV file through a temporary file beside it. */
juce::Result writeWavFile (const juce::File& file, const Recording& recording);

/** `v` with `decimals` decimals, as printf's "%.*f" writes it, but a value that rounds to
    zero is written without a minus sign ("0.000", not "-0.000"). */
std::string decimalText (double v, int decimals);

/** What an analysis found, in lines: the delay (ms and samples, and from what), the input's
    level, how clearly the impulse stands above the noise and, per octave band, the noise and
    the distortion below the response. */
std::string figuresText (const Analysis& analysis);

/** The response as REW exports it: "*" comment lines (what was measured, the delay removed,
    the sweeps, the calibration), the column names, then "frequency level phase" a line. */
std::string responseText (const Analysis& analysis, const std::vector<std::string>& notes);

/** Writes a text through a temporary file beside `file`, renamed over it. */
juce::Result writeTextFile (const juce::File& file, const std::string& text);
} // namespace kr::measure
