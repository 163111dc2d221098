#pragma once
// End-to-end tests: the real editor and a real amplifier emulator, driven as a person would: the
// mouse and the keyboard through the X server (xdotool). What the editor shows
// is read through its test hook (KREDIT_TEST_HOOKS=1: the windows, their
// controls, texts and places, described on request over its test socket).
// Runs its own Xvfb; needs xdotool.
#include <gtest/gtest.h>

#include "support/UniqueDirectory.h"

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

namespace kr::e2e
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

inline std::vector<Window> parse (const String& description)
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
inline pid_t spawn (const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, const std::string& log,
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
    std::string socket; // an emulator's device
    bool ended = false; // reaped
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

inline bool run (const String& command) { return std::system (command.toRawUTF8()) == 0; }

/** An X server of the test's own, so that no other test's window lies over the editor. */
struct XServer
{
    /** `options`: Xvfb's screen and the like ("-screen", "0", "2560x1600x24", "-dpi", "192"). */
    explicit XServer (const std::string& log, std::vector<std::string> options = { "-screen", "0", "1280x1024x24" })
    {
        process.name = "Xvfb";
        process.log = log;
        int fds[2];
        if (::pipe (fds) != 0)
            return;
        std::vector<std::string> args { "/usr/bin/Xvfb", "-displayfd", "3", "-nolisten", "tcp" };
        args.insert (args.end(), options.begin(), options.end());
        process.pid = spawn (args, {}, log, fds[1]);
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
inline int connectTo (const juce::File& socket)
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
inline std::string readAll (int fd, int timeoutMs)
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

inline String quoted (const String& s) { return "'" + s.replace ("'", "'\\''") + "'"; }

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
        std::vector<std::string> env { "XDG_RUNTIME_DIR=" + runtime.getFullPathName().toStdString(),
                                       "KRSERIES_VHID_DIR=" + bus.getFullPathName().toStdString(),
                                       "HOME=" + home.getFullPathName().toStdString(),
                                       "XDG_CONFIG_HOME=" + config.getFullPathName().toStdString(), "KREDIT_TEST_HOOKS=1",
                                       "DISPLAY=" + x->display };
        env.insert (env.end(), extraEnvironment.begin(), extraEnvironment.end());
        return env;
    }
    /** More variables for the processes the test starts ("NAME=value"). */
    std::vector<std::string> extraEnvironment;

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

    /** The test's X server replaced by one started with `options` (see XServer). */
    void restartXServer (const std::vector<std::string>& options)
    {
        x.reset();
        x = std::make_unique<XServer> (root.getChildFile ("xvfb.log").getFullPathName().toStdString(), options);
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
        lastDescription = kr::InstanceChannel::ask (runtime.getChildFile ("kredit-test.sock"), "inspect", 3000);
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
        },
                 timeoutMs);
        return found;
    }

    std::optional<Window> waitForTitle (const String& title, int timeoutMs = 10000)
    {
        return waitForWindow ([&] (const Window& w) { return w.frame.name == title; }, timeoutMs);
    }

    /** The main window once `check` holds for it. */
    std::optional<Window> waitForMain (const std::function<bool (const Window&)>& check, int timeoutMs = 10000)
    {
        return waitForWindow ([&] (const Window& w) { return w.frame.name.startsWith ("KR Edit ") && check (w); },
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
        // The chooser selects its starting file once its own look at the folder is done, which on
        // a busy machine can come after the name was typed: the name box is read back, and the
        // name typed again, before "Open" or "Save".
        const auto nameBoxOf = [] (const Window& w) {
            const Item* box = nullptr;
            for (auto& i : w.items)
                if (i.kind == "field" && i.enabled() && (box == nullptr || i.bounds.getY() > box->bounds.getY()))
                    box = &i; // the file name box is the lowest field
            return box;
        };
        auto chooser = waitForTitle (title);
        ASSERT_TRUE (chooser.has_value()) << "no file chooser \"" << title << "\"";
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            fillIn (nameBoxOf (*chooser), file.getFullPathName());
            key ("Return");
            auto again = waitForTitle (title, 3000);
            if (! again)
                return; // answered by Return
            juce::Thread::sleep (300);
            again = waitForTitle (title, 3000);
            if (! again)
                return;
            const auto* box = nameBoxOf (*again);
            if (box != nullptr && box->text == file.getFileName())
            {
                click (again->find ("button", title.startsWith ("Save") ? "Save" : "Open"));
                break;
            }
            chooser = again;
        }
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

    /** Selects a slot as the user does, and sees it selected (a click is tried again should
        the busy machine have lost it). */
    void selectSlot (int slot)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            auto main = waitForMain ([] (const Window&) { return true; });
            ASSERT_TRUE (main.has_value());
            click (slotToggle (*main, slot));
            if (waitForMain ([slot] (const Window& w) { auto* t = slotToggle (w, slot); return t != nullptr && t->on(); }, 2000))
                return;
        }
        FAIL() << "slot " << slot << " cannot be selected";
    }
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

