#pragma once
// The show-control bridge: OSC messages from peers (Companion, QLab, TouchOSC, scripts) read,
// checked and carried out on the amplifiers a program serves, through each amplifier session's
// one edit path, so that a remote write is an ordinary step of that amplifier's history ("OSC
// 127.0.0.1: Crossover A gain") and reaches the amplifier as any edit does.
//
// - Reads (a message without arguments) are answered to the sender with the same address.
// - A message that cannot be taken (unknown address, wrong types, out of range, refused by the
//   role or a cap, an amplifier not online) changes nothing and is answered
//   "/kr/error" s ADDRESS s REASON.
// - Roles: read (reads and subscriptions), operate (gains, delay, polarity, slot recall, PEQ and
//   crossover values within caps), engineer (everything; an amplifier mode change takes a second
//   argument s "confirm", as nobody is there to answer the mode question).
// - Caps in operate: one message moves a gain (the crossover's, a PEQ band's audible gain) by at
//   most 6 dB; a limiter threshold never above its value when the bridge first saw the amplifier
//   online; no change of a crossover filter's type; no mode change, slot store, lock or rename.
//   In every role: nothing for channel 2 while the mode links the channels (the amplifier plays
//   channel 1 on both), no limiter threshold above the model's.
// - Subscriptions: a lease of at most 10 s per delivery address, renewed by subscribing again: a
//   snapshot of everything at once, then every change from any source, at most 30 messages a
//   second per address with the latest value winning (meters and lights at most 10).
// - Every remote write and refusal goes to the run's log with its source and role.
//
// Message thread only; no thread of its own: the rates are kept by one timer, running only while
// a delivery waits or a lease is held.
#include "bridge/Addresses.h"
#include "bridge/Endpoint.h"
#include "bridge/OscWire.h"
#include "bridge/RemoteLog.h"
#include "bridge/ServedAmps.h"

#include <juce_events/juce_events.h>

#include <array>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kr
{
class CparamNode;
}

namespace kr::bridge
{
enum class AmpState
{
    online,  // held by a session online with its settings in: the bridge drives it
    offline, // present, not driven
    gone     // no longer present
};
const char* stateName (AmpState s);

class Bridge : private juce::Timer
{
public:
    static constexpr int maxLeaseSeconds = 10;
    static constexpr std::size_t maxSubscribers = 16;
    /** The least time between two deliveries of one address to one subscriber. */
    static constexpr double valueIntervalMs = 1000.0 / 30.0;
    static constexpr double meterIntervalMs = 100.0;
    /** The most one message of an operator moves a gain, in dB. */
    static constexpr float maxGainStepDb = 6.0f;
    /** A source's writes of one parameter this close together are one step (a fader's stream). */
    static constexpr double oneStepMs = 1000.0;
    /** The most refusals of one source logged in a second; the others are counted in the next line. */
    static constexpr int refusalsPerSecond = 20;

    struct Options
    {
        Role role = Role::operate;
    };

    /** Sends one datagram (a reply or a delivery). */
    using Send = std::function<void (const Endpoint& to, const std::string& bytes)>;

    /** Serves `amps` (which outlives the bridge) with `options`; `log` must be open. */
    Bridge (ServedAmps& amps, Send send, RemoteLog& log, Options options);
    ~Bridge() override;

    /** A datagram from `from`, a source the allow-list let through. */
    void receive (const Endpoint& from, const char* data, std::size_t size);

    Role role() const { return options.role; }
    AmpState state (int index) const;
    std::size_t subscriberCount() const { return subscribers.size(); }

    /** Told after every remote write that was carried out: "OSC 127.0.0.1: Crossover A gain" on
        KR-DEMO-2. */
    std::function<void (const juce::String& step, const juce::String& amplifier)> onRemoteWrite;

