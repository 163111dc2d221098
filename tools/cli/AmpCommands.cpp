// kredit-cli amp info|dump|slots|load: the amplifier driven headless, through the
// same link as the editor (same messages in the same order, same reply rule).
#include "Cli.h"

#include "link/MessageWait.h"
#include "link/OscCom.h"
#include "model/Nodes.h"
#include "model/PresetText.h"
#include "model/Tables.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>

namespace kr::cli
{
namespace
{
/** The link view without a screen: remembers what it is told; warnings mean a failed link. */
struct HeadlessView : NullLinkView
{
    void showIdentity (const juce::String& n, int m, bool) override
    {
        identified = true;
        name = n;
        model = m;
    }
    void setSlotName (int slot, const juce::String& n) override { slots[slot] = n; }
    bool askConnect() override { return goOnline; }
    void showWarning (const juce::String& title, const juce::String& text) override
    {
        failed = true;
        std::cerr << "kredit-cli: " << title << " " << text << ".\n";
    }

    bool goOnline = false;
    bool identified = false;
    bool failed = false;
    juce::String name;
    int model = noModel;
    std::map<int, juce::String> slots;
};

/** "12.345 -> /address ,tags args" on standard error. */
void printTrace (const char* direction, const char* data, std::size_t size)
{
    static std::mutex lock;
    static const double start = juce::Time::getMillisecondCounterHiRes();
    std::ostringstream line;
    line << std::fixed << std::setprecision (3) << (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0
         << " " << direction << " ";
    try
    {
        osc::ReceivedPacket packet (data, (osc::osc_bundle_element_size_t) size);
        osc::ReceivedMessage m (packet);
        line << m.AddressPattern();
        for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it)
        {
            line << " ";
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

bool pumpUntil (const std::function<bool()>& done, double seconds)
{
    return runMessagesUntil (done, std::chrono::milliseconds ((long long) (seconds * 1000.0)));
}

bool readFile (const std::string& path, std::string& text)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return ! in.bad();
}

/** Everything of one amplifier session: the tree, the link, and a clean parting. */
class Session
{
public:
    Session (const Options& o, bool online) : options (o)
    {
        buildAddresses (tree);
        view.goOnline = online;
        hub = std::make_unique<OscCom> (view, tree, &speaker);
        if (options.verbose)
            hub->trace = printTrace;
    }

    ~Session()
    {
        if (hub->linkActive && ! view.failed)
        {
            hub->connection().setOfflineState();
            // let the transport write "/offline" before it closes the device
            hub->waitForOutputSlot (500);
        }
        hub.reset();
    }

    /** 0 when found (and, when asked, online with every answer in); else the exit code. */
    int connect()
    {
        if (! pumpUntil ([this] { return view.identified; }, options.timeoutSeconds))
        {
            std::cerr << "kredit-cli: no amplifier found within " << options.timeoutSeconds << " seconds.\n";
            return exitNoAmplifier;
        }
        if (! view.goOnline)
            return exitOk;
        return settle();
    }

    /** Waits until every queued request has been answered; the exit code. */
    int settle()
    {
        pumpUntil ([this] { return view.failed || (hub->linkActive && hub->isIdle()); }, 3600.0);
        return view.failed ? exitLinkFailure : exitOk;
    }

    Croot tree;
    Ciospeaker speaker;
    HeadlessView view;
    std::unique_ptr<OscCom> hub;
    const Options& options;
};

int writeOutput (const std::string& text, const std::string& outPath)
{
    if (outPath.empty())
    {
        std::cout << text << std::flush;
        return exitOk;
    }
    const juce::File target (juce::File::getCurrentWorkingDirectory().getChildFile (outPath));
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    if (! temp.getFile().replaceWithData (text.data(), text.size()) || ! temp.overwriteTargetFileWithTemporary())
    {
        std::cerr << "kredit-cli: Couldn't write to the file. (" << outPath << ")\n";
        return exitBadInput;
    }
    return exitOk;
}

int ampCommand (const std::vector<std::string>& args, const Options& options)
{
    if (args.empty())
        return usageError ("amp needs a command: info, dump, slots or load.");
    const std::string& sub = args[0];

    if (sub == "info" && args.size() == 1)
    {
        Session s (options, false);
        if (int rc = s.connect())
            return rc;
        std::cout << "name=" << s.view.name << "\nmodel=" << modelNames[validModelIndex (s.view.model)]
                  << "\nmodel_index=" << s.view.model << "\n";
        return exitOk;
    }
    if (sub == "slots" && args.size() == 1)
    {
        Session s (options, true);
        if (int rc = s.connect())
            return rc;
        for (int slot = 1; slot <= 20; ++slot)
            std::cout << slot << "\t" << s.view.slots[slot] << "\n";
        return exitOk;
    }
    if (sub == "dump" && (args.size() == 1 || (args.size() == 3 && args[1] == "-o")))
    {
        Session s (options, true);
        if (int rc = s.connect())
            return rc;
        presetLines.assign (1, s.view.name.toStdString());
        return writeOutput (writePresetText (s.tree), args.size() == 3 ? args[2] : std::string());
    }
    if (sub == "load" && args.size() == 2)
    {
        const std::string& path = args[1];
        std::string text;
        if (! readFile (path, text))
            return usageError ("cannot read \"" + path + "\".");
        // An invalid file is refused before the amplifier is touched.
        if (auto check = checkPresetText (text); ! check)
        {
            std::cerr << path << ":" << check.line << ": " << check.reason << "\n";
            return exitBadInput;
        }
        Session s (options, true);
        if (int rc = s.connect())
            return rc;
        if (auto check = loadPresetText (s.tree, text); ! check)
        {
            std::cerr << path << ":" << check.line << ": " << check.reason << "\n";
            return exitBadInput;
        }
        // Every node's message fits a report; one that did not would be refused here, not lost.
        if (! s.hub->sendAllValues())
        {
            std::cerr << "kredit-cli: a setting of \"" << path << "\" could not be sent to the amplifier.\n";
            return exitBadInput;
        }
        return s.settle();
    }
    return usageError ("unknown or incomplete amp command; try --help.");
}

const CliCommand registration ("amp", ampCommand,
                               "  amp info                 name and model of the amplifier\n"
                               "  amp dump [-o FILE]       the amplifier's settings as a preset file\n"
                               "  amp slots                the names of the twenty preset slots\n"
                               "  amp load FILE            send a preset file to the amplifier\n");
} // namespace
} // namespace kr::cli
