// kredit-cli measure sweep|analyse|run: the stimulus as a file, the analysis of a recording
// made anywhere, and a live measurement through an audio device.
#include "Cli.h"
#include "CliSupport.h"

#include "measure/Analysis.h"
#include "measure/AudioFiles.h"
#include "measure/Calibration.h"
#include "measure/LiveMeasurement.h"
#include "measure/Sweep.h"
#include "link/MessageWait.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <unistd.h>

namespace kr::cli
{
namespace
{
using namespace kr::measure;

juce::File fileOf (const std::string& path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); }

struct Arguments
{
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::set<std::string> flags;

    const std::string* find (const std::string& name) const
    {
        const auto it = options.find (name);
        return it == options.end() ? nullptr : &it->second;
    }
};

std::optional<std::string> split (const std::vector<std::string>& args, const std::set<std::string>& valued,
                                  const std::set<std::string>& flags, std::size_t positional, Arguments& out)
{
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (flags.count (a) > 0)
            out.flags.insert (a);
        else if (valued.count (a) > 0)
        {
            if (i + 1 >= args.size())
                return a + " needs a value";
            if (out.options.count (a) > 0)
                return a + " is given twice";
            out.options[a] = args[++i];
        }
        else if (out.positional.size() < positional && (a.empty() || a[0] != '-'))
            out.positional.push_back (a);
        else
            return "unexpected \"" + a + "\"";
    }
    if (out.positional.size() < positional)
        return std::string ("a file is missing");
    return std::nullopt;
}

