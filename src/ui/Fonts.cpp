#include "ui/Fonts.h"

namespace kr
{
const juce::String& arialFamily()
{
    static const juce::String family = [] {
        const auto installed = juce::Font::findAllTypefaceNames();
        for (const char* name : { "Arial", "Liberation Sans" })
            if (installed.contains (name))
                return juce::String (name);
        return juce::Font::getDefaultSansSerifFontName();
    }();
    return family;
}

juce::Font arialFont (float height, bool bold)
{
    return juce::Font (arialFamily(), bold ? "Bold" : "Regular", height);
}
} // namespace kr
