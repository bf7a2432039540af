#include "PanelWidthRule.h"

#include "CommandIds.h"
#include "WindowGeometry.h"

#include <algorithm>

namespace PanelWidthRule
{
int widthFor (int state, int currentWidth)
{
    const bool collapsed = currentWidth < WindowGeometry::collapsedLimit;

    switch (state)
    {
        case CompactPanel::settings:    return WindowGeometry::settingsWidth;
        case CompactPanel::equaliser:   return collapsed ? WindowGeometry::collapsedWidth : std::max (currentWidth, WindowGeometry::fullWidth);
        case CompactPanel::conditioner: return collapsed ? WindowGeometry::collapsedWidth : std::max (currentWidth, WindowGeometry::conditionerMinimumWidth);
        default:                        return currentWidth;
    }
}
}
