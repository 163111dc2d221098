// Every field and knob box of every page that takes a typed number, each given what people
// type: a decimal comma, a minus sign pasted from a document, blanks, and text that holds no
// number at all. A number sets its value (clamped to the range) and sends it once; anything
// else changes nothing, sends nothing, and the control shows the value again.
#include "PanelFixture.h"

#include <optional>

using namespace kr;
using namespace kr::test;

namespace
{
struct TypedNumbers : PanelFixture
{
};

/** One control that takes typed numbers, and the parameter it sets. */
struct Row
{
    std::string name;
    std::function<void (const juce::String&)> type;
    std::function<juce::String()> shown;
    CparamNode& node;
    Cparam& param;
    float start;                          // where the parameter stands before each text
    std::function<float (float)> valueOf; // the parameter value a typed number asks for
};
} // namespace

TEST_F (TypedNumbers, EveryTypedFieldOfEveryPageReadsANumberWholeOrChangesNothing)
{
    auto& peq = panel->getPeqPage().tab (0).columns[2];
    auto& deq = panel->getDeqPage().tab (0).bands[0];
    auto& xover = panel->getXoverPage();
    auto& config = panel->getConfigPage().channels[0];
    Cchannel& a = *tree.channel[0];
    Cpeq& band = *a.peq->band[2];
    Cdeq& dyn = *a.deq->band[0];
    Cxover& hp = *a.xover->hp;

    auto field = [] (juce::TextEditor& f) {
        return std::pair<std::function<void (const juce::String&)>, std::function<juce::String()>> {
            [&f] (const juce::String& t) { typeInto (f, t); }, [&f] { return f.getText(); }
        };
    };
    auto knob = [] (juce::Slider& k) {
        return std::pair<std::function<void (const juce::String&)>, std::function<juce::String()>> {
            [&k] (const juce::String& t) { typeInto (k, t); }, [&k] { return boxOf (k).getText(); }
        };
    };
    auto same = [] (float v) { return v; };
    // The Configuration page without an amplifier: 0 dBfs is 100 V.
    const float maxVolts = CConfigPage::maxThresholdVolts[3];
    auto row = [] (std::string name, auto control, CparamNode& node, Cparam& param, float start, std::function<float (float)> valueOf) {
        return Row { std::move (name), control.first, control.second, node, param, start, std::move (valueOf) };
    };
    const std::vector<Row> rows = {
        row ("PEQ gain box", knob (peq.gainKnob), band, *band.gain, -7.0f, same),
        row ("PEQ frequency field", field (peq.freqEditor), band, *band.freq, 1000.0f, same),
        row ("PEQ Q field", field (peq.qEditor), band, *band.qual, 1.0f, same),
        row ("DEQ gain box", knob (deq.gainKnob), *dyn.comp, *dyn.comp->mgain, -7.0f, same),
        row ("DEQ threshold box", knob (deq.thresholdKnob), *dyn.comp, *dyn.comp->thres, -20.0f, same),
        row ("DEQ attack box", knob (deq.attackKnob), *dyn.time, *dyn.time->att, 50.0f, same),
        row ("DEQ release box", knob (deq.releaseKnob), *dyn.time, *dyn.time->rel, 500.0f, same),
        row ("DEQ frequency field", field (deq.freqEditor), *dyn.filt, *dyn.filt->freq, 1000.0f, same),
        row ("DEQ Q field", field (deq.qEditor), *dyn.filt, *dyn.filt->qual, 1.0f, same),
        row ("crossover gain box", knob (xover.channels[0].gainKnob), *a.xover->gain, *a.xover->gain->gain, -7.0f, same),
        row ("crossover frequency field", field (xover.filters[0].freqEditor), hp, *hp.freq, 1000.0f, same),
        row ("delay field in ms", field (config.delayEditors[0]), *a.delay, *a.delay->del, 100.0f, same),
        row ("delay field in m", field (config.delayEditors[1]), *a.delay, *a.delay->del, 100.0f,
             [] (float m) { return m / CConfigPage::delayUnitFactor[1]; }),
        row ("delay field in ft", field (config.delayEditors[2]), *a.delay, *a.delay->del, 100.0f,
             [] (float ft) { return ft / CConfigPage::delayUnitFactor[2]; }),
        row ("limiter threshold box", knob (config.thresholdKnob), *a.limiter, *a.limiter->thres, 10.0f,
             [maxVolts] (float dB) { return maxVolts * std::pow (10.0f, juce::jlimit (-36.0f, 0.0f, dB) * 0.05f); }),
        row ("limiter field in volts", field (config.voltsEditor), *a.limiter, *a.limiter->thres, 20.0f,
             [maxVolts] (float v) { return std::min (v, maxVolts); }),
        row ("limiter hold box", knob (config.holdKnob), *a.limiter, *a.limiter->hold, 1000.0f, same),
        row ("limiter release box", knob (config.releaseKnob), *a.limiter, *a.limiter->rel, 1000.0f, same),
    };
    const std::pair<const char*, std::optional<float>> texts[] = {
        { "3,5", 3.5f },
        { "\xe2\x88\x92"
          "3",
          -3.0f }, // with the minus sign U+2212
        { "x", std::nullopt },
        { "-", std::nullopt },
        { ".", std::nullopt },
        { "k", std::nullopt },
        { "", std::nullopt },
        { "  4.5 ", 4.5f },
        { "1e3", std::nullopt },
        { "99999", 99999.0f },
    };

    auto& edits = panel->getEditPath();
    for (const auto& r : rows)
        for (const auto& [text, number] : texts)
        {
            SCOPED_TRACE (r.name + " given \"" + text + "\"");
            edits.setValue (r.node, r.param, r.start);
            pumpFor (20);
            sent();
            const int before = r.param.index;
            const auto shownBefore = r.shown();

            r.type (juce::String::fromUTF8 (text));

            if (number)
            {
                EXPECT_EQ (r.param.index, r.param.indexOfValue (r.valueOf (*number)));
                EXPECT_EQ (sentAddresses(), std::vector<std::string> { r.node.address });
            }
            else
            {
                EXPECT_EQ (r.param.index, before);
                EXPECT_TRUE (sent().empty());
                EXPECT_EQ (r.shown(), shownBefore);
            }
        }
}
