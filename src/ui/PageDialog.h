#pragma once
// A window of its own for a page's dialog (Auto EQ, Measure): modal to the user without a nested
// loop, deleted once it is hidden, and with its page when the page goes. The close button and
// Escape ask the dialog to close (it may first stop what it runs).
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kr
{
class PageDialogWindow : public juce::DialogWindow, private juce::ComponentListener
{
public:
    /** The window of `page` whose content is a `Content`, if one shows; brought to the front. */
    template <typename Content>
    static Content* showing (juce::Component& page)
    {
        if (auto* w = find (page, [] (juce::Component* c) { return dynamic_cast<Content*> (c) != nullptr; }))
        {
            w->toFront (true);
            return dynamic_cast<Content*> (w->getContentComponent());
        }
        return nullptr;
    }

    /** Shows `content` in a window titled `title`, centred on `page`; `close` is the dialog's own
        close (the window is deleted once hidden). */
    template <typename Content>
    static Content* open (juce::Component& page, const juce::String& title, std::unique_ptr<Content> content)
    {
        auto* c = content.get();
        new PageDialogWindow (page, title, std::move (content), [c] { c->close(); });
        return c;
    }

    ~PageDialogWindow() override;
    void closeButtonPressed() override;

private:
    PageDialogWindow (juce::Component& page, const juce::String& title, std::unique_ptr<juce::Component> content,
                      std::function<void()> close);
    static PageDialogWindow* find (juce::Component& page, const std::function<bool (juce::Component*)>& isContent);
    void componentBeingDeleted (juce::Component&) override;

    juce::Component::SafePointer<juce::Component> page;
    std::function<void()> closeContent;
};
} // namespace kr
