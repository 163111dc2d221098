// Undo, redo and the two settings in the real editor against krv-emulator (see
// EndToEnd.h): after each, the amplifier holds what the editor shows.
#include "gui/EndToEnd.h"

using namespace kr::e2e;
using juce::String;

TEST_F (PageEndToEnd, EditUndoRedoAndSwitchingSettingsReachTheAmplifier)
{
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    Child* amp = nullptr;
    auto page = openPage ("  Parametric EQ  ", "other", "Band 2 gain in dB", amp);
    ASSERT_TRUE (page.has_value()) << "the Parametric EQ page did not show";
    const auto start = editorValues();

    dragBy (page->find ("other", "Band 2 gain in dB"), 0, -40, 10, 20);
    auto main = waitForMain ([] (const Window& w) { return text (w, "label", "step") == "Undo PEQ A band 2 gain"; });
    ASSERT_TRUE (main.has_value()) << "the status line does not name the step";
    const auto edited = editorValues();
    EXPECT_NE (edited.at ("/channel/1/peq/2"), start.at ("/channel/1/peq/2"));
    expectAmplifierHoldsEverything ("after the edit");

    key ("ctrl+z");
    EXPECT_TRUE (waitFor ([&] { return editorValues().at ("/channel/1/peq/2") == start.at ("/channel/1/peq/2"); }, 5000)) << "not undone";
    expectAmplifierHoldsEverything ("after the undo");

    key ("ctrl+shift+z");
    EXPECT_TRUE (waitFor ([&] { return editorValues().at ("/channel/1/peq/2") == edited.at ("/channel/1/peq/2"); }, 5000)) << "not redone";
    expectAmplifierHoldsEverything ("after the redo");

    // Setting B (at first a copy of A), edited, then A again: the amplifier follows each.
    main = waitForMain ([] (const Window&) { return true; });
    click (main->find ("button", "Switch to B"));
    ASSERT_TRUE (waitForMain ([] (const Window& w) { return w.frame.name.contains (" - Setting B"); }).has_value());
    EXPECT_EQ (editorValues(), edited);
    main = waitForMain ([] (const Window&) { return true; });
    dragBy (main->find ("other", "Band 2 gain in dB"), 0, 60, 10, 20);
    EXPECT_TRUE (waitFor ([&] { return editorValues().at ("/channel/1/peq/2")[2] < start.at ("/channel/1/peq/2")[2]; }, 5000));
    expectAmplifierHoldsEverything ("with setting B");
    key ("ctrl+b");
    ASSERT_TRUE (waitForMain ([] (const Window& w) { return w.frame.name.contains (" - Setting A"); }).has_value());
    EXPECT_EQ (editorValues().at ("/channel/1/peq/2"), edited.at ("/channel/1/peq/2"));
    expectAmplifierHoldsEverything ("with setting A again");
}

namespace
{
/** What the emulator received, in order ("/address arg ..."), from its verbose log. */
std::vector<String> received (const Child& amp)
{
    std::vector<String> messages;
    for (auto& line : juce::StringArray::fromLines (juce::File (amp.log).loadFileAsString()))
        if (line.contains ("] <- "))
            messages.push_back (line.fromFirstOccurrenceOf ("] <- ", false, false));
    return messages;
}
} // namespace

TEST_F (PageEndToEnd, SwitchedOffAndOnAgainTheEditorsSettingsGoBackAsOneStep)
{
    ASSERT_FALSE (x->display.empty()) << "needs Xvfb";
    Child* amp = nullptr;
    auto page = openPage ("  Parametric EQ  ", "other", "Band 2 gain in dB", amp, { "--power-off-after-ms", "3000", "--verbose" });
    ASSERT_TRUE (page.has_value()) << "the Parametric EQ page did not show";
    const auto amplifiers = editorValues();

    // The amplifier is switched off: the box keeps its words and says why.
    auto box = waitForTitle ("USB connection error!", 15000);
    ASSERT_TRUE (box.has_value()) << "no box for the amplifier switched off";
    EXPECT_TRUE (box->frame.text.contains ("Device will be disconnected")) << box->frame.text;
    EXPECT_TRUE (box->frame.text.contains ("switched off")) << box->frame.text;
    clickInBox ("USB connection error!", "Ok");
    // Parted, the editor says goodbye and then nothing more.
    juce::Thread::sleep (1000);
    const auto heard = received (*amp);
    ASSERT_FALSE (heard.empty());
    EXPECT_EQ (heard.back(), "/offline");
    amp->stop();

    // Offline, the user goes on working.
    auto main = waitForMain ([] (const Window&) { return true; });
    ASSERT_TRUE (main.has_value());
    dragBy (main->find ("other", "Band 2 gain in dB"), 0, -40, 10, 20);
    ASSERT_TRUE (waitFor ([&] { return editorValues().at ("/channel/1/peq/2") != amplifiers.at ("/channel/1/peq/2"); }, 5000));
    const auto mine = editorValues();

    // Switched on again: the question offers to send the editor's settings.
    Child& again = startEmulator ("amp0.sock", { "--name", "PAGE-E2E", "--verbose" });
    auto question = waitForTitle ("KRseries amplifier connected", 15000);
    ASSERT_TRUE (question.has_value()) << "no connection question";
    EXPECT_TRUE (question->frame.text.contains ("Connect to device and lose current settings?")) << question->frame.text;
    EXPECT_NE (question->find ("button", "Connect"), nullptr);
    EXPECT_NE (question->find ("button", "Cancel"), nullptr);
    clickInBox ("KRseries amplifier connected", "Send these settings");
    EXPECT_TRUE (waitFor ([&] { return editorValues() == mine; }, 10000)) << "the editor's settings did not stay";
    expectAmplifierHoldsEverything ("after sending the editor's settings");
    // What the amplifier heard: the Part's going online (queries, names, meters), then every
    // parameter with its value, as after a preset load; nothing else.
    int queries = 0, values = 0, names = 0;
    for (const auto& m : received (again))
    {
        const bool parameter = m.startsWith ("/channel/") || m.startsWith ("/ampmode");
        if (parameter && ! m.containsChar (' '))
            ++queries;
        else if (parameter)
            ++values;
        else if (m.startsWith ("/preset/name "))
            ++names;
        else
            EXPECT_TRUE (m == "/info" || m == "/online" || m.startsWith ("/meter ")) << m;
    }
    EXPECT_EQ (queries, (int) mine.size() - (mine.count ("/speaker") != 0 ? 1 : 0));
    EXPECT_EQ (values, queries);
    EXPECT_EQ (names, 20);

    // One step: undone, the amplifier has its own settings back.
    key ("ctrl+z");
    EXPECT_TRUE (waitFor ([&] { return editorValues().at ("/channel/1/peq/2") == amplifiers.at ("/channel/1/peq/2"); }, 5000)) << "not undone";
    expectAmplifierHoldsEverything ("after the undo");
}
