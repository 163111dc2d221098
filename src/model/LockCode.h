#pragma once
// Lock codes travel as one int32: the four bytes of the code in typing order, lowest first. Their
// characters are printable ASCII (one byte each).
#include <juce_core/juce_core.h>

namespace kr
{
/** The characters a lock code may hold: the printable ASCII ones. */
inline const juce::String& lockCodeCharacters()
{
    static const juce::String characters = [] {
        juce::String s;
        for (char c = 0x20; c < 0x7f; ++c)
            s += juce::String::charToString ((juce::juce_wchar) c);
        return s;
    }();
    return characters;
}
} // namespace kr
