// The measurement's readers of outside files from arbitrary bytes: microphone calibration text
// and WAV recordings (JUCE's reader behind the checks of the measurement's own). The first
// byte chooses: even, calibration text; odd, a WAV file. Besides crashes and sanitizer reports
// it stops on a broken promise: a calibration that reads has rising positive frequencies and
// finite values, one that does not says why; a WAV file that reads has 1 - 32 channels of one
// length within the limit, a rate within 8 - 384 kHz and samples that are numbers.
#include "measure/AudioFiles.h"
#include "measure/Calibration.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
[[noreturn]] void broken (const char* promise)
{
    std::fprintf (stderr, "broken: %s\n", promise);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace kr::measure;
    if (size == 0)
        return 0;
    const bool wav = (data[0] & 1) != 0;
    ++data;
    --size;
    if (! wav)
    {
        const auto r = readCalibrationText (std::string (reinterpret_cast<const char*> (data), size));
        if (! r)
        {
            if (r.reason.empty())
                broken ("a calibration that does not read says why");
            return 0;
        }
        const auto& c = r.calibration;
        if (c.hz.empty() || c.db.size() != c.hz.size() || (! c.phaseDeg.empty() && c.phaseDeg.size() != c.hz.size()))
            broken ("a calibration has a level for each frequency");
        for (std::size_t k = 0; k < c.hz.size(); ++k)
            if (! (c.hz[k] > 0.0) || (k > 0 && ! (c.hz[k] > c.hz[k - 1])) || ! std::isfinite (c.db[k]))
                broken ("calibration frequencies rise and levels are numbers");
        if (! std::isfinite (c.levelAt (1000.0)) || ! std::isfinite (c.phaseAt (20.0)))
            broken ("a calibration gives a number at any frequency");
        return 0;
    }
    const auto r = readWavData (data, size);
    if (! r)
    {
        if (r.reason.empty())
            broken ("a WAV file that does not read says why");
        return 0;
    }
    const auto& rec = r.recording;
    if (rec.channels.empty() || rec.channels.size() > (std::size_t) maxWavChannels)
        broken ("a WAV file has 1 - 32 channels");
    if (! (rec.sampleRate >= 8000.0 && rec.sampleRate <= 384000.0))
        broken ("a WAV file's rate is within 8 - 384 kHz");
    for (const auto& ch : rec.channels)
    {
        if (ch.size() != rec.channels.front().size() || ch.empty() || (long long) ch.size() > maxWavFrames)
            broken ("a WAV file's channels are of one length within the limit");
        for (float v : ch)
            if (! std::isfinite (v))
                broken ("a WAV file's samples are numbers");
    }
    return 0;
}
