#pragma once
// What every editing page shares: the size of the panel's page area and the
// black background.
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/Palette.h"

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

    /** The channel tabs of a page for amplifier mode `mode`: Stereo (1) and Bridge (4) show
        channel A alone ("Channel A+B" / "Channel A"), the other modes both channels. Returns
        true when channel B's tab has just come back (its controls are to be refreshed). */
    static bool showChannelTabs (juce::TabbedComponent& tabs, juce::Component& channelB, int mode)
    {
        bool added = false;
        if (mode == 1 || mode == 4)
        {
            tabs.setTabName (0, mode == 1 ? "Channel A+B" : "Channel A");
            if (tabs.getNumTabs() > 1)
                tabs.removeTab (1);
        }
        else if (tabs.getNumTabs() == 1)
        {
            tabs.setTabName (0, "Channel A");
            tabs.addTab ("Channel B", juce::Colour (palette::outline), &channelB, false);
            added = true;
        }
        tabs.setCurrentTabIndex (0);
        return added;
    }
};
} // namespace kr
