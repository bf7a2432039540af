/*
 * Groups the presets by category into a plain model, then builds the popup menu from it. Item ids
 * are fixed in the first step from the position in the caller's list, so a chosen id leads back to
 * its preset however the items were grouped.
 */
#include "PresetMenu.h"

namespace PresetMenu
{
Model buildModel (const std::vector<Entry>& presets)
{
    Model model;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        // With firstPresetItemId at 4, the preset at index 2 gets id 6 in whichever submenu it
        // lands.
        const Item item { firstPresetItemId + (int) i, presets[i].name };
        const auto& category = presets[i].category;
        if (category.isEmpty())
        {
            model.uncategorised.push_back (item);
            continue;
        }

        // A linear search instead of a sorted map, which keeps categories in order of first
        // appearance.
        auto found = std::find_if (model.categories.begin(), model.categories.end(),
                                   [&category] (const Category& c) { return c.name == category; });
        if (found == model.categories.end())
            model.categories.push_back ({ category, { item } });
        else
            found->items.push_back (item);
    }
    return model;
}

juce::PopupMenu makeMenu (const Model& model, bool hasPresets, juce::LookAndFeel* lookAndFeel)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (lookAndFeel);
    menu.addItem (savePreset, "Save Preset", false);
    menu.addItem (savePresetAs, "Save Preset As...");
    menu.addItem (loadPresetFromFile, "Load Preset From File");

    // Without presets the menu ends after its three fixed items.
    if (! hasPresets)
        return menu;

    juce::PopupMenu load;
    load.setLookAndFeel (lookAndFeel);
    for (const auto& item : model.uncategorised)
        load.addItem (item.itemId, item.text);

    for (const auto& category : model.categories)
    {
        juce::PopupMenu sub;
        sub.setLookAndFeel (lookAndFeel);
        for (const auto& item : category.items)
            sub.addItem (item.itemId, item.text);
        load.addSubMenu (category.name, sub);
    }
    menu.addSubMenu ("Load Preset", load);
    return menu;
}
}
