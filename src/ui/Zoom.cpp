#include "ui/Zoom.h"

#include <cmath>
#include <iterator>

namespace kr::zoom
{
using namespace juce;

namespace
{
/** The main display's scale without the editor's zoom (JUCE multiplies the two). */
double desktopScale()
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

int desktopDefault() { return nearestChoice (desktopScale() * 100.0); }

void apply (int percent)
{
    Desktop::getInstance().setGlobalScaleFactor ((float) (nearestChoice (percent) / 100.0 / desktopScale()));
}

int current() { return nearestChoice (Desktop::getInstance().getGlobalScaleFactor() * desktopScale() * 100.0); }
} // namespace kr::zoom
