#pragma once
// A page whose content is not built yet: black, at the size of every page.
#include <juce_gui_basics/juce_gui_basics.h>

namespace kr
{
class EmptyPage : public juce::Component
{
public:
    explicit EmptyPage (const juce::String& name) : juce::Component (name)
    {
        setOpaque (true);
        setSize (720, 470);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};
} // namespace kr
