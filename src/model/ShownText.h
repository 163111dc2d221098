#pragma once
// Text from outside (the amplifier, a file) as it may be shown: in a label, a title, a text field
// or on a terminal.
#include <juce_core/juce_core.h>

namespace kr
{
/** `text` with every control character (C0, DEL, C1: what moves, colours or retitles a terminal,
    or breaks a label's line) as "?". */
juce::String withoutControlCharacters (const juce::String& text);
} // namespace kr
