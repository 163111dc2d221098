#include "ui/Refusal.h"

namespace kr
{
using namespace juce;

namespace
{
constexpr uint32 refusalRed = 0xffff5050;
const Font noteFont() { return Font (13.0f, Font::bold); }
} // namespace

RefusalNote::RefusalNote (Component& c) : control (&c)
{
    setName ("refusal");
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
}

RefusalNote::~RefusalNote() { stopTimer(); }

void RefusalNote::show (const String& reason, bool isAlarm)
{
    alarm = isAlarm;
    auto* parent = control != nullptr ? control->getParentComponent() : nullptr;
    if (parent == nullptr)
        return;
    why = reason;
    if (getParentComponent() != parent)
        parent->addChildComponent (this);

    // The frame around the control, the note below it (above it where the parent ends), both
    // kept within the parent.
    const auto around = control->getBounds().expanded (2);
    const int width = jmin (parent->getWidth(), noteFont().getStringWidth (why) + 12);
    const int height = 20;
    auto below = Rectangle<int> (around.getX(), around.getBottom() + 1, width, height);
    if (below.getBottom() > parent->getHeight())
        below.setY (around.getY() - height - 1);
    below = below.constrainedWithin (parent->getLocalBounds());
    const auto area = around.getUnion (below);
    setBounds (area);
    frame = around - area.getPosition();
    note = below - area.getPosition();
    toFront (false);
    setVisible (true);
    repaint();
    setTitle (why);
    startTimer (shownMs);
}

void RefusalNote::clear()
{
    stopTimer();
    setVisible (false);
}

void RefusalNote::paint (Graphics& g)
{
    const Colour colour (alarm ? refusalRed : 0xfffdbb30);
    g.setColour (colour);
    if (alarm)
        g.drawRect (frame, 2);
    g.setColour (Colour (0xf0202020));
    g.fillRect (note);
    g.setColour (colour);
    g.drawRect (note, 1);
    g.setFont (noteFont());
    g.drawText (why, note.reduced (6, 0), Justification::centredLeft, true);
}

String refusalShownFor (const Component& control)
{
    if (auto* parent = control.getParentComponent())
        for (auto* child : parent->getChildren())
            if (auto* n = dynamic_cast<RefusalNote*> (child); n != nullptr && n->isFor (control))
                return n->text();
    return {};
}
} // namespace kr
