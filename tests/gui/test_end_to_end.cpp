// The real editor and a real amplifier emulator, driven as a person would: the
// mouse and the keyboard through the X server (xdotool). What the editor shows
// is read through its test hook (KREDIT_TEST_HOOKS=1: the windows, their
// controls, texts and places, described on request over its instance socket).
// Runs its own Xvfb; needs xdotool.
#include <gtest/gtest.h>

#include "app/InstanceChannel.h"

#include <csignal>
#include <poll.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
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

/** Ends a process: SIGTERM, then SIGKILL if it lingers. */
void stop (pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill (pid, SIGTERM);
    for (int i = 0; i < 50; ++i)
    {
        if (::waitpid (pid, nullptr, WNOHANG) == pid)
        {
            pid = -1;
            return;
        }
        juce::Thread::sleep (100);
    }
    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
    pid = -1;
}

bool running (pid_t pid) { return pid > 0 && ::waitpid (pid, nullptr, WNOHANG) == 0; }

bool run (const String& command) { return std::system (command.toRawUTF8()) == 0; }


/** An X server of the test's own, so that no other test's window lies over the editor. */
struct XServer
{
    XServer (const std::string& log)
    {
        int fds[2];
        if (::pipe (fds) != 0)
            return;
        pid = spawn ({ "/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp" }, {}, log,
                     fds[1]);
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
    ~XServer() { stop (pid); }

    pid_t pid = -1;
    std::string display;
};

String quoted (const String& s) { return "'" + s.replace ("'", "'\\''") + "'"; }

struct EndToEnd : ::testing::Test
{
    EndToEnd()
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kredit-e2e", "");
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
        log = root.getChildFile ("processes.log").getFullPathName().toStdString();
        x = std::make_unique<XServer> (log);
    }
    ~EndToEnd() override
    {
        stop (editor);
        for (auto& e : emulators)
            stop (e);
        x.reset();
        if (! HasFailure())
            root.deleteRecursively();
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

    pid_t startEmulator (const String& socketName, std::vector<std::string> options = {})
    {
        const auto emulator = juce::File (KREDIT_EDITOR_PATH).getSiblingFile ("krv-emulator");
        std::vector<std::string> args { emulator.getFullPathName().toStdString(), "--socket",
                                        bus.getChildFile (socketName).getFullPathName().toStdString(), "--state",
                                        stateFile.getFullPathName().toStdString() };
        args.insert (args.end(), options.begin(), options.end());
        const pid_t pid = spawn (args, environment(), log);
        emulators.push_back (pid);
        waitFor ([&] { return bus.getChildFile (socketName).exists(); }, 5000);
        return pid;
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
        ASSERT_TRUE (xdotool ("mousemove --sync " + String (c.x) + " " + String (c.y) + " click 1"));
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
    std::string log;
    juce::String lastDescription;
    pid_t editor = -1;
    std::vector<pid_t> emulators;
    std::unique_ptr<XServer> x;
};
} // namespace

TEST_F (EndToEnd, EditorAndEmulatorAsAPersonUsesThem)
{
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    ASSERT_TRUE (run ("command -v xdotool >/dev/null")) << "needs xdotool";
    const auto emulatorFile = juce::File (KREDIT_EDITOR_PATH).getSiblingFile ("krv-emulator");
    ASSERT_TRUE (emulatorFile.existsAsFile()) << "build krv-emulator first";

    pid_t first = startEmulator ("amp0.sock", { "--name", "KR-E2E", "--model", "1" });
    editor = spawn ({ KREDIT_EDITOR_PATH }, environment(), log);
    ASSERT_GT (editor, 0);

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
    stop (first);
    juce::Thread::sleep (600); // the editor sees it gone
    // It answers the connection ("/info", "/online", 39 queries, 20 slot names, the meter
    // request) and then nothing: the next thing the user does goes unanswered.
    startEmulator ("amp0.sock", { "--drop-after", "62" });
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
    stop (emulators[1]);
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

    EXPECT_TRUE (running (editor)) << "the editor ended";
}

TEST_F (EndToEnd, PresetFilesGivenAtStartAreLoadedAndASecondStartHandsThemOver)
{
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    const auto first = home.getChildFile ("first.krp");
    ASSERT_TRUE (first.replaceWithText ("First\nBEGIN_OSC_DATA\n/ampmode s BRIDGE\nEND_OSC_DATA"));
    const auto preset = home.getChildFile ("handed.krp");
    ASSERT_TRUE (preset.replaceWithText ("Handed\nBEGIN_OSC_DATA\n/ampmode s STEREO\nEND_OSC_DATA"));

    // Started with a preset file: it is loaded.
    editor = spawn ({ KREDIT_EDITOR_PATH, first.getFullPathName().toStdString() }, environment(), log);
    ASSERT_TRUE (waitForMain ([] (const Window& w) {
        const auto f = w.all ("field", "new text editor");
        return f.size() == 1 && f[0]->text == "first.krp";
    }).has_value()) << "the file given at start was not loaded";

    // A second start (as a file manager's "Open" does) ends at once and the first one loads the file.
    pid_t second = spawn ({ KREDIT_EDITOR_PATH, preset.getFullPathName().toStdString() }, environment(), log);
    int status = 0;
    ASSERT_TRUE (waitFor ([&] { return ::waitpid (second, &status, WNOHANG) == second; }, 10000));
    EXPECT_TRUE (WIFEXITED (status));
    auto main = waitForMain ([] (const Window& w) {
        const auto f = w.all ("field", "new text editor");
        return f.size() == 1 && f[0]->text == "handed.krp";
    });
    ASSERT_TRUE (main.has_value()) << "the running editor did not load the handed file";
    EXPECT_EQ (windows().size(), 1u);
    EXPECT_TRUE (running (editor));
}
