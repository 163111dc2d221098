// Several amplifiers with the real editor (see EndToEnd.h): the list on the Setup page, choosing
// one and editing it, the choice remembered at the next start, and the list following
// amplifiers that come and go.
#include "gui/EndToEnd.h"
#include "presets/PresetFile.h"

#include <set>

using namespace kr::e2e;
using juce::String;

namespace
{
struct RackEndToEnd : PageEndToEnd
{
    /** An amplifier "NAME" on "<bus>/<socket>", keeping its state in "<root>/<socket>.state". */
    Child& startAmp (const String& name, const String& socket)
    {
        const auto emulator = juce::File (KREDIT_EDITOR_PATH).getSiblingFile ("krv-emulator");
        Child& c = launch ("krv-emulator", { emulator.getFullPathName().toStdString(), "--socket", bus.getChildFile (socket).getFullPathName().toStdString(), "--state", stateOf (socket).getFullPathName().toStdString(), "--name", name.toStdString(), "--verbose" });
        c.socket = bus.getChildFile (socket).getFullPathName().toStdString();
        waitFor ([&] { return bus.getChildFile (socket).exists() || ! c.alive(); }, 5000);
        return c;
    }
    juce::File stateOf (const String& socket) const { return root.getChildFile (socket + ".state"); }

    /** The rows of the list of amplifiers: "NAME  MODEL  where". */
    static std::vector<const Item*> rows (const Window& w) { return w.all ("button", "amplifier"); }
    static const Item* row (const Window& w, const String& name)
    {
        for (auto* r : rows (w))
            if (r->text.startsWith (name + "  "))
                return r;
        return nullptr;
    }

    /** Online with the amplifier `name`, as the title and the panel say, its slots read. */
    std::optional<Window> onlineWith (const String& name)
    {
        return waitForMain ([name] (const Window& w) {
            return w.frame.name == "KR Edit [Device: KRV400X] " + name + " - Setting A"
                && text (w, "label", "amplifier name") == name && slotName (w, 20) == "EMPTY";
        },
                            15000);
    }

    /** Loads `file` through the Setup page's Load button. */
    void load (const juce::File& file)
    {
        auto main = waitForMain ([] (const Window&) { return true; });
        ASSERT_TRUE (main.has_value());
        click (main->find ("button", "Load"));
        chooseFile ("Please select the preset you want to load...", file);
        ASSERT_TRUE (waitForMain ([&] (const Window& w) { return w.all ("field", "new text editor").at (0)->text == file.getFileName(); })
                         .has_value());
    }

    /** A preset file: the default with channel A's PEQ band 3 at 1 kHz, `gain` dB. */
    juce::File preset (const String& name, const String& gain)
    {
        kr::Croot tree;
        kr::buildAddresses (tree);
        kr::readPresetText (tree, kr::INIT_DATA);
        auto text = String (kr::presetFileText (tree, name.toStdString()));
        const auto at = text.indexOf ("/channel/1/peq/3 ");
        const auto end = text.indexOf (at, "\n");
        text = text.replaceSection (at, end - at, "/channel/1/peq/3 sfff PEQ 1k00 " + gain + " 2.00");
        const auto file = home.getChildFile (name + ".krp");
        file.replaceWithText (text);
        return file;
    }

    /** The step indexes a preset file gives the tree. */
    static std::map<std::string, std::vector<int>> valuesOf (const juce::File& file)
    {
        kr::Croot tree;
        kr::buildAddresses (tree);
        kr::readPresetText (tree, kr::INIT_DATA);
        if (file != juce::File())
        {
            EXPECT_TRUE (kr::loadPresetText (tree, file.loadFileAsString().toStdString())) << file.getFullPathName();
        }
        std::map<std::string, std::vector<int>> values;
        tree.forEachParameterNode ([&] (kr::Cnode& node) {
            auto& v = values[node.address];
            for (auto* p = node.firstChildOrNull(); p != nullptr; p = node.nextSiblingOrNull (p))
                if (auto* param = dynamic_cast<kr::Cparam*> (p))
                    v.push_back (param->index);
        });
        values.erase ("/speaker");
        return values;
    }

    static std::map<std::string, std::vector<int>> held (const juce::File& state)
    {
        auto values = amplifierValues (state);
        values.erase ("/speaker");
        return values;
    }
};
} // namespace

