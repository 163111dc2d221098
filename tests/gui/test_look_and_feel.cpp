/*
 * Paints controls and alert boxes through DefaultLookAndFeel into plain RGB images and compares
 * chosen pixels with the expected colours; the remaining tests ask the look for its fonts and for
 * the keys its alert buttons answer. The usual path runs from a component given the look, through
 * paintOnBlack, to a pixel judged by near and printed by hex when it differs. Sample points are
 * worked out from the geometry of the drawing, so a change of size or angle in the look moves them
 * too. A look is either installed as the global default or set on one component, and must be
 * detached again before it is destroyed.
 */
#include <gtest/gtest.h>

#include "ui/DefaultLookAndFeel.h"
#include "ui/Fonts.h"

using namespace kr;

namespace
{
juce::Image paintOnBlack (juce::Component& c)
{
    // An RGB image keeps no alpha, so translucent paint is read back already blended with the
    // black below it.
    juce::Image image (juce::Image::RGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    // The flag ignores the component's own alpha, so the picture shows just what the look draws.
    c.paintEntireComponent (g, true);
    return image;
}

// Compares channel by channel and leaves alpha out. The small default tolerance absorbs rounding
// from blending.
bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

std::string hex (juce::Colour c) { return c.toDisplayString (false).toStdString(); }

const juce::Colour amber (0xFFFDBB30);
const juce::Colour ringGrey (0xFF5C5C5C);
// What one coat of the half-transparent grey leaves on black: about half of 0x80, so 0x40 in each
// channel.
const juce::Colour disabledOnBlack = juce::Colours::black.overlaidWith (juce::Colour (0x80808080));

/** The look and feel installed as the default for one test, as the panel does. */
struct Installed
{
    Installed()
    {
        // The new default must be in place before the cache is emptied: fonts resolved from then
        // on ask this look, while a typeface cached earlier would be handed out without asking it.
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        juce::Typeface::clearTypefaceCache();
    }
    // The destructor's body runs before the member look is destroyed, so the global default does
    // not point at a dead object.
    ~Installed() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    DefaultLookAndFeel look;
};
} // namespace

TEST (Fonts, ArialResolvesToAnInstalledFamilyWithGlyphs)
{
    EXPECT_EQ (arialFamily(), "Liberation Sans"); // fonts-liberation is a build dependency
    auto typeface = arialFont (14.0f).getTypefacePtr();
    EXPECT_EQ (typeface->getName(), "Liberation Sans");
    EXPECT_EQ (typeface->getStyle(), "Bold");
    EXPECT_GT (arialFont (14.0f).getStringWidth ("0 dB"), 20);
}

TEST (Fonts, TheLookAndFeelMapsFontsNamedArial)
{
    // Pages create fonts named "Arial" themselves; without the mapping they draw nothing.
    Installed installed;
    // Made after the look is installed, since the typeface is looked up through the default look.
    const juce::Font named ("Arial", 14.0f, juce::Font::bold);
    EXPECT_EQ (named.getTypefacePtr()->getName(), "Liberation Sans");
    EXPECT_EQ (named.getTypefacePtr()->getStyle(), "Bold");
    // Equal widths show that both ways of asking for the font end at the same face and size.
    EXPECT_EQ (named.getStringWidth ("Filter/Crossover"), arialFont (14.0f).getStringWidth ("Filter/Crossover"));

    juce::Image image (juce::Image::RGB, 60, 20, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.setFont (named);
    g.drawText ("0 dB", 0, 0, 60, 20, juce::Justification::centred);
    // Names and widths alone do not prove that anything is drawn, so the bright pixels of the 60 x
    // 20 picture are counted; each comparison adds 0 or 1.
    int inked = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x)
            inked += image.getPixelAt (x, y).getBrightness() > 0.5f;
    EXPECT_GT (inked, 30);
}

TEST (DefaultLookAndFeel, TextButtonFontIsBoldArialAtMostFourteen)
{
    DefaultLookAndFeel look;
    juce::TextButton button ("b");
    // The expected sizes fit 0.9 of the button's height with a cap of 14: 10 gives 9, 15 gives
    // 13.5, and 24 would give 21.6 but stops at 14.
    for (auto [height, expected] : { std::pair { 24, 14.0f }, { 10, 9.0f }, { 15, 13.5f } })
    {
        const auto font = look.getTextButtonFont (button, height);
        EXPECT_FLOAT_EQ (font.getHeight(), expected) << height;
        EXPECT_EQ (font.getTypefaceStyle(), "Bold");
        EXPECT_EQ (font.getTypefaceName(), arialFamily());
    }
}

namespace
{
/** A 60 x 60 knob without text box: centre (30, 30), ring between radii 22.4 and 28,
    the range from 1.2 pi to 2.8 pi (clockwise from the top), so its middle is at the top. */
struct Knob
{
    // The picture is taken once, as the last step, so everything that affects it has to be set
    // before; later changes to the slider do not reach it. The thumb colour is passed in because
    // the look reads it as the choice of where the arc begins.
    Knob (double min, double max, double value, juce::uint32 thumb, bool enabled = true)
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider.setRange (min, max);
        // Set after the range, because a slider clamps its value to the range it has at that
        // moment.
        slider.setValue (value, juce::dontSendNotification);
        slider.setColour (juce::Slider::thumbColourId, juce::Colour (thumb));
        slider.setColour (juce::Slider::rotarySliderFillColourId, amber);
        slider.setEnabled (enabled);
        slider.setLookAndFeel (&look);
        slider.setBounds (0, 0, 60, 60);
        image = paintOnBlack (slider);
    }
    ~Knob() { slider.setLookAndFeel (nullptr); }