    /** A clock in milliseconds (tests drive their own); the system's by default. */
    std::function<double()> clock;

private:
    class Watch;
    struct Topic
    {
        double lastSent = -1.0e12;
        double interval = valueIntervalMs;
        std::string sent, pending;
        bool hasPending = false;
    };
    struct Subscriber
    {
        Endpoint to, from;
        double expires = 0;
        std::map<std::string, Topic> topics;
        std::set<std::string> waiting;
    };
    struct Request
    {
        Endpoint from;
        const Message& message;
        const Target& target;
    };
    struct Found
    {
        int index = 0;
        const ServedAmp* amp = nullptr;
        Watch* watch = nullptr;
    };

    void handle (const Endpoint& from, const Message& m);
    void error (const Endpoint& to, const std::string& address, const std::string& reason, bool logIt = true);
    /** Logs a refusal, at most refusalsPerSecond a second per source (the rest counted). */
    void logRefusal (const Endpoint& from, const std::string& line);
    void reply (const Endpoint& to, const Out& out);

    void list (const Request& r);
    void subscribe (const Request& r);
    void unsubscribe (const Request& r);
    void read (const Request& r, const Found& a);
    void writeParameter (const Request& r, const Found& a);
    void writeRelative (const Request& r, const Found& a);
    void command (const Request& r, const Found& a);
    /** The amplifier the address names, or nothing (with the peer told why). */
    std::optional<Found> findAmp (const Request& r, bool mustBeOnline);
    /** Checks a write of `indexes` to `node` against the channels' link, the model's limits and
        the role's caps; the reason when refused. */
    std::string refusalOf (const Found& a, const CparamNode& node, const std::vector<int>& indexes) const;
    void apply (const Request& r, const Found& a, CparamNode& node, const std::vector<int>& indexes);
    bool mayWrite (const Request& r, Role needed);
    void logWrite (const Request& r, const Found& a, const std::string& what);

    //==== what the bridge tells
    /** The served list again: watches for new sessions, states and names told. */
    void refresh();
    void refreshOnce();
    int indexOf (const Watch& w) const;
    /** Everything of amplifier `index`, as (topic, message). */
    std::vector<std::pair<std::string, std::string>> snapshotOf (int index) const;
    std::string ampLine (int index) const;
    std::string parameterMessage (int index, const CparamNode& node) const;
    /** Delivers `bytes` under `topic` to every subscriber within the topic's rate. */
    void publish (const std::string& topic, const std::string& bytes, double intervalMs);
    void deliver (Subscriber& s, const std::string& topic, Topic& t, const std::string& bytes, double now);
    void schedule (double due);
    void timerCallback() override;
    double now() const { return clock ? clock() : juce::Time::getMillisecondCounterHiRes(); }

    // Told by the watches.
    void nodeChanged (Watch& w, const CparamNode& node);
    void slotNamed (Watch& w, int slot);
    void recalled (Watch& w);
    void metersChanged (Watch& w);
    void lightsChanged (Watch& w);

    ServedAmps& amps;
    Send send;
    RemoteLog& log;
    Options options;
    std::vector<ServedAmp> served;
    std::vector<AmpState> states;
    std::vector<std::string> lines; // the /kr/amp line told last, per amplifier
    std::map<AmpSession*, std::unique_ptr<Watch>> watches;
    std::map<Endpoint, Subscriber> subscribers; // by where deliveries go
    /** Each session's limiter thresholds (step indexes, channel 1 and 2) when the bridge first saw
        it online with its settings in: an operator never raises them. */
    std::map<AmpSession*, std::array<std::optional<int>, 2>> baselines;
    double nextDue = 0;
    bool refreshing = false, refreshAgain = false;
    struct LastWrite
    {
        AmpSession* session = nullptr;
        const CparamNode* node = nullptr;
        Endpoint from;
        double at = -1.0e12;
    };
    LastWrite lastWrite;
    struct Refusals
    {
        double second = -1.0e12;
        int logged = 0;
        std::uint64_t unlogged = 0;
    };
    std::map<std::uint32_t, Refusals> refusals; // by source address

    JUCE_DECLARE_NON_COPYABLE (Bridge)
};
} // namespace kr::bridge
