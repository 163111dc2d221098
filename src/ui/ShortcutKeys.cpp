#include "ui/ShortcutKeys.h"

namespace kr
{
using namespace juce;

ShortcutKeys::ShortcutKeys()
{
    Desktop::getInstance().addFocusChangeListener (this);
    globalFocusChanged (Component::getCurrentlyFocusedComponent());
}

ShortcutKeys::~ShortcutKeys()
{
    Desktop::getInstance().removeFocusChangeListener (this);
    for (auto& f : fields)
        if (f != nullptr)
            f->removeKeyListener (this);
}

bool ShortcutKeys::isShortcutTyping (const KeyPress& key)
{
    const auto mods = key.getModifiers();
    return mods.isCtrlDown() && ! mods.isAltDown() && key.getTextCharacter() >= ' ';
}

void ShortcutKeys::globalFocusChanged (Component* focused)
{
    // The field with the focus, whenever it was made: a knob's box exists only while it is edited.
    if (auto* field = dynamic_cast<TextEditor*> (focused))
        watch (*field);
}

void ShortcutKeys::watch (TextEditor& field)
{
    fields.erase (std::remove_if (fields.begin(), fields.end(), [] (const auto& f) { return f == nullptr; }), fields.end());
    for (auto& f : fields)
        if (f == &field)
            return;
    fields.emplace_back (&field);
    field.addKeyListener (this);
}

bool ShortcutKeys::keyPressed (const KeyPress& key, Component* origin)
{
    if (passingOn || ! isShortcutTyping (key))
        return false;
    // The same key without its character, from the start: the field takes it for no text, and it
    // goes on to the field's parents and its window, whose shortcuts hear it.
    if (auto* peer = origin != nullptr ? origin->getPeer() : nullptr)
    {
        const ScopedValueSetter<bool> again (passingOn, true);
        peer->handleKeyPress (KeyPress (key.getKeyCode(), key.getModifiers(), 0));
    }
    return true;
}
} // namespace kr
