#pragma once
// A Unix-domain stream socket of this user's, served on the message thread by the event loop (no
// thread of its own): each connection sends one request up to the end of its stream, gets one
// answer and is closed. Connections from other users' processes are refused, whatever the
// permissions of the socket and its folder.
#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <string>

namespace kr
{
class RequestSocket
{
public:
    /** Called on the message thread with a whole request; returns the answer. */
    using Handler = std::function<juce::String (const juce::String& request)>;

    explicit RequestSocket (Handler handler);
    /** Stops listening and removes the socket file. */
    ~RequestSocket();

    /** Listens on `socket` (in a folder checked to be this user's), replacing a file left there by
        a program that died. False, with the reason in `why`, when it cannot. */
    bool listen (const juce::File& socket, juce::String& why);

    /** Connects to the socket served at `socket`, if it is served by this user's process; -1
        otherwise (another user's is said on standard error). */
    static int connectTo (const juce::File& socket);

    /** Sends `request` to `socket` and returns its answer (empty when none answers). */
    static juce::String ask (const juce::File& socket, const juce::String& request, int timeoutMs = 3000);

    /** Sends the whole of `data`; false when the peer went away. */
    static bool writeAll (int fd, const char* data, std::size_t size);
    /** Everything the peer sends until it closes its side, or until the time-out. */
    static juce::String readAnswer (int fd, int timeoutMs);

private:
    void accept();
    void readFrom (int fd);
    void finish (int fd);
    void drop (int fd);

    Handler handler;
    int listenFd = -1;
    juce::File socketFile;
    std::map<int, std::string> clients;

    JUCE_DECLARE_NON_COPYABLE (RequestSocket)
};
} // namespace kr