    /** The ring's colour at an angle clockwise from the top. */
    juce::Colour at (float radians) const
    {
        // Radius 25 is close to the middle of the ring, away from its blended edges. Since y grows
        // downwards the cosine is subtracted: the angle 2 pi gives the pixel (30, 5), straight
        // above the centre.
        return image.getPixelAt (juce::roundToInt (30.0f + 25.0f * std::sin (radians)),
                                 juce::roundToInt (30.0f - 25.0f * std::cos (radians)));
    }

    // Declared before the slider, so it is destroyed after it.
    DefaultLookAndFeel look;
    juce::Slider slider;
    juce::Image image;
};

constexpr float pi = juce::MathConstants<float>::pi;
// The top is written as 2 pi and not 0 so that start < top < end holds and offsets from each can
// be used directly.
constexpr float start = 1.2f * pi, end = 2.8f * pi, top = 2.0f * pi;
} // namespace

TEST (DefaultLookAndFeel, KnobArcStartsWhereTheThumbColourSays)
{
    struct Case
    {
        const char* what;
        double min, max, value;
        juce::uint32 thumb;
        float filledAt, emptyAt;
    };
    // The value's angle is start + proportion * 1.6 pi. For +6 in -15 to 15 the proportion is 0.7
    // and the angle 2.32 pi, so the arc covers 2 pi to 2.32 pi and the sample at top + 0.3 (about
    // 2.1 pi) is filled. For -10 in -30 to 0 the angle is about 2.27 pi, and the arc runs from
    // there to 2.8 pi.
    const Case cases[] = {
        // Gains grow from the top: +6 dB clockwise, -6 dB counter-clockwise.
        { "gain +6 dB", -15, 15, 6, DefaultLookAndFeel::arcFromCentre, top + 0.3f, top - 0.3f },
        { "gain -6 dB", -15, 15, -6, DefaultLookAndFeel::arcFromCentre, top - 0.3f, top + 0.3f },
        // Limiter thresholds grow back from the end of the range.
        { "threshold -10 dB", -30, 0, -10, DefaultLookAndFeel::arcFromEnd, end - 0.2f, start + 0.2f },
        // Any other thumb colour fills from the start.
        { "frequency", 0, 10, 3, 0xFFF3F3F3, start + 0.2f, end - 0.2f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Knob knob (c.min, c.max, c.value, c.thumb);
        EXPECT_TRUE (near (knob.at (c.filledAt), amber)) << hex (knob.at (c.filledAt));
        EXPECT_TRUE (near (knob.at (c.emptyAt), ringGrey)) << hex (knob.at (c.emptyAt));
    }
}

TEST (DefaultLookAndFeel, KnobAtItsOriginShowsNoArc)
{
    Knob gain (-15, 15, 0, DefaultLookAndFeel::arcFromCentre);
    Knob threshold (-30, 0, 0, DefaultLookAndFeel::arcFromEnd);
    // Samples on both sides of the top and near both ends, so an arc drawn from the wrong origin
    // would be met by at least one of them.
    for (float a : { start + 0.2f, top - 0.2f, top + 0.2f, end - 0.2f })
    {
        EXPECT_TRUE (near (gain.at (a), ringGrey)) << a << " " << hex (gain.at (a));
        EXPECT_TRUE (near (threshold.at (a), ringGrey)) << a << " " << hex (threshold.at (a));
    }
}

TEST (DefaultLookAndFeel, DisabledKnobDrawsRingAndArcInTranslucentGrey)
{
    // The arc lies over the ring, so its half-transparent grey is laid on twice.
    Knob knob (-15, 15, 6, DefaultLookAndFeel::arcFromCentre, false);
    // The second coat brings 0x40 to about 0x60, far enough from the bare ring for the tolerance
    // of 3 to tell them apart.
    const auto twice = disabledOnBlack.overlaidWith (juce::Colour (0x80808080));
    EXPECT_TRUE (near (knob.at (top + 0.3f), twice)) << hex (knob.at (top + 0.3f));
    EXPECT_TRUE (near (knob.at (top - 0.3f), disabledOnBlack)) << hex (knob.at (top - 0.3f));
}

TEST (DefaultLookAndFeel, KnobPointerIsWhiteAtTheValueAngle)
{
    Knob knob (-15, 15, 15, DefaultLookAndFeel::arcFromCentre); // pointer at the end angle
    // This comes to about 13.2, which at the end angle of 2.8 pi is the pixel (38, 41), to the
    // lower right of the centre. The wider tolerance below allows for the pointer's soft edges.
    const float r = 0.34f * 1.6f * 28.0f - 2.0f;                // just inside its tip
    const auto tip = knob.image.getPixelAt (juce::roundToInt (30.0f + r * std::sin (end)),
                                            juce::roundToInt (30.0f - r * std::cos (end)));
    EXPECT_TRUE (near (tip, juce::Colours::white, 10)) << hex (tip);
}

namespace
{
/** Draws an alert box of a type and returns the picture. */
juce::Image alertPicture (DefaultLookAndFeel& look, juce::MessageBoxIconType type)
{
    // The caller owns the window that the look creates.
    std::unique_ptr<juce::AlertWindow> window (
        look.createAlertWindow ("Title", "Message text", "Ok", {}, {}, type, 1, nullptr));
    window->setSize (400, 150);
    juce::Image image (juce::Image::RGB, 400, 150, true);
    juce::Graphics g (image);
    juce::TextLayout layout;
    // Called directly with a fixed text area and an empty layout, so no message text can cover the
    // sampled pixels.
    look.drawAlertBox (g, *window, { 20, 20, 360, 80 }, layout);
    return image;
}
} // namespace

TEST (DefaultLookAndFeel, AlertBoxIconAndOutlineColours)
{
    DefaultLookAndFeel look;
    struct Case
    {
        juce::MessageBoxIconType type;
        juce::uint32 colour;
    };
    for (const auto& c : { Case { juce::MessageBoxIconType::QuestionIcon, 0xFFFDBB30 },
                           Case { juce::MessageBoxIconType::WarningIcon, 0xFFEF464E },
                           Case { juce::MessageBoxIconType::InfoIcon, 0xFF5C5C5C },
                           Case { juce::MessageBoxIconType::NoIcon, 0xFFFDBB30 } })
    {
        SCOPED_TRACE ((int) c.type);
        const auto image = alertPicture (look, c.type);
        // The icon is 60 px square at (10, 12); (25, 62) lies inside the circle and the
        // triangle but clear of the cut-out character.
        const bool hasIcon = c.type != juce::MessageBoxIconType::NoIcon;
        // From the icon's centre (40, 42) this point is 25 px away, inside the radius of 30.
        // Without an icon the box's background shows here, though the outline is still coloured.
        EXPECT_EQ (image.getPixelAt (25, 62), juce::Colour (hasIcon ? c.colour : 0xFF333333))
            << hex (image.getPixelAt (25, 62));
        EXPECT_EQ (image.getPixelAt (200, 0), juce::Colour (c.colour));
        EXPECT_EQ (image.getPixelAt (399, 75), juce::Colour (c.colour));
        EXPECT_EQ (image.getPixelAt (300, 140), juce::Colour (0xFF333333));
    }
}

TEST (DefaultLookAndFeel, AlertIconsLeaveTheTitleAndTheTextClear)
{
    DefaultLookAndFeel look;
    for (auto type : { juce::MessageBoxIconType::QuestionIcon, juce::MessageBoxIconType::WarningIcon })
    {
        SCOPED_TRACE ((int) type);
        std::unique_ptr<juce::AlertWindow> box (look.createAlertWindow (
            "Changing Amplifier Mode...", "Wide words of a question\nover several lines\nand more lines", "Yes", "No", {},
            type, 2, nullptr));
        // Set on the box itself, so that the snapshot uses this look without changing the global
        // default.
        box->setLookAndFeel (&look);
        const auto image = box->createComponentSnapshot (box->getLocalBounds(), true, 1.0f);
        // The icon's rightmost column, and the first column of the title's and text's letters.
        const juce::Colour text (0xFFEAEFE3);
        const juce::Colour icon (type == juce::MessageBoxIconType::WarningIcon ? DefaultLookAndFeel::warningColour
                                                                               : DefaultLookAndFeel::questionColour);
        // Both start at values no match can give, so the assertions after the scan fail if either
        // colour was not found at all.
        int iconRight = -1, textLeft = image.getWidth();
        // The margin of 2 px skips the outline, which has the icon's colour and would otherwise
        // put iconRight at the box's right edge.
        for (int y = 2; y < juce::jmin (image.getHeight() - 2, 100); ++y)
            for (int x = 2; x < image.getWidth() - 2; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (p == icon)
                    iconRight = juce::jmax (iconRight, x);
                else if (p == text)
                    textLeft = juce::jmin (textLeft, x);
            }
        ASSERT_GE (iconRight, 0);
        ASSERT_LT (textLeft, image.getWidth());
        // Only exact colours were counted, so blended edge pixels lie outside both columns; the 8
        // px leave room for them.
        EXPECT_LT (iconRight + 8, textLeft);
        box->setLookAndFeel (nullptr);
    }
}

TEST (DefaultLookAndFeel, AlertButtonsAnswerTheirKeys)
{
    DefaultLookAndFeel look;
    const juce::KeyPress enter (juce::KeyPress::returnKey), escape (juce::KeyPress::escapeKey);
    const juce::KeyPress c ('c', 0, 0), s ('s', 0, 0);

    struct Case
    {
        juce::StringArray buttons;
        const char* button;
        juce::KeyPress key;
        bool answers;
    };
    // Enter answers the first button of a box with one or two buttons, but not of one with three.
    // Escape answers the last button, which for a lone "Ok" is also the first.
    const Case cases[] = {
        { { "Ok" }, "Ok", enter, true },
        { { "Ok" }, "Ok", escape, true },
        { { "Connect", "Cancel" }, "Connect", enter, true },
        { { "Connect", "Cancel" }, "Connect", c, true },
        { { "Connect", "Cancel" }, "Cancel", escape, true },
        { { "Connect", "Cancel" }, "Cancel", c, false }, // same letter as the first: dropped
        { { "Save", "Discard", "Cancel" }, "Save", s, true },
        { { "Save", "Discard", "Cancel" }, "Save", enter, false },
        { { "Save", "Discard", "Cancel" }, "Discard", juce::KeyPress ('d', 0, 0), true },
        { { "Save", "Discard", "Cancel" }, "Cancel", escape, true },
        { { "Save", "Discard", "Cancel" }, "Cancel", c, false },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.buttons.joinIntoString ("/") + " " + k.button + " " + k.key.getTextDescription());
        // A StringArray gives an empty string for an index past its end, so the shorter cases can
        // pass all three texts; the count says how many buttons are meant.
        std::unique_ptr<juce::AlertWindow> window (look.createAlertWindow (
            "T", "M", k.buttons[0], k.buttons[1], k.buttons[2], juce::MessageBoxIconType::NoIcon, k.buttons.size(),
            nullptr));
        EXPECT_EQ (window->getNumButtons(), k.buttons.size());
        EXPECT_EQ (window->findColour (juce::AlertWindow::textColourId), juce::Colour (0xFFEAEFE3));
        juce::Button* found = nullptr;
        for (auto* child : window->getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == k.button)
                found = b;
        ASSERT_NE (found, nullptr);
        // Asks for the registered shortcut and does not press the key, so no box has to be shown
        // or closed.
        EXPECT_EQ (found->isRegisteredForShortcut (k.key), k.answers);
    }
}

