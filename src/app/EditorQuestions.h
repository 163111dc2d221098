#pragma once
// The editor's answers to its sessions' questions: its dialogs (JUCE's boxes, or a test's).
#include "session/SessionQuestions.h"

namespace kr
{
class EditorQuestions : public SessionQuestions
{
public:
    /** "Connect" and "Cancel", or "Connect", the sending answer and "Cancel" when it is offered. */
    ConnectAnswer askConnect (const ConnectQuestion& question) override;
    /** The question the Mode buttons ask, "Changing Amplifier Mode...". */
    bool confirmModeChange (const juce::String& cause) override;
    void showWarning (const juce::String& title, const juce::String& text) override;
};
} // namespace kr
