#pragma once

#include "TavikLookAndFeel.h"

// The wide volume panel's look: the shared look with every label in the caption face at 12 pt.
class TavikLookAndFeelMeter : public TavikLookAndFeel
{
public:
    juce::Font getLabelFont (juce::Label&) override;
};
