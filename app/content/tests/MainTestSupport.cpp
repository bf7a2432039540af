/*
 * Runs the main component's life for the tests: start() constructs it on the rig's window and
 * devices, and quit() destroys it and lets the message loop finish what was posted.
 */
#include "MainTestSupport.h"

#include "GraphDocumentComponent.h"
#include "MessageLoop.h"

void FakeMainWindow::setGraphDocument (GraphDocumentComponent* document)
{
    graphDocument = document;
    publishedDocuments.push_back (document);
}

MainComponentRig::MainComponentRig (bool withTavikStream, const juce::String& output)
{
    openTestDevice (deviceManager, withTavikStream, output);
}

MainComponentRig::~MainComponentRig()
{
    // The component goes first, while the device it was given is still open.
    quit();
    deviceManager.closeAudioDevice();
}

KeshMainComponent& MainComponentRig::start()
{
    // Call quit() before starting again; otherwise the new component is constructed while the old
    // one still exists.
    main = std::make_unique<KeshMainComponent> (window, formats.manager, deviceManager);
    return *main;
}

void MainComponentRig::quit()
{
    main = nullptr;
    MessageLoop::runFor (40);
}

juce::AudioProcessorGraph& MainComponentRig::graph() const
{
    return main->getGraphDocument().graph.graph;
}

int MainComponentRig::connectionCount() const
{
    return (int) graph().getConnections().size();
}
