// Live measurements without a sound card: a JACK dummy server, the emulated amplifier and a
// simulated loudspeaker that plays the amplifier's current settings in a room; kredit-cli
// measures it, and closes the loop: measure, fit, load the fit into the amplifier, measure again.
#include "test_emulator_client.h"

#include "graph/EqFit.h"
#include "model/Nodes.h"
#include "model/PresetText.h"
#include "presets/MeasurementFile.h"
#include "presets/PresetFile.h"
#include "support/JackServer.h"
#include "support/SimulatedSpeaker.h"

#include <cmath>
#include <cstdio>
#include <regex>

namespace
{
using krv::test::Emulator;
using krv::test::TempDir;

struct CliRun
{
    int exitCode = -1;
    std::string out, err;
};

struct MeasureLive : ::testing::Test
{
    void SetUp() override
    {
        if (! kr::test::JackServer::installed())
            GTEST_SKIP() << "jackd (Debian's jackd2) is not installed";
        jack = std::make_unique<kr::test::JackServer> (96000);
        ASSERT_TRUE (jack->ready()) << "jackd -d dummy did not start";
        std::filesystem::create_directory (bus());
        emulator = std::make_unique<Emulator> (dir.path, std::vector<std::string> { "--state", state() },
                                               std::vector<std::string> { "KRSERIES_VHID_DIR=" + bus() });
        ASSERT_TRUE (emulator->waitReady());
        speaker = std::make_unique<kr::test::SimulatedSpeaker> (jack->serverName(), speakerName, state(), 0);
        ASSERT_TRUE (speaker->ok()) << speaker->why();
    }
    void TearDown() override
    {
        speaker.reset();
        emulator.reset();
        jack.reset();
    }

    std::string bus() const { return dir.path + "/bus"; }
    std::string state() const { return dir.path + "/state.txt"; }
    std::string file (const std::string& name) const { return dir.path + "/" + name; }

    /** kredit-cli on the test's JACK server and amplifier bus. */
    CliRun cli (const std::string& args) const
    {
        const std::string errFile = dir.path + "/cli-errors.txt";
        const std::string command = "cd '" + dir.path + "' && JACK_DEFAULT_SERVER='" + jack->serverName() + "' KRSERIES_VHID_DIR='" + bus()
            + "' JACK_NO_AUDIO_RESERVATION=1 '" KREDIT_CLI_PATH "' " + args + " 2>'" + errFile + "' </dev/null";
        CliRun r;
        FILE* p = ::popen (command.c_str(), "r");
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread (buffer, 1, sizeof (buffer), p)) > 0)
            r.out.append (buffer, n);
        const int status = ::pclose (p);
        r.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        r.err = krv::test::readFile (errFile);
        return r;
    }

    kr::Measurement measurement (const std::string& name) const
    {
        const auto read = kr::readMeasurementFile (juce::File (file (name)));
        EXPECT_TRUE (read) << read.reason;
        return read.measurement;
    }

    TempDir dir;
    const std::string speakerName = kr::test::JackServer::uniqueClientName ("speaker");
    std::unique_ptr<kr::test::JackServer> jack;
    std::unique_ptr<Emulator> emulator;
    std::unique_ptr<kr::test::SimulatedSpeaker> speaker;
};

double delayMsOf (const std::string& out)
{
    std::smatch m;
    return std::regex_search (out, m, std::regex (R"(delay: (-?[0-9.]+) ms)")) ? std::stod (m[1]) : NAN;
}

/** The fit's loss (RMS dB over the match range, as `eq fit` reports it) of a measurement with
    a channel's bands, the default bands free to be set to `bands`. */
double lossOf (const kr::Measurement& m, const kr::Cchannel* bandsFrom)
{
    kr::Croot tree;
    kr::buildAddresses (tree);
    kr::readPresetText (tree, kr::INIT_DATA);
    kr::fit::Request request;
    request.measurement = m;
    request.bands = kr::fit::bandsOf (*tree.channel[0]);
    if (bandsFrom == nullptr)
        return kr::fit::lossOf (request, request.bands);
    request.freeFirst (8);
    return kr::fit::lossOf (request, kr::fit::bandsOf (*bandsFrom));
}
} // namespace

