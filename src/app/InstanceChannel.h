#pragma once
// One editor per user session, and the way a second start hands its preset
// files to the running one (JUCE's own hand-over is not implemented on Linux).
//
// The running editor holds an exclusive lock on "kredit.lock" and listens on the
// Unix-domain socket "kredit.sock", both in $XDG_RUNTIME_DIR (or /tmp/kredit-<uid>
// when it is unset), used only when that folder is the user's private folder. A
// second start finds the lock taken, connects, sends the line "show" (the running
// editor comes to the front) and one line "open <absolute path>" per file, closes
// its side and quits. Only the user's own processes are
// heard, and paths go only to the user's own editor. Without a usable folder the
// editor runs alone, and says why.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kr
{
class RequestSocket;

class InstanceChannel
{
public:
    /** Called on the message thread with the files a second start handed over. */
    using OpenFiles = std::function<void (const juce::StringArray& paths)>;

    InstanceChannel();
    ~InstanceChannel();

    /** Becomes the running editor and returns true; or, when another one runs, hands it `paths`
        (absolute) and returns false. Also true, without a channel, when the folder cannot be used. */
    bool claim (const juce::StringArray& paths);

    /** The channel serves a socket (false when running alone). */
    bool isListening() const { return server != nullptr; }

    OpenFiles onOpenFiles;
    /** Called on the message thread when a second start asks the running editor to show itself
        (before any files it handed over are opened). */
    std::function<void()> onShow;

    /** The folder of the lock and the socket (not checked). */
    static juce::File directory();
    static juce::File socketFile() { return directory().getChildFile ("kredit.sock"); }

    /** Sends `request` to the editor listening on `socket` and returns its answer (empty when
        none answers, or when the socket is not the user's own). */
    static juce::String ask (const juce::File& socket, const juce::String& request, int timeoutMs = 3000);

private:
    juce::String answer (const juce::String& request);

    int lockFd = -1;
    std::unique_ptr<RequestSocket> server;
    /** Expires with the channel: files handed over are opened later, if it still exists. */
    std::shared_ptr<int> lifetime = std::make_shared<int> (0);

    JUCE_DECLARE_NON_COPYABLE (InstanceChannel)
};
} // namespace kr
