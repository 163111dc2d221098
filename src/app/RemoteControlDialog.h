#pragma once
// "Remote control (OSC)": the editor's setting of show control (off by default): whether the
// bridge serves, its address and port, the networks allowed and the role, with where it stands.
#include "app/EditorBridge.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kr
{
class RemoteControlDialog : public juce::Component
{
public:
    RemoteControlDialog (EditorBridge& bridge, presetSettings& store);

    /** Shows the dialog (modal to the user, no nested loop) near `near`; one at a time. */
    static void open (juce::Component& near, EditorBridge& bridge, presetSettings& store);

    /** Applies what the fields hold; the settings are kept when the bridge took them. */
    void applyFields();

    juce::ToggleButton enabled { "Serve remote control over OSC (UDP)" };
    juce::TextEditor address, port, allow;
    juce::ComboBox role;
    juce::Label status;
    juce::TextButton applyButton { "Apply" }, closeButton { "Close" };

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    void show (const RemoteControlSettings& s);

    EditorBridge& bridge;
    presetSettings& store;
    juce::OwnedArray<juce::Label> captions;
};
} // namespace kr
