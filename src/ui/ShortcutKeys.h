#pragma once
// Keys with Ctrl are shortcuts, never typing. X11 gives a key with Ctrl the character it would
// type without it when that is no letter (Ctrl+1 types "1", Ctrl+Shift+1 "!"), and a text field
// would insert it, in place of the value it has selected: a Return after it sends a value nobody
// meant. While one of these lives, no field of any window of the editor (a knob's box, made when
// it is clicked, and the boxes' and choosers' fields too) takes such a key as text: it goes on
// without its character, to whatever shortcut it is (the panel's pages), or to nothing.
//
// Ctrl with Alt is left alone: some keyboards type characters with it (AltGr). Keys with Ctrl
// that make no character (Ctrl+C, Ctrl+Z, Ctrl+Tab, ...) are the field's own, or go on as ever.
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace kr
{
class ShortcutKeys : private juce::FocusChangeListener, private juce::KeyListener
{
public:
    ShortcutKeys();
    ~ShortcutKeys() override;

    /** Whether `key` with its character would be typed, and is a shortcut's key instead. */
    static bool isShortcutTyping (const juce::KeyPress& key);

private:
    void globalFocusChanged (juce::Component* focused) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void watch (juce::TextEditor& field);

    std::vector<juce::Component::SafePointer<juce::TextEditor>> fields;
    bool passingOn = false;

    JUCE_DECLARE_NON_COPYABLE (ShortcutKeys)
};
} // namespace kr
