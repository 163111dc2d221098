#include "measure/AudioFiles.h"

#include "presets/PresetFile.h"
#include "version/Version.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

namespace kr::measure
{
namespace
{
/** What JUCE's reader should not be handed (it builds a channel layout from the header before
    anything is checked, and casts numbers beyond its speaker types to them): more than 32
    channels, or a channel mask with bits beyond the 18 speaker positions WAV defines. Looks at
    the chunks within the `size` bytes given (the file's start). */
std::optional<std::string> headerProblem (const std::uint8_t* p, std::size_t size)
{
    auto u16 = [p] (std::size_t at) { return (unsigned) p[at] | ((unsigned) p[at + 1] << 8); };
    auto u32 = [p] (std::size_t at) { return (std::uint32_t) p[at] | ((std::uint32_t) p[at + 1] << 8) | ((std::uint32_t) p[at + 2] << 16) | ((std::uint32_t) p[at + 3] << 24); };
    if (size < 12 || (std::memcmp (p, "RIFF", 4) != 0 && std::memcmp (p, "RF64", 4) != 0) || std::memcmp (p + 8, "WAVE", 4) != 0)
        return std::nullopt; // JUCE refuses it itself
    bool found = false;
    for (std::size_t at = 12; at + 8 <= size;)
    {
        const std::uint32_t length = u32 (at + 4);
        if (std::memcmp (p + at, "fmt ", 4) == 0)
        {
            if (at + 8 + 16 > size)
                break;
            found = true;
            const unsigned channels = u16 (at + 8 + 2);
            if (channels < 1 || channels > (unsigned) maxWavChannels)
                return std::string ("a WAV file of 1 to 32 channels is needed");
            if (u16 (at + 8) == 0xfffe && length >= 24 && (at + 8 + 24 > size || (u32 (at + 8 + 20) & ~0x3ffffu) != 0))
                return std::string ("the file's channel mask names speakers WAV does not have");
        }
        if (std::memcmp (p + at, "data", 4) == 0)
            break;
        at += 8 + (std::size_t) length + (length & 1);
    }
    if (! found)
        return std::string ("the file's format is not within its first 4 KB");
    return std::nullopt;
}

WavRead readWav (juce::InputStream* stream)
{
    WavRead r;
    {
        std::uint8_t head[4096];
        const auto n = stream->read (head, (int) sizeof (head));
        stream->setPosition (0);
        if (n > 0)
            if (auto problem = headerProblem (head, (std::size_t) n))
            {
                delete stream;
                r.reason = *problem;
                return r;
            }
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream, true));
    if (reader == nullptr)
    {
        r.reason = "not a WAV file JUCE can read";
        return r;
    }
    if (reader->numChannels < 1 || reader->numChannels > (unsigned) maxWavChannels)
    {
        r.reason = "a WAV file of 1 to 32 channels is needed";
        return r;
    }
    if (! (reader->sampleRate >= 8000.0 && reader->sampleRate <= 384000.0))
    {
        r.reason = "the sample rate must be 8000 - 384000 Hz";
        return r;
    }
    if (reader->lengthInSamples <= 0)
    {
        r.reason = "the file holds no samples";
        return r;
    }
    if (reader->lengthInSamples > maxWavFrames)
    {
        r.reason = "the file is too long (more than " + std::to_string (maxWavFrames) + " samples a channel)";
        return r;
    }
    const auto frames = (std::size_t) reader->lengthInSamples;
    const auto channels = (std::size_t) reader->numChannels;
    // The header's length may promise more than the file holds: reading past its data gives
    // zeros, so nothing is taken on trust beyond what the stream's size allows.
    if (auto total = stream->getTotalLength(); total >= 0 && (juce::int64) (frames * channels) > total)
    {
        r.reason = "the file is shorter than its header says";
        return r;
    }
    r.recording.sampleRate = reader->sampleRate;
    r.recording.channels.assign (channels, std::vector<float> (frames));
    std::vector<float*> dest;
    for (auto& c : r.recording.channels)
        dest.push_back (c.data());
    if (! reader->read (dest.data(), (int) channels, 0, (int) frames))
    {
        r = {};
        r.reason = "cannot read the samples";
        return r;
    }
    for (auto& c : r.recording.channels)
        for (auto& v : c)
            if (! std::isfinite (v))
            {
                r = {};
                r.reason = "the file holds samples that are not numbers";
                return r;
            }
    r.ok = true;
    return r;
}

std::string number (double v, const char* format)
{
    char b[64];
    std::snprintf (b, sizeof (b), format, v);
    return b;
}
} // namespace

