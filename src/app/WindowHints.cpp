// JUCE's own X11 connection and functions (loaded at run time, as JUCE loads them).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/WindowHints.h"

namespace kr
{
using namespace juce;

void holdWindowSize (Component& window)
{
#if JUCE_LINUX || JUCE_BSD
    // Size hints belong to a native window, so without a peer or an open display there is nothing
    // to set them on.
    auto* peer = window.getPeer();
    auto* system = XWindowSystem::getInstanceWithoutCreating();
    if (peer == nullptr || system == nullptr || system->getDisplay() == nullptr)
        return;
    // The size in pixels, as JUCE's peer computes it from its logical bounds.
    const auto physical = Desktop::getInstance().getDisplays().logicalToPhysical (peer->getBounds());
    auto& x11 = *X11Symbols::getInstance();
    XWindowSystemUtilities::ScopedXLock lock;
    if (auto* hints = x11.xAllocSizeHints())
    {
        // The flags tell which fields count. The call replaces the whole set of hints, so position
        // and size go along with the limits; equal minimum and maximum are what makes the window
        // fixed.
        hints->flags = USPosition | USSize | PMinSize | PMaxSize;
        hints->x = physical.getX();
        hints->y = physical.getY();
        hints->width = hints->min_width = hints->max_width = physical.getWidth();
        hints->height = hints->min_height = hints->max_height = physical.getHeight();
        x11.xSetWMNormalHints (system->getDisplay(), (::Window) peer->getNativeHandle(), hints);
        // Xlib allocated the structure and has sent its contents on, so it is released with Xlib's
        // own function.
        x11.xFree (hints);
        x11.xFlush (system->getDisplay());
    }
#else
    ignoreUnused (window);
#endif
}

void setWindowClass (Component& window, const char* name)
{
#if JUCE_LINUX || JUCE_BSD
    auto* peer = window.getPeer();
    auto* system = XWindowSystem::getInstanceWithoutCreating();
    if (peer == nullptr || system == nullptr || system->getDisplay() == nullptr)
        return;
    auto& x11 = *X11Symbols::getInstance();
    XWindowSystemUtilities::ScopedXLock lock;
    if (auto* hint = x11.xAllocClassHint())
    {
        // The structure wants writable pointers, but Xlib only reads the names, and only during
        // the call, so `name` need not outlive it. Both the instance and the class get the same
        // name.
        hint->res_name = const_cast<char*> (name);
        hint->res_class = const_cast<char*> (name);
        x11.xSetClassHint (system->getDisplay(), (::Window) peer->getNativeHandle(), hint);
        x11.xFree (hint);
    }
#else
    ignoreUnused (window, name);
#endif
}
} // namespace kr
