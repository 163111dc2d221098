#include "pages/AmplifierList.h"

#include "model/Tables.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <cmath>

namespace kr
{
using namespace juce;

namespace
{
/** A meter's share of its length: -60 dB (and below) is empty, 0 dB full. */
float meterFill (float amplitude)
{
    const double dB = 20.0 * std::log10 ((double) amplitude) + 1.2;
    if (! (dB > -60.0))
        return 0.0f;
    return (float) jlimit (0.0, 1.0, (dB + 60.0) / 60.0);
}

String rowText (const Rack::Entry& e)
{
    const auto name = e.info.identified ? String::fromUTF8 (e.info.name.c_str()) : String ("?");
    return name + "  " + modelNames[validModelIndex (e.info.modelIndex)] + "  " + String::fromUTF8 (e.location.c_str());
}
} // namespace

AmplifierList::Row::Row() : Button ("amplifier")
{
    setClickingTogglesState (false);
    setWantsKeyboardFocus (false);
}

void AmplifierList::Row::paintButton (Graphics& g, bool highlighted, bool down)
{
    auto r = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (Colour (entry.open ? palette::surface : 0xff1a1a1a).brighter (down ? 0.3f : highlighted ? 0.15f
                                                                                                         : 0.0f));
    g.fillRoundedRectangle (r, 3.0f);
    if (entry.online)
    {
        g.setColour (Colour (palette::amber));
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
    }

    // The mark: filled for the amplifier the editor is online with, a ring for one it holds only.
    const auto mark = Rectangle<float> (6.0f, (float) getHeight() / 2.0f - 4.0f, 8.0f, 8.0f);
    g.setColour (Colour (palette::amber));
    if (entry.online)
        g.fillEllipse (mark);
    else if (entry.open)
        g.drawEllipse (mark, 1.5f);

    const bool known = entry.info.identified;
    g.setColour (Colour (known ? palette::buttonText : palette::labelText));
    g.setFont (arialFont (14.0f, true));
    g.drawText (known ? String::fromUTF8 (entry.info.name.c_str()) : String ("(not answering)"), 20, 0, 104,
                getHeight(), Justification::centredLeft, true);
    g.setColour (Colour (palette::labelText));
    g.setFont (arialFont (13.0f, false));
    g.drawText (modelNames[validModelIndex (entry.info.modelIndex)], 126, 0, 64, getHeight(), Justification::centredLeft, true);
    g.drawFittedText (String::fromUTF8 (entry.location.c_str()), 192, 0, getWidth() - 192 - 46, getHeight(),
                      Justification::centredLeft, 1, 0.8f);

    // The live meters of the amplifier the editor is online with: inputs A, B, outputs A, B.
    if (entry.online)
        for (int i = 0; i < 4; ++i)
        {
            const auto x = (float) getWidth() - 42.0f + (float) i * 9.0f + (i >= 2 ? 4.0f : 0.0f);
            const auto bar = Rectangle<float> (x, 4.0f, 6.0f, (float) getHeight() - 8.0f);
            g.setColour (Colours::black);
            g.fillRect (bar);
            g.setColour (palette::channelColour (i % 2));
            // Whole pixels, as setMeterLevels compares them.
            g.fillRect (bar.withTop (bar.getBottom() - (float) roundToInt (bar.getHeight() * levels[(size_t) i])));
        }
}

AmplifierList::AmplifierList (Rack& r) : Component ("amplifiers"), rack (r) {}

void AmplifierList::refresh()
{
    shown = rack.entries();
    while (rows.size() > (int) shown.size())
        rows.removeLast();
    while (rows.size() < (int) shown.size())
    {
        auto* row = rows.add (new Row());
        row->onClick = [this, row] {
            // The path, not the row: the list may have changed under a modal loop since.
            const auto path = row->entry.info.path;
            rack.choose (path);
        };
        addAndMakeVisible (row);
    }
    for (int i = 0; i < rows.size(); ++i)
    {
        auto& row = *rows[i];
        const bool wasOnline = row.entry.online;
        row.entry = shown[(size_t) i];
        if (! row.entry.online || ! wasOnline)
            row.levels = {};
        row.setButtonText (rowText (row.entry));
        row.setToggleState (row.entry.open, dontSendNotification);
        row.setTooltip (String::fromUTF8 (row.entry.info.path.c_str())
                        + (row.entry.info.firmware.empty() ? String() : ", firmware " + String::fromUTF8 (row.entry.info.firmware.c_str())));
        row.repaint();
    }
    resized();
}

void AmplifierList::setMeterLevels (float inA, float inB, float outA, float outB)
{
    const std::array<float, 4> fills { meterFill (inA), meterFill (inB), meterFill (outA), meterFill (outB) };
    for (auto* row : rows)
        if (row->entry.online)
        {
            // Twenty reports a second: only a bar that grows or shrinks by a pixel is drawn again.
            const float barHeight = (float) row->getHeight() - 8.0f;
            bool changed = false;
            for (size_t i = 0; i < fills.size(); ++i)
                changed = changed || roundToInt (fills[i] * barHeight) != roundToInt (row->levels[i] * barHeight);
            row->levels = fills;
            if (changed)
                row->repaint (row->getWidth() - 46, 0, 46, row->getHeight());
        }
}

void AmplifierList::paint (Graphics& g)
{
    g.fillAll (Colours::black);
    g.setColour (Colour (palette::labelText));
    g.setFont (arialFont (14.0f, true));
    g.drawText ("Amplifiers (" + String (shown.size()) + ")", 4, 0, getWidth() - 8, headerHeight, Justification::centredLeft);
    g.setFont (arialFont (11.0f, false));
    g.drawText ("click one to open it", 4, 0, getWidth() - 8, headerHeight, Justification::centredRight);
}

void AmplifierList::resized()
{
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, headerHeight + i * rowHeight, getWidth(), rowHeight - 2);
}
} // namespace kr
