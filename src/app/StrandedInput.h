#pragma once
// Input that JUCE would leave waiting on X11.
//
// JUCE 7.0.5 takes X events from Xlib's queue only when the X connection becomes readable. Any
// round trip to the X server made elsewhere on the message thread (Component::isShowing asks the
// server whether a window is minimised; timers, socket callbacks and the test hooks call it) reads
// every event that has arrived into that queue, and the connection is no longer readable: a click
// or a key press then waits, unseen, until the next event comes from the server. A user's pointer
// moving brings one soon; a click without a motion after it can wait for good.
//
// While a StrandedInputWaker exists, the run loop (patched: cmake/juce-patches) calls it each
// time it finds nothing to dispatch, before it waits; when events wait in Xlib's queue it sends
// the editor an empty client message so that JUCE's X callback runs and takes them all.
#include <juce_gui_basics/juce_gui_basics.h>

namespace kr
{
class StrandedInputWaker
{
public:
    /** Watches from now on, until the last waker goes; message thread only. */
    StrandedInputWaker();
    ~StrandedInputWaker();

    /** True when X events wait in Xlib's queue where JUCE does not look (an empty client message
        is then on its way to make it look). */
    static bool wakeIfStranded();

private:
    JUCE_DECLARE_NON_COPYABLE (StrandedInputWaker)
};
} // namespace kr
