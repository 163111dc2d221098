// Real alert boxes of the editor, shown from inside descriptor callbacks: the box's
// own loop serves other descriptors, which come and go meanwhile.
#include <gtest/gtest.h>

#include "support/ServedPipe.h"
#include "ui/Dialogs.h"

#include <memory>
#include <optional>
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

// A report of any length is shown whole in an area that scrolls to its last line, the question
// and every button whole below it, and the box keeps clear of what the question is about.
TEST (ModalBoxes, AReportBoxShowsALongReportWholeAndKeepsClearOfItsSubject)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no display to place a box on";
    const auto screen = display->userArea;
    juce::String report;
    for (int i = 1; i <= 60; ++i)
        report << "Band " << i << ": PK Fc 1000 Hz Gain -3.0 dB Q 1.41 (line " << i
               << ") -> PEQ 1000.0 Hz -3.0 dB Q 1.41, differs by up to 0.00 dB, and more words to wrap\n";
    report << "Preamp: -11.0 dB, the last line";
    const juce::StringArray buttons { "Import", "Add the preamp", "Set the gain to the preamp" };

    for (const bool keepClear : { false, true })
    {
        SCOPED_TRACE (keepClear ? "beside an area kept clear" : "on the screen");
        const auto subject = screen.withHeight (screen.getHeight() / 3);
        std::optional<KeepClear> clear;
        if (keepClear)
            clear.emplace (subject);
        const auto box = ReportBox::make ("Import EQ settings...", report, "Set the Parametric EQ bands of channel A so?", buttons);
        auto& area = box->reportArea;

        EXPECT_EQ (area.getText(), report);
        EXPECT_TRUE (area.isReadOnly());
        EXPECT_TRUE (screen.contains (box->getBounds())) << box->getBounds().toString();
        if (keepClear)
        {
            EXPECT_FALSE (box->getBounds().intersects (subject)) << box->getBounds().toString();
        }
        EXPECT_GT (area.getTextHeight(), area.getHeight()) << "the report scrolls";
        EXPECT_TRUE (box->getLocalBounds().contains (area.getBounds()));
        area.moveCaretToEnd();
        EXPECT_TRUE (area.getLocalBounds().contains (area.getCaretRectangle())) << "the last line is reached";

        int buttonsFound = 0;
        for (auto* child : box->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child))
            {
                ++buttonsFound;
                EXPECT_GE (b->getWidth(), b->getBestWidthForHeight (b->getHeight())) << b->getButtonText();
                EXPECT_TRUE (box->getLocalBounds().contains (b->getBounds())) << b->getButtonText();
                EXPECT_GE (b->getY(), area.getBottom()) << b->getButtonText();
            }
        EXPECT_EQ (buttonsFound, buttons.size() + 1); // and "Cancel"
    }
}
