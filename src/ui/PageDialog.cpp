#include "ui/PageDialog.h"

namespace kr
{
using namespace juce;

PageDialogWindow::PageDialogWindow (Component& p, const String& title, std::unique_ptr<Component> content,
                                    std::function<void()> close)
    : DialogWindow (title, Colours::black, true, true), page (&p), closeContent (std::move (close))
{
    setUsingNativeTitleBar (false);
    setContentOwned (content.release(), true);
    setResizable (false, false);
    p.addComponentListener (this);
    centreAroundComponent (p.isShowing() ? &p : nullptr, getWidth(), getHeight());
    setVisible (true);
    enterModalState (true, nullptr, true); // deletes the window once it is hidden
}

PageDialogWindow::~PageDialogWindow()
{
    if (page != nullptr)
        page->removeComponentListener (this);
}

void PageDialogWindow::closeButtonPressed()
{
    if (closeContent)
        closeContent();
}

void PageDialogWindow::componentBeingDeleted (Component&) { delete this; }

PageDialogWindow* PageDialogWindow::find (Component& p, const std::function<bool (Component*)>& isContent)
{
    auto& desktop = Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<PageDialogWindow*> (desktop.getComponent (i));
            w != nullptr && w->page == &p && w->isVisible() && isContent (w->getContentComponent()))
            return w;
    return nullptr;
}
} // namespace kr
