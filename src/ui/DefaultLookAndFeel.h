#pragma once
// The application's dark grey and amber appearance.
//
// Amber (0xFFFDBB30) marks what is active or selected, 0xFFEAEFE3 and
// 0xFFB8B8B8 are text colours, 0xFF333333 and 0xFF5C5C5C surfaces and
// outlines. The main panel fills the colour table and installs one instance as
// the default look and feel; everything not overridden here keeps the
// LookAndFeel_V3 drawing with the colours of that table.
#include <juce_gui_basics/juce_gui_basics.h>

namespace kr
{
class DefaultLookAndFeel : public juce::LookAndFeel_V3
{
public:
    /** Thumb colours that choose where a rotary knob's value arc starts. */
    static constexpr juce::uint32 arcFromCentre = 0x00000000; // gains: from the middle of the range
    static constexpr juce::uint32 arcFromEnd = 0x00000001;    // thresholds: down from the maximum

    DefaultLookAndFeel() = default;

    // Fonts: "Arial" is mapped to an installed family (see ui/Fonts.h).
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    // Buttons
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOver, bool isDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isMouseOver, bool isDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOver, bool isDown) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    /** The amber ring of the control that has the keyboard focus (buttons, toggles, boxes, tabs;
        text fields show their caret). */
    static void drawFocusRing (juce::Graphics&, juce::Rectangle<float> area, float cornerSize);

    // Alert windows
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    int getAlertBoxWindowFlags() override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    // Text fields
    /** A caret that blinks only while its field has the keyboard focus (JUCE's blinks on from
        the first time it is placed, focused or not: a timer per field of the window). */
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;

    // Scroll bars, knobs, tabs
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    /** LookAndFeel_V3's tab shape with the captions of drawTabButtonText (V3 draws its
        own captions and would never call it). */
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabButtonText (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    /** Room for the caption in the font it is drawn in, with half the depth on either side. */
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;

    // Helpers of the drawing operations
    static juce::Colour createBaseColour (juce::Colour colour, bool hasKeyboardFocus, bool isMouseOver,
                                          bool isDown);
    static void drawGlassLozenge (juce::Graphics&, float x, float y, float width, float height,
                                  juce::Colour colour, float outlineThickness, float cornerSize,
                                  bool flatOnLeft, bool flatOnRight, bool flatOnTop, bool flatOnBottom);
    static void drawGlassSphere (juce::Graphics&, float x, float y, float diameter, juce::Colour colour,
                                 float outlineThickness);
    static juce::Path createRoundedPath (float x, float y, float width, float height, float cornerSize,
                                         bool roundTopLeft, bool roundTopRight, bool roundBottomLeft,
                                         bool roundBottomRight);

    /** The margin left of an alert box's text that its icon takes, and the box's edge gap. */
    static constexpr int alertIconSpace = 80;
    static constexpr int alertEdgeGap = 10;

    /** Colours of the alert icons and outlines. */
    static constexpr juce::uint32 warningColour = 0xFFEF464E;
    static constexpr juce::uint32 questionColour = 0xFFFDBB30;
    static constexpr juce::uint32 infoColour = 0xFF5C5C5C;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DefaultLookAndFeel)
};
} // namespace kr
