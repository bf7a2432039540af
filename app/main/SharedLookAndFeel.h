#pragma once

#include "TavikLookAndFeel.h"

#include <memory>

// The one look-and-feel of the main window and its panels; made by the application at start
// and freed at shut-down.
extern std::unique_ptr<TavikLookAndFeel> sharedLookAndFeel;
