#include "app/EditorQuestions.h"

#include "ui/Dialogs.h"

namespace kr
{
SessionQuestions::ConnectAnswer EditorQuestions::askConnect (const ConnectQuestion& question)
{
    if (question.sendButton.isEmpty())
        return dialogs().askQuestion (question.title, question.text, "Connect", "Cancel") ? ConnectAnswer::connect
                                                                                          : ConnectAnswer::cancel;
    switch (dialogs().askChoice (question.title, question.text, { "Connect", question.sendButton }))
    {
        case 0: return ConnectAnswer::connect;
        case 1: return ConnectAnswer::sendSettings;
        default: return ConnectAnswer::cancel;
    }
}

bool EditorQuestions::confirmModeChange (const juce::String& cause) { return askAmpModeChange (cause); }

void EditorQuestions::showWarning (const juce::String& title, const juce::String& text)
{
    dialogs().showWarning (title, text, "Ok");
}
} // namespace kr
