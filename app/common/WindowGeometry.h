#pragma once

// The main window's sizes, in one place. Widths are those of the content area.
namespace WindowGeometry
{
    inline constexpr int fullWidth = 1024;        // equaliser and pairing panels; the widest window
    inline constexpr int halfWidth = 520;         // conditioner and room correction, as the main content shows them
    inline constexpr int conditionerMinimumWidth = 480;   // the compact view's floor for the conditioner
    inline constexpr int settingsWidth = 780;
    inline constexpr int collapsedWidth = 180;    // only the command list and the volume strip
    inline constexpr int collapsedLimit = 200;    // a window narrower than this counts as collapsed: only the command list and the volume strip show
    inline constexpr int compactHeight = 480;     // the compact view
    inline constexpr int contentHeight = 500;     // the window's content below the menu bar
    inline constexpr int firstStartWidth = 1024;  // centred on the first start, before a position is stored
    inline constexpr int firstStartHeight = 600;
    inline constexpr int firstRunLeft = 150;      // the first run's position, from the display's top left,
    inline constexpr int firstRunTop = 75;        // once the content is built
}
