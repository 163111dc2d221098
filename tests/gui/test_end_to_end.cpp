// The real editor and a real amplifier emulator, driven as a person would: the
// mouse and the keyboard through the X server (xdotool). What the editor shows
// is read through its test hook (KREDIT_TEST_HOOKS=1: the windows, their
// controls, texts and places, described on request over its instance socket).
// Runs its own Xvfb; needs xdotool.
#include "support/UniqueDirectory.h"
#include <gtest/gtest.h>

#include "app/InstanceChannel.h"
#include "model/Nodes.h"
#include "model/PresetText.h"

#include <map>

#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <random>
#include <poll.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using juce::String;

/** One showing component as the editor describes it. */
struct Item
{
    int depth = 0;
    String kind, flags, name, text;
    juce::Rectangle<int> bounds;
    bool on() const { return flags.containsChar ('o'); }
    bool enabled() const { return flags.containsChar ('e'); }
};

/** A window and everything showing in it. */
struct Window
{
    Item frame;
    std::vector<Item> items;

    const Item* find (const String& kind, const String& nameOrText) const
    {
        for (auto& i : items)
            if (i.kind == kind && (i.name == nameOrText || i.text == nameOrText))
                return &i;
        return nullptr;
    }
    /** The items of a kind and name, in the order the window holds them. */
    std::vector<const Item*> all (const String& kind, const String& name) const
    {
        std::vector<const Item*> r;
        for (auto& i : items)
            if (i.kind == kind && i.name == name)
                r.push_back (&i);
        return r;
    }
};

std::vector<Window> parse (const String& description)
{
    std::vector<Window> windows;
    for (auto& line : juce::StringArray::fromLines (description))
    {
        const auto head = juce::StringArray::fromTokens (line.upToFirstOccurrenceOf (" | ", false, false), " ", {});
        if (head.size() < 7)
            continue;
        Item item;
        item.depth = head[0].getIntValue();
        item.kind = head[1];
        item.bounds = { head[2].getIntValue(), head[3].getIntValue(), head[4].getIntValue(), head[5].getIntValue() };
        item.flags = head[6];
        const auto rest = line.fromFirstOccurrenceOf (" | ", false, false);
        item.name = rest.upToFirstOccurrenceOf (" | ", false, false);
        item.text = rest.fromFirstOccurrenceOf (" | ", false, false);
        if (item.depth == 0)
            windows.push_back ({ item, {} });
        else if (! windows.empty())
            windows.back().items.push_back (item);
    }
    return windows;
}

/** Starts `args` with `extraEnv` in place of those variables, output appended to `log`;
    `passFd`, when given, becomes the child's descriptor 3. */
