// Real alert boxes of the editor, shown from inside descriptor callbacks: the box's
// own loop serves other descriptors, which come and go meanwhile.
#include <gtest/gtest.h>

#include "support/ServedPipe.h"
#include "ui/Dialogs.h"

#include <memory>
#include <vector>

using namespace kr;
using kr::test::ServedPipe;

namespace
{
/** Closes the box that is up (as its button would), if any. */
bool closeTheBox()
{
    if (auto* box = juce::Component::getCurrentlyModalComponent())
    {
        box->exitModalState (0);
        return true;
    }
    return false;
}
} // namespace

TEST (ModalBoxes, ABoxShownWhileTwoDescriptorsAreReady)
{
    // The first callback shows a warning box. The second descriptor, ready in the same
    // dispatch, is served by the box's loop: its callback closes the box and goes away (its
    // owner deletes it). Back in the outer dispatch nothing may call it again.
    JuceDialogs boxes;
    auto shower = std::make_unique<ServedPipe>();
    auto closer = std::make_unique<ServedPipe>();
    int shown = 0, closed = 0;
    shower->serve ([&] {
        ++shown;
        boxes.showWarning ("Test box", "Shown from a descriptor callback", "Ok");
    });
    ServedPipe* c = closer.get();
    closer->serve ([&, c] {
        closed += closeTheBox() ? 1 : 0;
        c->stopServing();
    });
    shower->ready();
    closer->ready();
    kr::test::dispatchFor (300);

    EXPECT_EQ (shown, 1);
    EXPECT_EQ (closed, 1) << "the box's loop did not serve the other descriptor";
    EXPECT_EQ (closer->calls, 1);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST (ModalBoxes, RepeatedBoxesWhileConnectionsComeAndGo)
{
    // As the editor's instance socket: every round, a request opens a box, and while it is up
    // other connections are accepted, served and closed; one of them answers the box.
    JuceDialogs boxes;
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE (round);
        auto opener = std::make_unique<ServedPipe>();
        std::vector<std::unique_ptr<ServedPipe>> others;
        for (int i = 0; i < 4; ++i)
            others.push_back (std::make_unique<ServedPipe>());
        bool boxClosed = false;
        opener->serve ([&] {
            for (auto& o : others)
                o->ready();
            boxes.showWarning ("Not a valid file", "Shown while connections come and go", "Ok");
        });
        for (size_t i = 0; i < others.size(); ++i)
        {
            auto* self = others[i].get();
            const bool answers = i + 1 == others.size();
            self->serve ([self, answers, &boxClosed] {
                self->stopServing();
                if (answers)
                    boxClosed = closeTheBox();
            });
        }
        opener->ready();
        others[0]->ready(); // one is ready in the opener's own dispatch
        kr::test::dispatchFor (300);

        EXPECT_TRUE (boxClosed);
        for (auto& o : others)
            EXPECT_EQ (o->calls, 1);
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    }
}