std::optional<double> numberOf (const std::string& word)
{
    char* end = nullptr;
    const double v = std::strtod (word.c_str(), &end);
    if (word.empty() || end == word.c_str() || *end != '\0' || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

/** Reads option `name` as a number within [lo, hi]; an error sentence otherwise. */
std::optional<std::string> numberOption (const Arguments& a, const char* name, double lo, double hi, double& value,
                                         bool whole = false)
{
    const auto* word = a.find (name);
    if (word == nullptr)
        return std::nullopt;
    const auto v = numberOf (*word);
    if (! v || *v < lo || *v > hi || (whole && *v != std::floor (*v)))
    {
        char range[96];
        std::snprintf (range, sizeof (range), "%s from %g to %g", whole ? "a whole number" : "a number", lo, hi);
        return std::string (name) + " needs " + range + ", not \"" + *word + "\"";
    }
    value = *v;
    return std::nullopt;
}

/** The sweep options shared by sweep and run. */
std::optional<std::string> sweepOptions (const Arguments& a, SweepSettings& s)
{
    for (auto e : { numberOption (a, "--from", 1, 192000, s.fromHz), numberOption (a, "--to", 1, 192000, s.toHz),
                    numberOption (a, "--seconds", 0.5, 60, s.seconds), numberOption (a, "--level", -100, 0, s.levelDbfs) })
        if (e)
            return e;
    return std::nullopt;
}

std::string fixed (double v, int decimals) { return decimalText (v, decimals); }

/** The figures of an analysis on standard output. */
void printAnalysis (const Analysis& a) { std::cout << figuresText (a); }

std::optional<Calibration> readCalibration (const Arguments& a, bool& failed)
{
    failed = false;
    const auto* path = a.find ("--cal");
    if (path == nullptr)
        return std::nullopt;
    const auto read = readCalibrationFile (fileOf (*path));
    if (! read)
    {
        printFileError (*path, read.line, read.reason);
        failed = true;
        return std::nullopt;
    }
    return read.calibration;
}

std::vector<std::string> notesOf (const std::optional<Calibration>& cal, const std::string* calPath, std::string what)
{
    std::vector<std::string> notes { std::move (what) };
    if (cal)
        notes.push_back ("Calibration " + *calPath + (cal->sensitivityDb ? " (" + cal->sensitivityText + ")" : std::string()) + " applied");
    return notes;
}

int writeResponse (const std::string& path, const Analysis& a, const std::vector<std::string>& notes)
{
    const auto saved = writeTextFile (fileOf (path), responseText (a, notes));
    if (saved.failed())
    {
        printFileError (path, 0, saved.getErrorMessage().trimCharactersAtEnd (".").toStdString());
        return exitBadInput;
    }
    return exitOk;
}

//==============================================================================
int sweepCommand (const std::vector<std::string>& args, const Options&)
{
    Arguments a;
    if (auto e = split (args, { "-o", "--rate", "--from", "--to", "--seconds", "--level" }, {}, 0, a))
        return usageError (*e + "; measure sweep -o SWEEP.wav [--rate HZ] [--from HZ] [--to HZ] [--seconds S] [--level DBFS]");
    const auto* out = a.find ("-o");
    if (out == nullptr)
        return usageError ("-o SWEEP.wav is needed.");
    SweepSettings s;
    if (auto e = numberOption (a, "--rate", 8000, 384000, s.sampleRate))
        return usageError (*e + ".");
    if (auto e = sweepOptions (a, s))
        return usageError (*e + ".");
    if (auto e = sweepSettingsError (s))
        return usageError (*e + ".");
    if (s.levelDbfs > maxUnaskedLevelDbfs)
        std::cerr << "Note: the sweep peaks at " << fixed (s.levelDbfs, 1) << " dBFS, above -6 dBFS: start the player low.\n";
    const auto saved = writeWavFile (fileOf (*out), Recording { s.sampleRate, { makeSweep (s) } });
    if (saved.failed())
    {
        printFileError (*out, 0, saved.getErrorMessage().trimCharactersAtEnd (".").toStdString());
        return exitBadInput;
    }
    return exitOk;
}

int analyseCommand (const std::vector<std::string>& args, const Options&)
{
    Arguments a;
    if (auto e = split (args, { "-o", "--sweep", "--channel", "--reference-channel", "--cal" }, { "--average" }, 1, a))
        return usageError (*e + "; measure analyse RECORDING.wav --sweep SWEEP.wav [--channel N] [--reference-channel N] "
                                "[--cal FILE] [--average] -o RESPONSE.txt");
    const auto* out = a.find ("-o");
    const auto* sweepPath = a.find ("--sweep");
    if (out == nullptr || sweepPath == nullptr)
        return usageError ("--sweep SWEEP.wav and -o RESPONSE.txt are needed.");
    double channel = 1, reference = 0;
    if (auto e = numberOption (a, "--channel", 1, maxWavChannels, channel, true))
        return usageError (*e + ".");
    if (auto e = numberOption (a, "--reference-channel", 1, maxWavChannels, reference, true))
        return usageError (*e + ".");
    if (reference == channel)
        return usageError ("--reference-channel must be another channel than --channel.");
    bool calFailed = false;
    const auto cal = readCalibration (a, calFailed);
    if (calFailed)
        return exitBadInput;

    const auto& recordingPath = a.positional[0];
    const auto recording = readWavFile (fileOf (recordingPath));
    if (! recording)
    {
        printFileError (recordingPath, 0, recording.reason);
        return exitBadInput;
    }
    const auto sweep = readWavFile (fileOf (*sweepPath));
    if (! sweep)
    {
        printFileError (*sweepPath, 0, sweep.reason);
        return exitBadInput;
    }
    const auto& r = recording.recording;
    if (sweep.recording.sampleRate != r.sampleRate)
    {
        printFileError (recordingPath, 0, "recorded at " + fixed (r.sampleRate, 0) + " Hz, the sweep is at " + fixed (sweep.recording.sampleRate, 0) + " Hz");
        return exitBadInput;
    }
    for (double c : { channel, reference })
        if (c > (double) r.channels.size())
        {
            printFileError (recordingPath, 0, "it has " + std::to_string (r.channels.size()) + " channels, not " + fixed (c, 0));
            return exitBadInput;
        }
    AnalysisSettings settings;
    settings.average = a.flags.count ("--average") > 0;
    settings.calibration = cal ? &*cal : nullptr;
    const auto analysis = analyse (r.channels[(std::size_t) channel - 1], reference > 0 ? &r.channels[(std::size_t) reference - 1] : nullptr,
                                   sweep.recording.channels[0], r.sampleRate, settings);
    if (! analysis.ok)
    {
        printFileError (recordingPath, 0, analysis.error);
        return exitBadInput;
    }
    printAnalysis (analysis);
    return writeResponse (*out, analysis, notesOf (cal, a.find ("--cal"), "Analysed from " + recordingPath + ", channel " + fixed (channel, 0)));
}

//==============================================================================
/** Plays a plan on an open device and waits on the message loop until it is done. */
LiveResult play (juce::AudioIODevice& device, Plan plan)
{
    LiveResult result;
    bool done = false;
    LiveMeasurement measurement (std::move (plan), [&] (LiveResult r) {
        result = std::move (r);
        done = true;
    });
    device.start (&measurement);
    // The measurement ends itself (its watchdog fails a stalled device); the limit is a backstop.
    const auto limit = std::chrono::milliseconds ((long) (1000.0 * (double) measurement.plan().stimulus.size() / measurement.plan().sampleRate) + 30000);
    if (! runMessagesUntil ([&] { return done; }, limit))
    {
        result = {};
        result.error = "the audio device did not finish the measurement";
    }
    device.stop();
    return result;
}

bool confirmLoudLevel (double level, bool confirmed)
{
    if (level <= maxUnaskedLevelDbfs || confirmed)
        return true;
    if (! ::isatty (0))
    {
        std::cerr << "kredit-cli: a level above -6 dBFS is played only when confirmed: answer on a terminal, or give --confirm-level.\n";
        return false;
    }
    std::cerr << "Play the sweep at " << fixed (level, 1) << " dBFS, above -6 dBFS? Type yes to play it: " << std::flush;
    std::string answer;
    std::getline (std::cin, answer);
    return answer == "yes";
}

int runCommand (const std::vector<std::string>& args, const Options&)
{
    Arguments a;
    if (auto e = split (args,
                        { "-o", "--audio", "--device", "--out", "--in", "--reference-in", "--sweeps", "--level", "--cal",
                          "--from", "--to", "--seconds", "--rate", "--recording" },
                        { "--confirm-level" }, 0, a))
        return usageError (*e + "; measure run [--audio jack|alsa] [--device NAME] [--out N] [--in N] [--reference-in N] "
                                "[--sweeps K] [--level DBFS] [--cal FILE] -o RESPONSE.txt");
    const auto* out = a.find ("-o");
    if (out == nullptr)
        return usageError ("-o RESPONSE.txt is needed.");
    const std::string system = a.find ("--audio") != nullptr ? *a.find ("--audio") : "jack";
    auto type = createAudioSystem (system);
    if (type == nullptr)
        return usageError ("--audio needs jack or alsa, not \"" + system + "\".");
    LiveSettings live;
    double outCh = 1, inCh = 1, refCh = 0, sweeps = 1, rate = 0;
    for (auto e : { numberOption (a, "--out", 1, 256, outCh, true), numberOption (a, "--in", 1, 256, inCh, true),
                    numberOption (a, "--reference-in", 1, 256, refCh, true), numberOption (a, "--sweeps", 1, 16, sweeps, true),
                    numberOption (a, "--rate", 8000, 384000, rate) })
        if (e)
            return usageError (*e + ".");
    if (refCh == inCh)
        return usageError ("--reference-in must be another input than --in.");
    if (auto e = sweepOptions (a, live.sweep))
        return usageError (*e + ".");
    live.outputChannel = (int) outCh - 1;
    live.inputChannel = (int) inCh - 1;
    live.referenceChannel = (int) refCh - 1;
    live.sweeps = (int) sweeps;
    bool calFailed = false;
    const auto cal = readCalibration (a, calFailed);
    if (calFailed)
        return exitBadInput;
    if (! confirmLoudLevel (live.sweep.levelDbfs, a.flags.count ("--confirm-level") > 0))
        return exitBadInput;
    live.loudLevelConfirmed = true; // asked above

    std::string error;
    const juce::String deviceName = a.find ("--device") != nullptr ? juce::String (*a.find ("--device")) : juce::String();
    auto device = openDuplexDevice (*type, deviceName, live, rate, error);
    if (device == nullptr)
    {
        std::cerr << "kredit-cli: " << error << ".\n";
        return exitMeasurementFailed;
    }
    const double deviceRate = device->getCurrentSampleRate();

    // The short check first, quieter than the measurement, looking for silence, clipping and noise.
    const auto check = checkSettings (live);
    Plan plan;
    if (auto e = makePlan (check, deviceRate, plan))
        return usageError (*e + ".");
    const auto checkSweep = plan.sweep;
    auto checked = play (*device, std::move (plan));
    if (! checked.ok)
    {
        std::cerr << "kredit-cli: the check before the measurement failed: " << checked.error << ".\n";
        return exitMeasurementFailed;
    }
    const auto level = checkLevels (checked.mic, live.referenceChannel >= 0 ? &checked.reference : nullptr, checkSweep, deviceRate,
                                    live.sweep.levelDbfs - check.sweep.levelDbfs);
    if (! level.ok())
    {
        std::cerr << "kredit-cli: " << level.reason << "\n";
        return exitMeasurementFailed;
    }

    if (auto e = makePlan (live, deviceRate, plan))
        return usageError (*e + ".");
    const auto sweep = plan.sweep;
    const auto starts = plan.sweepStarts;
    auto result = play (*device, std::move (plan));
    device->close();
    if (! result.ok)
    {
        std::cerr << "kredit-cli: the measurement failed: " << result.error << ".\n";
        return exitMeasurementFailed;
    }
    if (const auto* path = a.find ("--recording"))
    {
        Recording rec { deviceRate, { result.mic } };
        if (! result.reference.empty())
            rec.channels.push_back (result.reference);
        const auto saved = writeWavFile (fileOf (*path), rec);
        if (saved.failed())
            printFileError (*path, 0, saved.getErrorMessage().trimCharactersAtEnd (".").toStdString());
    }
    AnalysisSettings settings;
    settings.sweepStarts = starts;
    settings.latencySamples = result.latencySamples;
    settings.calibration = cal ? &*cal : nullptr;
    const auto analysis = analyse (result.mic, result.reference.empty() ? nullptr : &result.reference, sweep, deviceRate, settings);
    if (! analysis.ok)
    {
        std::cerr << "kredit-cli: " << analysis.error << ".\n";
        return exitMeasurementFailed;
    }
    printAnalysis (analysis);
    return writeResponse (*out, analysis,
                          notesOf (cal, a.find ("--cal"),
                                   "Measured on " + device->getTypeName().toStdString() + " \"" + device->getName().toStdString() + "\", output "
                                       + fixed (outCh, 0) + ", input " + fixed (inCh, 0)
                                       + (refCh > 0 ? ", reference input " + fixed (refCh, 0) : std::string()) + ", "
                                       + fixed (live.sweep.levelDbfs, 1) + " dBFS"));
}

const CliCommand sweepRegistration ("measure sweep", sweepCommand,
                                    "  measure sweep -o SWEEP.wav [--rate HZ] [--from HZ] [--to HZ] [--seconds S] [--level DBFS]\n"
                                    "                           writes the measurement's exponential sine sweep (default\n"
                                    "                           48000 Hz, 20 - 20000 Hz, 3 s, -20 dBFS) as a 32-bit float WAV\n");
const CliCommand analyseRegistration (
    "measure analyse", analyseCommand,
    "  measure analyse RECORDING.wav --sweep SWEEP.wav [--channel N] [--reference-channel N]\n"
    "         [--cal FILE] [--average] -o RESPONSE.txt\n"
    "                           the response of a recording of the sweep made anywhere, in REW's\n"
    "                           text form; prints the delay, the level and the noise and\n"
    "                           distortion per octave band. --reference-channel: the loopback\n"
    "                           channel that times the delay; --cal: a microphone calibration\n"
    "                           file; --average: every sweep in the recording, averaged\n");
const CliCommand runRegistration (
    "measure run", runCommand,
    "  measure run [--audio jack|alsa] [--device NAME] [--out N] [--in N] [--reference-in N]\n"
    "         [--sweeps K] [--level DBFS] [--from HZ] [--to HZ] [--seconds S] [--rate HZ]\n"
    "         [--cal FILE] [--recording FILE.wav] [--confirm-level] -o RESPONSE.txt\n"
    "                           plays the sweep on output N and records input N of one duplex\n"
    "                           device (default JACK, its default device, channels 1; -20 dBFS,\n"
    "                           asking first above -6 dBFS), after a short check 10 dB quieter\n"
    "                           for silence, clipping and noise; writes the response as analyse\n"
    "                           does.\n"
    "                           Exit 5: the device or the check failed, or no sweep came back\n");
} // namespace
} // namespace kr::cli