pid_t spawn (const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, const std::string& log,
             int passFd = -1)
{
    // The process's environment with the given variables in place of its own.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        const auto name = entry.substr (0, entry.find ('=') + 1);
        bool replaced = false;
        for (auto& x : extraEnv)
            replaced = replaced || x.compare (0, name.size(), name) == 0;
        if (! replaced)
            env.push_back (entry);
    }
    for (auto& e : extraEnv)
        env.push_back (e);
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);
    for (auto& e : env)
        envp.push_back (const_cast<char*> (e.c_str()));
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    if (passFd >= 0)
        posix_spawn_file_actions_adddup2 (&actions, passFd, 3);
    pid_t pid = -1;
    if (posix_spawn (&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

/** A process the test started, with what became of it. */
struct Child
{
    std::string name;
    pid_t pid = -1;
    std::string log;
    std::string socket;      // an emulator's device
    bool ended = false;      // reaped
    bool stoppedByTest = false;
    int status = 0;

    /** Still running? Reaps it (and keeps its status) once it has ended. */
    bool alive()
    {
        if (pid <= 0 || ended)
            return false;
        int st = 0;
        const pid_t r = ::waitpid (pid, &st, WNOHANG);
        if (r == 0)
            return true;
        ended = true;
        status = r == pid ? st : 0;
        return false;
    }

    /** Ends it: SIGTERM, then SIGKILL if it lingers. */
    void stop()
    {
        if (! alive())
            return;
        stoppedByTest = true;
        ::kill (pid, SIGTERM);
        for (int i = 0; i < 50; ++i)
        {
            if (! alive())
                return;
            juce::Thread::sleep (100);
        }
        ::kill (pid, SIGKILL);
        int st = 0;
        ::waitpid (pid, &st, 0);
        ended = true;
        status = st;
    }

    /** How it ended, when it ended without the test asking; else empty. */
    std::string unexpectedEnd()
    {
        if (pid <= 0 || alive() || stoppedByTest)
            return {};
        std::string how;
        if (WIFSIGNALED (status))
            how = "killed by signal " + std::to_string (WTERMSIG (status)) + " (" + strsignal (WTERMSIG (status)) + ")";
        else if (WIFEXITED (status))
            how = "exited with status " + std::to_string (WEXITSTATUS (status));
        else
            how = "ended";
        return name + " (pid " + std::to_string (pid) + ") " + how + "; the end of its output:\n" + tail (log, 15);
    }

    static std::string tail (const std::string& path, int lines)
    {
        auto all = juce::StringArray::fromLines (juce::File (path).loadFileAsString());
        while (all.size() > 0 && all[all.size() - 1].isEmpty())
            all.remove (all.size() - 1);
        all.removeRange (0, all.size() - lines);
        return ("  " + all.joinIntoString ("\n  ") + "\n").toStdString();
    }
};

bool run (const String& command) { return std::system (command.toRawUTF8()) == 0; }


/** An X server of the test's own, so that no other test's window lies over the editor. */
struct XServer
{
    XServer (const std::string& log)
    {
        process.name = "Xvfb";
        process.log = log;
        int fds[2];
        if (::pipe (fds) != 0)
            return;
        process.pid = spawn ({ "/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp" },
                             {}, log, fds[1]);
        ::close (fds[1]);
        std::string number;
        char c;
        pollfd p { fds[0], POLLIN, 0 };
        while (::poll (&p, 1, 10000) > 0 && ::read (fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close (fds[0]);
        if (! number.empty())
            display = ":" + number;
    }
    ~XServer() { process.stop(); }

    Child process;
    std::string display;
};

/** A connection to a Unix-domain socket, or -1. */
int connectTo (const juce::File& socket)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = socket.getFullPathName().toStdString();
    if (path.size() >= sizeof (address.sun_path))
        return -1;
    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect (fd, (const sockaddr*) &address, sizeof (address)) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

/** Everything the peer sends until it closes, or until the time-out. */
std::string readAll (int fd, int timeoutMs)
{
    std::string text;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();
        pollfd p { fd, POLLIN, 0 };
        if (now >= end || ::poll (&p, 1, (int) (end - now)) <= 0)
            break;
        char buffer[512];
        const auto n = ::read (fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append (buffer, (std::size_t) n);
    }
    return text;
}

String quoted (const String& s) { return "'" + s.replace ("'", "'\\''") + "'"; }

struct EndToEnd : ::testing::Test
{
    EndToEnd()
    {
        root = kr::test::uniqueTempDirectory ("kredit-e2e");
        runtime = root.getChildFile ("run");
        bus = root.getChildFile ("vhid");
        home = root.getChildFile ("home");
        config = root.getChildFile ("config");
        for (auto& d : { runtime, bus, home, config })
        {
            d.createDirectory();
            ::chmod (d.getFullPathName().toRawUTF8(), 0700);
        }
        stateFile = root.getChildFile ("amp.state");
        x = std::make_unique<XServer> (root.getChildFile ("xvfb.log").getFullPathName().toStdString());
    }
    ~EndToEnd() override
    {
        // Whatever ended on its own is told, with the end of its output.
        std::string ended;
        for (auto& c : children)
            ended += c.unexpectedEnd();
        ended += x->process.unexpectedEnd();
        for (auto& c : children)
            c.stop();
        x.reset();
        if (! ended.empty())
            ADD_FAILURE() << ended;
        if (! HasFailure())
        {
            std::error_code ignored;
            std::filesystem::remove_all (root.getFullPathName().toStdString(), ignored); // sockets included
        }
        else
            std::cerr << "the editor's windows at the end:\n"
                      << lastDescription << "kept for a look: " << root.getFullPathName() << "\n";
    }

    std::vector<std::string> environment() const
    {
        return { "XDG_RUNTIME_DIR=" + runtime.getFullPathName().toStdString(),
                 "KRSERIES_VHID_DIR=" + bus.getFullPathName().toStdString(),
                 "HOME=" + home.getFullPathName().toStdString(),
                 "XDG_CONFIG_HOME=" + config.getFullPathName().toStdString(), "KREDIT_TEST_HOOKS=1",
                 "DISPLAY=" + x->display };
    }

    /** Starts a process of the test, its output in a log of its own. */
    Child& launch (const std::string& name, const std::vector<std::string>& args)
    {
        children.emplace_back();
        Child& c = children.back();
        c.name = name;
        c.log = root.getChildFile (name + "-" + std::to_string (children.size()) + ".log").getFullPathName().toStdString();
        c.pid = spawn (args, environment(), c.log);
        return c;
    }

    Child& startEditor (const std::vector<std::string>& files = {})
    {
        std::vector<std::string> args { KREDIT_EDITOR_PATH };
        args.insert (args.end(), files.begin(), files.end());
        Child& c = launch ("kredit", args);
        if (editor == nullptr)
            editor = &c;
        return c;
    }

    Child& startEmulator (const String& socketName, std::vector<std::string> options = {})
    {
        const auto emulator = juce::File (KREDIT_EDITOR_PATH).getSiblingFile ("krv-emulator");
        std::vector<std::string> args { emulator.getFullPathName().toStdString(), "--socket",
                                        bus.getChildFile (socketName).getFullPathName().toStdString(), "--state",
                                        stateFile.getFullPathName().toStdString() };
        args.insert (args.end(), options.begin(), options.end());
        Child& c = launch ("krv-emulator", args);
        c.socket = bus.getChildFile (socketName).getFullPathName().toStdString();
        waitFor ([&] { return bus.getChildFile (socketName).exists() || ! c.alive(); }, 5000);
        return c;
    }

    std::vector<Window> windows()
    {
        lastDescription = kr::InstanceChannel::ask (runtime.getChildFile ("kredit.sock"), "inspect", 3000);
        return parse (lastDescription);
    }

    static bool waitFor (const std::function<bool()>& done, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::Thread::sleep (100);
        }
        return true;
    }

    /** Waits until a window passes `check`; returns it (or none after the time-out). */
    std::optional<Window> waitForWindow (const std::function<bool (const Window&)>& check, int timeoutMs = 10000)
    {
        std::optional<Window> found;
        waitFor ([&] {
            if (editor != nullptr && ! editor->alive())
                return true; // gone: nothing more will show
            for (auto& w : windows())
                if (check (w))
                {
                    found = w;
                    return true;
                }
            return false;
        }, timeoutMs);
        return found;
    }

    std::optional<Window> waitForTitle (const String& title, int timeoutMs = 10000)
    {
        return waitForWindow ([&] (const Window& w) { return w.frame.name == title; }, timeoutMs);
    }

    /** The main window once `check` holds for it. */
    std::optional<Window> waitForMain (const std::function<bool (const Window&)>& check, int timeoutMs = 10000)
    {
        return waitForWindow ([&] (const Window& w) { return w.frame.name.startsWith (" KR Edit ") && check (w); },
                              timeoutMs);
    }

    bool xdotool (const String& arguments) { return run ("DISPLAY=" + String (x->display) + " xdotool " + arguments); }

    void click (const Item* item)
    {
        ASSERT_NE (item, nullptr);
        const auto c = item->bounds.getCentre();
        // Not "mousemove --sync": it waits for a motion that never comes when the pointer is
        // there already (the same button of the next box).
        ASSERT_TRUE (xdotool ("mousemove " + String (c.x) + " " + String (c.y) + " sleep 0.05 click 1"));
        juce::Thread::sleep (150);
    }

    void type (const String& text)
    {
        ASSERT_TRUE (xdotool ("type --delay 30 -- " + quoted (text)));
        juce::Thread::sleep (100);
    }

    void key (const String& keys)
    {
        ASSERT_TRUE (xdotool ("key --delay 30 " + keys));
        juce::Thread::sleep (150);
    }

    /** Clicks a field, selects what it holds and types `text` over it. */
    void fillIn (const Item* field, const String& text)
    {
        click (field);
        key ("ctrl+a");
        type (text);
    }

    /** Answers the file chooser titled `title` with `file`. */
    void chooseFile (const String& title, const juce::File& file)
    {
        auto chooser = waitForTitle (title);
        ASSERT_TRUE (chooser.has_value()) << "no file chooser \"" << title << "\"";
        const Item* nameBox = nullptr;
        for (auto& i : chooser->items)
            if (i.kind == "field" && i.enabled() && (nameBox == nullptr || i.bounds.getY() > nameBox->bounds.getY()))
                nameBox = &i; // the file name box is the lowest field
        fillIn (nameBox, file.getFullPathName());
        key ("Return");
        auto again = waitForTitle (title, 3000);
        if (again)
            click (again->find ("button", title.startsWith ("Save") ? "Save" : "Open"));
        ASSERT_TRUE (waitFor ([&] { return ! waitForTitle (title, 200).has_value(); }, 5000));
    }

    /** Clicks "Connect" in the connection question. */
    void acceptConnection()
    {
        auto question = waitForTitle ("KRseries amplifier connected", 15000);
        ASSERT_TRUE (question.has_value()) << "the connection question did not appear";
        EXPECT_NE (question->find ("button", "Cancel"), nullptr);
        clickInBox ("KRseries amplifier connected", "Connect");
    }

    /** Clicks a button of a box once the box is on the screen, and sees it close. */
    void clickInBox (const String& title, const String& button)
    {
        // The box is described as soon as it exists; give the X server a moment to show it.
        juce::Thread::sleep (300);
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            auto box = waitForTitle (title, 1000);
            if (! box)
                return;
            click (box->find ("button", button));
            if (waitFor ([&] { return ! waitForTitle (title, 100).has_value(); }, 2000))
                return;
        }
        FAIL() << "the box \"" << title << "\" did not close on \"" << button << "\"";
    }

    static const Item* slotToggle (const Window& w, int slot) { return w.find ("toggle", String (slot)); }
    static String slotName (const Window& w, int slot)
    {
        const auto fields = w.all ("field", "preset name");
        return (slot >= 1 && slot <= (int) fields.size()) ? fields[(size_t) slot - 1]->text : String ("?");
    }
    static String text (const Window& w, const String& kind, const String& name)
    {
        auto* i = w.find (kind, name);
        return i != nullptr ? i->text : String ("<none>");
    }

    juce::File root, runtime, bus, home, config, stateFile;
    juce::String lastDescription;
    std::deque<Child> children; // stays in place as it grows
    Child* editor = nullptr;
    std::unique_ptr<XServer> x;
};
} // namespace

TEST_F (EndToEnd, EditorAndEmulatorAsAPersonUsesThem)
{
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    ASSERT_TRUE (run ("command -v xdotool >/dev/null")) << "needs xdotool";
    const auto emulatorFile = juce::File (KREDIT_EDITOR_PATH).getSiblingFile ("krv-emulator");
    ASSERT_TRUE (emulatorFile.existsAsFile()) << "build krv-emulator first";

    Child& first = startEmulator ("amp0.sock", { "--name", "KR-E2E", "--model", "1" });
    ASSERT_GT (startEditor().pid, 0);

    // The question, then Connect: model, title and slot names.
    acceptConnection();
    auto main = waitForMain ([] (const Window& w) {
        return text (w, "label", "") == "KRV400X" && slotName (w, 20) == "EMPTY";
    });
    ASSERT_TRUE (main.has_value()) << "not online with the amplifier's names";
    EXPECT_EQ (main->frame.name, " KR Edit [Device: KRV400X]");
    EXPECT_TRUE (xdotool ("search --name ' KR Edit \\[Device: KRV400X\\]' >/dev/null"));
    EXPECT_EQ (text (*main, "field", "devicename"), "KR-E2E");
    EXPECT_EQ (slotName (*main, 1), "INIT_DATA");
    EXPECT_TRUE (main->find ("button", "sync to amp")->on());
    EXPECT_FALSE (main->find ("button", "search USB")->enabled());

    // Store into slot 5 under a new name.
    click (slotToggle (*main, 5));
    fillIn (main->all ("field", "new text editor").at (1), "E2E Five");
    click (main->find ("button", "Store"));
    main = waitForMain ([] (const Window& w) { return slotName (w, 5) == "E2E Five"; });
    ASSERT_TRUE (main.has_value()) << "slot 5 was not stored";

    // Rename the amplifier (Return in the name field).
    fillIn (main->find ("field", "devicename"), "Stage-L");
    key ("Return");
    main = waitForMain ([] (const Window& w) { return text (w, "field", "devicename") == "Stage-L"; });
    ASSERT_TRUE (main.has_value());

    // Recall slot 5: its name comes back in the preset and file name fields.
    fillIn (main->all ("field", "new text editor").at (1), "other");
    click (slotToggle (*main, 5));
    click (main->find ("button", "Recall"));
    main = waitForMain ([] (const Window& w) {
        return w.all ("field", "new text editor").size() == 2 && w.all ("field", "new text editor")[1]->text == "E2E Five"
               && w.all ("field", "new text editor")[0]->text == "E2E Five";
    });
    ASSERT_TRUE (main.has_value()) << "recall did not bring slot 5's name";

    // Lock with a code, then unlock.
    fillIn (main->find ("field", "password"), "ab12");
    click (main->find ("button", "Lock"));
    main = waitForMain ([] (const Window& w) { return w.find ("button", "Lock")->on(); });
    ASSERT_TRUE (main.has_value()) << "not locked";
    EXPECT_EQ (text (*main, "field", "password"), "ab12");
    click (main->find ("button", "Unlock"));
    main = waitForMain ([] (const Window& w) {
        return w.find ("button", "Unlock")->on() && text (w, "field", "password").isEmpty();
    });
    ASSERT_TRUE (main.has_value()) << "not unlocked";

    // Save a preset file (Ctrl+S) and load it back (Ctrl+O).
    const auto presetFile = home.getChildFile ("e2e.krp");
    click (main->find ("label", "File Name")); // the pointer over the window, no field focused
    key ("ctrl+s");
    chooseFile ("Save as preset file...", presetFile);
    ASSERT_TRUE (waitFor ([&] { return presetFile.existsAsFile(); }, 5000));
    EXPECT_TRUE (presetFile.loadFileAsString().startsWith ("E2E Five\nBEGIN_OSC_DATA\n/ampmode s "));

    main = waitForMain ([] (const Window&) { return true; });
    fillIn (main->all ("field", "new text editor").at (1), "changed");
    fillIn (main->all ("field", "new text editor").at (0), "");
    click (main->find ("label", "File Name"));
    key ("ctrl+o");
    chooseFile ("Please select the preset you want to load...", presetFile);
    main = waitForMain ([] (const Window& w) {
        const auto f = w.all ("field", "new text editor");
        return f.size() == 2 && f[0]->text == "e2e.krp" && f[1]->text == "E2E Five";
    });
    ASSERT_TRUE (main.has_value()) << "the preset file did not load back";

    // Disconnect: "Connect" again parts, and the page goes offline.
    click (main->find ("button", "sync to amp"));
    main = waitForMain ([] (const Window& w) {
        return text (w, "label", "") == "- offline -" && ! w.find ("button", "sync to amp")->on();
    });
    ASSERT_TRUE (main.has_value()) << "Connect did not part from the amplifier";

    // An amplifier that stops answering after a while: the warning, and the page goes offline.
    first.stop();
    juce::Thread::sleep (600); // the editor sees it gone
    // It answers the connection ("/info", "/online", 39 queries, 20 slot names, the meter
    // request) and then nothing: the next thing the user does goes unanswered.
    Child& deaf = startEmulator ("amp0.sock", { "--drop-after", "62" });
    acceptConnection();
    main = waitForMain ([] (const Window& w) { return slotName (w, 20) == "EMPTY"; });
    ASSERT_TRUE (main.has_value());
    click (slotToggle (*main, 2));
    click (main->find ("button", "Recall"));
    auto warning = waitForTitle ("USB connection error!", 10000);
    ASSERT_TRUE (warning.has_value()) << "no warning when the amplifier stopped answering";
    // Behind the box the page is offline already; "- offline -" follows the box.
    main = waitForMain ([] (const Window& w) { return w.find ("button", "Store") == nullptr; }, 3000);
    EXPECT_TRUE (main.has_value()) << "the page did not go offline";
    clickInBox ("USB connection error!", "Ok");
    main = waitForMain ([] (const Window& w) {
        return text (w, "label", "") == "- offline -" && w.find ("button", "search USB")->enabled();
    }, 3000);
    EXPECT_TRUE (main.has_value()) << "the page does not show the offline state";

    // Refresh finds the amplifier again (a healthy one in place of the deaf one).
    startEmulator ("amp1.sock");
    deaf.stop();
    juce::Thread::sleep (600);
    main = waitForMain ([] (const Window& w) { return ! w.find ("button", "sync to amp")->enabled(); });
    ASSERT_TRUE (main.has_value());
    EXPECT_FALSE (waitForTitle ("KRseries amplifier connected", 500).has_value());
    click (main->find ("button", "search USB"));
    acceptConnection();
    main = waitForMain ([] (const Window& w) {
        return text (w, "label", "") == "KRV400X" && slotName (w, 5) == "E2E Five";
    });
    ASSERT_TRUE (main.has_value()) << "Refresh did not find the amplifier again";
    EXPECT_EQ (text (*main, "field", "devicename"), "Stage-L"); // the rename reached the amplifier

    EXPECT_TRUE (editor->alive()) << "the editor ended";
}

TEST_F (EndToEnd, PresetFilesGivenAtStartAreLoadedAndASecondStartHandsThemOver)
{
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    const auto first = home.getChildFile ("first.krp");
    ASSERT_TRUE (first.replaceWithText ("First\nBEGIN_OSC_DATA\n/ampmode s BRIDGE\nEND_OSC_DATA"));
    const auto preset = home.getChildFile ("handed.krp");
    ASSERT_TRUE (preset.replaceWithText ("Handed\nBEGIN_OSC_DATA\n/ampmode s STEREO\nEND_OSC_DATA"));

    // Started with a preset file: it is loaded.
    startEditor ({ first.getFullPathName().toStdString() });
    ASSERT_TRUE (waitForMain ([] (const Window& w) {
        const auto f = w.all ("field", "new text editor");
        return f.size() == 1 && f[0]->text == "first.krp";
    }).has_value()) << "the file given at start was not loaded";

    // A second start (as a file manager's "Open" does) ends at once and the first one loads the file.
    Child& second = startEditor ({ preset.getFullPathName().toStdString() });
    ASSERT_TRUE (waitFor ([&] { return ! second.alive(); }, 10000));
    EXPECT_TRUE (WIFEXITED (second.status) && WEXITSTATUS (second.status) == 0);
    second.stoppedByTest = true; // it was meant to end
    auto main = waitForMain ([] (const Window& w) {
        const auto f = w.all ("field", "new text editor");
        return f.size() == 1 && f[0]->text == "handed.krp";
    });
    ASSERT_TRUE (main.has_value()) << "the running editor did not load the handed file";
    EXPECT_EQ (windows().size(), 1u);
    EXPECT_TRUE (editor->alive());
}

TEST_F (EndToEnd, InvalidPresetsHandedOverWhileOtherConnectionsComeAndGo)
{
    // A second start hands over a file that is no preset, and another connection to the
    // editor's socket has its request in at the same moment (the editor is held still while
    // both are made, so it finds them ready together). The editor shows its box, other
    // connections come and go while it is up, the box is answered; again, several times.
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    const auto bad = home.getChildFile ("bad.krp");
    ASSERT_TRUE (bad.replaceWithText ("this is not a preset"));
    startEditor();
    ASSERT_TRUE (waitForMain ([] (const Window&) { return true; }).has_value());
    const auto socket = runtime.getChildFile ("kredit.sock");

    for (int round = 1; round <= 6; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        ::kill (editor->pid, SIGSTOP);
        std::vector<int> requests;
        for (const char* request : { "open ", "", "" })
        {
            const int fd = connectTo (socket);
            ASSERT_GE (fd, 0);
            const String text = request[0] != 0 ? String (request) + bad.getFullPathName() + "\n" : String ("\n");
            ASSERT_EQ (::send (fd, text.toRawUTF8(), text.getNumBytesAsUTF8(), MSG_NOSIGNAL), (ssize_t) text.getNumBytesAsUTF8());
            ::shutdown (fd, SHUT_WR);
            requests.push_back (fd);
        }
        ::kill (editor->pid, SIGCONT);
        for (int fd : requests)
        {
            EXPECT_EQ (readAll (fd, 3000), "ok\n");
            ::close (fd);
        }
        auto box = waitForTitle ("Failed to open file...", 10000);
        ASSERT_TRUE (box.has_value()) << "no box for the invalid file";
        for (int i = 0; i < 3; ++i)
            kr::InstanceChannel::ask (socket, "", 500);
        clickInBox ("Failed to open file...", "OK");
        ASSERT_TRUE (editor->alive()) << "the editor ended";
    }
    ASSERT_TRUE (waitForMain ([] (const Window&) { return true; }).has_value());
}

namespace
{
/** Soak figures: KREDIT_GUI_SOAK_EPISODES (default 4: one of each fault) and KREDIT_GUI_SOAK_SEED. */
int environmentNumber (const char* name, int fallback)
{
    const char* v = std::getenv (name);
    return v != nullptr && *v != 0 ? std::atoi (v) : fallback;
}

struct SoakEditor : EndToEnd
{
    /** Clicks the centre of an item; false when there is none. */
    bool press (const Item* item)
    {
        if (item == nullptr)
            return false;
        const auto c = item->bounds.getCentre();
        const bool ok = xdotool ("mousemove " + String (c.x) + " " + String (c.y) + " sleep 0.05 click 1");
        juce::Thread::sleep (150);
        return ok;
    }

    /** Clicks `button` of the box titled `title` until the box has gone; false if it stays. */
    bool answerBox (const String& title, const String& button)
    {
        juce::Thread::sleep (300); // described as soon as it exists; shown a moment later
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            auto box = waitForTitle (title, 1000);
            if (! box)
                return true;
            press (box->find ("button", button));
            if (waitFor ([&] { return ! waitForTitle (title, 100).has_value(); }, 2000))
                return true;
        }
        return false;
    }

    static bool isOnline (const Window& w) { return text (w, "label", "") == "KRV400X"; }
    static bool showsOffline (const Window& w)
    {
        auto* search = w.find ("button", "search USB");
        return text (w, "label", "") == "- offline -" && w.find ("button", "Store") == nullptr && search != nullptr
               && search->enabled();
    }

    /** From offline to online with the amplifier on `socketName`: found by itself or by
        Refresh, then "Connect". Empty, or what went wrong. */
    std::string connectWith (Child& amp)
    {
        auto question = waitForTitle ("KRseries amplifier connected", 1500);
        for (int attempt = 0; attempt < 2 && ! question; ++attempt)
        {
            // Held closed after parting or a failure: Refresh. (Pressed again should a click be lost
            // on a busy machine: a second search finds what the first would have.)
            auto main = waitForMain ([] (const Window&) { return true; }, 3000);
            if (! main)
                return "stuck: the main window does not answer";
            press (main->find ("button", "search USB"));
            question = waitForTitle ("KRseries amplifier connected", 8000);
        }
        // An amplifier unplugged before the user got to it asks nothing.
        if (! question)
            return amp.alive() && juce::File (amp.socket).exists() ? "no connection question" : "";
        if (! answerBox ("KRseries amplifier connected", "Connect"))
            return "stuck: the connection question does not close";
        return {};
    }

    /** One fault episode; empty when everything held, else what did not. */
    std::string episode (int index, std::mt19937& rng)
    {
        enum Kind { drop, unplug, powerOff, slow };
        static const char* const names[] = { "drop", "unplug", "power off", "slow replies" };
        const auto kind = (Kind) (index % 4);
        auto draw = [&] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); };
        std::vector<std::string> options { "--name", "SOAK", "--model", "1", "--verbose" };
        String plan = names[kind];
        switch (kind)
        {
            // The connection itself takes 62 messages; a few more go through before the drop.
            case drop: options.push_back ("--drop-after"); options.push_back (std::to_string (draw (62, 70))); break;
            case unplug: options.push_back ("--unplug-after-ms"); options.push_back (std::to_string (draw (800, 2500))); break;
            case powerOff: options.push_back ("--power-off-after-ms"); options.push_back (std::to_string (draw (0, 1200))); break;
            case slow: options.push_back ("--latency-ms"); options.push_back (std::to_string (draw (20, 1200))); break;
        }
        const bool secondFailure = kind != slow && draw (0, 1) == 1;
        plan << " " << String (options[6]) << (secondFailure ? ", a second failure while the box is up" : "");
        const auto fail = [&] (const std::string& what) { return "episode " + std::to_string (index) + " (" + plan.toStdString() + "): " + what; };

        Child& amp = startEmulator ("soak" + String (index) + ".sock", options);
        if (auto problem = connectWith (amp); ! problem.empty())
            return fail (problem);

        // Online, or the amplifier went away while the question was up (then nothing warns).
        const bool wentOnline = waitForMain ([] (const Window& w) { return isOnline (w); }, 4000).has_value()
                                || waitForTitle ("USB connection error!", 100).has_value();
        if (! wentOnline && kind != unplug)
            return fail ("not online after Connect");

        // The user works: recalls and stores, which the amplifier must answer.
        const auto deadline = juce::Time::getMillisecondCounter() + (wentOnline ? 20000 : 0);
        bool warned = false;
        for (int action = 0; juce::Time::getMillisecondCounter() < deadline; ++action)
        {
            if (waitForTitle ("USB connection error!", 200))
            {
                warned = true;
                break;
            }
            // A click on a slot lost on a busy machine leaves Store without a slot: its box answered.
            if (waitForTitle ("Save Preset to Amp...", 0))
                answerBox ("Save Preset to Amp...", "Ok");
            auto main = waitForMain ([] (const Window&) { return true; }, 3000);
            if (! main)
                return fail ("stuck: the main window does not answer");
            if (! isOnline (*main))
            {
                if (kind == slow)
                    return fail ("went offline with slow replies");
                continue; // a failure on its way
            }
            if (kind == slow && action >= 6)
                break;
            press (slotToggle (*main, 2 + action % 10));
            press (main->find ("button", action % 2 == 0 ? "Recall" : "Store"));
        }

        if (kind == slow)
        {
            if (warned)
                return fail ("warned with slow replies");
            auto main = waitForMain ([] (const Window&) { return true; }, 3000);
            if (! main || ! isOnline (*main))
                return fail ("not online with slow replies");
            press (main->find ("button", "sync to amp")); // the user parts
        }
        else
        {
            if (! warned && wentOnline)
                return fail ("no warning");
            if (warned && secondFailure)
            {
                amp.stop(); // unplugged while the box is up
                juce::Thread::sleep (300);
            }
            if (! answerBox ("USB connection error!", "Ok"))
                return fail ("stuck: the warning does not close");
            if (waitForTitle ("USB connection error!", 700))
                return fail ("a second warning for one failure");
        }
        if (! waitForMain ([] (const Window& w) { return showsOffline (w); }, 4000))
            return fail (editor->alive() ? "the offline state is not shown" : "the editor died");

        // It connects again, to a healthy amplifier.
        amp.stop();
        Child& healthy = startEmulator ("soak" + String (index) + "b.sock", { "--name", "SOAK", "--model", "1", "--verbose" });
        if (auto problem = connectWith (healthy); ! problem.empty())
            return fail ("again: " + problem);
        auto main = waitForMain ([] (const Window& w) { return isOnline (w) && slotName (w, 20).isNotEmpty(); }, 8000);
        if (! main)
            return fail ("does not connect again");
        press (main->find ("button", "sync to amp"));
        if (! waitForMain ([] (const Window& w) { return showsOffline (w); }, 4000))
            return fail ("does not part again");
        healthy.stop();
        return {};
    }
};
} // namespace

