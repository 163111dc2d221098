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

/** While a file chooser is up: its name field has the keyboard focus, all of its text selected,
    so that typing names the file at once (JUCE's chooser gives the focus to nothing, or to its
    list of files). Tried when the chooser's loop runs, again when its window is mapped and when
    the focus first comes into it. From the name field the arrow keys go to the list of files
    (its first entry chosen when none is), whose Return opens what is chosen there; opening, a
    Return on the name of a file that is there opens it, a path typed whole included (JUCE's
    own Return only shows it). Escape closes it, as Cancel does. */
class NameFieldFocus : private juce::FocusChangeListener, private juce::ComponentListener, private juce::KeyListener
{
public:
    explicit NameFieldFocus (bool openingFile) : opening (openingFile)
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
        if (name != nullptr)
            name->removeKeyListener (this);
    }

private:
    void attach()
    {
        box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
        if (box == nullptr)
            return;
        box->addComponentListener (this);
        browser = find<juce::FileBrowserComponent> (*box);
        name = firstField (*box);
        if (name != nullptr)
            name->addKeyListener (this);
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
        if (name != nullptr && name->isShowing())
        {
            name->grabKeyboardFocus();
            if (name->hasKeyboardFocus (false) && ! std::exchange (selected, true))
                name->selectAll();
        }
    }

    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        if (box == nullptr || browser == nullptr || name == nullptr || key.getModifiers().isAnyModifierKeyDown())
            return false;
        if (key.isKeyCode (juce::KeyPress::downKey) || key.isKeyCode (juce::KeyPress::upKey))
        {
            auto* list = find<juce::ListBox> (*browser);
            if (list == nullptr || list->getModel() == nullptr || list->getModel()->getNumRows() == 0)
                return false;
            list->grabKeyboardFocus();
            if (list->getNumSelectedRows() == 0)
                list->selectRow (0);
            return true;
        }
        // The field would keep Escape to itself: the chooser closes, as Cancel closes it.
        if (key.isKeyCode (juce::KeyPress::escapeKey))
        {
            if (auto* cancel = button (*box, "Cancel"))
                cancel->triggerClick();
            return true;
        }
        if (opening && key.isKeyCode (juce::KeyPress::returnKey))
        {
            const auto typed = name->getText().trim();
            if (typed.isEmpty())
                return false;
            const auto file = juce::File::isAbsolutePath (typed) ? juce::File (typed) : browser->getRoot().getChildFile (typed);
            if (! file.existsAsFile())
                return false; // a folder is shown, a file not there is no choice
            browser->setRoot (file.getParentDirectory());
            browser->setFileName (file.getFileName());
            if (auto* open = button (*box, "Open"))
                open->triggerClick();
            return true;
        }
        return false;
    }

    template <typename Kind>
    static Kind* find (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* wanted = dynamic_cast<Kind*> (child))
                return wanted;
            if (auto* inner = find<Kind> (*child))
                return inner;
        }
        return nullptr;
    }

    static juce::Button* button (juce::Component& parent, const juce::String& text)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text)
                return b;
            if (auto* inner = button (*child, text))
                return inner;
        }
        return nullptr;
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

    const bool opening;
    juce::Component::SafePointer<juce::Component> box;
    juce::Component::SafePointer<juce::FileBrowserComponent> browser;
    juce::Component::SafePointer<juce::TextEditor> name;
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

bool JuceDialogs::askQuestionDefaultNo (const juce::String& title, const juce::String& text,
                                        const juce::String& yesButton, const juce::String& noButton)
{
    repaintWindows();
    juce::AlertWindow box (title, text, juce::MessageBoxIconType::QuestionIcon);
    box.addButton (yesButton, 1);
    box.addButton (noButton, 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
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
    // What is typed goes into the box's field at once (JUCE gives it no focus of its own).
    juce::MessageManager::callAsync ([field = juce::Component::SafePointer<juce::TextEditor> (box.getTextEditor ("text"))] {
        if (field != nullptr && field->isShowing())
            field->grabKeyboardFocus();
    });
    if (box.runModalLoop() != 1)
        return std::nullopt;
    return box.getTextEditorContents ("text");
}

int JuceDialogs::askWithReport (const juce::String& title, const juce::String& report, const juce::String& question,
                                const juce::StringArray& buttons)
{
    repaintWindows();
    auto box = ReportBox::make (title, report, question, buttons);
    return box->runModalLoop() - 1;
}

ReportBox::ReportBox (const juce::String& title, const juce::String& report, const juce::String& question,
                      const juce::StringArray& answers, int reportHeight)
    : juce::AlertWindow (title, {}, juce::MessageBoxIconType::QuestionIcon)
{
    // Unnamed: the box would put the name above it as a label.
    reportArea.setComponentID ("report");
    reportArea.setTitle ("Report");
    reportArea.setMultiLine (true, true);
    reportArea.setReadOnly (true);
    reportArea.setCaretVisible (false);
    reportArea.setScrollbarsShown (true);
    // Return and Escape go on to the box's buttons, also while the area has the focus.
    reportArea.setReturnKeyStartsNewLine (false);
    reportArea.setEscapeAndReturnKeysConsumed (false);
    reportArea.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain));
    reportArea.setText (report.trimEnd(), false);
    reportArea.setSize (640, reportHeight);
    addCustomComponent (&reportArea);
    addTextBlock (question);
    for (int i = 0; i < answers.size(); ++i)
        addButton (answers[i], i + 1, i == 0 ? juce::KeyPress (juce::KeyPress::returnKey) : juce::KeyPress());
    addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
}

ReportBox::~ReportBox() { removeCustomComponent (0); }

std::unique_ptr<ReportBox> ReportBox::make (const juce::String& title, const juce::String& report,
                                            const juce::String& question, const juce::StringArray& answers)
{
    // As tall as the report's lines (wrapped ones take more, the area scrolls), at most 22 lines.
    const int lines = juce::StringArray::fromLines (report.trimEnd()).size();
    const int wanted = juce::jlimit (60, 22 * 16 + 12, lines * 16 + 12);
    auto box = std::make_unique<ReportBox> (title, report, question, answers, wanted);

    // The room the box may take: the screen's, or beside the area kept clear.
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (
        keepClearArea ? *keepClearArea : box->getScreenBounds());
    if (display != nullptr)
    {
        const auto screen = display->userArea;
        int room = screen.getHeight();
        if (keepClearArea)
            room = juce::jmax (screen.getBottom() - keepClearArea->getBottom(), keepClearArea->getY() - screen.getY());
        if (const int over = box->getHeight() - room; over > 0)
            box = std::make_unique<ReportBox> (title, report, question, answers, juce::jmax (60, wanted - over));
    }
    place (*box);
    return box;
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
    const NameFieldFocus nameFocus (! request.save);
    const bool chosen = request.save ? chooser.browseForFileToSave (request.warnAboutOverwriting)
                                     : chooser.browseForFileToOpen();
    if (! chosen)
        return std::nullopt;
    return chooser.getResult();
}
} // namespace kr
