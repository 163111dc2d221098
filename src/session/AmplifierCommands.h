#pragma once
// The commands of an amplifier that are not parameters: what the Setup page's buttons, the
// command line and a remote control ask of a session. None of them sends anything while the
// session is not online with its amplifier (connect and search excepted).
#include <juce_core/juce_core.h>

namespace kr
{
class AmplifierCommands
{
public:
    virtual ~AmplifierCommands() = default;

    /** The Connect button: parts from the amplifier while online, looks for one while offline. */
    virtual void connect() = 0;
    /** Refresh: looks for the amplifier again (it is greeted, and the connection question asked). */
    virtual void search() = 0;
    /** Recalls slot `slot` (0..19) on the amplifier; once the amplifier has sent its settings,
        they are one step of the user's, named after the slot ("Recall Club"). */
    virtual void recall (int slot, const juce::String& slotName) = 0;
    /** Stores the amplifier's settings in slot `slot` (1..19; slot 0 is read-only and refused
        with a warning) under `presetName`. False when nothing was sent. */
    virtual bool store (int slot, const juce::String& presetName) = 0;
    /** "/lock" (or "/unlock") with a code of exactly four printable ASCII characters; false
        for any other code. */
    virtual bool lock (const juce::String& code, bool lockIt) = 0;
    /** Renames the amplifier (the name cut to what a message carries). */
    virtual void rename (const juce::String& name) = 0;
    /** Sends every parameter of the session's tree; false when one was refused. */
    virtual bool sendAll() = 0;
};
} // namespace kr
