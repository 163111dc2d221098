#include "ui/Dialogs.h"

namespace kr
{
namespace
{
Dialogs* current = nullptr;
} // namespace

Dialogs& dialogs()
{
    static JuceDialogs standard;
    return current != nullptr ? *current : standard;
}

void setDialogs (Dialogs* replacement) { current = replacement; }

bool JuceDialogs::askQuestion (const juce::String& title, const juce::String& text, const juce::String& yesButton,
                               const juce::String& noButton)
{
    return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, text, yesButton,
                                               noButton, nullptr, nullptr);
}

void JuceDialogs::showWarning (const juce::String& title, const juce::String& text, const juce::String& button)
{
    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon, title, text, button);
}

std::optional<juce::File> JuceDialogs::chooseFile (const FileRequest& request)
{
    // JUCE's own browser rather than a desktop helper (zenity, kdialog): it wears the
    // application's look and behaves the same on every desktop.
    juce::FileChooser chooser (request.title, request.start, request.pattern, false);
    const bool chosen = request.save ? chooser.browseForFileToSave (request.warnAboutOverwriting)
                                     : chooser.browseForFileToOpen();
    if (! chosen)
        return std::nullopt;
    return chooser.getResult();
}
} // namespace kr
