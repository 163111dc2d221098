#pragma once
// The editor with several amplifiers present: the list of them (with who the link knows each
// to be), which one the link opens, and the user's choice, remembered for the next start.
// Message thread.
//
// The link opens one amplifier at a time, chosen by chooseAmplifier: at start the remembered one
// when it is present (the transport waits for the first look at the bus to know), else the first
// (as with one amplifier). Once the editor has been online with an amplifier the link stays with
// it: other amplifiers coming and going change only the list. While the link searches and its
// amplifier is no longer present, and at every search the user asks for (Refresh), the choice is
// made again. Choosing another amplifier parts from the current one as "Connect" does when the
// user disconnects, and opens the chosen one, which asks the connection question.
#include "link/Amplifiers.h"
#include "link/UsbConnection.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>

namespace kr
{
class OscCom;

class Rack
{
public:
    /** `listBus`: the bus the list is kept from (the link has its own). `remember` is called with
        the amplifier to prefer at the next start whenever that changes. */
    Rack (OscCom& hub, std::unique_ptr<HidBus> listBus, RememberedAmplifier remembered,
          std::function<void (const RememberedAmplifier&)> remember);
    ~Rack();

    /** How the hub's transport starts for a remembered choice: it waits for the first look. */
    static UsbConnection::Target startTarget (const RememberedAmplifier& remembered) { return { {}, ! remembered.empty() }; }

    struct Entry
    {
        AmplifierInfo info;
        std::string location; // for people: amplifierLocation
        bool open = false;    // the link holds this one
        bool online = false;  // ... and the editor is online with it
    };
    std::vector<Entry> entries() const;

    /** The list or its marks changed. */
    std::function<void()> onChange;

    /** The user chose the amplifier at `path` (nothing happens when the editor is online with it). */
    void choose (const std::string& path);
    /** Before a search the user asks for (Refresh, Connect while offline): every amplifier is
        asked again who it is, and the link's amplifier is chosen again if it has gone. */
    void beforeSearch();

    //==== what the link's view is told, handed on
    /** The open amplifier answered "/info" (or was renamed). */
    void identified (const juce::String& name, int modelIndex);
    void wentOnline();
    void wentOffline();

    const RememberedAmplifier& remembered() const { return preferred; }

private:
    void listChanged();
    /** The scanner's list with what the link knows of its amplifiers. */
    std::vector<AmplifierInfo> present() const;
    /** Points the transport at the amplifier chooseAmplifier picks from `list`. */
    void chooseAgain (const std::vector<AmplifierInfo>& list);
    void rememberNow (const RememberedAmplifier& r);
    void changed();

    OscCom& hub;
    RememberedAmplifier preferred;
    std::function<void (const RememberedAmplifier&)> remember;
    std::map<std::string, AmplifierInfo> fromLink; // by path: what "/info" told the link
    std::unique_ptr<AmplifierScanner> scanner;

    JUCE_DECLARE_NON_COPYABLE (Rack)
};
} // namespace kr
