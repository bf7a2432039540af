#pragma once

// The main window's width for the panel the compact view shows: the settings view at 780;
// the equaliser at least 1024 wide and the audio conditioner at least 480, unless the
// window is collapsed (then 180); any other panel keeps the width.
namespace PanelWidthRule
{
    int widthFor (int compactViewState, int currentWidth);
}
