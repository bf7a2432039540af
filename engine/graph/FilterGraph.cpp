/*
 * Keeps the processing graph and the document that describes it in step. A load is parsed
 * completely by FilterGraphFile before restore empties the graph, then nodes are made, then
 * connections, because a connection needs both of its ends in place. New nodes from addFilter and
 * from restore take the same path: createPluginInstance makes the processor and addProcessor puts
 * it in the graph. What a load cannot rebuild goes into loadProblems instead of making it fail.
 * Saving reads everything back from the live graph.
 */
#include "FilterGraph.h"

#include "AppServices.h"
#include "FilterGraphFile.h"
#include "Log.h"
#include "TavikAudioGraphProcessor.h"


using NodeID = juce::AudioProcessorGraph::NodeID;
using UpdateKind = juce::AudioProcessorGraph::UpdateKind;

FilterGraph::FilterGraph (juce::AudioPluginFormatManager& formatManagerToUse)
    : juce::FileBasedDocument (".filtergraph", "*.filtergraph", "Load a filter graph", "Save a filter graph"),
      formatManager (formatManagerToUse)
{
    // A new document starts as unmodified, so closing it untouched does not ask for a save.
    setChangedFlag (false);
}

// Nodes made by addProcessor may hold a pointer to the graph's configuration, so they are dropped
// while the graph is still whole.
FilterGraph::~FilterGraph()
{
    graph.clear();
}

std::unique_ptr<juce::AudioPluginInstance> FilterGraph::createPluginInstance (const juce::AudioPluginFormatManager& formats,
                                                                              const juce::PluginDescription& description,
                                                                              double sampleRate, int blockSize,
                                                                              juce::String& errorMessage)
{
    // Set beforehand for the case that no format has the wanted name; a format that is asked and
    // fails may put its own reason here.
    errorMessage = TRANS ("No compatible plug-in format exists for this plug-in");

    for (int i = 0; i < formats.getNumFormats(); ++i)
    {
        auto* format = formats.getFormat (i);

        if (format->getName() != description.pluginFormatName)
            continue;

        // A null result is not final: the loop goes on to the next format of the same name.
        if (auto instance = format->createInstanceFromDescription (description, sampleRate, blockSize, errorMessage))
        {
            errorMessage.clear();
            return instance;
        }
    }

    return nullptr;
}

juce::AudioProcessorGraph::Node::Ptr FilterGraph::addProcessor (std::unique_ptr<juce::AudioPluginInstance> processor,
                                                                juce::uint32 id, UpdateKind update)
{
    // Our nodes take the graph's channel counts before they join: the graph prepares a
    // node as it joins, and the inner processors size their state from those counts.
    if (auto* node = dynamic_cast<TavikAudioGraphProcessor*> (processor.get()))
        node->setParentGraphConfig (&graph);

    // JUCE refuses an id in use (with an assertion); the file format replaces that node.
    if (id != 0 && graph.getNodeForId (NodeID (id)) != nullptr)
        graph.removeNode (NodeID (id), update);

    return graph.addNode (std::move (processor), NodeID (id), update);
}

// The graph's current sample rate and block size go to the new processor. The document is marked
// as changed only once the node has joined, so a failed call leaves it unmodified.
juce::AudioProcessorGraph::Node::Ptr FilterGraph::addFilter (const juce::PluginDescription* description, double x, double y,
                                                             juce::uint32 nodeId)
{
    if (description == nullptr)
        return nullptr;

    juce::String error;
    auto instance = createPluginInstance (formatManager, *description, graph.getSampleRate(), graph.getBlockSize(), error);
    juce::AudioProcessorGraph::Node::Ptr node;

    if (instance != nullptr)
        node = addProcessor (std::move (instance), nodeId, UpdateKind::sync);

    if (node == nullptr)
    {
        const auto title = TRANS ("Couldn't create filter");

        // Without AppServices there is no dialog to show, so the same text goes to the log.
        if (auto* services = AppServices::get())
            services->dialogs().showAlert (title, error);
        else
            velmor::logLine ("%s: %s", title.toRawUTF8(), error.toRawUTF8());

        return nullptr;
    }

    // The position lives in the node's properties, from which FilterGraphFile::createXml writes it
    // on saving.
    node->properties.set ("x", x);
    node->properties.set ("y", y);
    changed();
    return node;
}

