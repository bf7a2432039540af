#include "PanelWidthRule.h"

#include "CommandIds.h"
#include "MainWindowHost.h"

#include <algorithm>

namespace PanelWidthRule
{
int widthFor (int state, int currentWidth)
{
    const bool collapsed = currentWidth < collapsedWindowLimit;

    switch (state)
    {
        case CompactPanel::settings:    return 780;
        case CompactPanel::equaliser:   return collapsed ? 180 : std::max (currentWidth, 1024);
        case CompactPanel::conditioner: return collapsed ? 180 : std::max (currentWidth, 480);
        default:                        return currentWidth;
    }
}
}
