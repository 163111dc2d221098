#include "ui/Tooltips.h"

namespace kr
{
using namespace juce;

Tooltips::Tooltips (int millisecondsBeforeTipAppears) : Component ("tooltip"), delayMs (millisecondsBeforeTipAppears)
{
    setAlwaysOnTop (true);
    setOpaque (true);
    setAccessible (false);
    if (Desktop::getInstance().getMainMouseSource().canHover())
        Desktop::getInstance().addGlobalMouseListener (this);
}

Tooltips::~Tooltips()
{
    stopTimer();
    hide();
    Desktop::getInstance().removeGlobalMouseListener (this);
}

void Tooltips::paint (Graphics& g)
{
    getLookAndFeel().drawTooltip (g, tipShowing, getWidth(), getHeight());
}

void Tooltips::mouseEnter (const MouseEvent& e) { follow (e); }
void Tooltips::mouseExit (const MouseEvent& e) { follow (e); }
void Tooltips::mouseMove (const MouseEvent& e) { follow (e); }
void Tooltips::mouseDrag (const MouseEvent& e) { follow (e); }
void Tooltips::mouseUp (const MouseEvent& e) { follow (e); }
void Tooltips::mouseDown (const MouseEvent&) { dismiss(); }
void Tooltips::mouseWheelMove (const MouseEvent&, const MouseWheelDetails&) { dismiss(); }

String Tooltips::tipFor (Component* c)
{
    // As juce::TooltipWindow: the control right under the pointer, while the editor is in front,
    // no button is held and no modal box stands in its way.
    if (c == nullptr || ! Process::isForegroundProcess() || ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return {};
    if (auto* client = dynamic_cast<TooltipClient*> (c))
        if (! c->isCurrentlyBlockedByAnotherModalComponent())
            return client->getTooltip();
    return {};
}

void Tooltips::follow (const MouseEvent& e)
{
    if (e.source.isTouch())
        return;
    if (e.eventComponent == this) // the pointer ran onto the tip itself
    {
        hide();
        return;
    }

    auto* comp = e.source.getComponentUnderMouse();
    const auto tip = tipFor (comp);
    const auto position = e.eventComponent != nullptr ? e.eventComponent->localPointToGlobal (e.position)
                                                      : e.getScreenPosition().toFloat();
    const bool changed = comp != under.getComponent() || tip != tipUnder;
    const bool movedQuickly = position.getDistanceFrom (lastPosition) > 12.0f;
    under = comp;
    tipUnder = tip;
    lastPosition = position;

    if (tip.isEmpty())
    {
        stopTimer();
        hide();
    }
    else if (isVisible() || Time::getApproximateMillisecondCounter() < lastHideTime + 500)
    {
        // A tip is up (or just went): the next control's follows at once.
        if (changed)
            show (tip, position);
    }
    else if (changed || movedQuickly || ! isTimerRunning())
    {
        startTimer (delayMs); // it appears once the pointer has rested this long
    }
}

void Tooltips::dismiss()
{
    stopTimer();
    hide();
}

void Tooltips::timerCallback()
{
    stopTimer();
    auto source = Desktop::getInstance().getMainMouseSource();
    auto* comp = source.getComponentUnderMouse();
    const auto tip = tipFor (comp);
    // Not where a click has just been made and not moved from since.
    if (tip.isNotEmpty() && comp == under.getComponent() && source.getLastMouseDownPosition() != lastPosition)
        show (tip, lastPosition);
}

void Tooltips::show (const String& tip, Point<float> screenPosition)
{
    stopTimer();
    tipShowing = tip;
    const auto position = screenPosition.roundToInt();
    const auto* display = Desktop::getInstance().getDisplays().getDisplayForPoint (position);
    const auto area = display != nullptr ? display->userArea : Rectangle<int> (position, position).expanded (2000);
    setBounds (getLookAndFeel().getTooltipBounds (tip, position, area));
    if (! isOnDesktop())
        addToDesktop (ComponentPeer::windowHasDropShadow | ComponentPeer::windowIsTemporary
                      | ComponentPeer::windowIgnoresKeyPresses | ComponentPeer::windowIgnoresMouseClicks);
    setVisible (true);
    toFront (false);
    repaint();
}

void Tooltips::hide()
{
    if (! isVisible() && tipShowing.isEmpty())
        return;
    tipShowing = {};
    removeFromDesktop();
    setVisible (false);
    lastHideTime = Time::getApproximateMillisecondCounter();
}
} // namespace kr
