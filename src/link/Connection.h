#pragma once
// How the editor and an amplifier find each other, agree to work together and
// part again, and the amplifier commands that are not parameters (presets in
// the amplifier's slots, lock, rename). Runs on the message thread and shows
// everything through the link view; it drives its link through the few things it
// needs of it (Connection::Link), not the whole hub.
#include <juce_events/juce_events.h>

#include <string>

#include "link/LinkView.h"
#include "model/LockCode.h"
#include "model/Packet.h"

namespace kr
{
/** A text from the amplifier (at most `maxBytes` bytes, up to its NUL): as UTF-8 when it is
    valid UTF-8, else with every byte above 127 shown as "?"; control characters shown as "?"
    (withoutControlCharacters). */
juce::String amplifierText (const char* text, std::size_t maxBytes = 64);

/** A lock code as its int32 on the wire, and back (see model/LockCode.h). */
int packLockCode (const juce::String& code);
juce::String unpackLockCode (int value);

class Connection : private juce::Timer
{
public:
    /** What the connection needs of its link (the hub provides it). */
    class Link
    {
    public:
        virtual ~Link() = default;
        /** The amplifier is open. */
        virtual bool deviceOpen() const = 0;
        /** Where the amplifier open now hangs (empty: none). */
        virtual std::string devicePath() const = 0;
        /** Online: packets are queued and received ones dispatched. */
        virtual bool isActive() const = 0;
        /** "/online", then the queries of every parameter node, the slot names and the meters. */
        virtual void goOnline() = 0;
        /** "/offline" when online; `keepDevice`: the device stays open (a reconnection follows). */
        virtual void goOffline (bool keepDevice) = 0;
        /** Lets go of the device and searches: the amplifier found is greeted with "/info". */
        virtual void search() = 0;
        /** Queues a command; false when refused (not online, queue full, no packet). */
        virtual bool send (PacketPtr packet) = 0;
    };

    Connection (Link& link, LinkView& view);
    ~Connection() override;

    //==== from the amplifier
    /** "/info": identify the amplifier, then ask whether to connect. Online, only the answer to
        the transport's own greeting (`asked`, after a search) is taken; any other is passed over. */
    void handleInfo (const juce::String& name, int modelIndex, bool asked = true);
    void slotNameReceived (int slot, const juce::String& name);
    void presetLoaded (const juce::String& name);
    void presetSaved (int slot, const juce::String& name);
    void lockStateReceived (int code);
    void ampNameReceived (const juce::String& name);

    //==== the connection
    void identifyAmp (const juce::String& name, int modelIndex);
    /** The user accepted the amplifier: go (again) online. */
    void connectAccepted();
    void setOnlineState();
    void setOfflineState (bool keepDevice = false);
    void showOfflineText();

    //==== the user's commands
    /** The Connect button: parts while online, searches while offline. */
    void connectPressed();
    /** Refresh: search for the amplifier again. */
    void search();
    /** Queues "/ampname"; 100 ms later shows the new name, or searches if the device is gone. */
    void renameAmp (const juce::String& newName);
    /** selectedSlot 0..19 (-1: none). */
    void recallPreset (int selectedSlot, const juce::String& slotName);
    /** Stores the settings, which are in amplifier mode `mode`, in the slot. Returns false (after the
        read-only warning) when slot 1 or no slot is selected. */
    bool storePreset (int selectedSlot, const juce::String& presetName, int mode);
    /** Queues "/lock" or "/unlock" when the code has exactly four characters. */
    bool sendLockCommand (const juce::String& code, bool lock);

    bool isOffline() const { return offline; }
    int getModelIndex() const { return modelIndex; }
    juce::String getAmpName() const { return ampName; }

private:
    void timerCallback() override;
    bool deviceOpen() const;
    bool sendPresetCommand (const char* address, int a, int b, const juce::String& text);

    Link& link;
    LinkView& view;
    int modelIndex = 3;
    juce::String ampName;
    bool offline = true;
    bool asking = false; // the connection question is up
};
} // namespace kr
