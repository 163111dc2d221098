#pragma once
// What every editing page shares: the size of the panel's page area and the
// black background.
#include <juce_gui_basics/juce_gui_basics.h>

namespace kr
{
class PageBase : public juce::Component
{
public:
    static constexpr int pageWidth = 720;
    static constexpr int pageHeight = 470;

    explicit PageBase (const juce::String& name) : juce::Component (name)
    {
        setOpaque (true);
        setSize (pageWidth, pageHeight);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};
} // namespace kr
