#pragma once
// What every editing page shares: the size of the panel's page area, the black
// background, and what it works with (the tree's edit path, its responses and
// the owner of its amplifier mode), all given by whoever makes the page.
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

#include "graph/ResponseModel.h"
#include "model/AmpMode.h"
#include "model/EditPath.h"
#include "ui/Palette.h"

namespace kr
{
/** What a page of a tree works with. */
struct PageContext
{
    EditPath& edits;
    ResponseModel& responses;
    AmpModeOwner& modes;
};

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

/** A page's rows (a band, a filter, a channel), each built from its model object, reached by
    position as `rows[i]` and in order by `for (auto& row : rows)`. */
template <typename Row, std::size_t N>
struct Rows
{
    std::array<std::unique_ptr<Row>, N> rows;

    Row& operator[] (std::size_t i) const { return *rows[i]; }
    static constexpr std::size_t size() { return N; }

    struct Iterator
    {
        typename std::array<std::unique_ptr<Row>, N>::const_iterator at;
        Row& operator*() const { return **at; }
        Iterator& operator++()
        {
            ++at;
            return *this;
        }
        bool operator!= (const Iterator& other) const { return at != other.at; }
    };
    Iterator begin() const { return { rows.begin() }; }
    Iterator end() const { return { rows.end() }; }
};

/** The tabs of a page with one tab per channel: both channels, or in Stereo and Bridge channel
    A alone ("Channel A+B" / "Channel A"). */
class ChannelTabs : public juce::TabbedComponent
{
public:
    ChannelTabs (juce::Component& channelA, juce::Component& channelB);

    /** Shows the channels the mode has; true when channel B's tab has just come back. Channel
        A's tab is shown. */
    bool followMode (AmpMode mode);
    /** The channel whose tab is on display. */
    int shownChannel() const { return getCurrentTabIndex() & 1; }

    /** Another tab was chosen. */
    std::function<void()> onChange;

private:
    void currentTabChanged (int, const juce::String&) override;

    juce::Component& channelB;
};
} // namespace kr
