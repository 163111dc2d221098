// Every field and knob box of every page that takes a typed number, each given what people
// type: a decimal comma, a minus sign pasted from a document, blanks, and text that holds no
// number at all, and numbers outside the range. A number in the range sets its value and sends it
// once; anything else changes nothing, sends nothing, the control shows the value again and says
// beside it why.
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
    juce::Component& control;
    std::function<bool (float)> takes = {}; // the numbers taken; by default those in the parameter's range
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

    struct Control
    {
        std::function<void (const juce::String&)> type;
        std::function<juce::String()> shown;
        juce::Component& control;
    };
    auto field = [] (juce::TextEditor& f) {
        return Control { [&f] (const juce::String& t) { typeInto (f, t); }, [&f] { return f.getText(); }, f };
    };
    auto knob = [] (juce::Slider& k) {
        return Control { [&k] (const juce::String& t) { typeInto (k, t); }, [&k] { return boxOf (k).getText(); }, k };
    };
    auto same = [] (float v) { return v; };
    // The Configuration page without an amplifier: 0 dBfs is 100 V.
    const float maxVolts = CConfigPage::maxThresholdVolts[3];
    auto row = [] (std::string name, Control control, CparamNode& node, Cparam& param, float start,
                   std::function<float (float)> valueOf, std::function<bool (float)> takes = {}) {
        return Row { std::move (name), control.type, control.shown, node, param, start, std::move (valueOf), control.control, std::move (takes) };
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
        row (
            "limiter threshold box", knob (config.thresholdKnob), *a.limiter, *a.limiter->thres, 10.0f,
            [maxVolts] (float dB) { return maxVolts * std::pow (10.0f, dB * 0.05f); },
            [] (float dB) { return dB >= -36.0f && dB <= 0.0f; }),
        row ("limiter field in volts", field (config.voltsEditor), *a.limiter, *a.limiter->thres, 20.0f, same,
             [maxVolts] (float v) { return v >= 0.1f && v <= maxVolts; }),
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
        { "-99999", -99999.0f },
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

            const bool taken = number && (r.takes ? r.takes (*number) : r.param.inRange (r.valueOf (*number)));
            if (taken)
            {
                EXPECT_EQ (r.param.index, r.param.indexOfValue (r.valueOf (*number)));
                EXPECT_EQ (sentAddresses(), std::vector<std::string> { r.node.address });
                EXPECT_EQ (refusalShownFor (r.control), "");
            }
            else
            {
                EXPECT_EQ (r.param.index, before);
                EXPECT_TRUE (sent().empty());
                EXPECT_EQ (r.shown(), shownBefore);
                const auto why = refusalShownFor (r.control);
                EXPECT_TRUE (number ? why.startsWith ("Refused: outside ") : why == "Not a number: nothing changed") << why;
            }
        }
}

// The slips that reach a speaker: a dBfs value in the volts box, 0 in the linked crossover's
// frequency, the tweeter's high-pass typed an octave too low. The first two are refused (the field
// says why and shows the value in force); the last is asked first, in a bi-amp mode only.
TEST_F (TypedNumbers, SlipsThatWouldReachTheSpeakerAreRefusedOrAskedFirst)
{
    auto& config = panel->getConfigPage().channels[0];
    auto& xover = panel->getXoverPage();
    Climiter& limiter = *tree.channel[0]->limiter;
    Cxover& lowPass = *tree.channel[0]->xover->lp;
    Cxover& highPass = *tree.channel[1]->xover->hp;
    auto& crossover = xover.filters[1].freqEditor; // channel A's low-pass: the link's crossover point
    auto& tweeter = xover.filters[2].freqEditor;   // channel B's high-pass

    panel->getEditPath().setValue (limiter, *limiter.thres, 20.0f);
    pumpFor (20);
    sent();
    const int threshold = limiter.thres->index;
    typeInto (config.voltsEditor, "-10");
    EXPECT_EQ (limiter.thres->index, threshold);
    EXPECT_TRUE (sent().empty());
    EXPECT_EQ (config.voltsEditor.getText(), "20.0");
    EXPECT_EQ (refusalShownFor (config.voltsEditor), "Refused: outside 0.1 to 100.0 V");

    // Bi-Amp 1 with the crossover linked at 1k80, the tweeter's high-pass with it.
    chooseMode (2);
    click (xover.linkButton);
    ASSERT_TRUE (xover.isLinked());
    typeInto (crossover, "1k8");
    ASSERT_EQ (highPass.type->text(), lowPass.type->text());
    ASSERT_NEAR (highPass.freq->getValue(), 1800.0f, 1.0f);
    ASSERT_NE (highPass.type->index, 0);
    const auto questionsBefore = dialogs.questions.size();
    sent();

    typeInto (crossover, "0");
    EXPECT_NEAR (highPass.freq->getValue(), 1800.0f, 1.0f);
    EXPECT_TRUE (sent().empty());
    EXPECT_EQ (crossover.getText(), "1k80");
    EXPECT_EQ (refusalShownFor (crossover), "Refused: outside 20.0 to 20k00 Hz");

    // Within an octave: no question.
    typeInto (tweeter, "1k");
    EXPECT_EQ (dialogs.questions.size(), questionsBefore);
    EXPECT_NEAR (highPass.freq->getValue(), 1000.0f, 1.0f);
    typeInto (tweeter, "1k8");
    sent();

    // More than an octave down, typed into either field: asked; "Cancel" changes nothing.
    for (auto* field : { &tweeter, &crossover })
    {
        dialogs.answerYes = false;
        typeInto (*field, "180");
        ASSERT_EQ (dialogs.questions.size(), questionsBefore + 1);
        EXPECT_TRUE (dialogs.questions.back().startsWith ("Lowering the tweeter's high-pass... / Channel B (HIGH) is the "
                                                          "tweeter: its High Pass [3] would go from 1k80 Hz to 180.0 Hz"))
            << dialogs.questions.back();
        EXPECT_NEAR (highPass.freq->getValue(), 1800.0f, 1.0f);
        EXPECT_TRUE (sent().empty());
        dialogs.questions.pop_back();
    }
    dialogs.answerYes = true;
    typeInto (tweeter, "180");
    EXPECT_NEAR (highPass.freq->getValue(), 180.0f, 0.5f);
    EXPECT_FALSE (sent().empty());

    // Outside a bi-amp mode the same move is not asked.
    typeInto (tweeter, "1k8");
    chooseMode (0);
    const auto asked = dialogs.questions.size();
    typeInto (tweeter, "180");
    EXPECT_EQ (dialogs.questions.size(), asked);
    EXPECT_NEAR (highPass.freq->getValue(), 180.0f, 0.5f);
}