WavRead readWavData (const void* data, std::size_t size)
{
    return readWav (new juce::MemoryInputStream (data, size, false));
}

WavRead readWavFile (const juce::File& file)
{
    WavRead r;
    if (! file.existsAsFile())
    {
        r.reason = file.exists() ? "not a file" : "no such file";
        return r;
    }
    if (file.getSize() > maxWavFileSize)
    {
        r.reason = "the file is too large (more than 512 MB)";
        return r;
    }
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
    {
        r.reason = "cannot read the file (" + stream->getStatus().getErrorMessage().toStdString() + ")";
        return r;
    }
    return readWav (stream.release());
}

juce::Result writeWavFile (const juce::File& file, const Recording& recording)
{
    const auto failed = juce::Result::fail ("Couldn't write to the file.");
    if (recording.channels.empty())
        return failed;
    auto* memory = new juce::MemoryOutputStream();
    juce::MemoryBlock bytes;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (memory, recording.sampleRate, (unsigned) recording.channels.size(), 32, {}, 0));
        if (writer == nullptr)
        {
            delete memory;
            return failed;
        }
        std::vector<const float*> src;
        for (auto& c : recording.channels)
            src.push_back (c.data());
        if (! writer->writeFromFloatArrays (src.data(), (int) src.size(), (int) recording.channels.front().size()))
            return failed;
        writer->flush();
        bytes = memory->getMemoryBlock();
    } // the writer finishes the header and deletes the stream here
    PresetFileWriter out (file);
    if (out.failed() || ! out.write (bytes.getData(), bytes.getSize()))
        return failed;
    return out.finish();
}

juce::Result writeTextFile (const juce::File& file, const std::string& text)
{
    PresetFileWriter out (file);
    if (out.failed() || ! out.write (text.data(), text.size()))
        return juce::Result::fail ("Couldn't write to the file.");
    return out.finish();
}

std::string responseText (const Analysis& a, const std::vector<std::string>& notes)
{
    std::string t;
    t += "* Measurement data measured by " + kr::version::line ("KR Edit") + "\n";
    for (const auto& n : notes)
        t += "* " + n + "\n";
    t += "* Sweep " + number (a.lowHz, "%.1f") + " - " + number (a.highHz, "%.1f") + " Hz at " + number (a.sampleRate, "%.0f")
        + " Hz, " + std::to_string (a.sweepsUsed) + (a.sweepsUsed == 1 ? " sweep" : " sweeps averaged") + "\n";
    const char* from = a.delayFrom == DelayFrom::reference ? "after the reference channel"
        : a.delayFrom == DelayFrom::sweepStart             ? "after the sweep left the device"
                                                           : "from the start of the recording";
    t += "* Delay " + number (a.delayMs(), "%.4f") + " ms (" + number (a.delaySamples, "%.3f") + " samples) " + from
        + "; the phase has the impulse's peak as its time zero\n";
    t += "* Freq(Hz) SPL(dB) Phase(degrees)\n";
    for (std::size_t k = 0; k < a.response.hz.size(); ++k)
        t += number (a.response.hz[k], "%.6f") + " " + number (a.response.db[k], "%.4f") + " " + number (a.response.phaseDeg[k], "%.4f") + "\n";
    return t;
}
} // namespace kr::measure
