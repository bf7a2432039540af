#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// The ".filtergraph" file: an XML document "FILTERGRAPH" holding one "FILTER" per graph node
// (node id, position, plug-in description and processor state) and one "CONNECTION" per
// graph connection. Reading checks everything at this edge; what cannot be used is left out
// and named in the problems, the rest is handed on as plain values.
namespace FilterGraphFile
{
    struct Filter
    {
        juce::uint32 uid = 0;                 // 0: the graph picks the next free id
        juce::PluginDescription description;  // empty without a "PLUGIN" element
        bool hasState = false;
        juce::MemoryBlock state;
        double x = 0.0, y = 0.0;
        int uiLastX = 0, uiLastY = 0;
    };

    struct Connection
    {
        juce::uint32 sourceNode = 0;
        int sourceChannel = 0;
        juce::uint32 destinationNode = 0;
        int destinationChannel = 0;
    };

    struct Contents
    {
        std::vector<Filter> filters;            // in document order
        std::vector<Connection> connections;    // in document order
        juce::StringArray problems;             // what was left out, one line each
    };

    // The largest node id a file may name. The graph keeps the ids from 0x7ffffffd up for
    // itself and hands out ids counting up from the largest it has seen, so files stay well
    // below them.
    inline constexpr juce::uint32 maxNodeId = 0x7fff0000;
    // More filters than any graph of this program holds; each one builds a processor.
    inline constexpr int maxFilters = 64;
    inline constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;

    // Reads the text of a ".filtergraph" file. Text that is not XML, or whose root is not
    // "FILTERGRAPH" (tags compare without regard to case), or that holds more than maxFilters
    // filters, fails with "Not a valid filter graph file" and leaves contents untouched.
    juce::Result read (const juce::String& text, Contents& contents);

    // Reads a file: as read(), and fails for a file that cannot be read or is larger than
    // maxFileBytes.
    juce::Result readFile (const juce::File& file, Contents& contents);

    // The document for a graph: every node whose processor is a plug-in instance, in node
    // order, then every connection.
    std::unique_ptr<juce::XmlElement> createXml (const juce::AudioProcessorGraph& graph);

    // JUCE's memory-block base-64 text ("<size>.<characters>"). Decoding refuses a size that
    // the characters cannot hold, so a forged size never allocates more than the text could
    // fill; false leaves block empty.
    juce::String encodeState (const juce::MemoryBlock& block);
    bool decodeState (const juce::String& text, juce::MemoryBlock& block);
}
