// kredit-cli amp list|info|dump|slots|load: the amplifiers driven headless, through the
// same link as the editor (same messages in the same order, same reply rule); of several
// amplifiers, --device picks one and --all takes every one.
#include "Cli.h"
#include "CliSupport.h"

#include "app/RequestSocket.h"
#include "link/PrivateFolder.h"

#include "link/Amplifiers.h"
#include "link/MessageWait.h"
#include "link/OscCom.h"
#include "link/UsbConnection.h"
#include "model/Nodes.h"
#include "model/PresetText.h"
#include "model/Tables.h"
#include "presets/PresetFile.h"
#include "session/AmpSession.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <variant>

#include <sys/stat.h>

namespace kr::cli
{
namespace
{
/** The questions without a person: "Connect" when the command goes online, else not; a warning
    is a failed link. */
struct HeadlessQuestions : SessionQuestions
{
    ConnectAnswer askConnect (const ConnectQuestion&) override
    {
        return goOnline ? ConnectAnswer::connect : ConnectAnswer::cancel;
    }
    bool confirmModeChange (const juce::String&) override { return false; }
    void showWarning (const juce::String& title, const juce::String& text) override
    {
        failed = true;
        // A link failure gives its cause in the words of the several-amplifier report.
        const juce::String parting ("Device will be disconnected");
        if (text.startsWith (parting))
        {
            failure = failureReason (text.fromFirstOccurrenceOf ("\n\n", false, false));
            std::cerr << "kredit-cli: " << label << title << " " << parting << ": " << failure << ".\n";
        }
        else
            std::cerr << "kredit-cli: " << label << title << " " << text << "\n";
    }
    /** The failure as any other, then the values it left unconfirmed on a line of their own. */
    void showLinkFailure (const juce::String& title, const juce::String& text, const juce::String& unconfirmed) override
    {
        showWarning (title, text);
        std::cerr << "kredit-cli: " << label << unconfirmed << ".\n";
    }
    void showInUse (const juce::String& holder) override { inUse = holder.toStdString(); }

    /** "link failure: ...": the cause the hub named when it saw the failure, in the report's
        words. Taken from the hub's words, which end in the cause after the amplifier's name:
        the transport may have opened another amplifier since, and a name may say anything. */
    static std::string failureReason (const juce::String& hubReason)
    {
        if (hubReason.endsWith (" reported that it was switched off (\"/power OFF\")."))
            return "link failure: the amplifier reported that it was switched off (\"/power OFF\")";
        if (hubReason.endsWith (" was unplugged."))
            return "link failure: the amplifier was unplugged";
        return "link failure: the amplifier stopped answering";
    }

    bool goOnline = false;
    bool failed = false;
    std::string failure; // why the link failed, "link failure: ..."
    std::string inUse;   // who holds the amplifier, when another program does
    std::string label;   // "NAME (PATH): " when several amplifiers are at work
};

/** "12.345 -> /address ,tags args" on standard error, after `label`. */
void printTrace (const std::string& label, const char* direction, const char* data, std::size_t size)
{
    // Both statics are shared by all sessions: the lock keeps their lines apart, and the clock
    // starts with the first trace, so the times of several amplifiers can be compared.
    static std::mutex lock;
    static const double start = juce::Time::getMillisecondCounterHiRes();
    std::ostringstream line;
    line << std::fixed << std::setprecision (3) << (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0
         << " " << label << direction << " ";
    // oscpack throws on a malformed packet. Catching it here keeps the trace from disturbing the
    // link; what was decoded before the error stays in the line.
    try
    {
        osc::ReceivedPacket packet (data, (osc::osc_bundle_element_size_t) size);
        osc::ReceivedMessage m (packet);
        line << m.AddressPattern();
        for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it)
        {
            line << " ";
            // The Unchecked getters do not test the type themselves, so each must stay behind its
            // own type test. Other types show only their tag.
            if (it->IsInt32())
                line << it->AsInt32Unchecked();
            else if (it->IsFloat())
                line << it->AsFloatUnchecked();
            else if (it->IsString())
                line << '"' << it->AsStringUnchecked() << '"';
            else
                line << "<" << it->TypeTag() << ">";
        }
    }
    catch (const osc::Exception& e)
    {
        line << "<malformed: " << e.what() << ">";
    }
    // One write a line: the hub traces on the way of every message.
    line << '\n';
    const std::string text = line.str();
    std::lock_guard<std::mutex> l (lock);
    std::cerr.write (text.data(), (std::streamsize) text.size());
}

// The cast drops fractions of a millisecond, so a wait shorter than 1 ms becomes 0; runSeveral
// adds a millisecond for this reason.
bool pumpUntil (const std::function<bool()>& done, double seconds)
{
    return runMessagesUntil (done, std::chrono::milliseconds ((long long) (seconds * 1000.0)));
}

/** One amplifier session without a window, as the editor's (opening the amplifier at `path`, or
    the first one found when empty), with what its link told and a clean parting. */
class Session : private StatusListener, private SlotListener
{
public:
    Session (const Options& o, bool online, const std::string& path = {}, const std::string& label = {})
        : options (o), questions (makeQuestions (online, label)), amp (questions, { makeDefaultHidBus(), {}, path, false }),
          devicePath (path)
    {
        amp.addStatusListener (this);
        amp.addSlotListener (this);
        if (options.verbose)
            amp.link().trace = [label] (const char* direction, const char* data, std::size_t size) {
                printTrace (label, direction, data, size);
            };
    }

