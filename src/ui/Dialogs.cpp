#include "ui/Dialogs.h"

namespace kr
{
namespace
{
Dialogs* current = nullptr;
std::optional<juce::Rectangle<int>> keepClearArea;

/** The box moved off the area to keep clear, where the screen has room for it. */
void place (juce::AlertWindow& box)
{
    if (! keepClearArea)
        return;
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (*keepClearArea);
    if (display == nullptr)
        return;
    const auto screen = display->userArea;
    auto bounds = box.getBounds();
    if (keepClearArea->getBottom() + bounds.getHeight() <= screen.getBottom())
        bounds.setY (keepClearArea->getBottom());
    else if (keepClearArea->getY() - bounds.getHeight() >= screen.getY())
        bounds.setY (keepClearArea->getY() - bounds.getHeight());
    box.setBounds (bounds);
}

// A box that follows a closed file chooser at once would otherwise leave the chooser's
// picture on the window behind it (no expose event reaches it before the box's loop).
void repaintWindows()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            window->repaint();
}
} // namespace

Dialogs& dialogs()
{
    static JuceDialogs standard;
    return current != nullptr ? *current : standard;
}

void setDialogs (Dialogs* replacement) { current = replacement; }

KeepClear::KeepClear (juce::Rectangle<int> screenArea) : previous (keepClearArea) { keepClearArea = screenArea; }

KeepClear::~KeepClear() { keepClearArea = previous; }

bool askAmpModeChange (const juce::String& cause)
{
    const juce::String question = "You are about to change the amplifier mode. Do you want to proceed?";
    return dialogs().askQuestion ("Changing Amplifier Mode...",
                                  cause.isEmpty() ? question : question + "\n\n" + cause, "Yes", "Cancel");
}

bool JuceDialogs::askQuestion (const juce::String& title, const juce::String& text, const juce::String& yesButton,
                               const juce::String& noButton)
{
    repaintWindows();
    if (! keepClearArea)
        return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, text, yesButton,
                                                   noButton, nullptr, nullptr);
    juce::AlertWindow box (title, text, juce::MessageBoxIconType::QuestionIcon);
    box.addButton (yesButton, 1, juce::KeyPress (juce::KeyPress::returnKey));
    box.addButton (noButton, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    place (box);
    return box.runModalLoop() == 1;
}

void JuceDialogs::showWarning (const juce::String& title, const juce::String& text, const juce::String& button)
{
    repaintWindows();
    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon, title, text, button);
}

int JuceDialogs::askChoice (const juce::String& title, const juce::String& text, const juce::StringArray& buttons)
{
    repaintWindows();
    juce::AlertWindow box (title, text, juce::MessageBoxIconType::QuestionIcon);
    for (int i = 0; i < buttons.size(); ++i)
        box.addButton (buttons[i], i + 1, i == 0 ? juce::KeyPress (juce::KeyPress::returnKey) : juce::KeyPress());
    box.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    place (box);
    return box.runModalLoop() - 1;
}

std::optional<juce::String> JuceDialogs::askText (const juce::String& title, const juce::String& text,
                                                  const juce::String& initial, const juce::String& okButton)
{
    repaintWindows();
    juce::AlertWindow box (title, text, juce::MessageBoxIconType::QuestionIcon);
    box.addTextEditor ("text", initial);
    box.addButton (okButton, 1, juce::KeyPress (juce::KeyPress::returnKey));
    box.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    if (box.runModalLoop() != 1)
        return std::nullopt;
    return box.getTextEditorContents ("text");
}

std::optional<juce::File> JuceDialogs::chooseFile (const FileRequest& request)
{
    // JUCE's own browser rather than a desktop helper (zenity, kdialog): it wears the
    // application's look and behaves the same on every desktop.
    // Opening, JUCE 7.0.5's browser puts the file selected in its list back into the name box
    // when that box loses the focus (to "Open"): a name the user typed would give way to the
    // start file. It opens in the start file's folder with nothing selected instead.
    const auto start = ! request.save && request.start.existsAsFile() ? request.start.getParentDirectory() : request.start;
    juce::FileChooser chooser (request.title, start, request.pattern, false);
    const bool chosen = request.save ? chooser.browseForFileToSave (request.warnAboutOverwriting)
                                     : chooser.browseForFileToOpen();
    if (! chosen)
        return std::nullopt;
    return chooser.getResult();
}
} // namespace kr
