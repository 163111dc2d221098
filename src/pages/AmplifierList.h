#pragma once
// The amplifiers present, on the Setup page when there are several: each one's name, model and
// where it hangs, the one the editor holds marked, and the live meters of the one it is online
// with (the amplifier offers no command to show itself: play a signal and see which one
// moves). A click on another one opens it instead (Rack::choose).
#include <juce_gui_basics/juce_gui_basics.h>

#include "session/Rack.h"

#include <array>

namespace kr
{
class AmplifierList : public juce::Component
{
public:
    static constexpr int rowHeight = 24;
    static constexpr int headerHeight = 20;

    explicit AmplifierList (Rack& rack);

    /** Shows the rack's entries again (rows are kept and updated in place, so that a click in
        progress is never lost to a new row). */
    void refresh();
    /** The levels of the amplifier the editor is online with (linear amplitudes). */
    void setMeterLevels (float inA, float inB, float outA, float outB);

    int size() const { return (int) shown.size(); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    struct Row : juce::Button
    {
        Row();
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        Rack::Entry entry;
        std::array<float, 4> levels {}; // meter levels 0..1
    };

    Rack& rack;
    std::vector<Rack::Entry> shown;
    juce::OwnedArray<Row> rows;

    JUCE_DECLARE_NON_COPYABLE (AmplifierList)
};
} // namespace kr
