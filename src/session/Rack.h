#pragma once
// The editor with several amplifiers present (a rack on one USB hub): the list of them (with who
// each session knows its amplifier to be), one session per amplifier the editor has been online
// with, which of them is shown, and the user's choice, remembered for the next start. Message
// thread.
//
// The shown session's link opens one amplifier at a time: at start the remembered one when it is
// present (the link waits for the first look at the bus to know), else the first (as with one
// amplifier). Once online with an amplifier the session stays with it: other amplifiers coming and
// going change only the list. While the link searches and its amplifier is no longer present, and
// at every search the user asks for (Refresh), the choice is made again.
//
// Choosing another amplifier parts from the current one as "Connect" does when the user
// disconnects and shows that amplifier's own session (made at its first choice, with the settings
// on screen then), whose link opens it and asks the connection question. Each session keeps its
// own settings A/B and histories, so no step of one amplifier is ever replayed onto another. A
// session not shown holds nothing open and looks at nothing.
#include "link/Amplifiers.h"
#include "session/AmpSession.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kr
{
class Rack : private StatusListener
{
public:
    /** Makes a session whose link opens the amplifier at `path` (empty: the first one found), or
        with `hold`, none until told. */
    using SessionMaker = std::function<std::unique_ptr<AmpSession> (const std::string& path, bool hold)>;

    /** `listBus`: the bus the list is kept from (each session's link has its own). `remember` is
        called with the amplifier to prefer at the next start whenever that changes. */
    Rack (SessionMaker make, std::unique_ptr<HidBus> listBus, RememberedAmplifier remembered,
          std::function<void (const RememberedAmplifier&)> remember);
    ~Rack() override;

    /** The session shown. */
    AmpSession& current() { return *shown; }
    /** Every session made so far, in the order made. */
    std::vector<AmpSession*> sessions() const;

    struct Entry
    {
        AmplifierInfo info;
        std::string location; // for people: amplifierLocation
        bool open = false;    // the shown session holds this one
        bool online = false;  // ... and is online with it
    };
    std::vector<Entry> entries() const;
    /** How many amplifiers are present. */
    int size() const;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The list or its marks changed. */
        virtual void rackChanged() {}
        /** Another session is shown (it is about to open its amplifier). */
        virtual void sessionShown (AmpSession& /*session*/) {}
    };
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** The user chose the amplifier at `path` (nothing happens when the shown session is online
        with it). */
    void choose (const std::string& path);
    /** Before a search the user asks for (Refresh, Connect while offline): every amplifier is
        asked again who it is, and the shown session's amplifier is chosen again if it has gone. */
    std::optional<std::string> beforeSearch();

    const RememberedAmplifier& remembered() const { return preferred; }

private:
    void statusChanged (const AmpStatus& now, const AmpStatus& before) override;
    void show (AmpSession& session);
    void listChanged();
    /** The scanner's list with what the sessions know of their amplifiers. */
    std::vector<AmplifierInfo> present() const;
    /** Points the shown session's link at the amplifier chooseAmplifier picks from `list`. */
    void chooseAgain (const std::vector<AmplifierInfo>& list);
    /** The path of the amplifier of `list` to open: the remembered one, else the first. */
    std::string pathToChoose (const std::vector<AmplifierInfo>& list) const;
    void rememberNow (const RememberedAmplifier& r);
    void changed();
    /** The session made for the amplifier at `path` (the one it was online with last), or null. */
    AmpSession* sessionOf (const std::string& path) const;

    SessionMaker make;
    RememberedAmplifier preferred;
    std::function<void (const RememberedAmplifier&)> remember;
    mutable std::mutex sessionsLock; // the list: the scanner's thread reads the paths they hold
    std::vector<std::unique_ptr<AmpSession>> made;
    std::map<AmpSession*, std::string> onlineWith; // the path each session was online with last
    AmpSession* shown = nullptr;
    std::map<std::string, AmplifierInfo> fromLink; // by path: what "/info" told the links
    std::unique_ptr<AmplifierScanner> scanner;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (Rack)
};
} // namespace kr
