// The keyboard in the real editor, through the X server as a person types (see EndToEnd.h): the
// file choosers, the Setup page's fields and slots, and a knob's box.
#include "gui/EndToEnd.h"

using namespace kr::e2e;
using juce::String;

namespace
{
struct KeyboardEndToEnd : EndToEnd
{
    /** The main window's item of `kind` named `name` that has the keyboard focus, or none. */
    std::optional<String> focusedName (const String& kind)
    {
        auto main = waitForMain ([] (const Window&) { return true; });
        if (main)
            for (auto& i : main->items)
                if (i.kind == kind && i.flags.containsChar ('f'))
                    return i.name;
        return std::nullopt;
    }

    /** The text of the Setup page's file name field (the upper of its two fields of that name). */
    static String fileNameField (const Window& w)
    {
        const auto fields = w.all ("field", "new text editor");
        return fields.empty() ? String ("<none>") : fields.front()->text;
    }

    /** The chooser titled `title` is up, then `keys` are typed into it as they come. */
    void typeIntoChooser (const String& title, const String& text)
    {
        ASSERT_TRUE (waitForTitle (title).has_value()) << "no chooser \"" << title << "\"";
        juce::Thread::sleep (500); // the chooser's own look at its folder
        type (text);
    }
};
} // namespace

TEST_F (KeyboardEndToEnd, FileChoosersFieldsSlotsAndKnobBoxesTakeTheKeysAsTyped)
{
    const auto presets = home.getChildFile ("presets");
    ASSERT_TRUE (presets.createDirectory());
    for (const char* name : { "club", "night" })
        ASSERT_TRUE (presets.getChildFile (String (name) + ".krp")
                         .replaceWithText (String (name) + "\nBEGIN_OSC_DATA\n/ampmode s DUAL\nEND_OSC_DATA"));
    startEmulator ("amp0.sock", { "--name", "KEYS" });
    startEditor();
    acceptConnection();
    auto main = waitForMain ([] (const Window& w) { return slotName (w, 20) == "EMPTY"; }, 15000);
    ASSERT_TRUE (main.has_value()) << "not online";

    // Load by the keyboard alone: the chooser's name field has the keys, Return opens what is typed.
    key ("ctrl+o");
    typeIntoChooser ("Please select the preset you want to load...", presets.getChildFile ("night.krp").getFullPathName());
    key ("Return");
    EXPECT_TRUE (waitForMain ([] (const Window& w) { return fileNameField (w) == "night.krp"; }).has_value())
        << "typed into the Load chooser: " << fileNameField (*waitForMain ([] (const Window&) { return true; }));
    // ... and by the list: the down arrow goes to it, Return opens the file chosen there.
    key ("ctrl+o");
    typeIntoChooser ("Please select the preset you want to load...", presets.getFullPathName() + "/");
    key ("Return");
    juce::Thread::sleep (500);
    key ("Down");
    key ("Return");
    EXPECT_TRUE (waitForMain ([] (const Window& w) { return fileNameField (w) == "club.krp"; }).has_value())
        << "chosen in the Load chooser's list";
    // Escape closes a chooser as Cancel does.
    key ("ctrl+o");
    ASSERT_TRUE (waitForTitle ("Please select the preset you want to load...").has_value());
    juce::Thread::sleep (300);
    key ("Escape");
    EXPECT_TRUE (waitFor ([&] { return ! waitForTitle ("Please select the preset you want to load...", 100); }, 3000));

    // The preset name field selects what it holds when it takes the focus: typing replaces it.
    main = waitForMain ([] (const Window&) { return true; });
    ASSERT_TRUE (main.has_value());
    const auto nameFields = main->all ("field", "new text editor");
    ASSERT_EQ (nameFields.size(), 2u);
    const auto* presetName = nameFields[1];
    fillIn (presetName, "INIT_DATA");
    click (main->find ("button", "Recall")); // away (no slot is chosen: nothing is recalled)
    const auto left = presetName->bounds.getCentre().withX (presetName->bounds.getX() + 3);
    ASSERT_TRUE (xdotool ("mousemove " + String (left.x) + " " + String (left.y) + " sleep 0.05 click 1"));
    juce::Thread::sleep (150);
    type ("2way KB");
    EXPECT_TRUE (waitForMain ([] (const Window& w) { return w.all ("field", "new text editor")[1]->text == "2way KB"; }, 3000))
        << "typed over \"INIT_DATA\": " << waitForMain ([] (const Window&) { return true; })->all ("field", "new text editor")[1]->text;

    // Tab goes down the slots one by one, 1 to 20, each once.
    selectSlot (1);
    String order = focusedName ("toggle").value_or ("?");
    for (int i = 0; i < 19; ++i)
    {
        key ("Tab");
        order << " " << focusedName ("toggle").value_or ("-");
    }
    EXPECT_EQ (order, "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20");

    // A knob's box types no character of a key with Ctrl, and the page key shows its page.
    key ("ctrl+4");
    auto peq = waitForMain ([] (const Window& w) { return w.find ("other", "Band 3 gain in dB") != nullptr; });
    ASSERT_TRUE (peq.has_value());
    const auto knob = peq->find ("other", "Band 3 gain in dB")->bounds;
    ASSERT_TRUE (xdotool ("mousemove " + String (knob.getCentreX()) + " " + String (knob.getBottom() - 8) + " sleep 0.05 click 1"));
    juce::Thread::sleep (200);
    key ("ctrl+8 ctrl+shift+1");
    auto box = waitForMain ([] (const Window& w) {
        for (auto& i : w.items)
            if (i.kind == "field" && i.flags.containsChar ('f'))
                return true;
        return false;
    });
    ASSERT_TRUE (box.has_value()) << "the knob's box did not open";
    String typed;
    for (auto& i : box->items)
        if (i.kind == "field" && i.flags.containsChar ('f'))
            typed = i.text;
    EXPECT_EQ (typed, "+0.0");
    key ("ctrl+1");
    EXPECT_TRUE (waitForMain ([] (const Window& w) { return w.find ("button", "Recall") != nullptr; }, 3000).has_value())
        << "Ctrl+1 from the knob's box showed no Setup page";
}