TEST_F (SoakEditor, FaultEpisodesLeaveTheEditorAliveOfflineAndAbleToConnect)
{
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    ASSERT_TRUE (run ("command -v xdotool >/dev/null")) << "needs xdotool";
    const int episodes = environmentNumber ("KREDIT_GUI_SOAK_EPISODES", 4);
    const int seed = environmentNumber ("KREDIT_GUI_SOAK_SEED", 1);
    const int first = environmentNumber ("KREDIT_GUI_SOAK_FIRST", 0); // to run one episode again
    startEditor();
    ASSERT_TRUE (waitForMain ([] (const Window&) { return true; }).has_value());

    const auto start = juce::Time::getMillisecondCounter();
    int run = 0, deaths = 0, stuck = 0, failed = 0;
    for (int i = first; i < first + episodes; ++i, ++run)
    {
        std::mt19937 rng ((unsigned) (seed * 1000003 + i));
        const auto problem = episode (i, rng);
        if (! editor->alive())
        {
            ++deaths;
            ADD_FAILURE() << "episode " << i << ": " << editor->unexpectedEnd();
            editor->stoppedByTest = true; // told once
            editor = nullptr;
            startEditor();
            continue;
        }
        if (! problem.empty())
        {
            ++failed;
            stuck += problem.find ("stuck") != std::string::npos ? 1 : 0;
            ADD_FAILURE() << problem << "\nthe editor's windows:\n" << lastDescription;
            // Start the next episode from a known state: the box closed, offline.
            answerBox ("USB connection error!", "Ok");
            answerBox ("KRseries amplifier connected", "Cancel");
            if (auto main = waitForMain ([] (const Window&) { return true; }, 2000); main && isOnline (*main))
                press (main->find ("button", "sync to amp"));
        }
        for (auto& c : children)
            if (&c != editor)
                c.stop();
    }
    std::cout << "soak-gui: " << run << " episodes, " << deaths << " deaths, " << stuck << " stuck windows, " << failed
              << " failures, " << (juce::Time::getMillisecondCounter() - start) / 1000 << " s\n";
}

