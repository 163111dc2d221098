// JUCE's own X11 connection (for the desktop's XSETTINGS).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "ui/Zoom.h"

#include <cmath>
#include <iterator>

namespace kr::zoom
{
using namespace juce;

namespace
{
/** The scale JUCE gives the main display, without the editor's zoom (JUCE multiplies the two). */
double platformScale()
{
    auto& desktop = Desktop::getInstance();
    const auto* display = desktop.getDisplays().getPrimaryDisplay();
    const double global = desktop.getGlobalScaleFactor();
    if (display == nullptr || ! (display->scale > 0.0) || ! (global > 0.0))
        return 1.0;
    return display->scale / global;
}
} // namespace

int nearestChoice (double percent)
{
    int best = choices[0];
    for (int c : choices)
        if (std::abs (c - percent) < std::abs (best - percent))
            best = c;
    return best;
}

double desktopScale()
{
#if JUCE_LINUX || JUCE_BSD
    if (auto* system = XWindowSystem::getInstanceWithoutCreating())
        if (auto* settings = system->getXSettings())
            if (const auto factor = settings->getSetting (XWindowSystem::getWindowScalingFactorSettingName());
                factor.isValid() && factor.integerValue > 0)
                return factor.integerValue;
#endif
    if (const double scale = platformScale(); std::abs (scale - 1.0) > 0.01)
        return scale;
    // JUCE reads a monitor's dpi only through RandR, only where a window manager has published
    // a work area, and not at all where gsettings answers GNOME's "automatic" scaling factor (0),
    // which it takes for 1: a display of 192 dpi would be taken at 1.
    const auto* display = Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display != nullptr && std::isfinite (display->dpi) && display->dpi > 0.0)
        return std::max (1.0, std::round (display->dpi / 96.0));
    return 1.0;
}

int desktopDefault() { return nearestChoice (desktopScale() * 100.0); }

void apply (int percent)
{
    Desktop::getInstance().setGlobalScaleFactor ((float) (nearestChoice (percent) / 100.0 / platformScale()));
}

int current() { return nearestChoice (Desktop::getInstance().getGlobalScaleFactor() * platformScale() * 100.0); }
} // namespace kr::zoom
