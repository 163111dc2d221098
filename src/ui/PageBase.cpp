#include "ui/PageBase.h"

#include "ui/Style.h"

namespace kr
{
ChannelTabs::ChannelTabs (juce::Component& channelA, juce::Component& b)
    : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop), channelB (b)
{
    setTabBarDepth (26);
    setOutline (0);
    addTab ("Channel A", juce::Colour (palette::outline), &channelA, false);
    addTab ("Channel B", juce::Colour (palette::outline), &channelB, false);
    setCurrentTabIndex (0);
    style::focusableTabs (*this);
}

bool ChannelTabs::followMode (AmpMode mode)
{
    bool added = false;
    if (linksChannels (mode))
    {
        setTabName (0, mode == AmpMode::stereo ? "Channel A+B" : "Channel A");
        if (getNumTabs() > 1)
            removeTab (1);
    }
    else if (getNumTabs() == 1)
    {
        setTabName (0, "Channel A");
        addTab ("Channel B", juce::Colour (palette::outline), &channelB, false);
        added = true;
        style::focusableTabs (*this);
    }
    setCurrentTabIndex (0);
    return added;
}

void ChannelTabs::currentTabChanged (int, const juce::String&)
{
    if (onChange)
        onChange();
}
} // namespace kr