TEST_F (RackEndToEnd, ChooseTheSecondEditChooseTheThirdEditEachHoldsItsOwnAndTheChoiceIsRemembered)
{
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    std::vector<Child*> amps;
    for (int i = 1; i <= 3; ++i)
        amps.push_back (&startAmp ("AMP-" + String (i), "amp" + String (i) + ".sock"));
    const auto presetTwo = preset ("two", "+6.0"), presetThree = preset ("three", "-4.5");

    // Nothing remembered: the first one, as with one amplifier. The list shows all three.
    startEditor();
    acceptConnection();
    auto main = onlineWith ("AMP-1");
    ASSERT_TRUE (main.has_value()) << "not online with the first amplifier";
    main = waitForMain ([] (const Window& w) { return rows (w).size() == 3; });
    ASSERT_TRUE (main.has_value()) << "the list does not show three amplifiers";
    EXPECT_EQ (rows (*main)[0]->text, "AMP-1  KRV400X  virtual amp1.sock");
    EXPECT_TRUE (row (*main, "AMP-1")->on());
    EXPECT_FALSE (row (*main, "AMP-2")->on());

    // The second: the editor parts from the first, asks, and is online with the second.
    click (row (*main, "AMP-2"));
    acceptConnection();
    ASSERT_TRUE (onlineWith ("AMP-2").has_value()) << "not online with the second amplifier";
    load (presetTwo);

    // The third, and its edit.
    main = waitForMain ([] (const Window& w) { return row (w, "AMP-3") != nullptr; });
    ASSERT_TRUE (main.has_value());
    click (row (*main, "AMP-3"));
    acceptConnection();
    main = onlineWith ("AMP-3");
    ASSERT_TRUE (main.has_value()) << "not online with the third amplifier";
    EXPECT_TRUE (row (*main, "AMP-3")->on());
    EXPECT_FALSE (row (*main, "AMP-2")->on());
    load (presetThree);

    // A fourth plugged in meanwhile changes the list only.
    amps.push_back (&startAmp ("AMP-4", "amp4.sock"));
    main = waitForMain ([] (const Window& w) { return rows (w).size() == 4 && row (w, "AMP-4") != nullptr; });
    ASSERT_TRUE (main.has_value()) << "the list does not show the fourth amplifier";
    EXPECT_TRUE (row (*main, "AMP-3")->on());
    EXPECT_FALSE (row (*main, "AMP-4")->on());
    EXPECT_EQ (main->frame.name, "KR Edit [Device: KRV400X] AMP-3 - Setting A");
    EXPECT_FALSE (waitForTitle ("KRseries amplifier connected", 1000).has_value());
    juce::Thread::sleep (1500); // every edit answered

    // The next start prefers the third, though the first comes first on the bus.
    editor->stop();
    editor = nullptr;
    startEditor();
    acceptConnection();
    EXPECT_TRUE (onlineWith ("AMP-3").has_value()) << "the choice was not remembered";

    // Each amplifier holds exactly its own edits (the state written as it ends).
    for (auto* a : amps)
        a->stop();
    EXPECT_EQ (held (stateOf ("amp1.sock")), valuesOf ({}));
    EXPECT_EQ (held (stateOf ("amp2.sock")), valuesOf (presetTwo));
    EXPECT_EQ (held (stateOf ("amp3.sock")), valuesOf (presetThree));
    EXPECT_EQ (held (stateOf ("amp4.sock")), valuesOf ({}));
}

namespace
{
int environmentNumber (const char* name, int fallback)
{
    const char* v = std::getenv (name);
    return v != nullptr && *v != 0 ? std::atoi (v) : fallback;
}
} // namespace

