#pragma once
// How the editor and an amplifier find each other, agree to work together and
// part again, and the amplifier commands that are not parameters (presets in
// the amplifier's slots, lock, rename). Runs on the message thread and shows
// everything through the link view.
#include <juce_events/juce_events.h>

#include "link/LinkView.h"

namespace kr
{
class OscCom;

/** A text from the amplifier (at most `maxBytes` bytes, up to its NUL): as UTF-8 when it is
    valid UTF-8, else with every byte above 127 shown as "?"; control characters shown as "?"
    (withoutControlCharacters). */
juce::String amplifierText (const char* text, std::size_t maxBytes = 64);

/** `text` with every control character (C0, DEL, C1: what moves, colours or retitles a terminal,
    or breaks a label's line) as "?". */
juce::String withoutControlCharacters (const juce::String& text);

/** Lock codes travel as one int32: the four bytes of the code in typing order, lowest first.
    Their characters are printable ASCII (one byte each): */
juce::String lockCodeCharacters();

int packLockCode (const juce::String& code);
juce::String unpackLockCode (int value);

class Connection : private juce::Timer
{
public:
    Connection (OscCom& hub, LinkView& view);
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
    /** Returns false (after the read-only warning) when slot 1 or no slot is selected. */
    bool storePreset (int selectedSlot, const juce::String& presetName);
    /** Queues "/lock" or "/unlock" when the code has exactly four characters. */
    bool sendLockCommand (const juce::String& code, bool lock);

    bool isOffline() const { return offline; }
    int getModelIndex() const { return modelIndex; }
    juce::String getAmpName() const { return ampName; }

private:
    void timerCallback() override;
    bool deviceOpen() const;

    OscCom& hub;
    LinkView& view;
    int modelIndex = 3;
    juce::String ampName;
    bool offline = true;
    bool asking = false; // the connection question is up
};
} // namespace kr