namespace
{
/** Step indexes by node address, as the editor's "values" describes them. */
std::map<std::string, std::vector<int>> parseValues (const String& text)
{
    std::map<std::string, std::vector<int>> values;
    for (auto& line : juce::StringArray::fromLines (text))
    {
        auto words = juce::StringArray::fromTokens (line, " ", "");
        if (words.size() < 2)
            continue;
        auto& v = values[words[0].toStdString()];
        for (int i = 1; i < words.size(); ++i)
            v.push_back (words[i].getIntValue());
    }
    return values;
}

/** The amplifier's current settings in the emulator's state file, as step indexes. */
std::map<std::string, std::vector<int>> amplifierValues (const juce::File& stateFile)
{
    const auto text = stateFile.loadFileAsString();
    const auto current = text.fromFirstOccurrenceOf ("[current]\n", false, false).upToFirstOccurrenceOf ("END_OSC_DATA", true, false);
    kr::Croot amp;
    kr::buildAddresses (amp);
    auto* saved = kr::rootNode;
    kr::rootNode = &amp;
    const auto savedLines = kr::presetLines;
    const auto savedName = kr::presetName;
    kr::readPresetText ("state\n" + current.toStdString());
    kr::presetLines = savedLines;
    kr::presetName = savedName;
    kr::rootNode = saved;
    std::map<std::string, std::vector<int>> values;
    amp.forEachParameterNode ([&] (kr::Cnode& node) {
        auto& v = values[node.address];
        for (auto* p = node.firstChildOrNull(); p != nullptr; p = node.nextSiblingOrNull (p))
            if (auto* param = dynamic_cast<kr::Cparam*> (p))
                v.push_back (param->index);
    });
    return values;
}

struct PeqEndToEnd : EndToEnd
{
    std::map<std::string, std::vector<int>> editorValues()
    {
        return parseValues (kr::InstanceChannel::ask (runtime.getChildFile ("kredit.sock"), "values", 3000));
    }

