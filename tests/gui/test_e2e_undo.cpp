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
    click (main->find ("button", "Setting A"));
    ASSERT_TRUE (waitForMain ([] (const Window& w) { return w.frame.name.endsWith ("Setting B"); }).has_value());
    EXPECT_EQ (editorValues(), edited);
    main = waitForMain ([] (const Window&) { return true; });
    dragBy (main->find ("other", "Band 2 gain in dB"), 0, 60, 10, 20);
    EXPECT_TRUE (waitFor ([&] { return editorValues().at ("/channel/1/peq/2")[2] < start.at ("/channel/1/peq/2")[2]; }, 5000));
    expectAmplifierHoldsEverything ("with setting B");
    key ("ctrl+b");
    ASSERT_TRUE (waitForMain ([] (const Window& w) { return w.frame.name.endsWith ("Setting A"); }).has_value());
    EXPECT_EQ (editorValues().at ("/channel/1/peq/2"), edited.at ("/channel/1/peq/2"));
    expectAmplifierHoldsEverything ("with setting A again");
}
