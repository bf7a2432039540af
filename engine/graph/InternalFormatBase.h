#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

// What the two internal plug-in formats share: the name "Internal", no files, no scanning,
// and synchronous creation of a node from a description.
class InternalFormatBase : public juce::AudioPluginFormat
{
public:
    // Kept for the formats' owners; none of the formats' operations uses it.
    explicit InternalFormatBase (juce::AudioDeviceManager* deviceManagerToUse) : deviceManager (deviceManagerToUse) {}

    juce::String getName() const override                                                   { return "Internal"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    bool fileMightContainThisPluginType (const juce::String&) override                      { return false; }
    juce::String getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier) override { return fileOrIdentifier; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override                    { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override                     { return true; }
    bool canScanForPlugins() const override                                                 { return false; }
    bool isTrivialToScan() const override                                                   { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override                             { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

    juce::AudioDeviceManager* const deviceManager;

protected:
    // The node for a description, or null when the description is not one of this format's.
    virtual std::unique_ptr<juce::AudioPluginInstance> createNode (const juce::PluginDescription&) = 0;

    void createPluginInstance (const juce::PluginDescription& description, double, int, PluginCreationCallback callback) override
    {
        auto node = createNode (description);
        const juce::String error = node == nullptr ? juce::String (TRANS ("This plug-in failed to load correctly")) : juce::String();
        callback (std::move (node), error);
    }
};
