#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

// The processing-graph document: owns the graph in which all audio of the program runs,
// adds nodes to it from plug-in descriptions, and saves and loads it as a ".filtergraph"
// file (FilterGraphFile). Message thread only.
class FilterGraph : public juce::FileBasedDocument
{
public:
    // formatManager: holds InternalPluginFormat and TavikInternalPluginFormat; not owned.
    explicit FilterGraph (juce::AudioPluginFormatManager& formatManager);
    ~FilterGraph() override;

    // Adds a node made from a description at a position ("x" and "y") with the given id, or
    // the next free one for 0 (a node holding that id is replaced). Without a description
    // nothing happens; when no format makes a node, the user is told "Couldn't create filter".
    // Returns the node added, or null.
    juce::AudioProcessorGraph::Node::Ptr addFilter (const juce::PluginDescription* description, double x, double y,
                                                    juce::uint32 nodeId = 0);

    // Asks each format of the manager whose name is the description's format, in turn,
    // for a node; the first one made wins. (JUCE's own lookup only asks the first format of
    // that name that claims the description's file, which the internal formats never do.)
    static std::unique_ptr<juce::AudioPluginInstance> createPluginInstance (const juce::AudioPluginFormatManager& formats,
                                                                            const juce::PluginDescription& description,
                                                                            double sampleRate, int blockSize,
                                                                            juce::String& errorMessage);

    // What the last load left out, one line each (also written to standard error).
    const juce::StringArray& getLoadProblems() const noexcept { return loadProblems; }

    // juce::FileBasedDocument
    juce::String getDocumentTitle() override;
    juce::Result loadDocument (const juce::File& file) override;
    juce::Result saveDocument (const juce::File& file) override;
    juce::File getLastDocumentOpened() override { return {}; }
    void setLastDocumentOpened (const juce::File&) override {}

    juce::AudioPluginFormatManager& formatManager;
    juce::AudioProcessorGraph graph;

private:
    // Adds a processor as node id (0: the next free id); a node already holding that id is
    // removed first.
    juce::AudioProcessorGraph::Node::Ptr addProcessor (std::unique_ptr<juce::AudioPluginInstance> processor,
                                                        juce::uint32 id);

    juce::StringArray loadProblems;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterGraph)
};
