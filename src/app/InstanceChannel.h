#pragma once
// One editor per user session, and the way a second start hands its preset
// files to the running one (JUCE's own hand-over is not implemented on Linux).
//
// The running editor holds an exclusive lock on "kredit.lock" and listens on the
// Unix-domain socket "kredit.sock", both in $XDG_RUNTIME_DIR (or /tmp/kredit-<uid>
// when it is unset). A second start finds the lock taken, connects, sends one
// line "open <absolute path>" per file, closes its side and quits. The socket is
// served on the message thread by the event loop; no thread of its own.
//
// With KREDIT_TEST_HOOKS=1 in the environment the running editor also answers
// the request "inspect" with a description of its windows (see describeWindows),
// which the end-to-end test uses to find controls and read their texts, "values"
// with the tree's step indexes and "paints" with how its graphs kept painting.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kr
{
class Croot;

class InstanceChannel
{
public:
    /** Called on the message thread with the files a second start handed over. */
    using OpenFiles = std::function<void (const juce::StringArray& paths)>;

    InstanceChannel();
    ~InstanceChannel();

    /** Becomes the running editor and returns true; or, when another one runs, hands it `paths`
        (absolute) and returns false. */
    bool claim (const juce::StringArray& paths);

    OpenFiles onOpenFiles;

    /** The folder of the lock and the socket. */
    static juce::File directory();
    static juce::File socketFile() { return directory().getChildFile ("kredit.sock"); }

    /** Sends `request` to the editor listening on `socket` and returns its answer (empty when
        none answers). */
    static juce::String ask (const juce::File& socket, const juce::String& request, int timeoutMs = 3000);

private:
    void accept();
    void readFrom (int fd);
    void finish (int fd);

    int lockFd = -1;
    int listenFd = -1;
    std::map<int, std::string> clients;
    /** Expires with the channel: files handed over are opened later, if it still exists. */
    std::shared_ptr<int> lifetime = std::make_shared<int> (0);

    JUCE_DECLARE_NON_COPYABLE (InstanceChannel)
};

/** One line per showing component of every window on the desktop, parents first:
    "<depth> <kind> <screen x> <screen y> <width> <height> <flags> | <name> | <text>"
    (the name is the component's accessible title where it has one, else its name; a window's
    name is its title; text is a button's caption or a field's or label's text);
    kind is window, button, toggle, field, label or other; flags: e (enabled), o (toggled on),
    f (has keyboard focus), m (the window is modal) or "-". */
juce::String describeWindows();

/** KREDIT_TEST_HOOKS=1 is set. */
bool testHooksOn();

/** One line per parameter node of `tree`: "<address> <step index> ...". The "values" request
    is answered with the editor's current tree (rootNode). */
juce::String describeValues (const Croot& tree);

/** "<paints> <longest gap in ms>" of the response graphs since the last time asked. */
juce::String describePaints();
} // namespace kr