    ~Session() override
    {
        amp.removeStatusListener (this);
        amp.removeSlotListener (this);
        if (! questions.failed)
            amp.partAndWait();
    }

    /** 0 when found (and, when asked, online with every answer in); else the exit code. */
    int connect()
    {
        if (! pumpUntil ([this] { return identified || ! questions.inUse.empty() || questions.failed; }, options.timeoutSeconds))
        {
            std::cerr << "kredit-cli: no amplifier found within " << options.timeoutSeconds << " seconds.\n";
            return exitNoAmplifier;
        }
        if (! identified)
        {
            if (questions.failed) // this user may not open it: said
                return exitNoAmplifier;
            std::cerr << "kredit-cli: " << questions.label << "the amplifier" << (devicePath.empty() ? "" : " at " + devicePath)
                      << " is in use by " << questions.inUse << "; no two programs talk to one amplifier at once.\n";
            return exitInUse;
        }
        if (! questions.goOnline)
            return exitOk;
        return settle();
    }

    /** Waits until every queued request has been answered; the exit code. */
    int settle()
    {
        pumpUntil ([this] { return questions.failed || settled(); }, 3600.0);
        return questions.failed ? exitLinkFailure : exitOk;
    }

    /** Online, and every request answered. */
    bool settled() { return amp.link().linkActive && amp.link().isIdle(); }
    bool failed() const { return questions.failed; }