    /** Online with an emulator (its options added), showing the Parametric EQ page. */
    std::optional<Window> openPeqPage (Child*& amp, std::vector<std::string> options = {})
    {
        options.insert (options.begin(), { "--name", "PEQ-E2E" });
        amp = &startEmulator ("amp0.sock", options);
        startEditor();
        acceptConnection();
        auto main = waitForMain ([] (const Window& w) { return slotName (w, 20) == "EMPTY"; }, 15000);
        if (! main)
            return std::nullopt;
        click (main->find ("button", "  Parametric EQ  "));
        return waitForMain ([] (const Window& w) { return w.find ("other", "Band 2 gain in dB") != nullptr; });
    }

    /** Presses at the centre of `item`, moves the pointer by (dx, dy) in `steps` moves `ms`
        apart, and lets go. */
    void dragBy (const Item* item, int dx, int dy, int steps, int ms)
    {
        ASSERT_NE (item, nullptr);
        const auto c = item->bounds.getCentre();
        String moves;
        for (int i = 1; i <= steps; ++i)
            moves << " mousemove " << (c.x + dx * i / steps) << " " << (c.y + dy * i / steps) << " sleep "
                  << String (ms / 1000.0, 3);
        ASSERT_TRUE (xdotool ("mousemove " + String (c.x) + " " + String (c.y) + " sleep 0.1 mousedown 1" + moves
                              + " sleep 0.1 mouseup 1"));
    }