TEST_F (MeasureLive, TheSpeakerIsMeasuredWithItsDelayAndResponseAndTheLoopClosesAsTheFitPredicted)
{
    // 1. Measure: the room as it is, the amplifier flat.
    auto first = cli ("measure run --audio jack --device " + speakerName + " --out 1 --in 1 --reference-in 2 --seconds 2 --sweeps 2 -o first.txt");
    ASSERT_EQ (first.exitCode, 0) << first.err;
    const double expectedMs = 1000.0 * kr::test::SimulatedSpeaker::distanceSamples / kr::test::SimulatedSpeaker::sampleRate;
    std::printf ("live: delay %.4f ms measured, %.4f ms simulated\n", delayMsOf (first.out), expectedMs);
    EXPECT_NEAR (delayMsOf (first.out), expectedMs, 1000.0 / 96000.0 + 0.05); // one sample, and the room's treble shelf
    const auto m1 = measurement ("first.txt");
    ASSERT_GT (m1.hz.size(), 400u);
    // Against the simulation's own response, normalised at 1 kHz (the measurement is relative).
    const double at1k = *kr::levelAt (m1, 1000.0) - 20.0 * std::log10 (std::abs (speaker->response (1000.0)));
    double worst = 0;
    for (std::size_t k = 0; k < m1.hz.size(); ++k)
        if (m1.hz[k] >= 40 && m1.hz[k] <= 16000)
            worst = std::max (worst, std::abs (m1.db[k] - at1k - 20.0 * std::log10 (std::abs (speaker->response (m1.hz[k])))));
    std::printf ("live: largest magnitude error 40 Hz - 16 kHz %.3f dB\n", worst);
    EXPECT_LT (worst, 0.25);

    // 2. Fit the amplifier's bands to it, 3. load the fit into the amplifier, 4. measure again.
    auto fit = cli ("eq fit first.txt --channel A --max-boost 6 --max-total-boost 6 -o fitted.krp");
    ASSERT_EQ (fit.exitCode, 0) << fit.err;
    const int seen = speaker->generation();
    auto load = cli ("amp load fitted.krp");
    ASSERT_EQ (load.exitCode, 0) << load.err;
    ASSERT_TRUE (speaker->waitForGeneration (seen, 10000)) << "the emulator's state file did not change";
    auto second = cli ("measure run --audio jack --device " + speakerName + " --out 1 --in 1 --reference-in 2 --seconds 2 --sweeps 2 -o second.txt");
    ASSERT_EQ (second.exitCode, 0) << second.err;

    kr::Croot fitted;
    kr::buildAddresses (fitted);
    kr::readPresetText (fitted, kr::INIT_DATA);
    ASSERT_TRUE (kr::loadPresetFile (fitted, juce::File (file ("fitted.krp"))));
    const double before = lossOf (m1, nullptr);
    const double predicted = lossOf (m1, fitted.channel[0]);
    const double measured = lossOf (measurement ("second.txt"), nullptr);
    std::printf ("closed loop: residual RMS before %.3f dB, predicted %.3f dB, measured %.3f dB\n", before, predicted, measured);
    EXPECT_LT (predicted, before - 0.3); // the fit did something
    EXPECT_NEAR (measured, predicted, 0.5);
}

TEST_F (MeasureLive, TheCheckBeforeTheMeasurementNamesWhatIsWrong)
{
    struct Case
    {
        const char* args;
        const char* says;
    };
    const Case cases[] = {
        { "--level -2", "only when confirmed" },       // loud without a yes: refused before anything plays
        { "--level 0 --confirm-level", "would clip" }, // the room's modes lift the sweep over full scale
        { "--level -100", "did not come back" },       // drowned in the room's noise
        { "--out 2", "sweep did not come back" },      // output 2 feeds the loopback only: input 1 hears noise
    };
    for (const auto& c : cases)
    {
        auto r = cli ("measure run --audio jack --device " + speakerName + " --in 1 --seconds 1 " + c.args + " -o x.txt");
        EXPECT_NE (r.exitCode, 0) << c.args;
        EXPECT_NE (r.err.find (c.says), std::string::npos) << c.args << ": " << r.err;
        EXPECT_FALSE (std::filesystem::exists (file ("x.txt"))) << c.args;
    }
    auto none = cli ("measure run --audio jack --device nothing-here -o x.txt");
    EXPECT_EQ (none.exitCode, 5);
    EXPECT_NE (none.err.find ("no duplex JACK device \"nothing-here\""), std::string::npos) << none.err;
}
