#pragma once
// The whole panel over a session of the test's own (its link sees no device), with the packets
// its edit path sends caught and the questions it asks answered: what a user does on the pages,
// and what the amplifier hears.
#include <gtest/gtest.h>

#include "app/EditorQuestions.h"
#include "app/RemoteControl.h"
#include "model/PresetText.h"
#include "pages/ConfigPage.h"
#include "pages/DeqPage.h"
#include "pages/PeqPage.h"
#include "pages/SetupPage.h"
#include "pages/XoverPage.h"
#include "app/PresetDocument.h"
#include "gui/PageEvents.h"
#include "support/RecordingSink.h"
#include "support/ScriptedDialogs.h"
#include "support/ScriptedView.h"
#include "support/TestRack.h"
#include "support/UniqueDirectory.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

namespace kr::test
{
struct PanelFixture : ::testing::Test
{
    PanelFixture()
    {
        settings = std::make_unique<presetSettings> (dir.getChildFile ("settings.xml"));
        document = std::make_unique<presetDocument> (rack->current(), *settings);
        panel = std::make_unique<RemoteControl> (&window, *rack);
        panel->setPresetDocument (document.get());
        pumpFor (20);
    }
    ~PanelFixture() override
    {
        panel.reset();
        document.reset();
        settings.reset();
        dir.deleteRecursively();
    }

    /** "address arg arg ..." of every packet sent since the last call. */
    std::vector<std::string> sent()
    {
        return takeSent (sink);
    }
    /** The addresses of what was sent since the last call. */
    std::vector<std::string> sentAddresses()
    {
        auto s = sent();
        for (auto& line : s)
            line = line.substr (0, line.find (' '));
        return s;
    }

    static void click (juce::Button& b)
    {
        b.triggerClick();
        pumpFor (20);
    }
    /** Text typed into a field and entered with Return. */
    static void typeInto (juce::TextEditor& field, const juce::String& text)
    {
        pumpFor (10);
        field.setText (text);
        field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pumpFor (20);
    }
    /** The box under a knob, where a number is typed. */
    static juce::Label& boxOf (juce::Slider& knob)
    {
        for (auto* child : knob.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return *label;
        throw std::runtime_error ("a knob without a box: " + knob.getName().toStdString());
    }
    /** Text typed into a knob's box and entered. */
    static void typeInto (juce::Slider& knob, const juce::String& text)
    {
        boxOf (knob).setText (text, juce::sendNotificationSync);
        pumpFor (20);
    }

    /** The amplifier's message for a node, as it would reply (through the shown session's path). */
    template <typename... Args>
    void echo (CparamNode& node, Args... args)
    {
        char buffer[64];
        osc::OutboundPacketStream s (buffer, sizeof buffer);
        s << osc::BeginMessage (node.address.c_str());
        (s << ... << args);
        s << osc::EndMessage;
        osc::ReceivedPacket p (s.Data(), (osc::osc_bundle_element_size_t) s.Size());
        osc::ReceivedMessage m (p);
        auto a = m.ArgumentStream();
        panel->getEditPath().receive (node, a);
        pumpFor (20);
    }

    /** The mode chosen on the Configuration page, "Yes" to its question. */
    void chooseMode (int mode)
    {
        dialogs.answerYes = true;
        click (panel->getConfigPage().modeButtons[(size_t) mode]);
        pumpFor (20);
    }

    ScriptedDialogs dialogs;
    EditorQuestions questions;
    RecordingSink sink;
    std::unique_ptr<Rack> rack = makeRack (questions, { {}, {}, &sink });
    Croot& tree = rack->current().tree();
    juce::File dir = uniqueTempDirectory ("kredit-panel");
    std::unique_ptr<presetSettings> settings;
    std::unique_ptr<presetDocument> document;
    juce::Component window;
    std::unique_ptr<RemoteControl> panel;
};
} // namespace kr::test
