#pragma once
// What kredit-cli asks of the editor that holds an amplifier: the editor's instance channel (this
// user's processes only, checked with SO_PEERCRED) carries "amp<TAB>COMMAND<TAB>PATH[<TAB>FILE]"
// and, for a
// load, the preset text after the first line. The command is carried out on the session that
// holds the amplifier, as steps the user sees and can undo; kredit-cli never opens the device
// beside the editor. Message thread; nothing here asks a question (the request is answered from
// the channel's callback, where no modal loop may run).
#include "session/AmpSession.h"

#include <juce_core/juce_core.h>

namespace kr
{
/** The answer to one request: "ok\n" and what the command prints; "notheld\n" when `held` (the
    session that may hold a device, or null) does not hold the amplifier at PATH; "refused\n" and
    the reason when it holds it but cannot do it. */
juce::String answerCliRequest (AmpSession* held, const juce::String& request);
} // namespace kr
