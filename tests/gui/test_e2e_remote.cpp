// "Remote control (OSC)" of the real editor (see EndToEnd.h) against krv-emulator: a peer's write
// is a step of the amplifier's history that the status line names and Undo takes back, and a
// subscriber is told the changes the editor makes.
#include "gui/EndToEnd.h"

#include "bridge/OscWire.h"
#include "presets/PresetFile.h"
#include "support/CliRun.h"

#include <arpa/inet.h>
#include <netinet/in.h>

using namespace kr::e2e;
using juce::String;

namespace
{
/** A UDP peer on 127.0.0.1 of the test's own. */
struct UdpPeer
{
    UdpPeer()
    {
        fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        ::bind (fd, (sockaddr*) &a, sizeof (a));
    }
    ~UdpPeer() { ::close (fd); }
    int port() const
    {
        sockaddr_in a {};
        socklen_t n = sizeof (a);
        ::getsockname (fd, (sockaddr*) &a, &n);
        return ntohs (a.sin_port);
    }
    void send (int toPort, const kr::bridge::Out& message) const
    {
        const auto bytes = message.bytes();
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        a.sin_port = htons ((std::uint16_t) toPort);
        ::sendto (fd, bytes.data(), bytes.size(), 0, (sockaddr*) &a, sizeof (a));
    }
    /** Waits up to `ms` for a message for `address` that `test` takes; everything read is kept. */
    std::optional<kr::bridge::Message> waitFor (const std::string& address, int ms,
                                                const std::function<bool (const kr::bridge::Message&)>& test = {})
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        for (;;)
        {
            for (auto& m : received)
                if (m.address == address && (! test || test (m)))
                    return m;
            const auto now = juce::Time::getMillisecondCounter();
            if (now >= end)
                return std::nullopt;
            pollfd p { fd, POLLIN, 0 };
            if (::poll (&p, 1, (int) (end - now)) <= 0)
                continue;
            char buffer[2048];
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
            auto d = kr::bridge::readDatagram (buffer, n > 0 ? (std::size_t) n : 0);
            for (auto& m : d.messages)
                received.push_back (m);
        }
    }
    int fd = -1;
    std::vector<kr::bridge::Message> received;
};

float firstFloat (const kr::bridge::Message& m) { return std::get<float> (m.args.at (0)); }

/** The editor's remote control turned on, on a free port, as the user would leave it in the
    settings; the port. */
int turnOnRemoteControl (const juce::File& config)
{
    int port = 0;
    {
        UdpPeer probe;
        port = probe.port();
    }
    config.getChildFile ("KR Edit").createDirectory();
    config.getChildFile ("KR Edit/settings.xml")
        .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                          "  <VALUE name=\"oscEnabled\" val=\"1\"/>\n  <VALUE name=\"oscPort\" val=\""
                          + String (port) + "\"/>\n</PROPERTIES>\n");
    return port;
}

/** Subscribes `subscriber` until the editor's bridge tells it the amplifier is online, and waits
    for the snapshot's end; what it read is then cleared. */
bool subscribeOnline (UdpPeer& subscriber, int port)
{
    std::optional<kr::bridge::Message> online;
    for (int attempt = 0; attempt < 50 && ! online; ++attempt)
    {
        subscriber.send (port, kr::bridge::Out ("/kr/subscribe").i (10));
        online = subscriber.waitFor ("/kr/1/state", 200, [] (auto& m) { return std::get<std::string> (m.args[0]) == "online"; });
    }
    if (! online || ! subscriber.waitFor ("/kr/1/peaklimit", 2000))
        return false;
    subscriber.received.clear();
    return true;
}

/** What a child process wrote so far. */
std::string logOf (const Child& c) { return juce::File (c.log).loadFileAsString().toStdString(); }
} // namespace

