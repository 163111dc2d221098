#pragma once
// The editor's modal dialogs: question and warning boxes and the file choosers.
// In the editor they are JUCE alert windows and JUCE's own file browser; tests
// put a scripted answerer in their place, so that no window waits for a person.
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace kr
{
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    /** A modal question box with the question icon and two buttons: true for `yesButton`, which
        Return answers (Escape answers `noButton`). */
    virtual bool askQuestion (const juce::String& title, const juce::String& text, const juce::String& yesButton,
                              const juce::String& noButton) = 0;
    /** As askQuestion, with `noButton` the default that Return answers: for a yes that cannot be
        taken back (a slot of the amplifier's overwritten). */
    virtual bool askQuestionDefaultNo (const juce::String& title, const juce::String& text,
                                       const juce::String& yesButton, const juce::String& noButton) = 0;

    /** A modal warning box with one button; an empty `button` is the framework's default ("OK"). */
    virtual void showWarning (const juce::String& title, const juce::String& text,
                              const juce::String& button = {}) = 0;

    /** A modal question box with `buttons` (one or two; the first answers Return) and "Cancel"
        after them: the index of the one pressed, or -1 for Cancel or Escape. */
    virtual int askChoice (const juce::String& title, const juce::String& text, const juce::StringArray& buttons) = 0;

    /** A modal question box about a `report` of any length (an import's): the report whole, wrapped,
        in a read-only area that scrolls, `question` below it, then `buttons` (the first answers
        Return) and "Cancel": the index of the one pressed, or -1 for Cancel or Escape. By
        default the report goes before the question in the box of askQuestion (one button, with
        "Cancel") or askChoice. */
    virtual int askWithReport (const juce::String& title, const juce::String& report, const juce::String& question,
                               const juce::StringArray& buttons)
    {
        const auto text = report.trimEnd() + "\n\n" + question;
        if (buttons.size() == 1)
            return askQuestion (title, text, buttons[0], "Cancel") ? 0 : -1;
        return askChoice (title, text, buttons);
    }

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

/** The box of JuceDialogs::askWithReport: the report in its area (`report`, read-only, scrolling),
    the question below it, the buttons and "Cancel" (result: the button's index + 1, 0 for Cancel).
    The area is as tall as the report needs, up to a limit, and less where the box would not fit
    the screen beside the area kept clear (KeepClear), so that what the question is about stays
    in view. */
class ReportBox : public juce::AlertWindow
{
public:
    ReportBox (const juce::String& title, const juce::String& report, const juce::String& question,
               const juce::StringArray& answers, int reportHeight);
    ~ReportBox() override;

    /** Made, sized and placed; not yet shown. */
    static std::unique_ptr<ReportBox> make (const juce::String& title, const juce::String& report,
                                            const juce::String& question, const juce::StringArray& answers);

    juce::TextEditor reportArea;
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
    bool askQuestionDefaultNo (const juce::String& title, const juce::String& text, const juce::String& yesButton,
                               const juce::String& noButton) override;
    void showWarning (const juce::String& title, const juce::String& text, const juce::String& button) override;
    int askChoice (const juce::String& title, const juce::String& text, const juce::StringArray& buttons) override;
    std::optional<juce::String> askText (const juce::String& title, const juce::String& text, const juce::String& initial,
                                         const juce::String& okButton) override;
    int askWithReport (const juce::String& title, const juce::String& report, const juce::String& question,
                       const juce::StringArray& buttons) override;
    std::optional<juce::File> chooseFile (const FileRequest& request) override;
};
} // namespace kr
