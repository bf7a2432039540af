#pragma once

#include "FilterGraph.h"

#include <juce_audio_utils/juce_audio_utils.h>

// Owns the graph document and the player that plays its graph on the audio device, and
// hosts the panels of the program's content (the device selector and the module editors),
// made on request by panel number and kept until this component goes. Message thread only.
class GraphDocumentComponent : public juce::Component,
                               public juce::ChangeListener
{
public:
    enum PanelType
    {
        noPanel = 0,
        devicePanel = 1,
        equaliserPanel = 2,
        equaliserCompactPanel = 3,
        outputStagePanel = 4,
        noiseReductionPanel = 5,
        unusedPanel = 6,
        roomCorrectionPanel = 7
    };

    // From here on every audio block of the device runs through the graph.
    GraphDocumentComponent (juce::AudioPluginFormatManager& formatManager, juce::AudioDeviceManager* deviceManager);
    ~GraphDocumentComponent() override;

    // Shows a panel (PanelType) as a child at (0, 0), making it on first request, and records
    // the number. Returns the module editor shown, or null (device panel, missing module,
    // other numbers). Panels shown earlier stay as they are.
    juce::Component* showPanel (int panel);

    // Makes a component one of the shown panels (a child owned by this component).
    void addPanel (juce::Component* component);

    // Replaces every connection by the ten of the default chain; false at the first one the
    // graph refuses.
    bool rewireProcessingChain();

    void setVisible (bool shouldBeVisible) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    juce::AudioDeviceManager* const deviceManager;   // not owned
    juce::AudioProcessorPlayer player;
    FilterGraph graph;
    int currentPanel = noPanel;
    juce::Component::SafePointer<juce::AudioDeviceSelectorComponent> deviceSelector;

    // The panels shown so far, in the order of their first showing. An editor whose node
    // leaves the graph goes with it, so entries may have become null.
    juce::Array<juce::Component::SafePointer<juce::Component>> panels;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphDocumentComponent)
};