TEST_F (PageEndToEnd, ARemoteWriteIsAStepTheStatusLineNamesAndASubscriberHearsTheEditorsChanges)
{
    const int port = turnOnRemoteControl (config);
    Child& amp = startEmulator ("amp0.sock", { "--name", "STAGE-L", "--verbose" });
    startEditor();
    acceptConnection();
    ASSERT_TRUE (waitForMain ([] (const Window& w) { return slotName (w, 20) == "EMPTY"; }, 15000).has_value());

    UdpPeer subscriber, peer;
    ASSERT_TRUE (subscribeOnline (subscriber, port)) << "the editor's bridge did not serve the amplifier online";

    // A peer's write: the amplifier hears it, the status line names it, the tree holds it.
    peer.send (port, kr::bridge::Out ("/kr/1/channel/1/xover/gain").f (-3.5f));
    EXPECT_TRUE (waitForMain ([] (const Window& w) { return text (w, "label", "step") == "Undo OSC 127.0.0.1: Crossover A gain"; }, 5000)
                     .has_value())
        << text (*waitForMain ([] (const Window&) { return true; }), "label", "step");
    EXPECT_TRUE (waitFor ([&] { return logOf (amp).find ("<- /channel/1/xover/gain -3.5") != std::string::npos; }, 5000));
    EXPECT_EQ (editorValues()["/channel/1/xover/gain"], std::vector<int> { 85 }); // -3.5 dB: step 85 of 0.1 dB from -12
    const auto told = subscriber.waitFor ("/kr/1/channel/1/xover/gain", 2000);
    ASSERT_TRUE (told.has_value());
    EXPECT_FLOAT_EQ (firstFloat (*told), -3.5f);

    // Undo in the editor: the amplifier and the subscriber are told, as of any change.
    subscriber.received.clear();
    auto main = waitForMain ([] (const Window&) { return true; });
    ASSERT_TRUE (main.has_value());
    click (main->find ("button", "Undo"));
    const auto undone = subscriber.waitFor ("/kr/1/channel/1/xover/gain", 5000);
    ASSERT_TRUE (undone.has_value());
    EXPECT_FLOAT_EQ (firstFloat (*undone), 0.0f);
    EXPECT_TRUE (waitFor ([&] { return logOf (amp).find ("<- /channel/1/xover/gain 0") != std::string::npos; }, 5000));

    // The write is in the run's log, with its source and role.
    const auto logs = home.getChildFile (".local/state/KR Edit").findChildFiles (juce::File::findFiles, false, "remote-*.log");
    ASSERT_EQ (logs.size(), 1);
    EXPECT_TRUE (logs[0].loadFileAsString().contains (
        "operate /kr/1/channel/1/xover/gain (amplifier 1 STAGE-L): /channel/1/xover/gain +0.0 -> -3.5"))
        << logs[0].loadFileAsString();
}

namespace
{
/** kredit-cli run as the user would beside the editor (its bus, its runtime folder). */
kr::test::CliRun runCli (const PageEndToEnd& t, const std::vector<String>& args)
{
    std::vector<std::string> environment;
    for (const auto& e : t.environment())
        if (e.rfind ("DISPLAY=", 0) != 0)
            environment.push_back (e);
    return kr::test::runCli (args, environment);
}

/** A preset file: the default with channel A's PEQ band 3 at 1 kHz +6 dB, in `mode`. */
juce::File presetWith (const juce::File& folder, const String& name, const String& mode)
{
    kr::Croot tree;
    kr::buildAddresses (tree);
    kr::readPresetText (tree, kr::INIT_DATA);
    auto text = String (kr::presetFileText (tree, name.toStdString()));
    const auto replace = [&] (const String& address, const String& line) {
        const auto at = text.indexOf (address + " ");
        text = text.replaceSection (at, text.indexOf (at, "\n") - at, line);
    };
    replace ("/channel/1/peq/3", "/channel/1/peq/3 sfff PEQ 1k00  +6.0 2.00");
    replace ("/ampmode", "/ampmode s " + mode);
    const auto file = folder.getChildFile (name + ".krp");
    file.replaceWithText (text);
    return file;
}
} // namespace

