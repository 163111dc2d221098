// JUCE's own X11 connection and functions (loaded at run time, as JUCE loads them).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/WindowHints.h"

#include <vector>

#if JUCE_LINUX || JUCE_BSD
namespace juce
{
// The class every window takes (cmake/juce-patches/juce_linux_Windowing.cpp).
extern const char* linuxWindowClass;
} // namespace juce
#endif

namespace kr
{
using namespace juce;

#if JUCE_LINUX || JUCE_BSD
namespace
{
::Display* display()
{
    auto* system = XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}

/** The 32-bit items of a property (CARDINAL or WINDOW), empty when it is not there. */
std::vector<long> longsOf (::Display* d, ::Window w, const char* name, Atom type)
{
    std::vector<long> items;
    const auto atom = XWindowSystemUtilities::Atoms::getIfExists (d, name);
    if (atom == None)
        return items;
    XWindowSystemUtilities::GetXProperty prop (d, w, atom, 0, 1024, false, type);
    if (prop.success && prop.actualType == type && prop.actualFormat == 32 && prop.data != nullptr)
    {
        // Xlib hands 32-bit items over as longs.
        const auto* values = reinterpret_cast<const long*> (prop.data);
        items.assign (values, values + prop.numItems);
    }
    return items;
}

void setClassOf (::Display* d, ::Window w, const char* name)
{
    auto& x11 = *X11Symbols::getInstance();
    if (auto* hint = x11.xAllocClassHint())
    {
        hint->res_name = const_cast<char*> (name);
        hint->res_class = const_cast<char*> (name);
        x11.xSetClassHint (d, w, hint);
        x11.xFree (hint);
    }
}
} // namespace
#endif

void holdWindowSize (Component& window, Rectangle<int> pixels)
{
#if JUCE_LINUX || JUCE_BSD
    auto* peer = window.getPeer();
    auto* d = display();
    if (peer == nullptr || d == nullptr)
        return;
    // Where the window is in pixels, as JUCE's peer computes it from its logical bounds.
    auto physical = Desktop::getInstance().getDisplays().logicalToPhysical (peer->getBounds());
    if (! pixels.isEmpty())
        physical.setSize (pixels.getWidth(), pixels.getHeight());
    auto& x11 = *X11Symbols::getInstance();
    XWindowSystemUtilities::ScopedXLock lock;
    if (auto* hints = x11.xAllocSizeHints())
    {
        hints->flags = USPosition | USSize | PMinSize | PMaxSize;
        hints->x = physical.getX();
        hints->y = physical.getY();
        hints->width = hints->min_width = hints->max_width = physical.getWidth();
        hints->height = hints->min_height = hints->max_height = physical.getHeight();
        x11.xSetWMNormalHints (d, (::Window) peer->getNativeHandle(), hints);
        x11.xFree (hints);
        x11.xFlush (d);
    }
#else
    ignoreUnused (window, pixels);
#endif
}

void useWindowClass (const char* name)
{
#if JUCE_LINUX || JUCE_BSD
    juce::linuxWindowClass = name;
    auto* d = display();
    if (d == nullptr)
        return;
    XWindowSystemUtilities::ScopedXLock lock;
    for (int i = 0; i < ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = ComponentPeer::getPeer (i))
            setClassOf (d, (::Window) peer->getNativeHandle(), name);
#else
    ignoreUnused (name);
#endif
}

bool windowManagerRunning()
{
#if JUCE_LINUX || JUCE_BSD
    auto* d = display();
    if (d == nullptr)
        return false;
    auto& x11 = *X11Symbols::getInstance();
    XWindowSystemUtilities::ScopedXLock lock;
    const auto screen = x11.xDefaultScreen (d);
    const auto root = x11.xRootWindow (d, screen);
    // EWMH: the root names a window that names itself (a manager that has gone leaves the root's
    // property behind, naming a window that no longer exists).
    const auto check = longsOf (d, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (! check.empty() && check[0] != 0)
    {
        const auto self = longsOf (d, (::Window) check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
        if (! self.empty() && self[0] == check[0])
            return true;
    }
    // ICCCM 2.0: a manager holds the selection WM_Sn of its screen.
    const auto selection = XWindowSystemUtilities::Atoms::getIfExists (d, ("WM_S" + String (screen)).toRawUTF8());
    return selection != None && x11.xGetSelectionOwner (d, selection) != None;
#else
    return false;
#endif
}

Rectangle<int> workAreaAround (Rectangle<int> pixels)
{
    auto& displays = Desktop::getInstance().getDisplays();
    const auto* monitor = displays.getDisplayForPoint (pixels.getCentre(), true);
    if (monitor == nullptr)
        monitor = displays.getPrimaryDisplay();
    if (monitor == nullptr)
        return {};
    // JUCE keeps a monitor's area in logical units, its top left in pixels.
    const auto area = Rectangle<int> (monitor->topLeftPhysical.x, monitor->topLeftPhysical.y,
                                      roundToInt (monitor->totalArea.getWidth() * monitor->scale),
                                      roundToInt (monitor->totalArea.getHeight() * monitor->scale));
#if JUCE_LINUX || JUCE_BSD
    auto* d = display();
    if (d == nullptr)
        return area;
    XWindowSystemUtilities::ScopedXLock lock;
    const auto root = X11Symbols::getInstance()->xDefaultRootWindow (d);
    const auto workAreas = longsOf (d, root, "_NET_WORKAREA", XA_CARDINAL);
    const auto current = longsOf (d, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    const auto desktop = current.empty() ? 0 : (size_t) std::max (0L, current[0]);
    if (workAreas.size() >= 4 * (desktop + 1))
    {
        const auto* a = &workAreas[4 * desktop];
        const auto within = area.getIntersection ({ (int) a[0], (int) a[1], (int) a[2], (int) a[3] });
        if (! within.isEmpty())
            return within;
    }
#endif
    return area;
}

BorderSize<int> frameAround (const Component& window)
{
#if JUCE_LINUX || JUCE_BSD
    auto* peer = window.getPeer();
    auto* d = display();
    if (peer == nullptr || d == nullptr)
        return {};
    XWindowSystemUtilities::ScopedXLock lock;
    const auto extents = longsOf (d, (::Window) peer->getNativeHandle(), "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (extents.size() >= 4) // left, right, top, bottom
        return { (int) extents[2], (int) extents[0], (int) extents[3], (int) extents[1] };
#else
    ignoreUnused (window);
#endif
    return {};
}

namespace
{
/** Raises a window of the editor, focused or not: the window manager is asked (JUCE's toFront,
    _NET_ACTIVE_WINDOW); without one nobody answers that request, so the window raises itself too
    (with one, that is a request to restack that the manager grants or not). */
void raise (Component& window, bool focused)
{
    window.toFront (focused);
#if JUCE_LINUX || JUCE_BSD
    auto* peer = window.getPeer();
    auto* d = display();
    if (peer == nullptr || d == nullptr)
        return;
    XWindowSystemUtilities::ScopedXLock lock;
    X11Symbols::getInstance()->xMapRaised (d, (::Window) peer->getNativeHandle());
    X11Symbols::getInstance()->xFlush (d);
#endif
}
} // namespace

void bringToFront (Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return;
    if (peer->isMinimised())
        peer->setMinimised (false);
    // The boxes the editor waits on (a question, a file chooser) stay above it, the last one
    // opened on top with the focus: raised under the main window, a box would leave the user a
    // window that takes no input.
    std::vector<Component*> boxes;
    if (auto* modal = ModalComponentManager::getInstanceWithoutCreating())
        for (int i = modal->getNumModalComponents(); --i >= 0;) // the topmost is number 0
            if (auto* box = modal->getModalComponent (i); box != nullptr && box->isOnDesktop() && box != &window)
                boxes.push_back (box);
    raise (window, boxes.empty());
    for (size_t i = 0; i < boxes.size(); ++i)
        raise (*boxes[i], i + 1 == boxes.size());
}
} // namespace kr