    const Options& options;
    HeadlessQuestions questions;
    AmpSession amp;
    bool identified = false;
    juce::String name;
    int model = noModel;
    std::map<int, juce::String> slots;
    const std::string devicePath;

private:
    static HeadlessQuestions makeQuestions (bool online, const std::string& label)
    {
        HeadlessQuestions q;
        q.goOnline = online;
        q.label = label;
        return q;
    }
    void statusChanged (const AmpStatus& now, const AmpStatus&) override
    {
        if (! now.identified)
            return;
        identified = true;
        name = now.name;
        model = now.modelIndex;
    }
    void slotNamed (int slot, const juce::String& n) override { slots[slot] = n; }
};

int writeOutput (const std::string& text, const std::string& outPath)
{
    if (outPath.empty())
    {
        std::cout << text << std::flush;
        return exitOk;
    }
    const auto written = writeWholeFile (juce::File::getCurrentWorkingDirectory().getChildFile (outPath), text);
    if (! written)
    {
        std::cerr << outPath << ": " << presetWriteFailedText (written.reason) << "\n";
        return exitBadInput;
    }
    return exitOk;
}

//==============================================================================
// Which amplifiers: amp list, --device, --all.

std::string shown (const AmplifierInfo& a) { return a.identified ? a.name : std::string ("?"); }

/** "INDEX<TAB>NAME<TAB>MODEL<TAB>FIRMWARE<TAB>PATH", one line per amplifier. */
std::string listText (const std::vector<AmplifierInfo>& list)
{
    std::ostringstream out;
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        const auto& a = list[i];
        out << i + 1 << "\t" << shown (a) << "\t" << modelNames[validModelIndex (a.modelIndex)] << "\t"
            << (a.firmware.empty() ? "?" : a.firmware) << "\t" << a.path << "\n";
    }
    return out.str();
}

std::string jsonString (const std::string& s)
{
    std::ostringstream out;
    out << '"';
    // Must be unsigned: as a signed char, a UTF-8 byte would be negative, count as below 0x20 and
    // be escaped as a control character.
    for (const unsigned char c : s)
    {
        if (c == '"' || c == '\\')
            out << '\\' << c;
        else if (c < 0x20)
            out << "\\u" << std::hex << std::setw (4) << std::setfill ('0') << (int) c << std::dec;
        else
            out << c;
    }
    out << '"';
    return out.str();
}

std::string listJson (const std::vector<AmplifierInfo>& list)
{
    std::ostringstream out;
    out << "[";
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        const auto& a = list[i];
        // An amplifier that was not identified gets null for name, model and firmware, where the
        // plain list shows "?"; path and location are given either way.
        const bool known = a.identified;
        out << (i > 0 ? ",\n " : "\n ") << "{\"index\": " << i + 1
            << ", \"name\": " << (known ? jsonString (a.name) : "null")
            << ", \"model\": " << (known ? jsonString (modelNames[validModelIndex (a.modelIndex)]) : "null")
            << ", \"model_index\": " << (known ? std::to_string (a.modelIndex) : "null")
            << ", \"firmware\": " << (known ? jsonString (a.firmware) : "null") << ", \"path\": " << jsonString (a.path)
            << ", \"location\": " << jsonString (amplifierLocation (a.path)) << "}";
    }
    out << (list.empty() ? "]\n" : "\n]\n");
    return out.str();
}

/** Looks at the bus every search interval until `ready` holds for the amplifiers present or the
    time-out has passed; returns what it saw last. `identify`: each is asked who it is.
    `unusable`: the amplifiers of that look that could not be opened, or were held by another
    program (see findAmplifiers). */
std::vector<AmplifierInfo> lookForAmplifiers (const Options& options, bool identify,
                                              const std::function<bool (const std::vector<AmplifierInfo>&)>& ready,
                                              std::vector<UnusableAmplifier>* unusable = nullptr)
{
    auto bus = makeDefaultHidBus();
    const auto end = juce::Time::getMillisecondCounterHiRes() + options.timeoutSeconds * 1000.0;
    for (;;)
    {
        std::vector<UnusableAmplifier> notUsed;
        auto list = findAmplifiers (*bus, identify, 500, &notUsed);
        const double left = end - juce::Time::getMillisecondCounterHiRes();
        if (ready (list) || left <= 0.0)
        {
            if (unusable != nullptr)
                *unusable = std::move (notUsed);
            return list;
        }
        juce::Thread::sleep ((int) std::min<double> (UsbConnection::searchIntervalMs, left));
    }
}

/** One line on standard error for each amplifier present that was not used, and why; true
    when this user may open none of them. */
bool sayUnusable (const std::vector<UnusableAmplifier>& unusable)
{
    bool denied = false;
    for (const auto& u : unusable)
    {
        const auto where = u.path + " (" + amplifierLocation (u.path) + ")";
        if (u.denied)
            std::cerr << "kredit-cli: " << where << ": " << noPermissionText() << "\n";
        else
            std::cerr << "kredit-cli: " << where << " is in use by " << u.heldBy << ": not asked who it is.\n";
        denied = denied || u.denied;
    }
    return denied;
}

// One slash anywhere makes the selector a path; names and indexes both count as not being one.
bool isPath (const std::string& selector) { return selector.find ('/') != std::string::npos; }

// An empty `amp` means that nothing matched in time. It is passed on rather than refused at once,
// so that the other amplifiers of the same command can still be served.
struct Target
{
    std::string selector; // as given; empty for --all and for the one amplifier present
    std::optional<AmplifierInfo> amp;
};

