#pragma once
// What an amplifier session asks of a person, and what it warns of. The editor answers with its
// dialogs, kredit-cli by its command, a remote control by its rules, tests from a script. A
// question may run a loop of its own (a modal box): whoever asks copes with anything that happens
// meanwhile.
#include <juce_core/juce_core.h>

#include "link/LinkView.h"

namespace kr
{
class SessionQuestions
{
public:
    virtual ~SessionQuestions() = default;

    /** The question when an amplifier has been found: take its settings, send the session's in
        their place (offered when the session has settings of its own), or neither. */
    struct ConnectQuestion
    {
        juce::String title, text;
        /** The caption of the answer that sends the session's settings; empty: not offered. */
        juce::String sendButton;
    };
    enum class ConnectAnswer
    {
        cancel,
        connect,
        sendSettings
    };
    virtual ConnectAnswer askConnect (const ConnectQuestion& question) = 0;

    /** Before a change of the amplifier mode the amplifier plays (`cause` says what changes it,
        from which mode to which): true to go on. */
    virtual bool confirmModeChange (const juce::String& cause) = 0;

    /** A warning with one button. */
    virtual void showWarning (const juce::String& title, const juce::String& text) = 0;

    /** The warning of a failed link (`text`: "Device will be disconnected", then the reason after
        a blank line) when values may not have reached the amplifier: `unconfirmed` names them
        ("Not confirmed by KR-DEMO: Crossover Channel A gain -3.0 dB"). By default a line of the
        warning, after the reason. */
    virtual void showLinkFailure (const juce::String& title, const juce::String& text, const juce::String& unconfirmed)
    {
        showWarning (title, text + "\n\n" + unconfirmed);
    }

    /** The amplifier is there, but another program of the project holds it (`holder` says which);
        the link takes it when that program lets it go. A warning unless answered otherwise. */
    virtual void showInUse (const juce::String& holder) { showWarning ("USB connection error!", LinkView::inUseText (holder)); }
};
} // namespace kr
