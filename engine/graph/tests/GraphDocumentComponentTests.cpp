/*
 * These tests drive a GraphDocumentComponent over a real filter graph that holds the default
 * chain. The fixture builds both before each test, and the tests then ask for panels by number,
 * rewire the chain, reload the document or destroy the component. Their common concern is
 * lifetime: an editor is reused while its node lives, goes when the node leaves the graph, and
 * must be gone before its processor when the component is destroyed. Nodes are addressed by fixed
 * ids, so 3 is the equaliser throughout.
 */
#include "GraphTestSupport.h"

#include "FakeAppServices.h"
#include "FakeAudioDeviceType.h"
#include "GraphDocumentComponent.h"
#include "MessageLoop.h"
#include "TavikMeterAudioProcessor.h"
#include "WexaMEQAudioProcessor.h"

#include <gtest/gtest.h>

using namespace GraphTest;
using NodeID = juce::AudioProcessorGraph::NodeID;

namespace
{
    struct DocumentComponent : ::testing::Test
    {
        FakeAppServices services;
        Formats formats;
        juce::AudioDeviceManager deviceManager;
        // Declared last and therefore destroyed first, while the device manager and the format
        // manager it was given still exist.
        std::unique_ptr<GraphDocumentComponent> component;

        void SetUp() override
        {
            component = std::make_unique<GraphDocumentComponent> (formats.manager, &deviceManager);
            component->setSize (3096, 2048);
            // The channel counts must be set before the chain is built: the graph's input and
            // output nodes take their channels from the graph, and a connection to a channel that
            // does not exist is refused.
            component->graph.graph.setPlayConfigDetails (2, 2, sampleRate, blockSize);
            ASSERT_TRUE (DefaultChain::build (component->graph, &deviceManager));
        }

        int livePanels() const
        {
            int count = 0;
            // An entry can be null once its panel has been deleted, so only entries that still
            // point to a component count.
            for (auto& panel : component->panels)
                count += panel != nullptr ? 1 : 0;
            return count;
        }
    };
}

TEST_F (DocumentComponent, ShowsEachModuleEditorOnceAndKeepsIt)
{
    auto* equaliser = component->showPanel (GraphDocumentComponent::equaliserCompactPanel);
    ASSERT_NE (equaliser, nullptr);
    EXPECT_EQ (component->currentPanel, 3);
    EXPECT_EQ (equaliser->getParentComponent(), component.get());
    EXPECT_EQ (equaliser->getPosition(), juce::Point<int> (0, 0));
    EXPECT_TRUE (equaliser->isVisible());
    EXPECT_EQ (dynamic_cast<juce::AudioProcessorEditor*> (equaliser)->getAudioProcessor(),
               TavikAudioGraphProcessor::find (component->graph.graph, 3)->equaliser.get());

    // Hidden by hand first, so that the check below shows a repeated request making the same
    // editor visible again. The compact and the full equaliser panel share one editor, which is
    // why the panel count stays at 1.
    equaliser->setVisible (false);
    EXPECT_EQ (component->showPanel (GraphDocumentComponent::equaliserCompactPanel), equaliser);
    EXPECT_EQ (component->showPanel (GraphDocumentComponent::equaliserPanel), equaliser);
    EXPECT_TRUE (equaliser->isVisible());
    EXPECT_EQ (component->panels.size(), 1);

    component->showPanel (GraphDocumentComponent::devicePanel);
    EXPECT_TRUE (equaliser->isVisible());   // earlier panels stay as they are
    EXPECT_EQ (component->panels.size(), 2);

    // Numbers that give no panel return null and add nothing, yet currentPanel still takes the
    // number.
    for (int panel : { 6, 9, 0, -1 })
    {
        EXPECT_EQ (component->showPanel (panel), nullptr);
        EXPECT_EQ (component->currentPanel, panel);
    }
    EXPECT_EQ (component->panels.size(), 2);
}

TEST_F (DocumentComponent, EveryDevicePanelRequestAddsASelector)
{
    // The device panel returns null even though it adds a selector, so the selector has to be
    // fetched through deviceSelector.
    EXPECT_EQ (component->showPanel (GraphDocumentComponent::devicePanel), nullptr);
    auto* first = component->deviceSelector.getComponent();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (component->showPanel (GraphDocumentComponent::devicePanel), nullptr);
    // deviceSelector now names the newer selector. The first one is still a child, so its address
    // cannot have been reused and comparing pointers is meaningful.
    EXPECT_NE (component->deviceSelector.getComponent(), first);
    EXPECT_EQ (component->panels.size(), 2);
    EXPECT_EQ (component->getNumChildComponents(), 2);
}

TEST_F (DocumentComponent, VisibilityReachesEveryPanel)
{
    auto* equaliser = component->showPanel (GraphDocumentComponent::equaliserCompactPanel);
    component->showPanel (GraphDocumentComponent::devicePanel);
    auto* selector = component->deviceSelector.getComponent();
    // Hiding one panel on its own shows that making the component visible later does not restore
    // individual states: the selector comes back too.
    selector->setVisible (false);

    component->setVisible (false);
    EXPECT_FALSE (equaliser->isVisible());
    EXPECT_FALSE (selector->isVisible());
    component->setVisible (true);
    EXPECT_TRUE (equaliser->isVisible());
    EXPECT_TRUE (selector->isVisible());
    EXPECT_TRUE (component->isVisible());
}