TEST_F (PageEndToEnd, KreditCliOnTheAmplifierTheEditorHoldsIsCarriedOutByTheEditorAsStepsOfIts)
{
    // With the remote control on, a subscriber hears what kredit-cli changes through the editor.
    const int port = turnOnRemoteControl (config);
    Child& amp = startEmulator ("amp0.sock", { "--name", "STAGE-L", "--verbose" });
    startEditor();
    acceptConnection();
    ASSERT_TRUE (waitForMain ([] (const Window& w) { return slotName (w, 20) == "EMPTY"; }, 15000).has_value());
    UdpPeer subscriber;
    ASSERT_TRUE (subscribeOnline (subscriber, port)) << "the editor's bridge did not serve the amplifier online";
    const auto emulatorLog = [&] { return juce::File (amp.log).loadFileAsString().toStdString(); };
    const auto countOf = [] (const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find (what); at != std::string::npos; at = text.find (what, at + 1))
            ++n;
        return n;
    };

    // What the editor holds, told by the editor.
    const auto slots = runCli (*this, { "amp", "slots" });
    EXPECT_EQ (slots.exitCode, 0) << slots.err;
    EXPECT_EQ (slots.out.substr (0, 12), "1\tINIT_DATA\n");
    EXPECT_EQ (std::count (slots.out.begin(), slots.out.end(), '\n'), 20);
    const auto dump = runCli (*this, { "amp", "dump" });
    ASSERT_EQ (dump.exitCode, 0) << dump.err;
    EXPECT_EQ (dump.out.substr (0, 8), "STAGE-L\n");
    {
        // The editor's values in the preset file form (which keeps frequencies to their text).
        kr::Croot tree;
        kr::buildAddresses (tree);
        auto inEditor = editorValues();
        tree.forEachParameterNode ([&] (kr::Cnode& node) {
            int k = 0;
            for (auto* p = node.firstChildOrNull(); p != nullptr; p = node.nextSiblingOrNull (p))
                static_cast<kr::Cparam*> (p)->index = inEditor[node.address].at ((std::size_t) k++);
        });
        EXPECT_EQ (dump.out, kr::presetFileText (tree, "STAGE-L"));
    }

    // A load is a step of the editor's, which the amplifier hears and Undo takes back.
    const auto sentBefore = countOf (emulatorLog(), "<- /channel/1/peq/3 \"PEQ\"");
    const auto load = runCli (*this, { "amp", "load", presetWith (root, "show", "DUAL").getFullPathName() });
    EXPECT_EQ (load.exitCode, 0) << load.err;
    EXPECT_TRUE (waitForMain ([] (const Window& w) { return text (w, "label", "step") == "Undo kredit-cli: Load preset show.krp"; }, 5000)
                     .has_value());
    EXPECT_TRUE (waitFor ([&] { return countOf (emulatorLog(), "<- /channel/1/peq/3 \"PEQ\" 1000") > 0; }, 5000));
    EXPECT_EQ (editorValues()["/channel/1/peq/3"][2], 42); // +6 dB: step 42 of 0.5 dB from -15
    const auto told = subscriber.waitFor ("/kr/1/channel/1/peq/3", 5000);
    ASSERT_TRUE (told.has_value()) << "the subscriber was not told of kredit-cli's load";
    ASSERT_EQ (told->args.size(), 4u);
    EXPECT_EQ (std::get<std::string> (told->args[0]), "PEQ");
    EXPECT_FLOAT_EQ (std::get<float> (told->args[2]), 6.0f);
    auto main = waitForMain ([] (const Window&) { return true; });
    ASSERT_TRUE (main.has_value());
    click (main->find ("button", "Undo"));
    EXPECT_TRUE (waitFor ([&] { return countOf (emulatorLog(), "<- /channel/1/peq/3 \"PEQ\"") > sentBefore + 1; }, 5000));
    EXPECT_TRUE (waitFor ([&] { return editorValues()["/channel/1/peq/3"][2] == 30; }, 5000));

    // What the editor would ask its user first, it refuses and says why; the amplifier hears nothing.
    // (Meter requests go on meanwhile: they are no change.)
    const auto changesSent = [&] {
        const auto log = emulatorLog();
        return countOf (log, "<- /") - countOf (log, "<- /meter");
    };
    const auto sent = changesSent();
    const auto stereo = runCli (*this, { "amp", "load", presetWith (root, "wide", "STEREO").getFullPathName() });
    EXPECT_EQ (stereo.exitCode, 4);
    EXPECT_NE (stereo.err.find ("the editor holds the amplifier at"), std::string::npos) << stereo.err;
    EXPECT_NE (stereo.err.find ("changes the amplifier mode from Dual to Stereo"), std::string::npos) << stereo.err;
    juce::Thread::sleep (300);
    EXPECT_EQ (changesSent(), sent);
}