/** The amplifiers the command works on, or an exit code (with the reason said). */
std::variant<std::vector<Target>, int> pickAmplifiers (const std::vector<std::string>& selectors, bool all,
                                                       const Options& options)
{
    const bool byName = std::any_of (selectors.begin(), selectors.end(), [] (const std::string& s) { return ! isPath (s); });
    std::vector<UnusableAmplifier> unusable;
    if (selectors.empty())
    {
        // Without --device: the one present (as with one amplifier), or all of them.
        auto list = lookForAmplifiers (
            options, false, [] (auto& l) { return ! l.empty(); }, &unusable);
        if (list.empty())
        {
            if (! sayUnusable (unusable))
                std::cerr << "kredit-cli: no amplifier found within " << options.timeoutSeconds << " seconds.\n";
            return exitNoAmplifier;
        }
        if (list.size() > 1 && ! all)
        {
            auto bus = makeDefaultHidBus();
            std::cerr << listText (findAmplifiers (*bus, true))
                      << "kredit-cli: several amplifiers are present; choose one with --device NAME|PATH|INDEX (or --all where it is offered).\n";
            return exitBadInput;
        }
        std::vector<Target> targets;
        for (auto& a : list)
            targets.push_back ({ {}, a });
        return targets;
    }

    // Each --device names one amplifier; wait (up to the time-out) until each is there.
    auto list = lookForAmplifiers (
        options, byName,
        [&] (auto& l) {
            return std::all_of (selectors.begin(), selectors.end(), [&] (const std::string& s) { return ! selectAmplifiers (l, s).empty(); });
        },
        &unusable);
    bool saidUnusable = false;
    std::vector<Target> targets;
    std::set<std::string> paths;
    for (const auto& s : selectors)
    {
        const auto picked = selectAmplifiers (list, s);
        if (picked.size() > 1)
        {
            std::vector<AmplifierInfo> same;
            for (auto i : picked)
                same.push_back (list[i]);
            std::cerr << listText (same) << "kredit-cli: several amplifiers are named \"" << s
                      << "\"; choose one by its path with --device PATH.\n";
            return exitBadInput;
        }
        if (picked.empty())
        {
            // An amplifier that could not be looked at may be the one meant.
            if (! saidUnusable)
                sayUnusable (unusable);
            saidUnusable = true;
            targets.push_back ({ s, std::nullopt });
        }
        else if (paths.insert (list[picked[0]].path).second)
            targets.push_back ({ s, list[picked[0]] });
    }
    return targets;
}

/** A file name for a preset of the amplifier `name`: its characters that are safe in a name. */
std::string fileNameFor (const std::string& name)
{
    // Other characters become '_', and so does a leading dot, which rules out hidden files and
    // "..". For example "../A 1" gives "_._A_1". The cast to unsigned char is needed because
    // isalnum is undefined for negative values.
    std::string file;
    for (const char c : name)
        file += (std::isalnum ((unsigned char) c) || c == '-' || c == '_' || c == '.') && ! (file.empty() && c == '.') ? c : '_';
    return file.empty() ? std::string ("amplifier") : file;
}

//==============================================================================
// Several amplifiers at once: each on its own link (its own hub and transport threads), all
// driven from this thread's message loop, so they wait for their amplifiers side by side.

struct Job
{
    // A job only moves forward. A dump goes from syncing straight to finished; a load passes
    // through sending. A failure leads to finished from any phase.
    enum Phase
    {
        finding,
        syncing,
        sending,
        finished
    };

    Target target;
    std::unique_ptr<Session> session;
    Phase phase = finding;
    bool ok = false;
    std::string result;  // "done", or why not
    std::string written; // the preset file of a dump

    std::string who() const
    {
        if (session != nullptr && session->identified)
            return session->name.toStdString() + " (" + target.amp->path + ")";
        if (target.amp)
            return shown (*target.amp) + " (" + target.amp->path + ")";
        return "--device " + target.selector;
    }

    // Also called on a job that had already succeeded, when its dump cannot be written; it then
    // takes the success back.
    void fail (const std::string& why)
    {
        phase = finished;
        ok = false;
        result = why;
    }

    /** The settings are in, but could not be written. */
    void writeFailed (const std::string& why)
    {
        fail (why);
        notWritten = true;
    }

    bool notWritten = false;

    void linkFailed()
    {
        // A warning that is no link failure says that this user may not open the amplifier.
        fail (session->questions.failure.empty() ? std::string ("this user may not open it (see the udev rule 70-krseries.rules)")
                                                 : session->questions.failure);
    }
};

