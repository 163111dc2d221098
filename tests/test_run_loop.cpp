// The message thread's run loop: descriptor callbacks that unregister each other
// and that run a nested loop, as a synchronous modal box does from inside any
// posted message, timer or socket callback.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>

#include "support/ServedPipe.h"

using kr::test::ServedPipe;

namespace
{
void dispatchAll() { kr::test::dispatchFor (50); }
} // namespace

TEST (RunLoop, ACallbackUnregisteredByAnEarlierOneOfTheSameDispatchIsNotCalled)
{
    // Whichever runs first unregisters the other (its owner would delete it then).
    auto first = std::make_unique<ServedPipe>();
    auto second = std::make_unique<ServedPipe>();
    int afterUnregistering = 0;
    ServedPipe* a = first.get();
    ServedPipe* b = second.get();
    a->serve ([&] { if (! b->serving) return; b->stopServing(); afterUnregistering = b->calls; });
    b->serve ([&] { if (! a->serving) return; a->stopServing(); afterUnregistering = a->calls; });
    a->ready();
    b->ready();
    dispatchAll();

    EXPECT_EQ (a->calls + b->calls, 1) << "the unregistered callback was still called";
    EXPECT_TRUE (a->calls == afterUnregistering || b->calls == afterUnregistering);
}

TEST (RunLoop, ANestedLoopInsideACallbackLeavesTheOuterDispatchIntact)
{
    // Two descriptors ready at once; the first callback runs a nested loop (a modal box), in
    // which the second is served. Back in the outer dispatch, nothing is called twice or after
    // it was destroyed, and further events are served as usual.
    auto outer = std::make_unique<ServedPipe>();
    auto other = std::make_unique<ServedPipe>();
    int nestedLoops = 0;
    outer->serve ([&] {
        if (nestedLoops++ == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    });
    other->serve ({});
    outer->ready();
    other->ready();
    dispatchAll();

    EXPECT_EQ (outer->calls, 1);
    EXPECT_EQ (other->calls, 1);
    EXPECT_EQ (other->callsWithNothingToRead, 0) << "called again after the nested loop had served it";

    other->ready();
    dispatchAll();
    EXPECT_EQ (other->calls, 2);
}

TEST (RunLoop, DescriptorsComingAndGoingDuringANestedLoopAreSafe)
{
    // As the editor's instance socket does: connections are accepted, served and closed (their
    // callbacks unregistered and destroyed) while a box opened by one of them is up.
    auto opener = std::make_unique<ServedPipe>();
    std::vector<std::unique_ptr<ServedPipe>> clients;
    for (int i = 0; i < 6; ++i)
        clients.push_back (std::make_unique<ServedPipe>());

    int boxes = 0;
    opener->serve ([&] {
        ++boxes;
        // Inside the "box": clients become ready and are closed one after the other; each
        // close destroys a callback that the outer dispatch may also have collected.
        for (auto& c : clients)
            c->ready();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    });
    for (auto& c : clients)
    {
        auto* self = c.get();
        c->serve ([self] { self->stopServing(); });
    }
    opener->ready();
    for (size_t i = 0; i < 3; ++i)
        clients[i]->ready(); // some are ready in the same dispatch as the opener
    dispatchAll();

    EXPECT_EQ (boxes, 1);
    for (auto& c : clients)
    {
        EXPECT_EQ (c->calls, 1);
        EXPECT_FALSE (c->serving);
    }
}
