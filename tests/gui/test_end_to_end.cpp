// The real editor and a real amplifier emulator, driven as a person would (see
// EndToEnd.h): the setup page's work, files handed over, and fault episodes.
#include "gui/EndToEnd.h"
#include "support/OtherUser.h"

using namespace kr::e2e;
using juce::String;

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
    EXPECT_EQ (main->frame.name, "KR Edit [Device: KRV400X] KR-E2E - Setting A");
    EXPECT_EQ (text (*main, "label", "amplifier name"), "KR-E2E");
    EXPECT_TRUE (xdotool ("search --name '^KR Edit \\[Device: KRV400X\\]' >/dev/null"));
    EXPECT_EQ (text (*main, "field", "devicename"), "KR-E2E");
    EXPECT_EQ (slotName (*main, 1), "INIT_DATA");
    EXPECT_TRUE (main->find ("button", "sync to amp")->on());
    EXPECT_FALSE (main->find ("button", "search USB")->enabled());

    // Store into slot 5 under a new name.
    selectSlot (5);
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
    selectSlot (5);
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
    selectSlot (2);
    click (main->find ("button", "Recall"));
    auto warning = waitForTitle ("USB connection error!", 10000);
    ASSERT_TRUE (warning.has_value()) << "no warning when the amplifier stopped answering";
    // Behind the box the page is offline already; "- offline -" follows the box.
    main = waitForMain ([] (const Window& w) { return w.find ("button", "Store") == nullptr; }, 3000);
    EXPECT_TRUE (main.has_value()) << "the page did not go offline";
    clickInBox ("USB connection error!", "Ok");
    main = waitForMain ([] (const Window& w) {
        return text (w, "label", "") == "- offline -" && w.find ("button", "search USB")->enabled();
    },
                        3000);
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
                 }).has_value())
        << "the file given at start was not loaded";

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