int runSeveral (std::vector<Job>& jobs, const Options& options, const std::string* presetText, const std::string& outDir)
{
    const double findBy = juce::Time::getMillisecondCounterHiRes() + options.timeoutSeconds * 1000.0;
    for (auto& j : jobs)
    {
        if (! j.target.amp)
        {
            j.fail ("no amplifier matches --device " + j.target.selector + " within " + juce::String (options.timeoutSeconds).toStdString() + " seconds");
            continue;
        }
        j.session = std::make_unique<Session> (options, true, j.target.amp->path, shown (*j.target.amp) + " (" + j.target.amp->path + "): ");
    }

    // Moves a job on as far as it can go now; true once it has finished.
    const auto step = [&] (Job& j) {
        if (j.phase == Job::finished)
            return true;
        auto& s = *j.session;
        if (s.failed())
        {
            j.linkFailed();
            return true;
        }
        if (! s.questions.inUse.empty())
        {
            j.fail ("in use by " + s.questions.inUse);
            return true;
        }
        switch (j.phase)
        {
            case Job::finding:
                if (! s.identified)
                {
                    if (juce::Time::getMillisecondCounterHiRes() >= findBy)
                        j.fail ("not found within " + juce::String (options.timeoutSeconds).toStdString() + " seconds");
                    return j.phase == Job::finished;
                }
                j.phase = Job::syncing;
                [[fallthrough]];
            case Job::syncing:
                if (! s.settled())
                    return false;
                if (presetText == nullptr)
                {
                    j.ok = true;
                    j.result = "done";
                    j.phase = Job::finished;
                    return true;
                }
                if (auto check = s.amp.takePreset (*presetText); ! check || ! s.amp.sendAll())
                {
                    j.fail ("the preset could not be sent");
                    return true;
                }
                j.phase = Job::sending;
                return false;
            case Job::sending:
                if (! s.settled())
                    return false;
                j.ok = true;
                j.result = "done";
                j.phase = Job::finished;
                return true;
            case Job::finished: break;
        }
        return true;
    };
    const auto allFinished = [&] {
        bool all = true;
        for (auto& j : jobs)
            all = step (j) && all;
        return all;
    };
    while (! allFinished())
    {
        // Wake for the amplifiers' messages, and once when the search time is up.
        const bool searching = std::any_of (jobs.begin(), jobs.end(), [] (const Job& j) { return j.phase == Job::finding; });
        const double left = (findBy - juce::Time::getMillisecondCounterHiRes()) / 1000.0;
        pumpUntil (allFinished, searching ? std::max (0.0, left) + 0.001 : 3600.0);
    }

    // Dumps: one preset file per amplifier, named after it (a name two share gets the index), in
    // the folder made for them once there is something to put in it.
    const bool anyDump = std::any_of (jobs.begin(), jobs.end(), [] (const Job& j) { return j.ok; });
    if (presetText == nullptr && anyDump)
    {
        std::error_code ec;
        std::filesystem::create_directories (outDir, ec);
        if (! std::filesystem::is_directory (outDir))
        {
            for (auto& j : jobs)
                if (j.ok)
                    j.writeFailed ("cannot make the folder " + outDir + (ec ? " (" + ec.message() + ")" : std::string()));
        }
    }
    if (presetText == nullptr && anyDump && std::filesystem::is_directory (outDir))
    {
        std::set<std::string> taken;
        for (std::size_t k = 0; k < jobs.size(); ++k)
        {
            auto& j = jobs[k];
            if (! j.ok)
                continue;
            const auto name = j.session->name.toStdString();
            auto file = fileNameFor (name);
            if (! taken.insert (file).second)
                file += "-" + std::to_string (k + 1);
            taken.insert (file);
            const auto path = (std::filesystem::path (outDir) / (file + ".krp")).string();
            if (writeOutput (presetFileText (j.session->amp.tree(), name), path) != exitOk)
                j.writeFailed ("cannot write " + path);
            else
                j.result = "done: " + path;
        }
    }

    bool all = true, linkFailed = false;
    for (auto& j : jobs)
    {
        std::cout << j.who() << ": " << j.result << "\n";
        all = all && j.ok;
        linkFailed = linkFailed || (! j.ok && ! j.notWritten);
    }
    std::cout << std::flush;
    jobs.clear(); // every link parts before the exit
    return all ? exitOk : linkFailed ? exitLinkFailure
                                     : exitBadInput;
}

