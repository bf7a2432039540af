#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The equaliser's preset popup menu: three fixed items and a "Load Preset" submenu that
// lists the presets without a category first, then one submenu per category in the order
// in which the categories first appear. Preset i has the item id firstPresetItemId + i.
namespace PresetMenu
{
    enum ItemId
    {
        savePreset = 1,          // shown disabled
        savePresetAs = 2,
        loadPresetFromFile = 3,
        firstPresetItemId = 4
    };

    struct Entry
    {
        juce::String name;
        juce::String category;
    };

    struct Item
    {
        int itemId;
        juce::String text;
    };

    struct Category
    {
        juce::String name;
        std::vector<Item> items;
    };

    struct Model
    {
        std::vector<Item> uncategorised;
        std::vector<Category> categories;   // categories compare exactly, case and all
    };

    Model buildModel (const std::vector<Entry>& presets);

    // The whole menu; the "Load Preset" submenu only when there are presets. Every menu and
    // submenu draws with lookAndFeel when it is given.
    juce::PopupMenu makeMenu (const Model& model, bool hasPresets, juce::LookAndFeel* lookAndFeel);
}