// Figures for scripts/measure-rack: KREDIT_RACK_CHANGES amplifiers (of eight) appearing or
// vanishing in random order (KREDIT_RACK_SEED); after each, the list must come to show exactly
// those present, and never shows an amplifier at a place where it is not, or one gone for good.
TEST_F (RackEndToEnd, TheListFollowsAmplifiersComingAndGoing)
{
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    const int changes = environmentNumber ("KREDIT_RACK_CHANGES", 8);
    std::mt19937 random ((unsigned) environmentNumber ("KREDIT_RACK_SEED", 1));
    startEditor();
    ASSERT_TRUE (waitForMain ([] (const Window&) { return true; }).has_value());

    std::map<int, Child*> present;
    int wrong = 0, unfollowed = 0;
    juce::uint32 longest = 0;
    for (int change = 0; change < changes; ++change)
    {
        // Appear or vanish: one of the eight at random (the first three appear first).
        const int k = change < 3 ? change + 1 : std::uniform_int_distribution<int> (1, 8) (random);
        std::set<int> before, after;
        for (auto& [i, c] : present)
            before.insert (i);
        if (present.count (k) != 0)
        {
            present[k]->stop();
            present.erase (k);
        }
        else
            present[k] = &startAmp ("RACK-" + String (k), "amp" + String (k) + ".sock");
        for (auto& [i, c] : present)
            after.insert (i);

        // The list shows while two or more are present.
        const auto shown = [] (const std::set<int>& s) { return s.size() >= 2 ? s : std::set<int>(); };
        const auto start = juce::Time::getMillisecondCounter();
        bool followed = false;
        while (! followed && juce::Time::getMillisecondCounter() - start < 8000)
        {
            auto main = waitForMain ([] (const Window&) { return true; }, 3000);
            if (! main)
                break;
            std::set<int> listed;
            for (auto* r : rows (*main))
            {
                // "RACK-K  KRV400X  virtual ampK.sock", or "?" for a name not known yet.
                const auto where = r->text.fromLastOccurrenceOf ("virtual amp", false, false).upToFirstOccurrenceOf (".sock", false, false).getIntValue();
                const auto name = r->text.upToFirstOccurrenceOf ("  ", false, false);
                const bool there = before.count (where) != 0 || after.count (where) != 0;
                if (! there || (name != "?" && name != "RACK-" + String (where)) || ! listed.insert (where).second)
                {
                    ++wrong;
                    ADD_FAILURE() << "change " << change << ": a wrong entry \"" << r->text << "\"";
                }
            }
            followed = listed == shown (after);
            if (! followed)
                juce::Thread::sleep (50);
        }
        if (! followed)
        {
            ++unfollowed;
            ADD_FAILURE() << "change " << change << ": the list does not show the amplifiers present\n"
                          << lastDescription;
        }
        longest = std::max (longest, juce::Time::getMillisecondCounter() - start);
    }
    EXPECT_TRUE (editor->alive());
    std::cout << "rack-list: " << changes << " changes, " << wrong << " wrong entries, " << unfollowed
              << " not followed, longest " << longest << " ms until the list showed them\n";
}

namespace
{
/** The values the emulator was sent, in order ("/address arg ..."): messages with arguments, but
    not the meter request, slot names or the link's own words. */
std::vector<String> valuesSent (const Child& amp)
{
    std::vector<String> messages;
    for (auto& line : juce::StringArray::fromLines (juce::File (amp.log).loadFileAsString()))
        if (line.contains ("] <- "))
        {
            const auto m = line.fromFirstOccurrenceOf ("] <- ", false, false);
            if (m.containsChar (' ') && ! m.startsWith ("/meter ") && ! m.startsWith ("/preset/name "))
                messages.push_back (m);
        }
    return messages;
}

/** Those of `messages` for `address`, without it ("1.11 0"). */
std::vector<String> at (const std::vector<String>& messages, const String& address)
{
    std::vector<String> values;
    for (auto& m : messages)
        if (m.upToFirstOccurrenceOf (" ", false, false) == address)
            values.push_back (m.fromFirstOccurrenceOf (" ", false, false));
    return values;
}
} // namespace

