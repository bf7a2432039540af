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
        case CompactPanel::settings:    return WindowGeometry::settingsWidth;
        case CompactPanel::equaliser:   return collapsed ? WindowGeometry::collapsedWidth : std::max (currentWidth, WindowGeometry::fullWidth);
        case CompactPanel::conditioner: return collapsed ? WindowGeometry::collapsedWidth : std::max (currentWidth, WindowGeometry::conditionerMinimumWidth);
        default:                        return currentWidth;
    }
}
}
