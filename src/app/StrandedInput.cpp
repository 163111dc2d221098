// Xlib's declarations come with JUCE's own when asked for before its header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/StrandedInput.h"

namespace juce
{
// JUCE's hidden window for messages (juce_linux_XWindowSystem.cpp): its X callback takes every
// event from the queue and drops those sent to this window.
extern ::Window juce_messageWindowHandle;
// The run loop's call when it finds nothing to dispatch (cmake/juce-patches).
extern void (*linuxEventLoopIdleHook)();
} // namespace juce

namespace kr
{
namespace
{
int wakers = 0; // message thread only
}

StrandedInputWaker::StrandedInputWaker()
{
    if (wakers++ == 0)
        juce::linuxEventLoopIdleHook = [] { wakeIfStranded(); };
}

StrandedInputWaker::~StrandedInputWaker()
{
    if (--wakers == 0)
        juce::linuxEventLoopIdleHook = nullptr;
}

bool StrandedInputWaker::wakeIfStranded()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr || juce::juce_messageWindowHandle == 0)
        return false;
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // QueuedAlready: what Xlib holds, without reading from the connection.
    if (x->xEventsQueued (display, QueuedAlready) <= 0)
        return false;
    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.display = display;
    wake.xclient.window = juce::juce_messageWindowHandle;
    static const Atom type = x->xInternAtom (display, "KREDIT_WAKE", False);
    wake.xclient.message_type = type;
    wake.xclient.format = 32;
    x->xSendEvent (display, juce::juce_messageWindowHandle, False, NoEventMask, &wake);
    x->xFlush (display);
    return true;
}
} // namespace kr
