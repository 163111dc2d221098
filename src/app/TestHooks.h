#pragma once
// With KREDIT_TEST_HOOKS=1 in the environment the running editor answers tests on a socket of
// their own, "kredit-test.sock" beside the single-instance socket (same folder, same checks:
// the user's private folder, the user's own processes): "inspect" with a description of its
// windows (see describeWindows), which the end-to-end tests use to find controls and read their
// texts, "values" with the tree's step indexes, "paints" with how its graphs kept painting and
// "clicks" with the mouse buttons the editor received (to tell a click the editor dropped from
// one that never reached it).
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kr
{
class Croot;
class RequestSocket;

/** KREDIT_TEST_HOOKS=1 is set. */
bool testHooksOn();

class TestHookChannel
{
public:
    /** Listens on socketFile() when the folder is the user's private folder; else says why. */
    TestHookChannel();
    ~TestHookChannel();

    bool isListening() const { return server != nullptr; }

    static juce::File socketFile();

private:
    std::unique_ptr<RequestSocket> server;
    std::unique_ptr<juce::MouseListener> clicks;

    JUCE_DECLARE_NON_COPYABLE (TestHookChannel)
};

/** The answer to one request of the test hooks ("inspect", "values" or "paints"; anything else is
    answered with an empty text). */
juce::String answerTestRequest (const juce::String& request);

/** One line per showing component of every window on the desktop, parents first:
    "<depth> <kind> <screen x> <screen y> <width> <height> <flags> | <name> | <text>"
    (the name is the component's accessible title where it has one, else its name; a window's
    name is its title; text is a button's caption, a field's or label's text, or a window's
    description: a box's title and message);
    kind is window, button, toggle, field, label or other; flags: e (enabled), o (toggled on),
    f (has keyboard focus), m (the window is modal) or "-". */
juce::String describeWindows();

/** One line per parameter node of `tree`: "<address> <step index> ...". The "values" request
    is answered with the tree of the editor's main window. */
juce::String describeValues (const Croot& tree);

/** "<paints> <longest gap in ms>" of the response graphs since the last time asked. */
juce::String describePaints();

/** The mouse buttons pressed and released since the last time asked (at most the last 64), one
    line each: "<ms> down|up <screen x> <screen y> <kind> <flags> | <name> | <text>" of the
    component under the pointer (see describeWindows); flags as there, and "b" when a modal box
    kept the event from it. A last line "<ms> state: editor down|up, X server down|up" tells whether
    the editor holds a mouse button down, and whether the X server does. */
juce::String describeClicks();
} // namespace kr
