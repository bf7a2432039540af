#pragma once

#include "TavikLookAndFeel.h"

// The room-correction panels' look: the shared look as it is.
class TavikLookAndFeelZyr : public TavikLookAndFeel
{
};