//==============================================================================
// An amplifier the editor holds: the command goes to the editor over its instance channel (this
// user's editor only: the socket's peer is checked), which carries it out on its session.

/** The exit code when the editor of this user holds the amplifier at `path` (what the command
    prints printed, or why the editor cannot do it said); nothing when it holds it not. */
std::optional<int> throughEditor (const std::string& command, const std::string& path, const std::string& presetText,
                                  const std::string& file, const std::optional<std::string>& out)
{
    const auto socket = juce::File (local::runtimeFolder ("kredit")).getChildFile ("kredit.sock");
    if (! socket.exists())
        return std::nullopt;
    std::string request = "amp\t" + command + "\t" + path;
    if (command == "load")
        request += "\t" + juce::File::getCurrentWorkingDirectory().getChildFile (file).getFileName().toStdString() + "\n"
            + presetText;
    const auto answer = RequestSocket::ask (socket, juce::String::fromUTF8 (request.data(), (int) request.size()), 10000);
    const auto status = answer.upToFirstOccurrenceOf ("\n", false, false);
    const auto rest = answer.fromFirstOccurrenceOf ("\n", false, false).toStdString();
    // An editor that knows no amplifier request answers "ok" to any: not taken for one carried out.
    if (status == "done")
    {
        if (command == "dump")
            return writeOutput (rest, out.value_or (std::string()));
        std::cout << rest << std::flush;
        return exitOk;
    }
    if (status == "refused")
    {
        std::cerr << "kredit-cli: the editor holds the amplifier at " << path << " and cannot carry this out: "
                  << juce::String (rest).trim() << ".\n";
        return exitInUse;
    }
    return std::nullopt; // not the editor's, or no editor answered
}

//==============================================================================
struct AmpArguments
{
    // `out` is optional so that a missing -o can be told from one that was given, which the checks
    // in ampCommand depend on.
    std::string command;
    std::vector<std::string> positional, devices;
    bool all = false, json = false;
    std::optional<std::string> out;
};

// Expects at least the command in args[0]; ampCommand makes sure of it. The int alternative is the
// exit code of a usage error.
std::variant<AmpArguments, int> parseAmpArguments (const std::vector<std::string>& args)
{
    AmpArguments a;
    a.command = args[0];
    for (std::size_t i = 1; i < args.size(); ++i)
    {
        const auto& w = args[i];
        if (w == "--device" || w == "-o")
        {
            if (i + 1 >= args.size())
                return usageError (w + " needs a value.");
            // The word after the option is taken whatever it looks like, so "-o --all" names a
            // file "--all".
            if (w == "-o")
                a.out = args[++i];
            else
                a.devices.push_back (args[++i]);
        }
        else if (w == "--all")
            a.all = true;
        else if (w == "--json")
            a.json = true;
        else
            a.positional.push_back (w);
    }
    return a;
}

