// kredit-cli measure sweep and measure analyse: the sweep as a WAV file, a recording of it that
// the test makes (through a room, delayed, with a loopback on a second channel), and its response
// in REW's text form.
#include <gtest/gtest.h>

#include "graph/ResponseMath.h"
#include "measure/AudioFiles.h"
#include "presets/MeasurementFile.h"
#include "support/CliRun.h"
#include "support/SectionFilter.h"
#include "support/UniqueDirectory.h"

#include <cmath>
#include <regex>

using namespace kr;
using namespace kr::measure;

namespace
{
struct CliMeasure : ::testing::Test
{
    ~CliMeasure() override { dir.deleteRecursively(); }
    test::CliRun cli (const std::vector<juce::String>& args) { return test::runCliIn (dir, args); }
    juce::File dir = test::uniqueTempDirectory ("kredit-cli-measure");
};
} // namespace

TEST_F (CliMeasure, ARecordingOfTheSweepFileAnalysesToWhatItWentThrough)
{
    // At the response math's own rate, so that its sections are the room the test plays.
    auto made = cli ({ "measure", "sweep", "-o", "sweep.wav", "--rate", "96000", "--seconds", "2" });
    ASSERT_EQ (made.exitCode, 0) << made.err;
    const auto sweep = readWavFile (dir.getChildFile ("sweep.wav"));
    ASSERT_TRUE (sweep) << sweep.reason;
    ASSERT_EQ (sweep.recording.sampleRate, 96000.0);
    const auto& s = sweep.recording.channels.at (0);
    float peak = 0;
    for (float v : s)
        peak = std::max (peak, std::abs (v));
    EXPECT_NEAR (20.0 * std::log10 (peak), -20.0, 0.01); // the default level

    // The microphone hears the sweep through a room 960 samples later; the loopback at once.
    test::SectionFilter room ({ designPeqSection (PEQ_BELL, 60.0f, 6.0f, 4.0f), designPeqSection (PEQ_BELL, 900.0f, -4.0f, 2.0f),
                                designPeqSection (PEQ_HS12, 7000.0f, -3.0f, 0.7f) });
    const auto roomResponse = room;
    const size_t delay = 960, length = s.size() + 96000 + delay;
    Recording take { 96000.0, { std::vector<float> (length, 0.0f), std::vector<float> (length, 0.0f) } };
    for (size_t i = 0; i < s.size() + 96000; ++i)
        take.channels[0][i + delay] = (float) room.process (i < s.size() ? s[i] : 0.0);
    std::copy (s.begin(), s.end(), take.channels[1].begin());
    ASSERT_TRUE (writeWavFile (dir.getChildFile ("take.wav"), take).wasOk());

    auto analysed = cli ({ "measure", "analyse", "take.wav", "--sweep", "sweep.wav", "--reference-channel", "2", "-o", "response.txt" });
    ASSERT_EQ (analysed.exitCode, 0) << analysed.err;
    std::smatch delay_;
    ASSERT_TRUE (std::regex_search (analysed.out, delay_, std::regex (R"(delay: ([0-9.]+) ms \(([0-9.]+) samples at 96000 Hz, after the reference channel\))")))
        << analysed.out;
    EXPECT_NEAR (std::stod (delay_[2]), 960.0, 1.0); // within a sample: the room's phase moves the peak a little
    EXPECT_NEAR (std::stod (delay_[1]), 10.0, 0.011);
    const auto read = readMeasurementFile (dir.getChildFile ("response.txt"));
    ASSERT_TRUE (read) << read.reason;
    EXPECT_TRUE (read.rewExport);
    double worst = 0;
    for (size_t k = 0; k < read.measurement.hz.size(); ++k)
        if (read.measurement.hz[k] >= 40 && read.measurement.hz[k] <= 16000)
            worst = std::max (worst, std::abs (read.measurement.db[k] - 20.0 * std::log10 (std::abs (roomResponse.response (read.measurement.hz[k])))));
    EXPECT_LT (worst, 0.1);

    // What cannot be analysed says why and writes nothing.
    ASSERT_TRUE (writeWavFile (dir.getChildFile ("silence.wav"), Recording { 96000.0, { std::vector<float> (length, 0.0f) } }).wasOk());
    ASSERT_EQ (cli ({ "measure", "sweep", "-o", "sweep44.wav", "--rate", "44100", "--seconds", "2" }).exitCode, 0);
    struct Case
    {
        std::vector<juce::String> args;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        { { "analyse", "silence.wav", "--sweep", "sweep.wav" }, 1, "silent" },
        { { "analyse", "take.wav", "--sweep", "sweep44.wav" }, 1, "recorded at 96000 Hz, the sweep is at 44100 Hz" },
        { { "analyse", "take.wav", "--sweep", "sweep.wav", "--channel", "3" }, 1, "it has 2 channels, not 3" },
        { { "analyse", "take.wav", "--sweep", "sweep.wav", "--reference-channel", "1" }, 1, "must be another channel" },
        { { "analyse", "take.wav", "--sweep", "nothing.wav" }, 1, "no such file" },
        { { "sweep", "--level", "3" }, 1, "--level" },
    };
    for (const auto& c : cases)
    {
        std::vector<juce::String> args { "measure" };
        args.insert (args.end(), c.args.begin(), c.args.end());
        args.insert (args.end(), { "-o", "out.txt" });
        const auto r = cli (args);
        EXPECT_EQ (r.exitCode, c.exitCode) << c.args[0] << " " << c.args[1];
        EXPECT_NE (r.err.find (c.says), std::string::npos) << r.err;
        EXPECT_FALSE (dir.getChildFile ("out.txt").exists()) << c.says;
    }
}