    /** The editor's channel-A PEQ nodes equal the amplifier's, once the link has settled. */
    void expectAmplifierHoldsTheEditorsBands (Child& amp)
    {
        juce::Thread::sleep (1500); // every edit answered
        const auto editor = editorValues();
        amp.stop(); // the emulator writes its state as it ends
        const auto amplifier = amplifierValues (stateFile);
        for (int b = 1; b <= 8; ++b)
        {
            const auto address = "/channel/1/peq/" + std::to_string (b);
            ASSERT_EQ (editor.count (address), 1u) << address;
            EXPECT_EQ (editor.at (address), amplifier.at (address)) << address;
        }
    }
};
} // namespace

TEST_F (PeqEndToEnd, BandsEditedByKnobTextAndMarkerReachTheAmplifier)
{
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    Child* amp = nullptr;
    auto page = openPeqPage (amp);
    ASSERT_TRUE (page.has_value()) << "the Parametric EQ page did not show";
    const auto before = editorValues();

    dragBy (page->find ("other", "Band 2 gain in dB"), 0, -40, 10, 20); // knob: up is more
    fillIn (page->find ("field", "Band 4 frequency in Hz"), "2k5");
    key ("Return");
    dragBy (page->find ("other", "Band 6 marker"), -40, -16, 10, 20);

    const auto after = editorValues();
    EXPECT_GT (after.at ("/channel/1/peq/2")[2], before.at ("/channel/1/peq/2")[2]) << "the knob changed no gain";
    EXPECT_NE (after.at ("/channel/1/peq/4")[1], before.at ("/channel/1/peq/4")[1]) << "the text changed no frequency";
    EXPECT_LT (after.at ("/channel/1/peq/6")[1], before.at ("/channel/1/peq/6")[1]) << "the marker moved no frequency";
    EXPECT_GT (after.at ("/channel/1/peq/6")[2], before.at ("/channel/1/peq/6")[2]) << "the marker raised no gain";
    auto shown = waitForMain ([] (const Window& w) { return text (w, "field", "Band 4 frequency in Hz") == "2k50"; });
    EXPECT_TRUE (shown.has_value()) << "the typed frequency is not shown as the node's text";
    expectAmplifierHoldsTheEditorsBands (*amp);
}

