#pragma once
// A session's questions answered by the test: records each and answers from a script.
#include "session/SessionQuestions.h"

#include <functional>
#include <vector>

namespace kr::test
{
struct ScriptedQuestions : SessionQuestions
{
    ConnectAnswer askConnect (const ConnectQuestion& question) override
    {
        connectQuestions.push_back (question);
        if (whileAsking)
            whileAsking(); // what happens while a real box runs its loop
        return connectAnswer;
    }
    bool confirmModeChange (const juce::String& cause) override
    {
        modeQuestions.push_back (cause);
        if (whileAsking)
            whileAsking();
        return agree;
    }
    void showWarning (const juce::String& title, const juce::String& text) override
    {
        warnings.push_back (title + " / " + text);
    }

    ConnectAnswer connectAnswer = ConnectAnswer::connect;
    bool agree = true;
    std::function<void()> whileAsking;
    std::vector<ConnectQuestion> connectQuestions;
    std::vector<juce::String> modeQuestions, warnings;
};
} // namespace kr::test