// Three amplifiers in a rack, edited one after the other as a user does: a typed delay, a dragged
// gain, undo and redo after each switch. Each amplifier hears exactly its own edits, its state
// holds them, and the status line names the amplifier a step is for.
TEST_F (RackEndToEnd, EachAmplifierOfARackHearsOnlyItsOwnEditsUndoneAndRedone)
{
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    std::vector<Child*> amps;
    for (int i = 1; i <= 3; ++i)
        amps.push_back (&startAmp ("RACK-" + String (i), "amp" + String (i) + ".sock"));
    auto& one = *amps[0];
    auto& two = *amps[1];
    auto& three = *amps[2];

    startEditor();
    acceptConnection();
    ASSERT_TRUE (onlineWith ("RACK-1").has_value()) << "not online with the first amplifier";

    const auto showPage = [&] (const String& tab, const String& kind, const String& ready) {
        auto main = waitForMain ([] (const Window&) { return true; });
        click (main->find ("button", tab));
        return waitForMain ([&] (const Window& w) { return w.find (kind, ready) != nullptr; });
    };
    const auto typeDelay = [&] (const String& ms) {
        auto page = showPage ("  Configuration  ", "field", "Channel A delay in milliseconds");
        ASSERT_TRUE (page.has_value());
        fillIn (page->find ("field", "Channel A delay in milliseconds"), ms);
        key ("Return");
    };
    const auto choose = [&] (const String& name) {
        auto main = showPage ("  Setup  ", "button", "Refresh");
        main = waitForMain ([&] (const Window& w) { return row (w, name) != nullptr; });
        ASSERT_TRUE (main.has_value()) << "no row for " << name;
        click (row (*main, name));
        acceptConnection();
        ASSERT_TRUE (onlineWith (name).has_value()) << "not online with " << name;
    };
    const auto stepShown = [&] (const String& step) {
        return waitForMain ([&] (const Window& w) { return text (w, "label", "step") == step; }, 5000).has_value();
    };

    // RACK-1: a typed delay.
    typeDelay ("1.11");
    EXPECT_TRUE (stepShown ("Undo RACK-1: Channel A delay")) << text (*waitForMain ([] (const Window&) { return true; }), "label", "step");

    // RACK-2: a typed delay, a dragged crossover gain, two undos and a redo.
    choose ("RACK-2");
    typeDelay ("2.22");
    EXPECT_TRUE (stepShown ("Undo RACK-2: Channel A delay")) << text (*waitForMain ([] (const Window&) { return true; }), "label", "step");
    auto xover = showPage ("  Filter/Crossover  ", "other", "Channel B gain in dB");
    ASSERT_TRUE (xover.has_value());
    dragBy (xover->find ("other", "Channel B gain in dB"), 0, 30, 10, 20);
    EXPECT_TRUE (stepShown ("Undo RACK-2: Crossover Channel B gain"));
    juce::Thread::sleep (500);
    key ("ctrl+z");
    key ("ctrl+z");
    key ("ctrl+shift+z");
    EXPECT_TRUE (stepShown ("Undo RACK-2: Channel A delay"));

    // RACK-3: a dragged PEQ gain, undone twice (the second finds nothing of RACK-3's) and redone twice.
    choose ("RACK-3");
    auto peq = showPage ("  Parametric EQ  ", "other", "Band 2 gain in dB");
    ASSERT_TRUE (peq.has_value());
    dragBy (peq->find ("other", "Band 2 gain in dB"), 0, -40, 10, 20);
    EXPECT_TRUE (stepShown ("Undo RACK-3: PEQ A band 2 gain"));
    juce::Thread::sleep (500);
    key ("ctrl+z");
    key ("ctrl+z");
    key ("ctrl+shift+z");
    key ("ctrl+shift+z");
    EXPECT_TRUE (stepShown ("Undo RACK-3: PEQ A band 2 gain"));

    // RACK-1 again: its own step comes back with it.
    choose ("RACK-1");
    EXPECT_TRUE (stepShown ("Undo RACK-1: Channel A delay"));
    key ("ctrl+z");
    juce::Thread::sleep (1500); // every edit answered

    for (auto* a : amps)
        a->stop();
    const auto toOne = valuesSent (one), toTwo = valuesSent (two), toThree = valuesSent (three);
    // Each heard its own edits and nothing else: no value of another amplifier's, no old value again.
    EXPECT_EQ (at (toOne, "/channel/1/delay"), (std::vector<String> { "1.11 0", "0 0" }));
    EXPECT_EQ (at (toTwo, "/channel/1/delay"), (std::vector<String> { "2.22 0", "0 0", "2.22 0" }));
    EXPECT_TRUE (at (toThree, "/channel/1/delay").empty());
    EXPECT_TRUE (at (toOne, "/channel/2/xover/gain").empty());
    EXPECT_TRUE (at (toThree, "/channel/2/xover/gain").empty());
    EXPECT_FALSE (at (toTwo, "/channel/2/xover/gain").empty());
    EXPECT_EQ (at (toTwo, "/channel/2/xover/gain").back(), "0") << "the undo of the drag";
    EXPECT_TRUE (at (toOne, "/channel/1/peq/2").empty());
    EXPECT_TRUE (at (toTwo, "/channel/1/peq/2").empty());
    EXPECT_GE (at (toThree, "/channel/1/peq/2").size(), 3u);
    for (auto* list : { &toOne, &toTwo, &toThree })
        for (auto& m : *list)
            EXPECT_TRUE (m.startsWith ("/channel/1/delay ") || m.startsWith ("/channel/2/xover/gain ")
                         || m.startsWith ("/channel/1/peq/2 "))
                << "a stray message: " << m;
    // Their states hold what they were sent last.
    EXPECT_EQ (held (stateOf ("amp1.sock")).at ("/channel/1/delay")[0], 0);
    EXPECT_EQ (held (stateOf ("amp2.sock")).at ("/channel/1/delay")[0], 222);
    EXPECT_EQ (held (stateOf ("amp3.sock")).at ("/channel/1/delay")[0], 0);
}
