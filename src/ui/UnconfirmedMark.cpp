#include "ui/UnconfirmedMark.h"

namespace kr
{
using namespace juce;

namespace
{
constexpr uint32 unconfirmedOrange = 0xffff8c1a;
}

UnconfirmedMark::UnconfirmedMark (Component& c) : control (&c)
{
    setName ("unconfirmed");
    setTitle ("Not confirmed by the amplifier");
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
    c.addComponentListener (this);
}

UnconfirmedMark::~UnconfirmedMark()
{
    if (control != nullptr)
        control->removeComponentListener (this);
}

void UnconfirmedMark::setMarked (bool m)
{
    marked = m;
    follow();
}

void UnconfirmedMark::follow()
{
    auto* parent = control != nullptr ? control->getParentComponent() : nullptr;
    if (! marked || parent == nullptr)
    {
        setVisible (false);
        return;
    }
    if (getParentComponent() != parent)
        parent->addChildComponent (this);
    setBounds (control->getBounds().expanded (3));
    setVisible (control->isVisible());
    toFront (false);
    repaint();
}

void UnconfirmedMark::paint (Graphics& g)
{
    g.setColour (Colour (unconfirmedOrange));
    const auto r = getLocalBounds().toFloat().reduced (1.0f);
    const float dashes[] = { 5.0f, 3.0f };
    Path outline;
    outline.addRectangle (r);
    Path dashed;
    PathStrokeType (2.0f).createDashedStroke (dashed, outline, dashes, 2);
    g.fillPath (dashed);
}

bool unconfirmedMarkShownFor (const Component& control)
{
    if (auto* parent = control.getParentComponent())
        for (auto* child : parent->getChildren())
            if (auto* m = dynamic_cast<UnconfirmedMark*> (child); m != nullptr && m->isFor (control))
                return m->isVisible();
    return false;
}
} // namespace kr
