/*
 * Turns datagrams from remote peers into reads and writes on the served amplifiers, and tells
 * subscribers what changes there. An incoming message is resolved against the address table,
 * matched to an amplifier, checked for role and limits, then answered or carried out and logged.
 * In the other direction, a watch on each served session reports changes, which go out to
 * leaseholders at a limited rate per topic. Both directions share the list of served amplifiers
 * and the map of watches, which are rebuilt together whenever the list or an amplifier's status
 * changes. One timer serves late deliveries and the ends of leases.
 */
#include "bridge/Bridge.h"

#include "bridge/ParameterValues.h"
#include "link/OscCom.h"
#include "model/AmpMode.h"
#include "session/AmpSession.h"
#include "session/EditHistory.h"

#include <algorithm>
#include <cctype>
#include <array>
#include <cmath>
#include <optional>

namespace kr::bridge
{
const char* stateName (AmpState s)
{
    switch (s)
    {
        case AmpState::online: return "online";
        case AmpState::offline: return "offline";
        case AmpState::gone: return "gone";
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new state is left out.
    return "?";
}

namespace
{
/** A whole number within [low, high], from an int32 or a whole float. */
std::optional<int> wholeOf (const Arg& a, int low, int high)
{
    // The range is checked before the cast, so the conversion to int cannot overflow. 3.0 gives 3;
    // 3.5, NaN, infinity and text give nothing.
    const auto n = numberOf (a);
    if (! n || ! std::isfinite (*n) || std::floor (*n) != *n || *n < low || *n > high)
        return std::nullopt;
    return (int) *n;
}

const std::string* textOf (const Arg& a) { return std::get_if<std::string> (&a); }

std::string decibels (float v)
{
    // One decimal, also used for volts: -3.04 becomes "-3.0". snprintf cuts a very large value off
    // at the buffer's end instead of writing past it.
    char t[32];
    std::snprintf (t, sizeof (t), "%.1f", (double) v);
    return t;
}

/** The gain a PEQ band's listener hears from it: none while it is off. */
float audibleGain (const Cpeq& band, const std::vector<int>& indexes)
{
    // indexes[0] is the band's on/off setting and indexes[2] its gain step. A band at +8 dB counts
    // as 0 while off, so switching it on is a move of 8 dB.
    return indexes[0] == 0 ? 0.0f : band.gain->valueAt (indexes[2]);
}

/** The name of a remote step, as the pages name the control's. */
juce::String stepNameOf (const CparamNode& node)
{
    // rfind with position 0 tests only the start of the address. A crossover gain outside channel
    // 1 is taken as B.
    if (dynamic_cast<const Cxovergain*> (&node) != nullptr)
        return juce::String ("Crossover ") + (node.address.rfind ("/channel/1/", 0) == 0 ? "A" : "B") + " gain";
    return EditHistory::stepNameOf (node);
}
} // namespace

//==============================================================================
/** What the bridge follows of one session: its changes, its link's word, and what it keeps for
    the bridge (whether its settings are in, the last levels and recall). */
class Bridge::Watch : private EditPath::Listener, private StatusListener, private SlotListener, private MeterListener
{
public:
    Watch (Bridge& b, AmpSession& s, bool noLink) : bridge (b), session (s), linkless (noLink)
    {
        // Registered before the first look at the session, so that a change coming in from here on
        // is heard. The destructor takes back the same four registrations.
        session.edits().addListener (this);
        session.addStatusListener (this);
        session.addSlotListener (this);
        session.addMeterListener (this);
        // A linkless session has no answers to wait for and counts as synced at once. A linked one
        // that is already online will send no status change for it, so the wait is started here.
        if (linkless)
            settingsIn();
        else if (session.isOnline())
            awaitSettings();
    }

    ~Watch() override
    {
        *alive = false;
        // These calls need the session itself, so a watch must be destroyed while its session
        // still exists.
        session.edits().removeListener (this);
        session.removeStatusListener (this);
        session.removeSlotListener (this);
        session.removeMeterListener (this);
    }

    // Being connected is not enough: until the settings are in, the bridge treats the amplifier as
    // offline, so no peer reads or writes values that have not been loaded yet.
    bool online() const { return synced && (linkless || session.isOnline()); }

    Bridge& bridge;
    AmpSession& session;
    const bool linkless;
    bool synced = false;
    std::array<float, 4> meters {};
    std::array<bool, 4> lights {};
    int recalledSlot = 0;
    juce::String recalledName;
    /** The slot the bridge asked the amplifier to recall, until it has. */
    int askedSlot = 0;

private:
    void awaitSettings()
    {
        // Online once every answer to going online has come (the amplifier's settings are in).
        session.link().whenAnswered ([this, token = std::weak_ptr<bool> (alive)] {
            if (auto a = token.lock(); a && *a)
                settingsIn();
        });
    }
    // placeholder
    void settingsIn()
    {
        // Set before refresh(), which asks online() to decide whether the amplifier has just come
        // online.
        synced = true;
        // The limiter thresholds found the first time become an operator's ceiling. They are kept
        // per session and filled only while empty, so a reconnect does not accept a threshold
        // raised in the meantime as the new ceiling.
        auto& limits = bridge.baselines[&session];
        for (int c = 0; c < 2; ++c)
            if (! limits[(std::size_t) c])
                limits[(std::size_t) c] = session.tree().channel[c]->limiter->thres->index;
        bridge.refresh();
    }

    void nodeChanged (const EditPath::Change& c) override
    {
        // Told also when nothing changed (an echo of the value held): the deliveries leave those out.
        bridge.nodeChanged (*this, c.node);
    }
    void statusChanged (const AmpStatus& now, const AmpStatus& before) override
    {
        // Losing the link drops the synced mark, so the next connection waits for its settings
        // again and subscribers then get a full snapshot.
        if (! now.online)
            synced = false;
        if (now.online && ! before.online && ! linkless)
            awaitSettings();
        bridge.refresh();
    }
    void slotNamed (int slot, const juce::String&) override { bridge.slotNamed (*this, slot); }
    void presetRecalled (const juce::String& name) override
    {
        recalledName = name;
        // A recall the bridge asked for is known by its slot, which is more exact than the name,
        // since two slots may share one.
        recalledSlot = askedSlot;
        if (recalledSlot == 0)
        {
            // Recalled by someone else: the slot of that name, when one slot has it.
            for (int slot = 1; slot <= 20; ++slot)
                if (session.slotName (slot) == name)
                    recalledSlot = recalledSlot == 0 ? slot : -1;
            // The search leaves -1 when several slots carry the name. With the name in slots 3 and
            // 7 it goes 3, then -1, and ends here as 0, which stands for an unknown slot.
            recalledSlot = std::max (0, recalledSlot);
        }
        // Cleared once used, so a later recall made elsewhere is not credited to the slot the
        // bridge asked for.
        askedSlot = 0;
        bridge.recalled (*this);
    }
    void metersChanged (float inA, float inB, float outA, float outB) override
    {
        meters = { inA, inB, outA, outB };
        bridge.metersChanged (*this);
    }
    void lightsChanged (bool inA, bool inB, bool outA, bool outB) override
    {
        lights = { inA, inB, outA, outB };
        bridge.lightsChanged (*this);
    }

    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

//==============================================================================
Bridge::Bridge (ServedAmps& a, Send s, RemoteLog& l, Options o) : amps (a), send (std::move (s)), log (l), options (o)
{
    // Hooked up before the first refresh, so a change of the list during start is not missed.
    amps.changed = [this] { refresh(); };
    log.line (std::string ("bridge started, role ") + roleName (options.role));
    refresh();
}

Bridge::~Bridge()
{
    stopTimer();
    // The hook captures this bridge, so it is taken away before the members go. The watches then
    // leave their sessions while the log can still take the last line.
    amps.changed = nullptr;
    watches.clear();
    log.line ("bridge stopped");
}

AmpState Bridge::state (int index) const
{
    // Positions are 1-based, as peers write them. A position outside the list reads as gone, so
    // callers may ask without checking first.
    if (index < 1 || index > (int) served.size())
        return AmpState::gone;
    const auto& a = served[(std::size_t) index - 1];
    if (! a.present)
        return AmpState::gone;
    // An amplifier that is present but has no session, no watch yet or unloaded settings falls
    // through to offline.
    if (a.session != nullptr)
        if (const auto it = watches.find (a.session); it != watches.end() && it->second->online())
            return AmpState::online;
    return AmpState::offline;
}

//==============================================================================
void Bridge::receive (const Endpoint& from, const char* data, std::size_t size)
{
    // A null pointer with a size reports a datagram too long to be taken; the size is used only
    // for the answer.
    if (data == nullptr)
    {
        error (from, "", "not taken: a datagram of " + std::to_string (size) + " bytes is too long");
        return;
    }
    const auto d = readDatagram (data, size);
    // A datagram with a reading error is refused whole: none of its messages is carried out, and
    // the peer gets one error with an empty address.
    if (! d.error.empty())
    {
        error (from, "", d.error);
        return;
    }
    for (const auto& m : d.messages)
        handle (from, m);
}

void Bridge::reply (const Endpoint& to, const Out& out)
{
    // Calling an empty std::function would throw, so a bridge without a sender simply stays
    // silent.
    if (send)
        send (to, out.bytes());
}

void Bridge::error (const Endpoint& to, const std::string& address, const std::string& reason, bool logIt)
{
    // Callers pass false for logIt where a refusal is not worth a log line, such as a selector
    // that fits no amplifier. The peer is answered either way.
    if (logIt)
        logRefusal (to, to.text() + " " + roleName (options.role) + " refused " + (address.empty() ? "(no address)" : address) + ": " + reason);
    reply (to, Out ("/kr/error").s (address).s (reason));
}

void Bridge::logRefusal (const Endpoint& from, const std::string& line)
{
    // A peer that sends nothing but refusals fills no disk: its lines are counted past a rate.
    if (refusals.size() > 1024 && refusals.count (from.address) == 0)
        refusals.clear();
    // Counted per host address and not per port, so a peer cannot get a fresh allowance by
    // changing its port.
    auto& r = refusals[from.address];
    const double t = now();
    if (t - r.second >= 1000.0)
    {
        // The lines left out are summed up when the same address is refused again after its second
        // has passed; then a new second begins with both counts at 0.
        if (r.unlogged > 0)
            log.line (from.host() + ": " + std::to_string (r.unlogged) + " more refusal" + (r.unlogged == 1 ? "" : "s")
                      + " not logged one by one");
        r = Refusals { t, 0, 0 };
    }
    if (r.logged < refusalsPerSecond)
    {
        ++r.logged;
        log.line (line);
    }
    else
        ++r.unlogged;
}

void Bridge::handle (const Endpoint& from, const Message& m)
{
    std::string why;
    // The address is judged before the arguments, so a peer with both wrong hears about the
    // address first.
    const auto target = resolve (m.address, why);
    if (! target)
        return error (from, m.address, why);
    if (! m.refused.empty())
        return error (from, m.address, m.refused);
    const Request r { from, m, *target };
    const auto what = target->entry->what;
    switch (what)
    {
        case What::list:
            if (! m.args.empty())
                return error (from, m.address, "takes no arguments");
            return list (r);
        case What::subscribe: return subscribe (r);
        case What::unsubscribe: return unsubscribe (r);
        default: break;
    }

    // No arguments means a read only where the entry offers one. Otherwise the message goes on as
    // a write, and the checks there answer it.
    const bool isRead = m.args.empty() && target->entry->reads != nullptr;
    // What the bridge knows of an amplifier that it does not drive: who it is, where it stands.
    const bool anyState = isRead && (what == What::state || what == What::name || what == What::meter || what == What::peaklimit);
    const auto a = findAmp (r, ! anyState);
    if (! a)
        return;
    // Reads leave here, before any role is checked: every role may read.
    if (isRead)
        return read (r, *a);
    if (target->entry->writes == nullptr)
        return error (from, m.address, "is read only: send it without arguments");
    if (what == What::parameter)
        return writeParameter (r, *a);
    if (what == What::gainRelative)
        return writeRelative (r, *a);
    command (r, *a);
}

std::optional<Bridge::Found> Bridge::findAmp (const Request& r, bool mustBeOnline)
{
    const auto& sel = r.target.amp;
    int index = 0;
    // One to four digits are a position, which also keeps std::stoi within range: "0003" is
    // amplifier 3. A longer run of digits, such as "12345", is looked up as a name.
    if (! sel.empty() && sel.size() <= 4 && sel.find_first_not_of ("0123456789") == std::string::npos)
    {
        index = std::stoi (sel);
        if (index < 1 || index > (int) served.size())
        {
            error (r.from, r.message.address,
                   "no amplifier " + sel + " (" + std::to_string (served.size()) + " served)", false);
            return std::nullopt;
        }
    }
    else
    {
        int matches = 0;
        for (std::size_t i = 0; i < served.size(); ++i)
            if (served[i].name.toStdString() == sel)
            {
                index = (int) i + 1;
                ++matches;
            }
        // A name must fit exactly one amplifier. With two of the same name a write could reach the
        // wrong one, so the peer is told to use the position.
        if (matches != 1)
        {
            error (r.from, r.message.address,
                   matches == 0 ? "no amplifier named \"" + sel + "\""
                                : std::to_string (matches) + " amplifiers are named \"" + sel + "\": name it by its position",
                   false);
            return std::nullopt;
        }
    }
    // The pointers lead into `served` and `watches`, so they hold only until the next refresh
    // replaces those entries. The watch stays null for an amplifier without one.
    Found f;
    f.index = index;
    f.amp = &served[(std::size_t) index - 1];
    if (f.amp->session != nullptr)
        if (const auto it = watches.find (f.amp->session); it != watches.end())
            f.watch = it->second.get();
    // Passing this check means that a session and a watch exist, since state() calls nothing else
    // online. Code behind it uses both without testing for null.
    if (mustBeOnline && state (index) != AmpState::online)
    {
        error (r.from, r.message.address,
               "amplifier " + std::to_string (index) + " (" + f.amp->name.toStdString() + ") is " + stateName (state (index)),
               ! r.message.args.empty());
        return std::nullopt;
    }
    return f;
}

bool Bridge::mayWrite (const Request& r, Role needed)
{
    // The full log is reported only to a role that could otherwise write; a lesser role gets the
    // role refusal below.
    if (options.role >= needed && log.isFull())
    {
        // Every remote write is logged: with no room left, none is carried out.
        error (r.from, r.message.address, "refused: the remote-write log of this run is full");
        return false;
    }
    // Compares the roles by their order in the enum: read, operate, engineer. A new role has to be
    // placed by its rights.
    if (options.role >= needed)
        return true;
    error (r.from, r.message.address,
           std::string ("refused: the bridge serves the role ") + roleName (options.role)
               + (options.role == Role::read ? " (reads and subscriptions only)" : "") + "; this needs " + roleName (needed));
    return false;
}

void Bridge::logWrite (const Request& r, const Found& a, const std::string& what)
{
    log.line (r.from.text() + " " + roleName (options.role) + " " + r.message.address + " (amplifier " + std::to_string (a.index)
              + " " + a.amp->name.toStdString() + "): " + what);
}

//==============================================================================
void Bridge::list (const Request& r)
{
    // With no amplifiers served the peer gets no reply at all, as each reply stands for one
    // amplifier.
    for (int i = 1; i <= (int) served.size(); ++i)
        if (send)
            send (r.from, ampLine (i));
}

void Bridge::read (const Request& r, const Found& a)
{
    // Replies repeat the address as the peer wrote it, by name or by position, so the peer can
    // match them to its question. Deliveries to subscribers use the position instead.
    const auto& address = r.message.address;
    switch (r.target.entry->what)
    {
        case What::parameter:
        {
            for (auto* node : a.amp->session->edits().nodes())
                if (node->address == r.target.node)
                {
                    Out out (address);
                    appendValues (out, *node);
                    reply (r.from, out);
                }
            return;
        }
        case What::slotNames:
            // Twenty separate replies under one address, told apart by the slot number they carry.
            for (int slot = 1; slot <= 20; ++slot)
                reply (r.from, Out (address).i (slot).s (a.amp->session->slotName (slot).toStdString()));
            return;
        case What::recall:
            reply (r.from, Out (address).i (a.watch->recalledSlot).s (a.watch->recalledName.toStdString()));
            return;
        case What::name: reply (r.from, Out (address).s (a.amp->name.toStdString())); return;
        case What::state: reply (r.from, Out (address).s (stateName (state (a.index)))); return;
        case What::meter:
        {
            // This read is also allowed for an amplifier that is not online. It then answers four
            // zeros, not the last levels seen.
            Out out (address);
            for (int k = 0; k < 4; ++k)
                out.f (a.watch != nullptr && state (a.index) == AmpState::online ? a.watch->meters[(std::size_t) k] : 0.0f);
            reply (r.from, out);
            return;
        }
        case What::peaklimit:
        {
            Out out (address);
            for (int k = 0; k < 4; ++k)
                out.i (a.watch != nullptr && state (a.index) == AmpState::online && a.watch->lights[(std::size_t) k] ? 1 : 0);
            reply (r.from, out);
            return;
        }
        default: break;
    }
}

//==============================================================================
std::string Bridge::refusalOf (const Found& a, const CparamNode& node, const std::vector<int>& indexes) const
{
    auto& edits = a.amp->session->edits();
    const auto& bNodes = edits.channelBNodes();
    // In a linked mode channel 2 is written through channel 1, so a direct write to it is refused
    // for every role.
    if (edits.mirrorsB() && std::find (bNodes.begin(), bNodes.end(), &node) != bNodes.end())
        return std::string ("channel 2 follows channel 1 in ") + ampModeName (ampModeOf (edits.getTree())) + " mode: write channel 1";

    if (const auto* delay = dynamic_cast<const Cdelay*> (&node))
    {
        juce::ignoreUnused (delay);
        // indexes[1] holds the polarity in degrees here, not a position in a table, so values such
        // as 90 have to be turned away.
        if (indexes[1] != 0 && indexes[1] != 180)
            return "polarity is 0 or 180";
    }
    const auto* limiter = dynamic_cast<const Climiter*> (&node);
    if (limiter != nullptr)
    {
        const int model = validModelIndex (a.amp->modelIndex);
        const float most = maxThresholdVolts[model];
        const float asked = limiter->thres->valueAt (indexes[0]);
        // The model's limit binds the engineer too. The 0.005 V margin keeps float rounding from
        // refusing a threshold exactly at the limit.
        if (asked > most + 0.005f)
            return "a threshold of " + decibels (asked) + " V is above the " + modelNames[model] + "'s " + decibels (most) + " V";
    }
    // An empty string means allowed. The checks above hold for every role that gets this far, the
    // ones below only for an operator.
    if (options.role == Role::engineer)
        return {};

    // The caps of an operator.
    const auto before = EditPath::indexesOf (node);
    // The extra 0.01 dB lets a step of exactly the permitted size pass although the float
    // subtraction may come out slightly above it.
    const auto tooMuch = [] (float delta) { return std::abs (delta) > maxGainStepDb + 0.01f; };
    if (const auto* gain = dynamic_cast<const Cxovergain*> (&node))
    {
        // Measured from the value held now, so the cap is per message: an operator can go from -12
        // to 0 dB in two messages of 6 dB, but not in one.
        const float delta = gain->gain->valueAt (indexes[0]) - gain->gain->valueAt (before[0]);
        if (tooMuch (delta))
            return "moves the gain by " + decibels (delta) + " dB: in operate one message moves a gain by at most 6 dB";
    }
    if (const auto* band = dynamic_cast<const Cpeq*> (&node))
    {
        // Changing the gain of a band that stays off is a move of 0 dB and passes; the cap applies
        // when the band is switched on. From -4 to +3 dB on an active band is 7 dB and is refused.
        const float delta = audibleGain (*band, indexes) - audibleGain (*band, before);
        if (tooMuch (delta))
            return "moves the band's gain by " + decibels (delta)
                + " dB (a band switched on or off counts with its gain): in operate one message moves a gain by at most 6 dB";
    }
    if (dynamic_cast<const Cxover*> (&node) != nullptr && indexes[0] != before[0])
        return "changing a crossover filter's type (or switching it off) needs the engineer role";
    if (limiter != nullptr)
    {
        const int channel = node.address.rfind ("/channel/1/", 0) == 0 ? 0 : 1;
        const auto it = baselines.find (a.amp->session);
        const auto limit = it != baselines.end() ? it->second[(std::size_t) channel] : std::nullopt;
        // Without a recorded starting value every threshold write by an operator is refused. The
        // comparison is between steps, not volts, and relies on a higher step meaning a higher
        // threshold.
        if (! limit || indexes[0] > *limit)
            return "raises the limiter threshold above "
                + (limit ? decibels (limiter->thres->valueAt (*limit)) + " V, its value when the bridge started" : std::string ("its start"))
                + ": in operate it is never raised";
    }
    return {};
}

void Bridge::apply (const Request& r, const Found& a, CparamNode& node, const std::vector<int>& indexes)
{
    auto& session = *a.amp->session;
    auto& edits = session.edits();
    // Taken before setNode, which overwrites the values; the log line and the test for a change
    // both need the old ones.
    const auto before = EditPath::indexesOf (node);
    const auto step = "OSC " + juce::String (r.from.host()) + ": " + stepNameOf (node);
    // A fader's stream from one source is one step, as a knob's drag is; the history joins it to
    // the last only when nothing else was done meanwhile.
    const double t = now();
    const bool goesOn = lastWrite.session == &session && lastWrite.node == &node && lastWrite.from == r.from
        && t - lastWrite.at < oneStepMs;
    // Renewed on every write, so the window slides: a fader that keeps moving stays one step
    // however long it takes, as long as no gap reaches oneStepMs.
    lastWrite = { &session, &node, r.from, t };
    if (goesOn)
        edits.continueGesture (step);
    else
        edits.beginGesture (step);
    {
        // The scope marks the edit as remote for those who listen to the edit path, and ends
        // before the gesture is closed.
        const EditPath::ScopedCause remote (edits, EditPath::Cause::remote);
        edits.setNode (node, indexes, EditPath::Mirror::follow);
    }
    edits.endGesture();
    const bool changed = before != indexes;
    // A write that changes nothing is still logged, marked as unchanged, but is not announced
    // through onRemoteWrite.
    logWrite (r, a, node.address + " " + valuesText (node, before) + " -> " + valuesText (node, indexes) + (changed ? "" : " (unchanged)"));
    if (changed && onRemoteWrite)
        onRemoteWrite (step, a.amp->name);
}

void Bridge::writeParameter (const Request& r, const Found& a)
{
    auto& session = *a.amp->session;
    CparamNode* node = nullptr;
    for (auto* n : session.edits().nodes())
        if (n->address == r.target.node)
            node = n;
    if (node == nullptr)
        return error (r.from, r.message.address, "unknown address");
    const bool mode = node == session.tree().ampmode;
    const bool deq = node->kind == KIND_DEQ;
    // The role is checked before the values are read, so a peer without the right learns that and
    // not what is wrong with its arguments.
    if (! mayWrite (r, mode || deq ? Role::engineer : Role::operate))
        return;

    auto args = r.message.args;
    if (mode)
    {
        // The mode must come with the word "confirm" as its second argument, so a stray single
        // message cannot switch the amplifier's mode.
        const auto* second = args.size() == 2 ? textOf (args[1]) : nullptr;
        if (second == nullptr || *second != "confirm")
            return error (r.from, r.message.address,
                          "an amplifier mode change takes a second argument s confirm (s MODE s confirm)");
        // The confirmation is taken off so that readValues sees the mode alone.
        args.pop_back();
    }
    std::string why;
    const auto indexes = readValues (*node, args, why);
    if (! indexes)
        return error (r.from, r.message.address, why);
    if (const auto refusal = refusalOf (a, *node, *indexes); ! refusal.empty())
        return error (r.from, r.message.address, refusal);

    if (! mode)
        return apply (r, a, *node, *indexes);

    // A mode change, as the Mode buttons make it (the mode's rules applied, channel 2 sent when a
    // linked mode is left), confirmed by the peer.
    auto& edits = session.edits();
    // The old mode has to be read before choose() replaces it, for the log and for the test
    // whether anything changed.
    const auto from = ampModeOf (session.tree()), to = ampModeOf ((*indexes)[0]);
    const auto step = "OSC " + juce::String (r.from.host()) + ": Amplifier mode " + ampModeName (to);
    edits.beginGesture (step);
    {
        const EditPath::ScopedCause remote (edits, EditPath::Cause::remote);
        session.modes().choose (to);
    }
    edits.endGesture();
    logWrite (r, a, std::string ("/ampmode ") + ampModeWords[(int) from] + " -> " + ampModeWords[(int) to] + (from == to ? " (unchanged)" : ""));
    if (from != to && onRemoteWrite)
        onRemoteWrite (step, a.amp->name);
}

void Bridge::writeRelative (const Request& r, const Found& a)
{
    if (! mayWrite (r, Role::operate))
        return;
    const auto& args = r.message.args;
    const auto db = args.size() == 1 ? numberOf (args[0]) : std::nullopt;
    if (! db || ! std::isfinite (*db))
        return error (r.from, r.message.address, "takes one number (f DB)");
    // Checks the move as asked, before it is turned into a step. refusalOf below checks the move
    // again as it comes out on the gain's own steps.
    if (options.role == Role::operate && std::abs (*db) > maxGainStepDb + 0.01)
        return error (r.from, r.message.address,
                      "moves the gain by " + decibels ((float) *db) + " dB: in operate one message moves a gain by at most 6 dB");
    auto& tree = a.amp->session->tree();
    auto& node = *tree.channel[r.target.node == "/channel/1/xover/gain" ? 0 : 1]->xover->gain;
    // The relative move becomes an absolute target: at -3.0 dB, a message of 1.5 aims at -1.5 dB.
    // At 10 dB, a message of 3 aims at 13 dB, which is refused.
    const float target = node.gain->getValue() + (float) *db;
    std::string why;
    const auto step = stepOf (*node.gain, target, why);
    if (! step)
        return error (r.from, r.message.address, "the gain would be " + decibels (target) + " dB, outside -12 .. 12");
    const std::vector<int> indexes { *step };
    if (const auto refusal = refusalOf (a, node, indexes); ! refusal.empty())
        return error (r.from, r.message.address, refusal);
    // From here a relative write is an ordinary one, so it shares the undo step and the log form
    // of an absolute gain write.
    apply (r, a, node, indexes);
}

void Bridge::command (const Request& r, const Found& a)
{
    const auto& args = r.message.args;
    const auto& address = r.message.address;
    auto& session = *a.amp->session;
    const auto what = r.target.entry->what;
    const Role needed = r.target.entry->writeRole;
    if (! mayWrite (r, needed))
        return;
    const auto host = juce::String (r.from.host());

    if (what == What::recall)
    {
        const auto slot = args.size() == 1 ? wholeOf (args[0], 1, 20) : std::nullopt;
        if (! slot)
            return error (r.from, address, "takes one slot number (i 1 .. 20)");
        const auto name = session.slotName (*slot);
        // Set before the recall is sent, so that presetRecalled finds the slot even if the report
        // comes during the call.
        a.watch->askedSlot = *slot;
        // The session's recall and store count slots from 0, while its slotName and the peers
        // count from 1: slot 5 is passed as 4.
        session.recall (*slot - 1, name);
        logWrite (r, a, "recall slot " + std::to_string (*slot) + " \"" + name.toStdString() + "\"");
        // Repeats what was asked for. That the preset was recalled reaches subscribers separately,
        // once the session reports it.
        reply (r.from, Out (address).i (*slot).s (name.toStdString()));
        if (onRemoteWrite)
            onRemoteWrite ("OSC " + host + ": Recall slot " + juce::String (*slot) + " (" + name + ")", a.amp->name);
        return;
    }
    if (what == What::store)
    {
        // Slot 1 is let through here although it cannot be stored to, so that it gets its own
        // reason below.
        const auto slot = args.size() == 2 ? wholeOf (args[0], 1, 20) : std::nullopt;
        const auto* name = args.size() == 2 ? textOf (args[1]) : nullptr;
        if (! slot || name == nullptr)
            return error (r.from, address, "takes a slot and a name (i 2 .. 20, s NAME)");
        if (*slot == 1)
            return error (r.from, address, "slot 1 holds INIT_DATA and is read-only");
        const juce::String text (juce::CharPointer_UTF8 (name->c_str()));
        // A name that would have to be shortened is refused, so the slot does not end up with a
        // name the peer did not send.
        if (text.isEmpty() || fitTextArgument ("/preset/save", 2, text) != text)
            return error (r.from, address, "the name is empty or too long for the amplifier");
        if (! session.store (*slot - 1, text))
            return error (r.from, address, "the amplifier was not asked (not online)");
        logWrite (r, a, "store slot " + std::to_string (*slot) + " \"" + *name + "\"");
        if (onRemoteWrite)
            onRemoteWrite ("OSC " + host + ": Store slot " + juce::String (*slot) + " (" + text + ")", a.amp->name);
        return;
    }
    const auto* text = args.size() == 1 ? textOf (args[0]) : nullptr;
    if (text == nullptr)
        return error (r.from, address, "takes one string");
    const juce::String value (juce::CharPointer_UTF8 (text->c_str()));
    if (what == What::name)
    {
        // length() counts characters, not bytes, so a letter of two UTF-8 bytes counts once here;
        // whether it is permitted is decided next.
        if (value.isEmpty() || value.length() > 10)
            return error (r.from, address, "a name has 1 .. 10 characters");
        if (! value.containsOnly (ampNameCharacters))
        {
            // The marks in the message are picked from the permitted set itself, so the text stays
            // right when the set changes. The cast is needed because isalnum is undefined for
            // negative values.
            std::string marks;
            for (const char* c = ampNameCharacters; *c != 0; ++c)
                if (! std::isalnum ((unsigned char) *c) && *c != ' ')
                    marks += *c;
            return error (r.from, address, "a name holds letters, digits, blanks and " + marks + " only, as the amplifier-name field does");
        }
        session.rename (value);
        logWrite (r, a, "rename \"" + a.amp->name.toStdString() + "\" -> \"" + *text + "\"");
        if (onRemoteWrite)
            onRemoteWrite ("OSC " + host + ": Rename to " + value, a.amp->name);
        return;
    }
    // lock, unlock
    if (! session.lock (value, what == What::lock))
        return error (r.from, address, "a code has exactly 4 printable ASCII characters");
    // The code is left out of the log line, so the log does not give it away.
    logWrite (r, a, what == What::lock ? "lock" : "unlock");
    if (onRemoteWrite)
        onRemoteWrite ("OSC " + host + (what == What::lock ? ": Lock" : ": Unlock"), a.amp->name);
}

//==============================================================================
void Bridge::subscribe (const Request& r)
{
    const auto& args = r.message.args;
    int seconds = maxLeaseSeconds;
    Endpoint to = r.from;
    if (args.size() > 2)
        return error (r.from, r.message.address, "takes [i SECONDS [i PORT]]");
    if (! args.empty())
    {
        const auto n = numberOf (args[0]);
        if (! n || ! std::isfinite (*n) || *n < 0)
            return error (r.from, r.message.address, "SECONDS is a number of 0 .. 10");
        // Zero seconds ends the lease. The request goes on unchanged, and unsubscribe looks for
        // the port in second place.
        if (*n == 0)
            return unsubscribe (r);
        // Rounded up to whole seconds and capped: 0.5 becomes 1, and anything above
        // maxLeaseSeconds becomes that. The peer learns the granted time from the reply.
        seconds = (int) std::ceil (std::min (*n, (double) maxLeaseSeconds));
    }
    if (args.size() == 2)
    {
        const auto port = wholeOf (args[1], 1, 65535);
        if (! port)
            return error (r.from, r.message.address, "PORT is a whole number of 1 .. 65535");
        // Only the port can be chosen; the host stays the sender's, so a peer cannot direct
        // deliveries at another machine.
        to.port = (std::uint16_t) *port;
    }

    const double t = now();
    // Leases are kept by where deliveries go. A renewal finds its entry and is not held back by
    // the limit on subscribers.
    auto it = subscribers.find (to);
    const bool fresh = it == subscribers.end();
    if (fresh)
    {
        if (subscribers.size() >= maxSubscribers)
            return error (r.from, r.message.address, "too many subscribers (" + std::to_string (maxSubscribers) + ")");
        it = subscribers.emplace (to, Subscriber {}).first;
        it->second.to = to;
        log.line (r.from.text() + " subscribed, deliveries to " + to.text());
    }
    auto& s = it->second;
    s.from = r.from;
    s.expires = t + seconds * 1000.0;
    // Goes to the delivery port, not to the port that asked, and is sent for renewals too.
    reply (to, Out ("/kr/subscribe").i (seconds));
    if (fresh)
        for (int i = 1; i <= (int) served.size(); ++i)
            for (auto& [topic, bytes] : snapshotOf (i))
            {
                // The snapshot is recorded as sent, so publish leaves out the same values later
                // and times the next change from here. A renewal gets no snapshot, as its lease
                // already follows the changes.
                auto& tp = s.topics[topic];
                tp.sent = bytes;
                tp.lastSent = t;
                if (send)
                    send (to, bytes);
            }
    schedule (s.expires);
}

void Bridge::unsubscribe (const Request& r)
{
    // The lease of the sender, or of the port of its host that it names.
    const auto& args = r.message.args;
    const bool viaSubscribe = r.target.entry->what == What::subscribe;
    std::optional<int> port;
    // The port is the last argument: the second after "/kr/subscribe 0", the first for an
    // unsubscribe. One that is not valid is ignored, and only the sender's own leases end.
    if (args.size() == (viaSubscribe ? 2u : 1u))
        port = wholeOf (args.back(), 1, 65535);
    for (auto it = subscribers.begin(); it != subscribers.end();)
    {
        const auto& to = it->first;
        // A lease ends for the endpoint that took it or last renewed it, for the one that receives
        // it, or for a named port on the same host. Nothing found is no error and gets no reply.
        const bool mine = it->second.from == r.from || to == r.from || (port && to.address == r.from.address && to.port == *port);
        it = mine ? subscribers.erase (it) : std::next (it);
    }
}

std::string Bridge::ampLine (int index) const
{
    // Needs a position within the list; the callers count over `served` themselves.
    const auto& a = served[(std::size_t) index - 1];
    return Out ("/kr/amp")
        .i (index)
        .s (a.name.toStdString())
        .s (modelNames[validModelIndex (a.modelIndex)])
        .s (stateName (state (index)))
        .bytes();
}

std::string Bridge::parameterMessage (int index, const CparamNode& node) const
{
    Out out (ampAddress (index, node.address));
    appendValues (out, node);
    return out.bytes();
}

std::vector<std::pair<std::string, std::string>> Bridge::snapshotOf (int index) const
{
    std::vector<std::pair<std::string, std::string>> all;
    // Pairs of topic and message. The topic tells values apart where the address cannot: every
    // amplifier's line goes out under "/kr/amp", so its topic carries the position.
    all.emplace_back ("amp/" + std::to_string (index), ampLine (index));
    all.emplace_back (ampAddress (index, "/state"), Out (ampAddress (index, "/state")).s (stateName (state (index))).bytes());
    if (state (index) != AmpState::online)
        return all;
    const auto& a = served[(std::size_t) index - 1];
    // at() finds an entry here, because state() has just called this amplifier online, which takes
    // a watch.
    const auto& w = *watches.at (a.session);
    for (auto* node : a.session->edits().nodes())
        all.emplace_back (ampAddress (index, node->address), parameterMessage (index, *node));
    // Twenty slot names share one address, so "#" and the slot number are added to the topic.
    // Otherwise a waiting name would be replaced by that of another slot.
    for (int slot = 1; slot <= 20; ++slot)
        all.emplace_back (ampAddress (index, "/preset/names#") + std::to_string (slot),
                          Out (ampAddress (index, "/preset/names")).i (slot).s (a.session->slotName (slot).toStdString()).bytes());
    all.emplace_back (ampAddress (index, "/preset/load"),
                      Out (ampAddress (index, "/preset/load")).i (w.recalledSlot).s (w.recalledName.toStdString()).bytes());
    Out meter (ampAddress (index, "/meter")), lights (ampAddress (index, "/peaklimit"));
    for (int k = 0; k < 4; ++k)
    {
        meter.f (w.meters[(std::size_t) k]);
        lights.i (w.lights[(std::size_t) k] ? 1 : 0);
    }
    all.emplace_back (meter.address, meter.bytes());
    all.emplace_back (lights.address, lights.bytes());
    return all;
}

//==============================================================================
void Bridge::refresh()
{
    // A watch made here may report at once (its settings in): that is looked at in the next pass.
    if (refreshing)
    {
        // A nested pass would not find the watch that is still being built and would make a second
        // one for the same session. The request is only noted, and the loop below runs once more.
        refreshAgain = true;
        return;
    }
    refreshing = true;
    do
    {
        refreshAgain = false;
        refreshOnce();
    } while (refreshAgain);
    refreshing = false;
}

void Bridge::refreshOnce()
{
    // Replaces the whole list, so positions and pointers taken from it before this line no longer
    // apply.
    served = amps.amplifiers();
    // A watch for every session served, and none for one no longer served.
    for (auto it = watches.begin(); it != watches.end();)
    {
        // Old watches go before new ones are made; each unregisters from its session as it is
        // erased.
        const bool held = std::any_of (served.begin(), served.end(), [&] (const ServedAmp& a) { return a.session == it->first; });
        it = held ? std::next (it) : watches.erase (it);
    }
    for (const auto& a : served)
        if (a.session != nullptr && watches.count (a.session) == 0)
            watches.emplace (a.session, std::make_unique<Watch> (*this, *a.session, a.linkless));

    // What changed is told: each amplifier's line and state, and everything of one that has come
    // online.
    states.resize (served.size(), AmpState::gone);
    // A new place starts as gone with an empty line, so an amplifier added to the list differs
    // from it and is told below.
    lines.resize (served.size());
    for (int i = 1; i <= (int) served.size(); ++i)
    {
        const auto st = state (i);
        const auto line = ampLine (i);
        const bool cameOnline = st == AmpState::online && states[(std::size_t) i - 1] != AmpState::online;
        // The line holds name, model and state, so comparing it catches a change in any of these.
        if (line == lines[(std::size_t) i - 1] && ! cameOnline)
            continue;
        // Remembered even when nobody subscribes: a later subscriber starts with a snapshot and
        // needs only what changes after it.
        states[(std::size_t) i - 1] = st;
        lines[(std::size_t) i - 1] = line;
        if (subscribers.empty())
            continue;
        // Sends the whole snapshot through publish, which drops what a subscriber already holds.
        // After a rename, only the amplifier's line is left to go out.
        for (auto& [topic, bytes] : snapshotOf (i))
            publish (topic, bytes, topic.find ("/meter") != std::string::npos || topic.find ("/peaklimit") != std::string::npos ? meterIntervalMs : valueIntervalMs);
    }
}

int Bridge::indexOf (const Watch& w) const
{
    for (std::size_t i = 0; i < served.size(); ++i)
        if (served[i].session == &w.session)
            return (int) i + 1;
    // 0 means that the session is not in the list; the callers then tell nothing.
    return 0;
}

void Bridge::nodeChanged (Watch& w, const CparamNode& node)
{
    const int i = indexOf (w);
    // Values that arrive while the settings are still loading are not told one by one; they go out
    // in the snapshot once the amplifier is online.
    if (i > 0 && state (i) == AmpState::online)
        publish (ampAddress (i, node.address), parameterMessage (i, node), valueIntervalMs);
}

void Bridge::slotNamed (Watch& w, int slot)
{
    const int i = indexOf (w);
    if (i > 0 && slot >= 1 && slot <= 20 && state (i) == AmpState::online)
        publish (ampAddress (i, "/preset/names#") + std::to_string (slot),
                 Out (ampAddress (i, "/preset/names")).i (slot).s (w.session.slotName (slot).toStdString()).bytes(),
                 valueIntervalMs);
}

void Bridge::recalled (Watch& w)
{
    const int i = indexOf (w);
    if (i > 0 && state (i) == AmpState::online)
        publish (ampAddress (i, "/preset/load"),
                 Out (ampAddress (i, "/preset/load")).i (w.recalledSlot).s (w.recalledName.toStdString()).bytes(), valueIntervalMs);
}

void Bridge::metersChanged (Watch& w)
{
    const int i = indexOf (w);
    if (i == 0 || state (i) != AmpState::online)
        return;
    Out out (ampAddress (i, "/meter"));
    // The four levels travel as one message under one topic, so a subscriber gets values that
    // belong together.
    for (auto v : w.meters)
        out.f (v);
    publish (out.address, out.bytes(), meterIntervalMs);
}

void Bridge::lightsChanged (Watch& w)
{
    const int i = indexOf (w);
    if (i == 0 || state (i) != AmpState::online)
        return;
    Out out (ampAddress (i, "/peaklimit"));
    for (auto v : w.lights)
        out.i (v ? 1 : 0);
    publish (out.address, out.bytes(), meterIntervalMs);
}

//==============================================================================
void Bridge::publish (const std::string& topic, const std::string& bytes, double intervalMs)
{
    if (subscribers.empty())
        return;
    const double t = now();
    for (auto it = subscribers.begin(); it != subscribers.end();)
    {
        // A lease run out ends here, whenever the timer gets to it.
        if (t >= it->second.expires)
        {
            it = subscribers.erase (it);
            continue;
        }
        // The iterator moves on first, so each `continue` below goes to the next subscriber.
        auto& s = (it++)->second;
        auto& tp = s.topics[topic];
        // If a value goes from 5 to 6 and back to 5 within one interval, the waiting 6 is dropped
        // and nothing is sent.
        if (bytes == tp.sent)
        {
            // The subscriber holds this value already (an echo, a value gone back).
            tp.hasPending = false;
            s.waiting.erase (topic);
            continue;
        }
        // A change after a quiet time goes out at once; only those that follow quickly wait.
        if (t - tp.lastSent >= intervalMs)
        {
            deliver (s, topic, tp, bytes, t);
            continue;
        }
        // A newer value replaces the waiting one, so a subscriber gets the latest and not a queue.
        // With an interval of 50 ms and the last delivery at 100, changes at 120 and 140 become
        // one message at 150.
        tp.pending = bytes;
        tp.hasPending = true;
        tp.interval = intervalMs;
        s.waiting.insert (topic);
        schedule (tp.lastSent + intervalMs);
    }
}

void Bridge::deliver (Subscriber& s, const std::string& topic, Topic& tp, const std::string& bytes, double t)
{
    tp.sent = bytes;
    tp.lastSent = t;
    tp.hasPending = false;
    s.waiting.erase (topic);
    if (send)
        send (s.to, bytes);
}

void Bridge::schedule (double due)
{
    const double t = now();
    // The one timer stays set to the earliest moment needed. A later one needs no action, as
    // timerCallback works out the next moment itself.
    if (isTimerRunning() && due >= nextDue)
        return;
    nextDue = due;
    // Rounded up so as not to fire before the moment is due, and at least 1 ms when that has
    // already passed.
    startTimer (std::max (1, (int) std::ceil (due - t)));
}

void Bridge::timerCallback()
{
    stopTimer();
    const double t = now();
    // Stands for no next moment; it stays so when no subscriber is left, and the timer then
    // remains stopped.
    double next = 1.0e300;
    for (auto it = subscribers.begin(); it != subscribers.end();)
    {
        auto& s = it->second;
        // The end of a lease also discards its waiting values.
        if (t >= s.expires)
        {
            it = subscribers.erase (it);
            continue;
        }
        next = std::min (next, s.expires);
        for (auto w = s.waiting.begin(); w != s.waiting.end();)
        {
            auto& tp = s.topics[*w];
            // A timer may fire a little early: within half a millisecond counts as due.
            if (tp.hasPending && t - tp.lastSent >= tp.interval - 0.5)
            {
                // Done here and not through deliver, which erases the topic by its key and would
                // invalidate the iterator of this loop.
                tp.sent = tp.pending;
                tp.lastSent = t;
                tp.hasPending = false;
                if (send)
                    send (s.to, tp.sent);
                w = s.waiting.erase (w);
                continue;
            }
            if (tp.hasPending)
                next = std::min (next, tp.lastSent + tp.interval);
            ++w;
        }
        ++it;
    }
    if (next < 1.0e299)
    {
        nextDue = next;
        startTimer (std::max (1, (int) std::ceil (next - t)));
    }
}
} // namespace kr::bridge
