#pragma once
// The editor's modal dialogs: question and warning boxes and the file choosers.
// In the editor they are JUCE alert windows and JUCE's own file browser; tests
// put a scripted answerer in their place, so that no window waits for a person.
#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace kr
{
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    /** A modal question box with the question icon and two buttons: true for `yesButton`. */
    virtual bool askQuestion (const juce::String& title, const juce::String& text, const juce::String& yesButton,
                              const juce::String& noButton) = 0;

    /** A modal warning box with one button; an empty `button` is the framework's default ("OK"). */
    virtual void showWarning (const juce::String& title, const juce::String& text,
                              const juce::String& button = {}) = 0;

    /** A modal question box with two or three buttons: the index of the one pressed, or -1 when
        the box was closed otherwise (Escape). */
    virtual int askChoice (const juce::String& title, const juce::String& text, const juce::StringArray& buttons) = 0;

    /** A modal box asking for a line of text: what was entered, or nothing when cancelled. */
    virtual std::optional<juce::String> askText (const juce::String& title, const juce::String& text,
                                                 const juce::String& initial, const juce::String& okButton) = 0;

    struct FileRequest
    {
        juce::String title;
        juce::File start;
        juce::String pattern;
        bool save = false;
        /** Saving only: ask before replacing an existing file. */
        bool warnAboutOverwriting = false;
    };

    /** A modal file chooser: no value when cancelled, else the chosen file (which may be empty). */
    virtual std::optional<juce::File> chooseFile (const FileRequest& request) = 0;
};

/** While one lives, the editor's boxes keep clear of `screenArea` where they can (below it, else
    above it): what the question is about stays in view (an import's curve on the graph). */
class KeepClear
{
public:
    explicit KeepClear (juce::Rectangle<int> screenArea);
    ~KeepClear();

    /** The screen area the boxes keep clear of now, if any. */
    static std::optional<juce::Rectangle<int>> current();

private:
    std::optional<juce::Rectangle<int>> previous;
};

/** The question the Mode buttons ask, "Changing Amplifier Mode...", with `cause` added below its
    text (what changes the mode, from which mode to which): true for "Yes". */
bool askAmpModeChange (const juce::String& cause);

/** The dialogs in use: the ones set with setDialogs, else JUCE's. Message thread only. */
Dialogs& dialogs();

/** Puts `replacement` in place of JUCE's dialogs (null: JUCE's again). Not owned. */
void setDialogs (Dialogs* replacement);

/** JUCE's alert windows and file browser. */
class JuceDialogs : public Dialogs
{
public:
    bool askQuestion (const juce::String& title, const juce::String& text, const juce::String& yesButton,
                      const juce::String& noButton) override;
    void showWarning (const juce::String& title, const juce::String& text, const juce::String& button) override;
    int askChoice (const juce::String& title, const juce::String& text, const juce::StringArray& buttons) override;
    std::optional<juce::String> askText (const juce::String& title, const juce::String& text, const juce::String& initial,
                                         const juce::String& okButton) override;
    std::optional<juce::File> chooseFile (const FileRequest& request) override;
};
} // namespace kr