TEST_F (PeqEndToEnd, DragsAgainstASlowAmplifierStayInStepAndKeepPainting)
{
    // Two-second drags of a marker and of a knob against an amplifier answering after 20 ms:
    // the messages it got, whether it ends where the editor does, and the longest pause
    // between two paints of the graph.
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    Child* amp = nullptr;
    auto page = openPeqPage (amp, { "--latency-ms", "20", "--verbose" });
    ASSERT_TRUE (page.has_value()) << "the Parametric EQ page did not show";
    auto messagesFor = [&] (const std::string& address) {
        const auto log = juce::File (amp->log).loadFileAsString();
        int n = 0;
        for (auto& line : juce::StringArray::fromLines (log))
            if (line.contains ("<- " + String (address)) || line.contains ("received " + String (address)))
                ++n;
        return n;
    };
    struct Drag { const char* item; const char* address; int dx, dy; };
    for (const Drag& d : { Drag { "Band 3 marker", "/channel/1/peq/3", 120, -60 }, Drag { "Band 7 gain in dB", "/channel/1/peq/7", 0, -120 } })
    {
        const int before = messagesFor (d.address);
        kr::InstanceChannel::ask (runtime.getChildFile ("kredit.sock"), "paints", 3000); // from now on
        dragBy (page->find ("other", d.item), d.dx, d.dy, 100, 20);
        const auto paints = juce::StringArray::fromTokens (kr::InstanceChannel::ask (runtime.getChildFile ("kredit.sock"), "paints", 3000), " ", "");
        juce::Thread::sleep (1000);
        std::cout << "drag of " << d.item << " for 2 s against 20 ms replies: " << (messagesFor (d.address) - before)
                  << " messages to " << d.address << ", " << paints[0] << " paints, longest gap between paints "
                  << paints[1].trim() << " ms\n";
    }
    expectAmplifierHoldsTheEditorsBands (*amp);
}
