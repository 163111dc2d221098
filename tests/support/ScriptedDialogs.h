#pragma once
// Dialogs answered by the test: records every box and file chooser and answers
// from a script, so no window waits for a person.
#include "ui/Dialogs.h"

#include <deque>
#include <functional>
#include <vector>

namespace kr::test
{
struct ScriptedDialogs : Dialogs
{
    ScriptedDialogs() { setDialogs (this); }
    ~ScriptedDialogs() override { setDialogs (nullptr); }

    bool askQuestion (const juce::String& title, const juce::String& text, const juce::String& yes,
                      const juce::String& no) override
    {
        questions.push_back (title + " / " + text + " / " + yes + " / " + no);
        keptClear.push_back (KeepClear::current());
        if (whileAsking)
            whileAsking(); // what happens while a real box runs its loop
        return answerYes;
    }
    void showWarning (const juce::String& title, const juce::String& text, const juce::String& button) override
    {
        warnings.push_back (title + " / " + text + (button.isNotEmpty() ? " / " + button : juce::String()));
        warningsKeptClear.push_back (KeepClear::current());
    }
    int askChoice (const juce::String& title, const juce::String& text, const juce::StringArray& buttons) override
    {
        questions.push_back (title + " / " + text + " / " + buttons.joinIntoString (" / "));
        return choice;
    }
    std::optional<juce::String> askText (const juce::String& title, const juce::String& text, const juce::String& initial,
                                         const juce::String&) override
    {
        questions.push_back (title + " / " + text + " / " + initial);
        return typed;
    }
    std::optional<juce::File> chooseFile (const FileRequest& request) override
    {
        requests.push_back (request);
        if (files.empty())
            return std::nullopt;
        auto answer = files.front();
        files.pop_front();
        return answer;
    }

    bool answerYes = true;
    /** Runs while a question is up, before it is answered. */
    std::function<void()> whileAsking;
    /** The answer of askChoice (-1: closed) and of askText (none: cancelled). */
    int choice = 0;
    std::optional<juce::String> typed;
    /** Answers of the file choosers in turn; none left: cancelled. */
    std::deque<std::optional<juce::File>> files;

    std::vector<juce::String> questions, warnings;
    /** For each askQuestion and showWarning, the screen area its box was to keep clear of. */
    std::vector<std::optional<juce::Rectangle<int>>> keptClear, warningsKeptClear;
    std::vector<FileRequest> requests;
};
} // namespace kr::test
