#include "ui/DefaultLookAndFeel.h"

#include "ui/Fonts.h"

namespace kr
{
using namespace juce;

namespace
{
constexpr uint32 amber = 0xFFFDBB30;
constexpr uint32 grey = 0xFF5C5C5C;
constexpr uint32 surface = 0xFF333333;
constexpr uint32 lightText = 0xFFEAEFE3;
constexpr uint32 disabledGrey = 0x80808080;

class FocusedCaret : public CaretComponent
{
public:
    explicit FocusedCaret (Component* keyFocusOwner) : CaretComponent (keyFocusOwner), owner (keyFocusOwner) {}

    // The field places its caret when it gains or loses the focus and whenever the caret moves:
    // the caret blinks from there while the field has the focus, and stops when it has not.
    void setCaretPosition (const Rectangle<int>& characterArea) override
    {
        setBounds (characterArea.withWidth (2));
        setVisible (shown());
        if (focused())
            blink.startTimer (380);
        else
            blink.stopTimer();
    }

private:
    bool focused() const { return owner == nullptr || owner->hasKeyboardFocus (false); }
    bool shown() const { return focused() && (owner == nullptr || ! owner->isCurrentlyBlockedByAnotherModalComponent()); }

    struct Blink : juce::Timer
    {
        explicit Blink (FocusedCaret& c) : caret (c) {}
        void timerCallback() override
        {
            if (! caret.focused())
            {
                stopTimer();
                caret.setVisible (false);
                return;
            }
            caret.setVisible (caret.shown() && ! caret.isVisible());
        }
        FocusedCaret& caret;
    };

