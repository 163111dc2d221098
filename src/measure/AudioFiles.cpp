#include "measure/AudioFiles.h"

#include "presets/PresetFile.h"
#include "version/Version.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace kr::measure
{
namespace
{
/** A piece of the WAV file JUCE's reader is shown: bytes of the file, or bytes of its own. */
struct Piece
{
    juce::int64 start = 0, length = 0; ///< where it lies in what the reader sees
    juce::int64 from = -1;             ///< where it lies in the file; -1: `bytes`
    std::vector<std::uint8_t> bytes;
};

/** How a WAV file is shown to JUCE's reader: only its RIFF header, "ds64" (RF64), "fmt " and
    "data" chunks, so that none of its metadata chunks reaches the reader (it parses iXML and
    axml text as XML, and JUCE's XML parser reads past the end of text that is not valid UTF-8;
    it allocates and walks other chunks at the length their headers claim). A file is refused
    when JUCE's reader should not be handed even that: more than 32 channels, a channel mask
    with bits beyond the 18 speaker positions WAV defines (the reader casts them to speaker
    types it does not have), or a chunk other than the samples' that claims to be longer than
    the file. */
struct WavLayout
{
    std::optional<std::string> problem;
    std::vector<Piece> pieces; ///< empty: not a RIFF/RF64 WAVE file (JUCE refuses it itself)
};

WavLayout layoutOf (juce::InputStream& in)
{
    WavLayout layout;
    const juce::int64 total = in.getTotalLength();
    std::uint8_t b[28];
    auto u16 = [&b] (int at) { return (unsigned) b[at] | ((unsigned) b[at + 1] << 8); };
    auto u32 = [&b] (int at) {
        return (std::uint32_t) b[at] | ((std::uint32_t) b[at + 1] << 8) | ((std::uint32_t) b[at + 2] << 16) | ((std::uint32_t) b[at + 3] << 24);
    };
    auto fail = [&layout] (const char* why) {
        layout.problem = why;
        layout.pieces.clear();
        return layout;
    };
    if (in.read (b, 12) != 12 || (std::memcmp (b, "RIFF", 4) != 0 && std::memcmp (b, "RF64", 4) != 0) || std::memcmp (b + 8, "WAVE", 4) != 0)
        return layout;
    const bool rf64 = std::memcmp (b, "RF64", 4) == 0;
    Piece head;
    head.bytes.assign (b, b + 12);
    head.length = 12;
    layout.pieces.push_back (head);
    juce::int64 shown = 12, dataLength64 = -1;
    bool format = false, data = false;
    juce::int64 at = 12;
    for (int chunks = 0; chunks < 10000 && at + 8 <= total; ++chunks)
    {
        if (! in.setPosition (at) || in.read (b, 8) != 8)
            break;
        char id[4];
        std::memcpy (id, b, 4);
        const std::uint32_t length = u32 (4);
        const bool samples = std::memcmp (id, "data", 4) == 0;
        if (! samples && total >= 0 && at + 8 + (juce::int64) length > total)
            return fail ("the file's chunks claim more bytes than it has");
        const bool isFormat = std::memcmp (id, "fmt ", 4) == 0, isDs64 = rf64 && chunks == 0 && std::memcmp (id, "ds64", 4) == 0;
        if (isFormat && ! format)
        {
            if (length < 16 || in.read (b, (int) std::min<std::uint32_t> (length, 24)) < 16)
                return fail ("the file's format chunk is too short");
            const unsigned channels = u16 (2);
            if (channels < 1 || channels > (unsigned) maxWavChannels)
                return fail ("a WAV file of 1 to 32 channels is needed");
            if (u16 (0) == 0xfffe && length >= 24 && (u32 (20) & ~0x3ffffu) != 0)
                return fail ("the file's channel mask names speakers WAV does not have");
        }
        if (isDs64 && length >= 28 && in.read (b, 28) == 28)
            dataLength64 = (juce::int64) ((std::uint64_t) u32 (8) | ((std::uint64_t) u32 (12) << 32));
        // The chunks the reader is shown: the first format and samples chunks, RF64's sizes.
        juce::int64 span = 8 + (juce::int64) length + (length & 1);
        if (samples && rf64 && length == 0xffffffffu && dataLength64 >= 0)
            span = 8 + dataLength64 + (dataLength64 & 1);
        if ((isFormat && ! format) || (samples && ! data) || isDs64)
        {
            Piece piece;
            piece.start = shown;
            piece.from = at;
            piece.length = total >= 0 ? std::min (span, total - at) : span;
            if (isDs64) // kept as bytes of its own: its RIFF size becomes that of what is shown
            {
                piece.bytes.resize ((size_t) piece.length);
                if (! in.setPosition (at) || in.read (piece.bytes.data(), (int) piece.length) != (int) piece.length || piece.length < 16)
                    return fail ("the file's ds64 chunk is too short");
                piece.from = -1;
            }
            layout.pieces.push_back (piece);
            shown += piece.length;
        }
        format = format || isFormat;
        data = data || samples;
        at += span;
    }
    if (! format)
        return fail ("the file has no format chunk");
    // The RIFF size of what is shown: in the header, or in RF64's ds64 chunk.
    const auto riff = (std::uint64_t) (shown - 8);
    if (! rf64)
        for (int i = 0; i < 4; ++i)
            layout.pieces.front().bytes[(size_t) (4 + i)] = (std::uint8_t) (std::min<std::uint64_t> (riff, 0xffffffff) >> (8 * i));
    else if (layout.pieces.size() > 1 && layout.pieces[1].from < 0)
        for (int i = 0; i < 8; ++i)
            layout.pieces[1].bytes[(size_t) (8 + i)] = (std::uint8_t) (riff >> (8 * i));
    return layout;
}

/** The file as its layout shows it. */
class ShownWav : public juce::InputStream
{
public:
    ShownWav (std::unique_ptr<juce::InputStream> s, std::vector<Piece> p) : source (std::move (s)), pieces (std::move (p))
    {
        for (auto& piece : pieces)
            total = std::max (total, piece.start + piece.length);
    }

    juce::int64 getTotalLength() override { return total; }
    bool isExhausted() override { return position >= total; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 p) override
    {
        position = std::clamp<juce::int64> (p, 0, total);
        return true;
    }

    int read (void* destination, int bytes) override
    {
        auto* out = static_cast<char*> (destination);
        int done = 0;
        for (const auto& piece : pieces)
        {
            if (done >= bytes)
                break;
            if (position < piece.start || position >= piece.start + piece.length)
                continue;
            const auto offset = position - piece.start;
            const int n = (int) std::min<juce::int64> (bytes - done, piece.length - offset);
            int got = n;
            if (piece.from < 0)
                std::memcpy (out + done, piece.bytes.data() + offset, (size_t) n);
            else if (! source->setPosition (piece.from + offset) || (got = source->read (out + done, n)) < 0)
                got = 0;
            done += got;
            position += got;
            if (got < n)
                break; // the file ended early
        }
        return done;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    std::vector<Piece> pieces;
    juce::int64 total = 0, position = 0;
};

WavRead readWav (juce::InputStream* file)
{
    WavRead r;
    std::unique_ptr<juce::InputStream> owned (file);
    auto layout = layoutOf (*owned);
    owned->setPosition (0);
    if (layout.problem)
    {
        r.reason = *layout.problem;
        return r;
    }
    juce::InputStream* stream = layout.pieces.empty() ? owned.release() : new ShownWav (std::move (owned), std::move (layout.pieces));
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

} // namespace

WavRead readWavData (const void* data, std::size_t size)
{
    return readWav (new juce::MemoryInputStream (data, size, false));
}

WavRead readWavFile (const juce::File& file)
{
    WavRead r;
    // A regular file only: a FIFO or a device would hold the reader.
    auto stream = openRegularFile (file, r.reason, maxWavFileSize, "the file is too large (more than 512 MB)");
    if (stream == nullptr)
        return r;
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
    const auto written = writeWholeFile (file, { (const char*) bytes.getData(), bytes.getSize() });
    return written ? juce::Result::ok() : juce::Result::fail (presetWriteFailedText (written.reason));
}

juce::Result writeTextFile (const juce::File& file, const std::string& text)
{
    const auto written = writeWholeFile (file, text);
    return written ? juce::Result::ok() : juce::Result::fail (presetWriteFailedText (written.reason));
}

std::string decimalText (double v, int decimals)
{
    char b[64];
    std::snprintf (b, sizeof (b), "%.*f", std::clamp (decimals, 0, 17), v);
    // A value that rounds to zero is 0, whichever side of it it lies.
    if (b[0] == '-' && std::strspn (b + 1, "0.") == std::strlen (b + 1))
        return b + 1;
    return b;
}

std::string figuresText (const Analysis& a)
{
    const char* from = a.delayFrom == DelayFrom::reference ? "after the reference channel"
        : a.delayFrom == DelayFrom::sweepStart             ? "after the sweep left the device"
                                                           : "from the start of the recording";
    std::string t = "delay: " + decimalText (a.delayMs(), 3) + " ms (" + decimalText (a.delaySamples, 2) + " samples at "
        + decimalText (a.sampleRate, 0) + " Hz, " + from + ")";
    if (a.sweepsUsed > 1 && a.delayFrom != DelayFrom::recordingStart)
        t += ", the sweeps within " + decimalText (a.delaySpreadSamples, 2) + " samples";
    t += "\nlevel: input peak " + decimalText (a.inputPeakDbfs, 1) + " dBFS, RMS " + decimalText (a.inputRmsDbfs, 1)
        + " dBFS; response at 1 kHz " + decimalText (a.levelDb, 1) + " dB\n";
    t += "sweeps: " + std::to_string (a.sweepsUsed) + (a.sweepsUsed > 1 ? " averaged" : "") + "; the impulse stands "
        + decimalText (a.clarityDb, 1) + " dB above the noise" + (a.inverted ? "; its polarity is inverted" : "") + "\n";
    t += "quality (dB below the response):\n  band Hz   noise  distortion\n";
    for (const auto& q : a.quality)
    {
        char line[96];
        std::snprintf (line, sizeof (line), "  %7g  %6s  %10s\n", q.centreHz, q.noiseDb ? decimalText (*q.noiseDb, 1).c_str() : "-",
                       q.distortionDb ? decimalText (*q.distortionDb, 1).c_str() : "-");
        t += line;
    }
    return t;
}

std::string responseText (const Analysis& a, const std::vector<std::string>& notes)
{
    std::string t;
    t += "* Measurement data measured by " + kr::version::line ("KR Edit") + "\n";
    for (const auto& n : notes)
        t += "* " + n + "\n";
    t += "* Sweep " + decimalText (a.lowHz, 1) + " - " + decimalText (a.highHz, 1) + " Hz at " + decimalText (a.sampleRate, 0)
        + " Hz, " + std::to_string (a.sweepsUsed) + (a.sweepsUsed == 1 ? " sweep" : " sweeps averaged") + "\n";
    const char* from = a.delayFrom == DelayFrom::reference ? "after the reference channel"
        : a.delayFrom == DelayFrom::sweepStart             ? "after the sweep left the device"
                                                           : "from the start of the recording";
    t += "* Delay " + decimalText (a.delayMs(), 4) + " ms (" + decimalText (a.delaySamples, 3) + " samples) " + from
        + "; the phase has the impulse's peak as its time zero\n";
    t += "* Freq(Hz) SPL(dB) Phase(degrees)\n";
    for (std::size_t k = 0; k < a.response.hz.size(); ++k)
        t += decimalText (a.response.hz[k], 6) + " " + decimalText (a.response.db[k], 4) + " " + decimalText (a.response.phaseDeg[k], 4) + "\n";
    return t;
}
} // namespace kr::measure