// The title follows the disk: a document whose file was never saved or has since been deleted is
// "Unnamed", while "room.filtergraph" gives "room".
juce::String FilterGraph::getDocumentTitle()
{
    if (! getFile().existsAsFile())
        return "Unnamed";

    return getFile().getFileNameWithoutExtension();
}

// A file that cannot be read returns before restore, so the current graph stays as it was. Once
// parsed, the load succeeds even if parts were left out; those are logged.
juce::Result FilterGraph::loadDocument (const juce::File& file)
{
    FilterGraphFile::Contents contents;
    const auto result = FilterGraphFile::readFile (file, contents);

    if (result.failed())
        return result;

    restore (contents);

    for (const auto& problem : loadProblems)
        velmor::logLine ("%s: %s", file.getFileName().toRawUTF8(), problem.toRawUTF8());

    return juce::Result::ok();
}

void FilterGraph::restore (const FilterGraphFile::Contents& contents)
{
    // The render sequence is rebuilt once, at the end: a running device never plays a
    // half-loaded graph.
    graph.clear (UpdateKind::async);
    changed();
    // Assigning drops the problems of the previous load and starts with those found while parsing;
    // the steps below append theirs.
    loadProblems = contents.problems;

    // If two filters share a non-zero uid, the later one replaces the earlier, because
    // addProcessor removes the holder of the id.
    for (const auto& filter : contents.filters)
    {
        juce::String error;
        auto instance = createPluginInstance (formatManager, filter.description, graph.getSampleRate(), graph.getBlockSize(), error);
        juce::AudioProcessorGraph::Node::Ptr node;

        if (instance != nullptr)
            node = addProcessor (std::move (instance), filter.uid, UpdateKind::async);

        if (node == nullptr)
        {
            loadProblems.add ("The filter \"" + filter.description.name + "\" could not be made; left out with its connections");
        }
        else
        {
            // A filter without a decodable state keeps the one its processor was created with.
            if (filter.hasState)
                node->getProcessor()->setStateInformation (filter.state.getData(), (int) filter.state.getSize());

            node->properties.set ("x", filter.x);
            node->properties.set ("y", filter.y);
            node->properties.set ("uiLastX", filter.uiLastX);
            node->properties.set ("uiLastY", filter.uiLastY);
        }

        changed();
    }

    for (const auto& c : contents.connections)
    {
        const juce::AudioProcessorGraph::Connection connection { { NodeID (c.sourceNode), c.sourceChannel },
                                                                 { NodeID (c.destinationNode), c.destinationChannel } };

        // The graph refuses a connection whose node was left out above, whose channel does not
        // exist or which it already has; each refusal is reported and the rest still load.
        if (graph.addConnection (connection, UpdateKind::async))
            changed();
        else
            loadProblems.add ("The connection from node " + juce::String (c.sourceNode) + " channel " + juce::String (c.sourceChannel)
                              + " to node " + juce::String (c.destinationNode) + " channel " + juce::String (c.destinationChannel)
                              + " is not possible in this graph; left out");
    }

    // The edits above used async updates; this call prunes what is illegal and rebuilds
    // synchronously, so the graph is ready when restore returns.
    graph.removeIllegalConnections (UpdateKind::sync);
}

juce::Result FilterGraph::saveDocument (const juce::File& file)
{
    const auto xml = FilterGraphFile::createXml (graph);

    // XmlElement::writeTo writes a temporary file beside the target and renames it.
    if (! xml->writeTo (file, juce::XmlElement::TextFormat()))
        return juce::Result::fail ("Couldn't write to the file");

    return juce::Result::ok();
}
