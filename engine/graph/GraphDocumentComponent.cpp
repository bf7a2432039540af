/*
 * Joins the graph to the audio device through the player, and shows module editors and the device
 * selector as children of one component. showPanel turns a panel number into a node id, asks that
 * node's processor for its editor and hands it to addPanel, which keeps one entry per component in
 * panels. Teardown runs in a fixed order: the device callback stops first, then the panels go,
 * then the graph's nodes.
 */
#include "GraphDocumentComponent.h"

#include "DefaultChain.h"

GraphDocumentComponent::GraphDocumentComponent (juce::AudioPluginFormatManager& formatManager,
                                                juce::AudioDeviceManager* deviceManagerToUse)
    : deviceManager (deviceManagerToUse), graph (formatManager)
{
    // The player has its graph before the device can call it, so the first audio callback already
    // finds something to play.
    player.setProcessor (&graph.graph);

    if (deviceManager != nullptr)
        deviceManager->addAudioCallback (&player);
}

GraphDocumentComponent::~GraphDocumentComponent()
{
    // The audio thread leaves the graph before any editor, processor or node goes.
    if (deviceManager != nullptr)
        deviceManager->removeAudioCallback (&player);

    for (int i = panels.size(); --i >= 0;)
    {
        // An editor that was deleted along with its node reads as null here and is skipped, so it
        // is not deleted a second time.
        if (auto* panel = panels.getReference (i).getComponent())
        {
            removeChildComponent (panel);
            delete panel;
        }
    }

    panels.clear();

    // Children that were never entered in panels go too. Counting down keeps the index valid while
    // each deletion takes a child out of the list.
    for (int i = getNumChildComponents(); --i >= 0;)
        delete getChildComponent (i);

    player.setProcessor (nullptr);
    graph.graph.clear();
    graph.changed();
}

juce::Component* GraphDocumentComponent::showPanel (int panel)
{
    currentPanel = panel;

    if (panel == devicePanel)
    {
        if (deviceManager != nullptr)
        {
            auto* selector = new juce::AudioDeviceSelectorComponent (*deviceManager, 0, 8, 1, 8, false, false, true, false);
            deviceSelector = selector;
            addPanel (selector);
        }

        return nullptr;
    }

    int nodeId = 0;

    switch (panel)
    {
        case equaliserPanel:
        case equaliserCompactPanel:  nodeId = DefaultChain::equaliserNode; break;
        case outputStagePanel:       nodeId = DefaultChain::outputStageNode; break;
        case noiseReductionPanel:    nodeId = DefaultChain::noiseReductionNode; break;
        case roomCorrectionPanel:    nodeId = DefaultChain::roomCorrectionNode; break;
        default:                     return nullptr;
    }

    auto* node = graph.graph.getNodeForId (juce::AudioProcessorGraph::NodeID ((juce::uint32) nodeId));

    if (node == nullptr)
        return nullptr;

    // A processor that already has an editor returns that one, so asking for the equaliser under
    // either of its panel numbers gives the same component, and addPanel then only shows it again.
    auto* editor = node->getProcessor()->createEditorIfNeeded();
    addPanel (editor);
    return editor;
}

void GraphDocumentComponent::addPanel (juce::Component* component)
{
    if (component == nullptr)
        return;

    for (auto& panel : panels)
    {
        if (panel == component)
        {
            component->setTopLeftPosition (0, 0);
            component->setVisible (true);
            return;
        }
    }

    component->setVisible (true);
    addChildComponent (component);
    component->toFront (false);
    component->setTopLeftPosition (0, 0);
    component->setVisible (true);
    panels.add (component);
}

bool GraphDocumentComponent::rewireProcessingChain()
{
    return DefaultChain::rewire (graph);
}

void GraphDocumentComponent::setVisible (bool shouldBeVisible)
{
    for (auto& panel : panels)
        if (auto* component = panel.getComponent())
            component->setVisible (shouldBeVisible);

    juce::Component::setVisible (shouldBeVisible);
}

void GraphDocumentComponent::resized()
{
    // Keeps the component at its parent's origin. Moving does not change the size, so this does
    // not trigger resized again.
    setTopLeftPosition (0, 0);
}