TEST (DefaultLookAndFeel, ToggleIndicatorIsAmberWhenOnAndGreyWhenOff)
{
    DefaultLookAndFeel look;
    juce::ToggleButton toggle ("Link");
    toggle.setLookAndFeel (&look);
    toggle.setBounds (0, 0, 100, 20);
    // Font size 15, indicator 10.5 px across at (1, 4.75): its lower half is its colour.
    auto indicator = [&] { return paintOnBlack (toggle).getPixelAt (6, 12); };

    // The indicator is painted anew at each call, so the state must be set before it is read. Its
    // centre is near (6, 10), which puts the sampled pixel 2 px below it.
    toggle.setToggleState (true, juce::dontSendNotification);
    const auto on = indicator();
    // Compares the channels with each other and not with an exact amber, which leaves room for
    // shading: plain amber has gaps of 66 and 139 here.
    EXPECT_GT (on.getRed(), on.getGreen() + 20) << hex (on);
    EXPECT_GT (on.getGreen(), on.getBlue() + 60) << hex (on);

    toggle.setToggleState (false, juce::dontSendNotification);
    const auto off = indicator();
    EXPECT_NEAR (off.getRed(), off.getBlue(), 4) << hex (off);
    EXPECT_LT (off.getBrightness(), 0.6f) << hex (off);
    toggle.setLookAndFeel (nullptr);
}