/** Step indexes by node address, as the editor's "values" describes them. */
inline std::map<std::string, std::vector<int>> parseValues (const String& text)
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
inline std::map<std::string, std::vector<int>> amplifierValues (const juce::File& stateFile)
{
    const auto text = stateFile.loadFileAsString();
    const auto current = text.fromFirstOccurrenceOf ("[current]\n", false, false).upToFirstOccurrenceOf ("END_OSC_DATA", true, false);
    kr::Croot amp;
    kr::buildAddresses (amp);
    kr::readPresetText (amp, "state\n" + current.toStdString());
    std::map<std::string, std::vector<int>> values;
    amp.forEachParameterNode ([&] (kr::Cnode& node) {
        auto& v = values[node.address];
        for (auto* p = node.firstChildOrNull(); p != nullptr; p = node.nextSiblingOrNull (p))
            if (auto* param = dynamic_cast<kr::Cparam*> (p))
                v.push_back (param->index);
    });
    return values;
}

/** The editing pages of the real editor against krv-emulator. */
struct PageEndToEnd : EndToEnd
{
    std::map<std::string, std::vector<int>> editorValues()
    {
        return parseValues (kr::InstanceChannel::ask (runtime.getChildFile ("kredit-test.sock"), "values", 3000));
    }

    /** Online with an emulator (its options added), showing the page of the tab captioned
        `tab` once an item of `kind` named `readyName` shows on it. */
    std::optional<Window> openPage (const String& tab, const String& kind, const String& readyName, Child*& amp,
                                    std::vector<std::string> options = {})
    {
        options.insert (options.begin(), { "--name", "PAGE-E2E" });
        amp = &startEmulator ("amp0.sock", options);
        startEditor();
        acceptConnection();
        auto main = waitForMain ([] (const Window& w) { return slotName (w, 20) == "EMPTY"; }, 15000);
        if (! main)
            return std::nullopt;
        click (main->find ("button", tab));
        return waitForMain ([&] (const Window& w) { return w.find (kind, readyName) != nullptr; });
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

    /** Once the link has settled, the amplifier (its state file, which it writes a moment after
        every change) holds what the editor holds at every node. */
    void expectAmplifierHoldsEverything (const std::string& when)
    {
        juce::Thread::sleep (1500); // every edit answered, the state written
        const auto inEditor = editorValues();
        const auto amplifier = amplifierValues (stateFile);
        ASSERT_FALSE (inEditor.empty()) << when;
        for (const auto& [address, values] : inEditor)
            if (address != "/speaker")
            {
                ASSERT_EQ (amplifier.count (address), 1u) << when << ": " << address;
                EXPECT_EQ (values, amplifier.at (address)) << when << ": " << address;
            }
    }

    /** Once the link has settled, the amplifier (its state file, written as it ends) holds what
        the editor holds at each of `addresses`. */
    void expectAmplifierHolds (Child& amp, const std::vector<std::string>& addresses)
    {
        juce::Thread::sleep (1500); // every edit answered
        const auto inEditor = editorValues();
        amp.stop();
        const auto amplifier = amplifierValues (stateFile);
        for (const auto& address : addresses)
        {
            ASSERT_EQ (inEditor.count (address), 1u) << address;
            ASSERT_EQ (amplifier.count (address), 1u) << address;
            EXPECT_EQ (inEditor.at (address), amplifier.at (address)) << address;
        }
    }
};
} // namespace kr::e2e