TEST_F (DocumentComponent, RewireMakesExactlyTheTenConnections)
{
    auto& graph = component->graph.graph;
    // A stray link that crosses channels, which the rewiring has to remove as well as making its
    // own.
    graph.addConnection ({ { NodeID (1), 0 }, { NodeID (2), 1 } });
    // Building the chain and adding the link may already have marked the document as changed;
    // clearing the flag ties the later check to the rewiring.
    component->graph.setChangedFlag (false);

    EXPECT_TRUE (component->rewireProcessingChain());
    EXPECT_EQ (graph.getConnections().size(), 10u);
    EXPECT_FALSE (graph.isConnected ({ { NodeID (1), 0 }, { NodeID (2), 1 } }));
    EXPECT_TRUE (component->graph.hasChangedSinceSaved());
    // A second run must neither fail nor pile up duplicates. Ten connections are five links
    // between neighbouring nodes, with two channels each.
    EXPECT_TRUE (component->rewireProcessingChain());
    EXPECT_EQ (graph.getConnections().size(), 10u);

    // Without the room correction the chain stops after the equaliser: four connections.
    graph.removeNode (NodeID (5));
    // The result is false, but the links made before the gap stay: 1 to 4 and 4 to 3, two channels
    // each, give the four.
    EXPECT_FALSE (component->rewireProcessingChain());
    const auto connections = graph.getConnections();
    ASSERT_EQ (connections.size(), 4u);
    EXPECT_TRUE (graph.isConnected ({ { NodeID (1), 1 }, { NodeID (4), 1 } }));
    EXPECT_TRUE (graph.isConnected ({ { NodeID (4), 1 }, { NodeID (3), 1 } }));
}

TEST_F (DocumentComponent, EditorsOfNodesThatLeaveTheGraphGoWithThem)
{
    // A SafePointer turns null when its component is deleted, whereas a plain pointer would dangle
    // after the reload.
    juce::Component::SafePointer<juce::Component> equaliser = component->showPanel (GraphDocumentComponent::equaliserCompactPanel);
    ASSERT_NE (equaliser, nullptr);

    juce::TemporaryFile temporary (".filtergraph");
    ASSERT_TRUE (component->graph.saveDocument (temporary.getFile()).wasOk());
    ASSERT_TRUE (component->graph.loadDocument (temporary.getFile()).wasOk());
    EXPECT_EQ (equaliser, nullptr);
    EXPECT_EQ (livePanels(), 0);

    // The new equaliser node gets an editor of its own.
    auto* fresh = component->showPanel (GraphDocumentComponent::equaliserCompactPanel);
    ASSERT_NE (fresh, nullptr);
    EXPECT_EQ (livePanels(), 1);
    EXPECT_EQ (dynamic_cast<juce::AudioProcessorEditor*> (fresh)->getAudioProcessor(),
               TavikAudioGraphProcessor::find (component->graph.graph, 3)->equaliser.get());
}

TEST_F (DocumentComponent, DestructionDetachesThePlayerAndClearsTheGraph)
{
    // The graph plays on a stand-in device; the output stage starts muted, so it is opened.
    openTestDevice (deviceManager);
    TavikAudioGraphProcessor::find (component->graph.graph, DefaultChain::outputStageNode)
        ->meter->getParameterSet()->at (MeterPosition::gainBypass)->setValue (0);
    MessageLoop::runFor (40);

    juce::AudioBuffer<float> input (2, 16384);
    // The fixed seed gives the same noise in every run, with samples between -0.1 and 0.1.
    juce::Random random (3);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (channel, i, random.nextFloat() * 0.2f - 0.1f);

    const auto playing = renderThroughDevice (deviceManager, input);
    // Proves that sound got through while the component existed; without it the silence at the end
    // would show nothing.
    ASSERT_GT (playing.getMagnitude (0, playing.getNumSamples()), 0.01f);

    juce::Component::SafePointer<juce::Component> equaliser = component->showPanel (GraphDocumentComponent::equaliserCompactPanel);
    component->showPanel (GraphDocumentComponent::devicePanel);
    juce::Component::SafePointer<juce::Component> devices = component->deviceSelector.getComponent();
    ASSERT_NE (equaliser, nullptr);
    ASSERT_NE (devices, nullptr);
    // This reference keeps the node alive beyond the component, so a count of 1 afterwards means
    // that nobody else holds it.
    const juce::AudioProcessorGraph::Node::Ptr node = component->graph.graph.getNodeForId (NodeID (DefaultChain::equaliserNode));
    ASSERT_NE (node, nullptr);

    component.reset();   // no editor may outlive its processor (the sanitizer would see it)

    EXPECT_EQ (equaliser, nullptr);
    EXPECT_EQ (devices, nullptr);
    EXPECT_EQ (node->getReferenceCount(), 1);   // the graph let go of its nodes

    // Nothing plays the graph any more: the device hears no callback and stays silent.
    const auto detached = renderThroughDevice (deviceManager, input);
    // An empty result would also have a magnitude of zero, so the length is checked first.
    ASSERT_EQ (detached.getNumSamples(), input.getNumSamples());
    EXPECT_EQ (detached.getMagnitude (0, detached.getNumSamples()), 0.0f);
}
