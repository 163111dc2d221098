#pragma once
// A Unix-domain stream socket of this user's, served on the message thread by the event loop (no
// thread of its own): each connection sends one request up to the end of its stream, gets one
// answer and is closed. Connections from other users' processes are refused, whatever the
// permissions of the socket and its folder. However many connect and then say nothing, the
// socket keeps a few descriptors: at most maxClients connections at once (a new one takes the
// place of the one idle longest), each dropped when idle for idleLimitMs; when the process runs
// out of descriptors, it stops listening for a moment instead of trying again at once.
#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <string>

namespace kr
{
class RequestSocket : private juce::Timer
{
public:
    /** Connections served at once. */
    static constexpr std::size_t maxClients = 16;
    /** A connection that sends nothing for this long is dropped: a request comes in one go. */
    static constexpr int idleLimitMs = 2000;
    /** How long the socket is not listened to when no descriptor is left for a connection. */
    static constexpr int backOffMs = 200;

    /** Called on the message thread with a whole request; returns the answer. */
    using Handler = std::function<juce::String (const juce::String& request)>;

    explicit RequestSocket (Handler handler);
    /** Stops listening and removes the socket file. */
    ~RequestSocket() override;

    /** Listens on `socket` (in a folder checked to be this user's), replacing a file left there by
        a program that died. False, with the reason in `why`, when it cannot. */
    bool listen (const juce::File& socket, juce::String& why);

    /** Connects to the socket served at `socket`, if it is served by this user's process, waiting
        at most `timeoutMs` for the server to take the connection; -1 otherwise (another user's is
        said on standard error). */
    static int connectTo (const juce::File& socket, int timeoutMs = 2000);

    /** Sends `request` to `socket` and returns its answer (empty when none answers). */
    static juce::String ask (const juce::File& socket, const juce::String& request, int timeoutMs = 3000);

    /** Sends the whole of `data`; false when the peer went away. */
    static bool writeAll (int fd, const char* data, std::size_t size);
    /** Everything the peer sends until it closes its side, or until the time-out. */
    static juce::String readAnswer (int fd, int timeoutMs);

private:
    struct Client
    {
        std::string request;
        juce::uint32 lastHeard = 0; // Time::getMillisecondCounter
    };

    void accept();
    void readFrom (int fd);
    void finish (int fd);
    void drop (int fd);
    /** Drops the connection idle longest; false when there is none. */
    bool dropIdlest();
    void listenAgain (bool on);
    /** Runs the timer for the next idle limit or the end of a back-off, or stops it. */
    void schedule();
    void timerCallback() override;

    Handler handler;
    int listenFd = -1;
    bool listening = false;
    juce::uint32 resumeAt = 0; // when backing off: when to listen again
    juce::File socketFile;
    std::map<int, Client> clients;

    JUCE_DECLARE_NON_COPYABLE (RequestSocket)
};
} // namespace kr
