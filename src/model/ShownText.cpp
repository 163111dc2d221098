#include "model/ShownText.h"

namespace kr
{
juce::String withoutControlCharacters (const juce::String& text)
{
    // C0 controls, DEL and the C1 controls (which terminals take as escape sequences too).
    const auto isControl = [] (juce::juce_wchar c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); };
    bool any = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        any = any || isControl (*p);
    if (! any)
        return text;
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        out += isControl (*p) ? (juce::juce_wchar) '?' : *p;
    return out;
}
} // namespace kr
