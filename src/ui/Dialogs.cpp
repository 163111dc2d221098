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

/** While a file chooser for saving is up: its name field has the keyboard focus, all of its text
    selected, so that typing names the file at once (JUCE's chooser gives the focus to nothing, or
    to its list of files). Tried when the chooser's loop runs, again when its window is mapped
    and when the focus first comes into it. */
class NameFieldFocus : private juce::FocusChangeListener, private juce::ComponentListener
{
public:
    NameFieldFocus()
    {
        juce::Desktop::getInstance().addFocusChangeListener (this);
        juce::MessageManager::callAsync ([weak = juce::WeakReference<NameFieldFocus> (this)] {
            if (weak != nullptr)
                weak->attach();
        });
    }
    ~NameFieldFocus() override
    {
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        if (box != nullptr)
            box->removeComponentListener (this);
    }

private:
    void attach()
    {
        box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
        if (box == nullptr)
            return;
        box->addComponentListener (this);
        focusName();
    }
    void componentBroughtToFront (juce::Component&) override { focusName(); }
    // JUCE gives the focus to the box itself when its window gains it: on to the name field. A
    // control the user chose keeps it.
    void globalFocusChanged (juce::Component* focused) override
    {
        if (box != nullptr && focused == box.getComponent())
            focusName();
    }

    void focusName()
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (box == nullptr || (focused != nullptr && focused != box.getComponent() && box->isParentOf (focused)))
            return;
        if (auto* name = firstField (*box); name != nullptr && name->isShowing())
        {
            name->grabKeyboardFocus();
            if (name->hasKeyboardFocus (false) && ! std::exchange (selected, true))
                name->selectAll();
        }
    }

    static juce::TextEditor* firstField (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* field = dynamic_cast<juce::TextEditor*> (child); field != nullptr && ! field->isReadOnly())
                return field;
            if (auto* inner = firstField (*child))
                return inner;
        }
        return nullptr;
    }

    juce::Component::SafePointer<juce::Component> box;
    bool selected = false;
    JUCE_DECLARE_WEAK_REFERENCEABLE (NameFieldFocus)
};
} // namespace

Dialogs& dialogs()
{
    static JuceDialogs standard;
    return current != nullptr ? *current : standard;
}

void setDialogs (Dialogs* replacement) { current = replacement; }

KeepClear::KeepClear (juce::Rectangle<int> screenArea) : previous (keepClearArea) { keepClearArea = screenArea; }

KeepClear::~KeepClear() { keepClearArea = previous; }

std::optional<juce::Rectangle<int>> KeepClear::current() { return keepClearArea; }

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
    if (! keepClearArea)
    {
        juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon, title, text, button);
        return;
    }
    juce::AlertWindow box (title, text, juce::MessageBoxIconType::WarningIcon);
    box.addButton (button.isEmpty() ? juce::String ("OK") : button, 0, juce::KeyPress (juce::KeyPress::returnKey),
                   juce::KeyPress (juce::KeyPress::escapeKey));
    place (box);
    box.runModalLoop();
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
    std::optional<NameFieldFocus> nameFocus;
    if (request.save)
        nameFocus.emplace();
    const bool chosen = request.save ? chooser.browseForFileToSave (request.warnAboutOverwriting)
                                     : chooser.browseForFileToOpen();
    if (! chosen)
        return std::nullopt;
    return chooser.getResult();
}
} // namespace kr