TEST_F (EndToEnd, RunsWithoutItsChannelsInARuntimeFolderOfAnotherUser)
{
    if (! kr::test::runningAsRoot())
        GTEST_SKIP() << "gives a folder to another user: needs root";
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    ASSERT_TRUE (run ("command -v xdotool >/dev/null")) << "needs xdotool";
    ASSERT_TRUE (kr::test::giveToNobody (runtime.getFullPathName().toStdString()));
    Child& alone = startEditor();
    // Without its test hooks as well: the window is found through the X server.
    EXPECT_TRUE (waitFor ([&] { return xdotool ("search --name '^KR Edit ' >/dev/null"); }, 15000));
    EXPECT_TRUE (alone.alive());
    const auto log = juce::File (alone.log).loadFileAsString();
    EXPECT_TRUE (log.contains ("kredit: running without the single-instance channel: the folder " + runtime.getFullPathName()
                               + " belongs to user 65534"))
        << log;
    EXPECT_FALSE (runtime.getChildFile ("kredit.sock").exists());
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
        auto box = waitForTitle ("Failed to load preset...", 10000);
        ASSERT_TRUE (box.has_value()) << "no box for the invalid file";
        for (int i = 0; i < 3; ++i)
            kr::InstanceChannel::ask (socket, "", 500);
        clickInBox ("Failed to load preset...", "OK");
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
        // Kept to tell a click that seems lost: when, what, where (the same clock as the editor's).
        presses.push_back (String ((juce::int64) juce::Time::getMillisecondCounter()) + " " + item->kind + " \"" + item->name
                           + "\" \"" + item->text + "\" at " + String (c.x) + " " + String (c.y));
        if (presses.size() > 3)
            presses.pop_front();
        const bool ok = xdotool ("mousemove " + String (c.x) + " " + String (c.y) + " sleep 0.05 click 1");
        juce::Thread::sleep (150);
        return ok;
    }

    /** A click seems lost (`what` tells how it shows): one line on standard output with the last
        presses and the mouse buttons the editor received meanwhile, for scripts/soak-gui. */
    void lostClick (const String& what)
    {
        auto seen = juce::StringArray::fromLines (kr::InstanceChannel::ask (runtime.getChildFile ("kredit-test.sock"), "clicks", 1000).trim());
        seen.removeRange (0, seen.size() - 8);
        juce::StringArray pressedLately;
        for (auto& p : presses)
            pressedLately.add (p);
        // A pointer move brings the X server's next event to the editor: a click that was waiting
        // in the editor's queue of events comes out now; one that never reached it does not.
        xdotool ("mousemove_relative 1 0");
        juce::Thread::sleep (500);
        const auto later = juce::StringArray::fromLines (kr::InstanceChannel::ask (runtime.getChildFile ("kredit-test.sock"), "clicks", 1000).trim());
        std::cout << "lost-click: " << what << "; pressed: " << pressedLately.joinIntoString (" // ")
                  << "; the editor received: " << (seen.isEmpty() ? String ("nothing") : seen.joinIntoString (" // "))
                  << "; after a pointer move: " << later.joinIntoString (" // ") << std::endl;
        ++lostClicks;
    }

    std::deque<String> presses;
    int lostClicks = 0;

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
            lostClick ("\"" + button + "\" of \"" + title + "\" did not close it");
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

    /** What the setup page shows of the connection, for a failure's message. */
    std::string connectionState()
    {
        auto main = waitForMain ([] (const Window&) { return true; }, 2000);
        if (! main)
            return "no main window";
        auto* connect = main->find ("button", "sync to amp");
        auto* search = main->find ("button", "search USB");
        return "model label \"" + text (*main, "label", "").toStdString() + "\", connect "
            + (connect == nullptr ? "missing" : String (connect->on() ? "on" : "off") + (connect->enabled() ? "" : " disabled")).toStdString()
            + ", search " + (search == nullptr ? "missing" : search->enabled() ? "enabled"
                                                                               : "disabled")
            + (main->find ("button", "Store") != nullptr ? ", online controls shown" : "");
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
            if (! question && amp.alive() && juce::File (amp.socket).exists())
                lostClick ("no connection question after Refresh");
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
        enum Kind
        {
            drop,
            unplug,
            powerOff,
            slow
        };
        static const char* const names[] = { "drop", "unplug", "power off", "slow replies" };
        const auto kind = (Kind) (index % 4);
        auto draw = [&] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); };
        std::vector<std::string> options { "--name", "SOAK", "--model", "1", "--verbose" };
        String plan = names[kind];
        switch (kind)
        {
            // The connection itself takes 62 messages; a few more go through before the drop.
            case drop:
                options.push_back ("--drop-after");
                options.push_back (std::to_string (draw (62, 70)));
                break;
            case unplug:
                options.push_back ("--unplug-after-ms");
                options.push_back (std::to_string (draw (800, 2500)));
                break;
            case powerOff:
                options.push_back ("--power-off-after-ms");
                options.push_back (std::to_string (draw (0, 1200)));
                break;
            case slow:
                options.push_back ("--latency-ms");
                options.push_back (std::to_string (draw (20, 1200)));
                break;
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
            {
                lostClick ("Store found no slot selected");
                answerBox ("Save Preset to Amp...", "Ok");
            }
            // A slot stored into before holds a preset: the user replaces it.
            if (waitForTitle ("Replace Preset in Amp...", 0))
                answerBox ("Replace Preset in Amp...", "Replace");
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
            return fail (editor->alive() ? "the offline state is not shown (" + connectionState() + ")" : "the editor died");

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
            return fail ("does not part again (" + connectionState() + ")");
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
            for (auto& c : children)      // the episode's amplifiers go with it
                c.stop();
            editor = nullptr;
            startEditor();
            waitForMain ([] (const Window&) { return true; });
            continue;
        }
        if (! problem.empty())
        {
            ++failed;
            stuck += problem.find ("stuck") != std::string::npos ? 1 : 0;
            ADD_FAILURE() << problem << "\nthe editor's windows:\n"
                          << lastDescription;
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
              << " failures, " << lostClicks << " clicks that seemed lost, " << (juce::Time::getMillisecondCounter() - start) / 1000
              << " s\n";
}