int ampCommand (const std::vector<std::string>& args, const Options& options)
{
    if (args.empty())
        return usageError ("amp needs a command: list, info, dump, slots or load.");
    auto parsed = parseAmpArguments (args);
    if (auto* rc = std::get_if<int> (&parsed))
        return *rc;
    const auto& a = std::get<AmpArguments> (parsed);
    const std::string& sub = a.command;
    const bool several = a.all || a.devices.size() > 1;
    if (a.all && ! a.devices.empty())
        return usageError ("--all and --device do not go together.");

    if (sub == "list")
    {
        if (! a.positional.empty() || ! a.devices.empty() || a.all || a.out)
            return usageError ("amp list takes only --json.");
        std::vector<UnusableAmplifier> unusable;
        const auto list = lookForAmplifiers (
            options, true, [] (auto& l) { return ! l.empty(); }, &unusable);
        std::cout << (a.json ? listJson (list) : listText (list)) << std::flush;
        if (! sayUnusable (unusable) && list.empty())
            std::cerr << "kredit-cli: no amplifier found within " << options.timeoutSeconds << " seconds.\n";
        return list.empty() ? exitNoAmplifier : exitOk;
    }
    if (a.json)
        return usageError ("--json goes with amp list only.");

    const bool known = sub == "info" || sub == "slots" || sub == "dump" || sub == "load";
    const std::size_t files = sub == "load" ? 1 : 0;
    if (! known || a.positional.size() != files || ((sub == "info" || sub == "slots") && (several || a.out))
        || (sub == "load" && a.out) || (sub == "dump" && several && ! a.out))
        return usageError (sub == "dump" && several ? "amp dump with several amplifiers needs -o DIR."
                                                    : "unknown or incomplete amp command; try --help.");

    // A preset to load is read, and refused if invalid, before any amplifier is touched.
    std::string text;
    if (sub == "load")
    {
        const std::string& path = a.positional[0];
        std::string reason;
        if (! readPresetFile (juce::File::getCurrentWorkingDirectory().getChildFile (path), text, reason))
        {
            printFileError (path, 0, reason);
            return exitBadInput;
        }
        if (auto check = checkPresetText (text); ! check)
        {
            std::cerr << path << ":" << check.line << ": " << check.reason << "\n";
            return exitBadInput;
        }
    }

    auto picked = pickAmplifiers (a.devices, a.all, options);
    if (auto* rc = std::get_if<int> (&picked))
        return *rc;
    auto& targets = std::get<std::vector<Target>> (picked);

    if (several)
    {
        std::vector<Job> jobs (targets.size());
        for (std::size_t k = 0; k < targets.size(); ++k)
            jobs[k].target = targets[k];
        return runSeveral (jobs, options, sub == "load" ? &text : nullptr, a.out.value_or (std::string()));
    }

    const auto& target = targets.front();
    if (! target.amp)
    {
        std::cerr << "kredit-cli: no amplifier matches --device " << target.selector << " within "
                  << options.timeoutSeconds << " seconds.\n";
        return exitNoAmplifier;
    }
    const auto& path = target.amp->path;
    // The editor that holds the amplifier carries the command out itself.
    if (const auto rc = throughEditor (sub, path, text, sub == "load" ? a.positional[0] : std::string(), a.out))
        return *rc;
    if (sub == "info")
    {
        Session s (options, false, path);
        if (int rc = s.connect())
            return rc;
        std::cout << "name=" << s.name << "\nmodel=" << modelNames[validModelIndex (s.model)]
                  << "\nmodel_index=" << s.model << "\n";
        return exitOk;
    }
    if (sub == "slots")
    {
        Session s (options, true, path);
        if (int rc = s.connect())
            return rc;
        for (int slot = 1; slot <= 20; ++slot)
            std::cout << slot << "\t" << s.slots[slot] << "\n";
        return exitOk;
    }
    if (sub == "dump")
    {
        Session s (options, true, path);
        if (int rc = s.connect())
            return rc;
        return writeOutput (presetFileText (s.amp.tree(), s.name.toStdString()), a.out.value_or (std::string()));
    }
    // load
    Session s (options, true, path);
    if (int rc = s.connect())
        return rc;
    if (auto check = s.amp.takePreset (text); ! check)
    {
        std::cerr << a.positional[0] << ":" << check.line << ": " << check.reason << "\n";
        return exitBadInput;
    }
    // Every node's message fits a report; one that did not would be refused here, not lost.
    if (! s.amp.sendAll())
    {
        std::cerr << "kredit-cli: a setting of \"" << a.positional[0] << "\" could not be sent to the amplifier.\n";
        return exitBadInput;
    }
    return s.settle();
}

// Nothing here calls ampCommand directly: this object hands it over, with its name and help text,
// during static initialisation. The help has to be kept in step with the argument checks above.
const CliCommand registration ("amp", ampCommand,
                               "  amp list [--json]        the amplifiers present: index, name, model, firmware, path\n"
                               "  amp info                 name and model of the amplifier\n"
                               "  amp dump [-o FILE]       the amplifier's settings as a preset file\n"
                               "  amp dump --all -o DIR    each amplifier's settings, one preset file each in DIR\n"
                               "  amp slots                the names of the twenty preset slots\n"
                               "  amp load FILE            send a preset file to the amplifier\n"
                               "  amp load FILE --all      ... to every amplifier present, side by side\n"
                               "  amp ... --device NAME|PATH|INDEX (repeatable for load and dump)\n"
                               "                           which amplifier, when several are present\n");
} // namespace
} // namespace kr::cli