    Component* owner;
    Blink blink { *this };
};
} // namespace

//==============================================================================
void DefaultLookAndFeel::drawFocusRing (Graphics& g, Rectangle<float> area, float cornerSize)
{
    g.setColour (Colour (amber));
    g.drawRoundedRectangle (area.reduced (1.0f), cornerSize, 2.0f);
}

//==============================================================================
CaretComponent* DefaultLookAndFeel::createCaretComponent (Component* keyFocusOwner)
{
    return new FocusedCaret (keyFocusOwner);
}

//==============================================================================
Typeface::Ptr DefaultLookAndFeel::getTypefaceForFont (const Font& font)
{
    if (font.getTypefaceName().equalsIgnoreCase ("Arial") && arialFamily() != "Arial")
    {
        Font mapped (font);
        mapped.setTypefaceName (arialFamily());
        return LookAndFeel_V3::getTypefaceForFont (mapped);
    }
    return LookAndFeel_V3::getTypefaceForFont (font);
}

//==============================================================================
Colour DefaultLookAndFeel::createBaseColour (Colour colour, bool hasKeyboardFocus, bool isMouseOver, bool isDown)
{
    const auto base = colour.withMultipliedSaturation (hasKeyboardFocus ? 1.3f : 0.9f);
    if (isDown)
        return base.contrasting (0.2f);
    if (isMouseOver)
        return base.contrasting (0.1f);
    return base;
}

Path DefaultLookAndFeel::createRoundedPath (float x, float y, float width, float height, float cornerSize,
                                            bool roundTopLeft, bool roundTopRight, bool roundBottomLeft,
                                            bool roundBottomRight)
{
    Path p;
    p.addRoundedRectangle (x, y, width, height, cornerSize, cornerSize, roundTopLeft, roundTopRight,
                           roundBottomLeft, roundBottomRight);
    return p;
}

void DefaultLookAndFeel::drawGlassLozenge (Graphics& g, float x, float y, float width, float height, Colour colour,
                                           float outlineThickness, float cornerSize, bool flatOnLeft,
                                           bool flatOnRight, bool flatOnTop, bool flatOnBottom)
{
    if (width <= outlineThickness || height <= outlineThickness)
        return;

    const float cs = cornerSize < 0 ? jmin (width, height) * 0.5f : cornerSize;
    const float edge = height * 0.75f + (height - cs * 2.0f);
    const int intX = (int) x, intY = (int) y, intW = (int) width, intH = (int) height, intEdge = (int) edge;

    const bool roundTL = ! (flatOnLeft || flatOnTop), roundTR = ! (flatOnRight || flatOnTop);
    const bool roundBL = ! (flatOnLeft || flatOnBottom), roundBR = ! (flatOnRight || flatOnBottom);
    const Path outline = createRoundedPath (x, y, width, height, cs, roundTL, roundTR, roundBL, roundBR);

    {
        ColourGradient body (colour.darker (0.2f), 0, y, colour.darker (0.2f), 0, y + height, false);
        body.addColour (0.03, colour.withMultipliedAlpha (0.3f));
        body.addColour (0.4, colour);
        body.addColour (0.97, colour.withMultipliedAlpha (0.3f));
        g.setGradientFill (body);
        g.fillPath (outline);
    }

    ColourGradient side (Colours::transparentBlack, x + edge, y + height * 0.5f, colour.darker (0.2f), x,
                         y + height * 0.5f, true);
    side.addColour (jlimit (0.0, 1.0, 1.0 - (cs * 0.5f) / edge), Colours::transparentBlack);
    side.addColour (jlimit (0.0, 1.0, 1.0 - (cs * 0.25f) / edge), colour.darker (0.2f).withMultipliedAlpha (0.3f));

    if (! (flatOnLeft || flatOnTop || flatOnBottom))
    {
        Graphics::ScopedSaveState state (g);
        g.setGradientFill (side);
        g.reduceClipRegion (intX, intY, intEdge, intH);
        g.fillPath (outline);
    }
    if (! (flatOnRight || flatOnTop || flatOnBottom))
    {
        side.point1.setX (x + width - edge);
        side.point2.setX (x + width);
        Graphics::ScopedSaveState state (g);
        g.setGradientFill (side);
        g.reduceClipRegion (intX + intW - intEdge, intY, intEdge + 2, intH);
        g.fillPath (outline);
    }

    {
        const float li = (flatOnTop || flatOnLeft) ? 0.0f : cs * 0.4f;
        const float ri = (flatOnTop || flatOnRight) ? 0.0f : cs * 0.4f;
        const Path highlight = createRoundedPath (x + li, y + cs * 0.1f, width - li - ri, height * 0.4f, cs * 0.4f,
                                                  roundTL, roundTR, roundBL, roundBR);
        g.setGradientFill (ColourGradient (colour.brighter (0.3f), 0, y + height * 0.06f, Colours::transparentWhite, 0,
                                           y + height * 0.4f, false));
        g.fillPath (highlight);
    }

    g.setColour (colour.darker (0.4f).withMultipliedAlpha (1.5f));
    g.strokePath (outline, PathStrokeType (outlineThickness));
}

void DefaultLookAndFeel::drawGlassSphere (Graphics& g, float x, float y, float diameter, Colour colour,
                                          float outlineThickness)
{
    if (diameter <= outlineThickness)
        return;

    Path ball;
    ball.addEllipse (x, y, diameter, diameter);

    {
        const auto rim = Colours::white.overlaidWith (colour.withMultipliedAlpha (0.3f));
        ColourGradient body (rim, 0, y, rim, 0, y + diameter, false);
        body.addColour (0.5, Colours::white.overlaidWith (colour));
        body.addColour (0.95, colour);
        g.setGradientFill (body);
        g.fillPath (ball);
    }

    g.setGradientFill (ColourGradient (colour.brighter (1.0f), 0, y + diameter * 0.06f, Colours::transparentWhite, 0,
                                       y + diameter * 0.5f, false));
    g.fillEllipse (x + diameter * 0.2f, y + diameter * 0.05f, diameter * 0.6f, diameter * 0.4f);

    ColourGradient shade (Colours::transparentBlack, x + diameter * 0.5f, y + diameter * 0.5f,
                          Colours::black.withAlpha (0.5f * outlineThickness * colour.getFloatAlpha()), x,
                          y + diameter * 0.5f, true);
    shade.addColour (0.7, Colours::transparentBlack);
    shade.addColour (0.8, Colours::black.withAlpha (0.1f * outlineThickness));
    g.setGradientFill (shade);
    g.fillPath (ball);

    g.setColour (Colours::black.withAlpha (0.5f * colour.getFloatAlpha()));
    g.drawEllipse (x, y, diameter, diameter, outlineThickness);
}

//==============================================================================
void DefaultLookAndFeel::drawButtonBackground (Graphics& g, Button& button, const Colour& backgroundColour,
                                               bool isMouseOver, bool isDown)
{
    const bool enabled = button.isEnabled(); // false as well when a parent is disabled
    const float thickness = ! enabled ? 0.5f : ((isMouseOver || isDown) ? 1.6f : 0.8f);
    const float half = thickness * 0.5f;

    const float left = button.isConnectedOnLeft() ? 0.1f : half;
    const float right = button.isConnectedOnRight() ? 0.1f : half;
    const float top = button.isConnectedOnTop() ? 0.1f : half;
    const float bottom = button.isConnectedOnBottom() ? 0.1f : half;

    const auto base = createBaseColour (backgroundColour, button.hasKeyboardFocus (true), isMouseOver, isDown)
                          .withMultipliedAlpha (enabled ? 1.0f : 0.5f);

    drawGlassLozenge (g, left, top, (float) button.getWidth() - left - right,
                      (float) button.getHeight() - top - bottom, base, thickness, 2.0f, button.isConnectedOnLeft(),
                      button.isConnectedOnRight(), button.isConnectedOnTop(), button.isConnectedOnBottom());

    // Which button Return or the space bar would press.
    if (button.hasKeyboardFocus (false))
        drawFocusRing (g, button.getLocalBounds().toFloat(), 3.0f);
}

Font DefaultLookAndFeel::getTextButtonFont (TextButton&, int buttonHeight)
{
    return arialFont (jmin (0.9f * (float) buttonHeight, 14.0f));
}

void DefaultLookAndFeel::drawButtonText (Graphics& g, TextButton& button, bool, bool)
{
    const Font font (getTextButtonFont (button, button.getHeight()));
    g.setFont (font);
    g.setColour (button.findColour (button.getToggleState() ? TextButton::textColourOnId : TextButton::textColourOffId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    const int yIndent = jmin (4, button.proportionOfHeight (0.3f));
    const int corner = jmin (button.getHeight(), button.getWidth()) / 2;
    const int h6 = roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = jmin (h6, 2 + corner / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = jmin (h6, 2 + corner / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;

    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2,
                          Justification::centred, 2);
}

void DefaultLookAndFeel::drawToggleButton (Graphics& g, ToggleButton& button, bool isMouseOver, bool isDown)
{
    const bool enabled = button.isEnabled();
    const float height = (float) button.getHeight();
    const float fontSize = jmin (15.0f, height * 0.75f);
    const float diameter = fontSize * 0.7f;

    const auto indicator = createBaseColour (
        Colour (button.getToggleState() ? amber : grey).withAlpha (enabled ? 1.0f : 0.5f), true, isMouseOver, isDown);
    const float thickness = ! enabled ? 0.3f : ((isMouseOver || isDown) ? 1.1f : 0.5f);

    drawGlassSphere (g, 1.0f, (height - fontSize) * 0.5f + (fontSize - diameter) * 0.5f, diameter, indicator,
                     thickness);

    g.setColour (button.findColour (ToggleButton::textColourId));
    g.setFont (fontSize);
    if (! enabled)
        g.setOpacity (0.5f);

    g.drawFittedText (button.getButtonText(), (int) fontSize + 5, 0, button.getWidth() - (int) fontSize - 7,
                      button.getHeight(), Justification::centredLeft, 10);

    if (button.hasKeyboardFocus (false))
        drawFocusRing (g, button.getLocalBounds().toFloat(), 3.0f);
}

void DefaultLookAndFeel::drawComboBox (Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                                       int buttonW, int buttonH, ComboBox& box)
{
    LookAndFeel_V3::drawComboBox (g, width, height, isButtonDown, buttonX, buttonY, buttonW, buttonH, box);
    if (box.hasKeyboardFocus (true))
        drawFocusRing (g, Rectangle<int> (width, height).toFloat(), 2.0f);
}

//==============================================================================
AlertWindow* DefaultLookAndFeel::createAlertWindow (const String& title, const String& message, const String& button1,
                                                    const String& button2, const String& button3,
                                                    MessageBoxIconType iconType, int numButtons,
                                                    Component* associatedComponent)
{
    auto* window = new AlertWindow (title, message, iconType, associatedComponent);
    window->setColour (AlertWindow::textColourId, Colour (lightText));

    if (numButtons == 1)
    {
        window->addButton (button1, 0, KeyPress (KeyPress::escapeKey), KeyPress (KeyPress::returnKey));
        return window;
    }

    const KeyPress first ((int) CharacterFunctions::toLowerCase (button1[0]), 0, 0);
    KeyPress second ((int) CharacterFunctions::toLowerCase (button2[0]), 0, 0);
    if (first == second)
        second = KeyPress();

    if (numButtons == 2)
    {
        window->addButton (button1, 1, KeyPress (KeyPress::returnKey), first);
        window->addButton (button2, 0, KeyPress (KeyPress::escapeKey), second);
    }
    else if (numButtons == 3)
    {
        window->addButton (button1, 1, first);
        window->addButton (button2, 2, second);
        window->addButton (button3, 0, KeyPress (KeyPress::escapeKey));
    }
    return window;
}

void DefaultLookAndFeel::drawAlertBox (Graphics& g, AlertWindow& alert, const Rectangle<int>& textArea,
                                       TextLayout& textLayout)
{
    g.fillAll (Colour (surface));

    // The icon stays within the margin the box keeps for it left of the text (its width less a gap),
    // so that it covers no letter of the title or the text.
    const int iconSize = jmin (alertIconSpace - 2 * alertEdgeGap, jmax (0, alert.getHeight() - 2 * alertEdgeGap));
    const Rectangle<float> iconRect ((float) alertEdgeGap, (float) alertEdgeGap + 2.0f, (float) iconSize,
                                     (float) iconSize);

    int iconSpace = 0;
    uint32 outline = amber;
    const auto type = alert.getAlertType();

    if (type != MessageBoxIconType::NoIcon)
    {
        Path icon;
        char character;
        if (type == MessageBoxIconType::WarningIcon)
        {
            outline = warningColour;
            character = '!';
            icon.addTriangle (iconRect.getCentreX(), iconRect.getY(), iconRect.getRight(), iconRect.getBottom(),
                              iconRect.getX(), iconRect.getBottom());
            icon = icon.createPathWithRoundedCorners (5.0f);
        }
        else
        {
            const bool info = type == MessageBoxIconType::InfoIcon;
            outline = info ? infoColour : questionColour;
            character = info ? 'i' : '?';
            icon.addEllipse (iconRect);
        }

        GlyphArrangement glyph;
        glyph.addFittedText (Font (iconRect.getHeight() * 0.9f, Font::bold), String::charToString ((juce_wchar) character),
                             iconRect.getX(), iconRect.getY(), iconRect.getWidth(), iconRect.getHeight(),
                             Justification::centred, false);
        glyph.createPath (icon);
        icon.setUsingNonZeroWinding (false); // the character is cut out of the shape

        g.setColour (Colour (outline));
        g.fillPath (icon);
        iconSpace = alertIconSpace;
    }

    g.setColour (Colour (lightText));
    textLayout.draw (g, Rectangle<int> (textArea.getX() + iconSpace, textArea.getY(), textArea.getWidth() - iconSpace, textArea.getHeight()).toFloat());

    g.setColour (Colour (outline));
    g.drawRect (0, 0, alert.getWidth(), alert.getHeight());
}

int DefaultLookAndFeel::getAlertBoxWindowFlags()
{
    static_assert ((ComponentPeer::windowAppearsOnTaskbar | ComponentPeer::windowHasDropShadow) == 0x101);
    return ComponentPeer::windowAppearsOnTaskbar | ComponentPeer::windowHasDropShadow;
}

int DefaultLookAndFeel::getAlertWindowButtonHeight() { return 28; }
Font DefaultLookAndFeel::getAlertWindowMessageFont() { return Font (15.0f); }
Font DefaultLookAndFeel::getAlertWindowFont() { return Font (12.0f); }

//==============================================================================
void DefaultLookAndFeel::drawScrollbar (Graphics& g, ScrollBar& bar, int x, int y, int width, int height,
                                        bool isScrollbarVertical, int thumbStart, int thumbSize, bool isMouseOver,
                                        bool isMouseDown)
{
    Path thumb;
    if (thumbSize > 0)
    {
        const float indent = (float) (isScrollbarVertical ? width : height) * 0.25f;
        const float indent2 = indent * 2.0f;
        if (isScrollbarVertical)
            thumb.addRoundedRectangle ((float) x + indent, (float) thumbStart + indent, (float) width - indent2,
                                       (float) thumbSize - indent2, ((float) width - indent2) * 0.5f);
        else
            thumb.addRoundedRectangle ((float) thumbStart + indent, (float) y + indent, (float) thumbSize - indent2,
                                       (float) height - indent2, ((float) height - indent2) * 0.5f);
    }

    const bool active = isMouseOver || isMouseDown;
    auto colour = bar.findColour (ScrollBar::thumbColourId, true);
    if (active)
        colour = colour.withMultipliedAlpha (2.0f);

    g.setColour (colour);
    g.fillPath (thumb);
    g.setColour (colour.contrasting (active ? 0.2f : 0.1f));
    g.strokePath (thumb, PathStrokeType (1.0f));
}

void DefaultLookAndFeel::drawRotarySlider (Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float startAngle, float endAngle, Slider& slider)
{
    const float radius = jmin ((float) width * 0.5f, (float) height * 0.5f) - 2.0f;
    const float cx = (float) x + (float) width * 0.5f;
    const float cy = (float) y + (float) height * 0.5f;
    const float angle = startAngle + sliderPos * (endAngle - startAngle);
    const bool enabled = slider.isEnabled();
    const bool hover = slider.isMouseOverOrDragging() && enabled;

    Path ring;
    ring.addPieSegment (cx - radius, cy - radius, radius * 2.0f, radius * 2.0f, startAngle, endAngle, 0.8f);
    ring.closeSubPath();
    g.setColour (enabled ? Colour (grey) : Colour (disabledGrey));
    g.fillPath (ring);

    // The thumb colour is never drawn as such: it tells where the value arc starts.
    const auto marker = slider.findColour (Slider::thumbColourId).getARGB();
    const float origin = marker == arcFromCentre ? (startAngle + endAngle) * 0.5f
        : marker == arcFromEnd                   ? endAngle
                                                 : startAngle;
    if (origin != angle)
    {
        Path arc;
        arc.addPieSegment (cx - radius, cy - radius, radius * 2.0f, radius * 2.0f, origin, angle, 0.8f);
        g.setColour (enabled ? slider.findColour (Slider::rotarySliderFillColourId).withAlpha (hover ? 0.8f : 1.0f)
                             : Colour (disabledGrey));
        g.fillPath (arc);
    }

    const float r2 = radius * 1.6f;
    drawGlassSphere (g, cx - r2 * 0.4f, cy - r2 * 0.4f, r2 * 0.8f, createBaseColour (Colour (surface), true, hover, false),
                     hover ? 1.0f : 0.6f);

    Path pointer;
    pointer.addLineSegment (Line<float> (0.0f, 0.0f, 0.0f, -r2 * 0.34f), r2 * 0.1f);
    g.setColour (Colours::white);
    g.fillPath (pointer, AffineTransform::rotation (angle).translated (cx, cy));
}

void DefaultLookAndFeel::drawTabButton (TabBarButton& button, Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const auto area = button.getActiveArea();
    const auto orientation = button.getTabbedButtonBar().getOrientation();
    const auto background = button.getTabBackgroundColour();

    if (button.getToggleState())
    {
        g.setColour (background);
    }
    else
    {
        Point<int> p1, p2;
        switch (orientation)
        {
            case TabbedButtonBar::TabsAtBottom:
                p1 = area.getBottomLeft();
                p2 = area.getTopLeft();
                break;
            case TabbedButtonBar::TabsAtTop:
                p1 = area.getTopLeft();
                p2 = area.getBottomLeft();
                break;
            case TabbedButtonBar::TabsAtRight:
                p1 = area.getTopRight();
                p2 = area.getTopLeft();
                break;
            case TabbedButtonBar::TabsAtLeft:
                p1 = area.getTopLeft();
                p2 = area.getTopRight();
                break;
            default: break;
        }
        g.setGradientFill (
            ColourGradient (background.brighter (0.2f), p1.toFloat(), background.darker (0.1f), p2.toFloat(), false));
    }
    g.fillRect (area);

    g.setColour (button.findColour (TabbedButtonBar::tabOutlineColourId));
    auto r = area;
    if (orientation != TabbedButtonBar::TabsAtBottom)
        g.fillRect (r.removeFromTop (1));
    if (orientation != TabbedButtonBar::TabsAtTop)
        g.fillRect (r.removeFromBottom (1));
    if (orientation != TabbedButtonBar::TabsAtRight)
        g.fillRect (r.removeFromLeft (1));
    if (orientation != TabbedButtonBar::TabsAtLeft)
        g.fillRect (r.removeFromRight (1));

    drawTabButtonText (button, g, isMouseOver, isMouseDown);

    if (button.hasKeyboardFocus (false))
        drawFocusRing (g, area.toFloat(), 2.0f);
}

int DefaultLookAndFeel::getTabButtonBestWidth (TabBarButton& button, int tabDepth)
{
    // The framework measures the caption in its plain default font, too narrow for the bold one.
    int width = arialFont ((float) tabDepth * 0.6f).getStringWidth (button.getButtonText().trim()) + tabDepth;
    if (auto* extra = button.getExtraComponent())
        width += button.getTabbedButtonBar().isVertical() ? extra->getHeight() : extra->getWidth();
    return jlimit (tabDepth * 2, tabDepth * 8, width);
}

void DefaultLookAndFeel::drawTabButtonText (TabBarButton& button, Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const auto area = button.getTextArea().toFloat();
    auto& bar = button.getTabbedButtonBar();
    float length = area.getWidth(), depth = area.getHeight();
    if (bar.isVertical())
        std::swap (length, depth);

    auto font = arialFont (depth * 0.6f);
    font.setUnderline (button.hasKeyboardFocus (false));

    AffineTransform t;
    switch (bar.getOrientation())
    {
        case TabbedButtonBar::TabsAtLeft:
            t = t.rotated (MathConstants<float>::pi * -0.5f).translated (area.getX(), area.getBottom());
            break;
        case TabbedButtonBar::TabsAtRight:
            t = t.rotated (MathConstants<float>::pi * 0.5f).translated (area.getRight(), area.getY());
            break;
        default:
            t = t.translated (area.getX(), area.getY());
            break;
    }

    const auto id = button.isFrontTab() ? TabbedButtonBar::frontTextColourId : TabbedButtonBar::tabTextColourId;
    Colour colour;
    if (button.isColourSpecified (id))
        colour = button.findColour (id);
    else if (bar.isColourSpecified (id))
        colour = bar.findColour (id);
    else if (isColourSpecified (id))
        colour = findColour (id);
    else
        colour = button.getTabBackgroundColour().contrasting (1.0f);

    const float alpha = button.isEnabled() ? ((isMouseOver || isMouseDown) ? 1.0f : 0.8f) : 0.3f;
    g.setColour (colour.withMultipliedAlpha (alpha));
    g.setFont (font);
    g.addTransform (t);
    g.drawFittedText (button.getButtonText().trim(), 0, 0, (int) length, (int) depth, Justification::centred,
                      jmax (1, (int) depth / 12));
}
} // namespace kr
