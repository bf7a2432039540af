/*
 * Saves filter graphs to a temporary file, loads them back, and checks nodes, connections,
 * processor states and reported problems. Small helpers put together XML text by hand, so a test
 * can load files that saving would not produce. The table of malformed files runs each text
 * against a fresh graph that already holds two nodes, which shows whether a load replaced the
 * graph or left it alone. The last test exercises the state text coding alone, without a graph.
 */
#include "GraphTestSupport.h"

#include "Bbdn3AudioProcessor.h"
#include "BBDNParamSet.h"
#include "EqParameterMapping.h"
#include "FakeAppServices.h"
#include "FilterGraphFile.h"
#include "MessageLoop.h"
#include "TavikMeterAudioProcessor.h"
#include "TavikZyrAudioProcessor.h"
#include "WexaMEQAudioProcessor.h"

#include <gtest/gtest.h>

using namespace GraphTest;
using NodeID = juce::AudioProcessorGraph::NodeID;

namespace
{
    // As text: JUCE's comparison of two empty blocks hands memcmp a null pointer.
    juce::String stateOf (juce::AudioProcessor& processor)
    {
        // JUCE's text form starts with the byte count and a dot, so an empty state reads "0." and
        // states of different length never compare equal.
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block.toBase64Encoding();
    }

    // Ids in the order the graph keeps its nodes; the tests compare that order as it is, without
    // sorting.
    std::vector<juce::uint32> nodeIds (const juce::AudioProcessorGraph& graph)
    {
        std::vector<juce::uint32> ids;
        for (auto* node : graph.getNodes())
            ids.push_back (node->nodeID.uid);
        return ids;
    }

    // A missing node gives a name no processor here has, so the comparison fails with a readable
    // text instead of following a null pointer.
    juce::String nameOf (const juce::AudioProcessorGraph& graph, juce::uint32 id)
    {
        auto* node = graph.getNodeForId (NodeID (id));
        return node != nullptr ? node->getProcessor()->getName() : juce::String ("(none)");
    }

    struct GraphFiles : ::testing::Test
    {
        FakeAppServices services;
        // Gives an unused name and deletes the file when the test ends. It must stay above the
        // next member, which is initialised from it.
        juce::TemporaryFile temporary { ".filtergraph" };
        juce::File file = temporary.getFile();
    };

    // A ".filtergraph" text from filter and connection elements.
    juce::String document (const juce::String& body, const juce::String& root = "FILTERGRAPH")
    {
        // Root and body go in unescaped, so a case can add stray text, processing instructions or
        // a wrong root.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">" + body + "</" + root + ">";
    }

    // The uid comes as a whole attribute, so a case can leave it out or give it a value that is
    // not a number. The category is the same for every name; loading does not depend on it, as the
    // lower-case case, which has none, shows.
    juce::String filter (const juce::String& uidAttribute, const juce::String& name, const juce::String& inner = {})
    {
        return "<FILTER " + uidAttribute + " x=\"0.5\" y=\"0.25\"><PLUGIN name=\"" + name
             + "\" format=\"Internal\" category=\"I/O devices\"/>" + inner + "</FILTER>";
    }

    juce::String connection (int source, int sourceChannel, int destination, int destinationChannel)
    {
        return "<CONNECTION srcFilter=\"" + juce::String (source) + "\" srcChannel=\"" + juce::String (sourceChannel)
             + "\" dstFilter=\"" + juce::String (destination) + "\" dstChannel=\"" + juce::String (destinationChannel) + "\"/>";
    }

    // Input as node 1 and output as node 2, the pair that most of the connection cases build on.
    const juce::String inputAndOutput = filter ("uid=\"1\"", "Audio Input") + filter ("uid=\"2\"", "Audio Output");
    const juce::String stereoThrough = connection (1, 0, 2, 0) + connection (1, 1, 2, 1);
}

TEST_F (GraphFiles, DefaultGraphRoundTripsWithEveryState)
{
    StereoGraph original;
    ASSERT_TRUE (DefaultChain::build (original.document, nullptr));

    // The edits below go to the second band and the second filter slot and differ from each other,
    // so values lost or mixed up on the way would show.
    auto& eq = *original.node (3)->equaliser;
    eq.getParameterSet()->at (EqParam::boost (1))->setValue (4.5);
    eq.getParameterSet()->at (EqParam::freq (1))->setValue (2500.0);
    original.node (4)->noiseReduction->getParamSet()->thresholdValue = -12.0;
    auto& zyr = *original.node (5)->roomCorrection;
    zyr.getParameterSet()->at (ZyrParam::path (1))->setValue ("/filters/kitchen.filter");
    zyr.getParameterSet()->at (ZyrParam::gain (1))->setValue (-3.5);
    // Lets the processors take the edits before saving, because the file is written from their
    // state.
    MessageLoop::runFor (40);

    ASSERT_TRUE (original.document.saveDocument (file).wasOk());

    // Six filters with uid 1 to 6 in node order, then ten connections.
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    int uid = 0;
    for (auto* element : xml->getChildWithTagNameIterator ("FILTER"))
    {
        // The running count checks the numbering and the file order together; after the loop it is
        // also the number of filters.
        EXPECT_EQ (element->getIntAttribute ("uid"), ++uid);
        EXPECT_NE (element->getChildByName ("PLUGIN"), nullptr);
        EXPECT_NE (element->getChildByName ("STATE"), nullptr);
    }
    EXPECT_EQ (uid, 6);
    // These are all the digits of 0.1f widened to double. Writing fewer could make the loaded
    // position differ from the saved one, and the positions are compared exactly further down.
    EXPECT_EQ (xml->getChildByAttribute ("uid", "1")->getStringAttribute ("y"), "0.10000000149011612");
    // An absent attribute also reads as an empty string. After loading, the same property has to
    // come out as 0.
    EXPECT_EQ (xml->getChildByAttribute ("uid", "1")->getStringAttribute ("uiLastX"), "");
    // The output stage saves no bytes, yet still gets a STATE element: a size of zero, the dot and
    // nothing after it.
    EXPECT_EQ (xml->getChildByAttribute ("uid", "6")->getChildByName ("STATE")->getAllSubText(), "0.");
    int connections = 0;
    for (auto* element : xml->getChildWithTagNameIterator ("CONNECTION"))
    {
        juce::ignoreUnused (element);
        ++connections;
    }
    EXPECT_EQ (connections, 10);

    StereoGraph loaded;
    ASSERT_TRUE (loaded.document.loadDocument (file).wasOk());
    EXPECT_TRUE (loaded.document.getLoadProblems().isEmpty());
    EXPECT_EQ (nodeIds (loaded.graph), (std::vector<juce::uint32> { 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ (loaded.graph.getConnections(), original.graph.getConnections());

    for (juce::uint32 id = 1; id <= 6; ++id)
    {
        auto* before = original.graph.getNodeForId (NodeID (id));
        auto* after = loaded.graph.getNodeForId (NodeID (id));
        EXPECT_EQ (after->getProcessor()->getName(), before->getProcessor()->getName());
        EXPECT_EQ (stateOf (*after->getProcessor()), stateOf (*before->getProcessor())) << id;
        EXPECT_EQ ((double) after->properties["x"], (double) before->properties["x"]);
        EXPECT_EQ ((double) after->properties["y"], (double) before->properties["y"]);
        EXPECT_EQ ((int) after->properties["uiLastX"], 0);
    }

    // The states were compared without running the message loop; the parameter sets are read only
    // after it has run and passed the loaded values on.
    MessageLoop::runFor (40);
    EXPECT_EQ ((double) loaded.node (3)->equaliser->getParameterSet()->at (EqParam::boost (1))->getValue(), 4.5);
    EXPECT_EQ ((double) loaded.node (4)->noiseReduction->getParamSet()->thresholdValue.getValue(), -12.0);
    EXPECT_EQ (loaded.node (5)->roomCorrection->getParameterSet()->at (ZyrParam::path (1))->toString(), "/filters/kitchen.filter");
    EXPECT_EQ ((double) loaded.node (5)->roomCorrection->getParameterSet()->at (ZyrParam::gain (1))->getValue(), -3.5);

    // Audio flows through the loaded chain again.
    loaded.prepare();
    // The level is taken from the second half, since the first contains the noise reduction's
    // delay.
    const auto output = loaded.render (sine (440.0, 0.25f, 24000));
    EXPECT_GT (peak (output, 0, 12000, 12000), 0.2f);
    EXPECT_GT (peak (output, 1, 12000, 12000), 0.2f);
}

TEST_F (GraphFiles, LoadingReplacesTheGraphAndNamesTheDocument)
{
    StereoGraph graph;
    EXPECT_EQ (graph.document.getDocumentTitle(), "Unnamed");
    ASSERT_TRUE (DefaultChain::build (graph.document, nullptr));

    file.replaceWithText (document (inputAndOutput + stereoThrough));
    // The title comes from the file that has been set, not from the one loaded, so it changes
    // before loadDocument is called.
    graph.document.setFile (file);
    EXPECT_EQ (graph.document.getDocumentTitle(), file.getFileNameWithoutExtension());
    ASSERT_TRUE (graph.document.loadDocument (file).wasOk());
    EXPECT_EQ (nodeIds (graph.graph), (std::vector<juce::uint32> { 1, 2 }));
    EXPECT_EQ (graph.graph.getConnections().size(), 2u);
    // loadDocument is called directly here; the changed flag would be cleared by loadFrom in
    // JUCE's FileBasedDocument, which calls it.
    EXPECT_TRUE (graph.document.hasChangedSinceSaved());

    // A later node without an id takes one the graph has not given out before.
    graph.document.addFilter (&graph.formats.io->audioOutputDescription, 0.0, 0.0);
    // The default chain used ids 1 to 6. Loading left only 1 and 2, but the freed ids 3 to 6 are
    // not given out again, so the new node gets 7.
    EXPECT_EQ (nodeIds (graph.graph), (std::vector<juce::uint32> { 1, 2, 7 }));

    file.deleteFile();
    // The document still has the file set; the title falls back because the file no longer exists.
    EXPECT_EQ (graph.document.getDocumentTitle(), "Unnamed");
}

TEST_F (GraphFiles, UnwritableFileFailsAndLeavesNothingBehind)
{
    StereoGraph graph;
    ASSERT_TRUE (DefaultChain::build (graph.document, nullptr));
    // createTempFile only picks an unused name and creates nothing, so the target's folder is
    // missing. Saving has to fail without making that folder.
    const auto folder = juce::File::createTempFile ("missing-folder");
    const auto result = graph.document.saveDocument (folder.getChildFile ("graph.filtergraph"));
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "Couldn't write to the file");
    EXPECT_FALSE (folder.exists());
}

// Malformed files: each either fails with a clear message and leaves the graph as it was, or
// loads what it can; nothing crashes.
TEST_F (GraphFiles, MalformedFilesFailClearlyOrLoadWhatTheyCan)
{
    // One filter over the limit, each with its own id, so the count is the only thing wrong with
    // the file.
    juce::String tooMany;
    for (int i = 1; i <= FilterGraphFile::maxFilters + 1; ++i)
        tooMany << filter ("uid=\"" + juce::String (i) + "\"", "Audio Input");

    // On ids: a repeated uid replaces the earlier filter, so "duplicate uid" ends with the Audio
    // Input. Zero counts as no id, and since the starting graph used 1 and 2, such filters get 3
    // and 4. 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits, so it must be refused
    // rather than replace node 1. A file may name 2147418112 at most, though the graph itself can
    // then give out the next number.
    const struct Case
    {
        const char* name;
        juce::String text;
        // False means the whole file is refused; the remaining fields are then not looked at.
        bool loads;
        std::vector<juce::uint32> ids;            // node ids after a load
        std::vector<juce::String> names;          // their processors' names
        // Connections left after a load. In "channel out of range" three are listed, but a stereo
        // node has only channels 0 and 1, so just the one from channel 1 to channel 1 remains.
        size_t connections;
        // Whether the load must report something it skipped. A state that cannot be decoded is a
        // problem, but its node stays. "3.ABCD" decodes properly to three bytes and goes to the
        // processor, so it is none, even though the processor cannot use it. A repeated connection
        // is reported, a repeated uid is not.
        bool problems;
    } cases[] = {
        { "not XML", "this is not a graph", false, {}, {}, 0, false },
        { "empty file", "", false, {}, {}, 0, false },
        { "wrong root", document (inputAndOutput, "GRAPH"), false, {}, {}, 0, false },
        { "document type", "<!DOCTYPE FILTERGRAPH [<!ENTITY a \"aaaa\">]><FILTERGRAPH>&a;</FILTERGRAPH>", false, {}, {}, 0, false },
        { "too many filters", document (tooMany), false, {}, {}, 0, false },
        { "processing instruction and text in the body", document (inputAndOutput + "<?p?>text"),
          true, { 1, 2 }, { "Audio Input", "Audio Output" }, 0, false },
        { "lower-case tags", "<filtergraph><filter uid=\"1\"><plugin name=\"Audio Input\" format=\"Internal\"/></filter>"
                             "<Filter uid=\"2\"><Plugin name=\"Audio Output\" format=\"Internal\"/></Filter>"
                             "<connection srcFilter=\"1\" srcChannel=\"0\" dstFilter=\"2\" dstChannel=\"0\"/></filtergraph>",
          true, { 1, 2 }, { "Audio Input", "Audio Output" }, 1, false },
        { "missing plug-in", document (inputAndOutput + "<FILTER uid=\"3\"/>" + stereoThrough + connection (1, 0, 3, 0)),
          true, { 1, 2 }, { "Audio Input", "Audio Output" }, 2, true },
        { "unknown plug-in", document (inputAndOutput + filter ("uid=\"3\"", "Reverb") + connection (3, 0, 2, 0) + stereoThrough),
          true, { 1, 2 }, { "Audio Input", "Audio Output" }, 2, true },
        { "duplicate uid", document (filter ("uid=\"1\"", "Audio Output") + filter ("uid=\"1\"", "Audio Input")),
          true, { 1 }, { "Audio Input" }, 0, false },
        { "missing uid", document (filter ("uid=\"5\"", "Audio Input") + filter ("", "Audio Output") + connection (5, 1, 6, 1)),
          true, { 5, 6 }, { "Audio Input", "Audio Output" }, 1, false },
        { "uid zero", document (filter ("uid=\"0\"", "Audio Input") + filter ("uid=\"0\"", "Audio Output")),
          true, { 3, 4 }, { "Audio Input", "Audio Output" }, 0, false },
        { "negative uid", document (inputAndOutput + filter ("uid=\"-4\"", "Tavik EQ")), true, { 1, 2 }, { "Audio Input", "Audio Output" }, 0, true },
        { "huge uid", document (inputAndOutput + filter ("uid=\"4294967297\"", "Audio Input")), true, { 1, 2 }, { "Audio Input", "Audio Output" }, 0, true },
        { "uid beyond the largest", document (filter ("uid=\"2147418113\"", "Audio Input")), true, {}, {}, 0, true },
        { "uid not a number", document (filter ("uid=\"2x\"", "Audio Input")), true, {}, {}, 0, true },
        { "largest uid", document (filter ("uid=\"2147418112\"", "Audio Input") + filter ("", "Audio Output")),
          true, { 2147418112, 2147418113 }, { "Audio Input", "Audio Output" }, 0, false },
        { "state with a huge size", document (filter ("uid=\"3\"", "Tavik EQ", "<STATE>99999999999999.ABCD</STATE>")),
          true, { 3 }, { "Tavik EQ" }, 0, true },
        { "state larger than its text", document (filter ("uid=\"3\"", "Tavik EQ", "<STATE>4.ABC</STATE>")), true, { 3 }, { "Tavik EQ" }, 0, true },
        { "state with a negative size", document (filter ("uid=\"3\"", "Tavik EQ", "<STATE>-5.ABCDEFGH</STATE>")), true, { 3 }, { "Tavik EQ" }, 0, true },
        { "state without size", document (filter ("uid=\"3\"", "Tavik EQ", "<STATE>ABCDEFGH</STATE>")), true, { 3 }, { "Tavik EQ" }, 0, true },
        { "state of foreign characters", document (filter ("uid=\"3\"", "Tavik EQ", "<STATE>3.AB$D</STATE>")), true, { 3 }, { "Tavik EQ" }, 0, true },
        { "state that is not the processor's", document (filter ("uid=\"3\"", "Tavik EQ", "<STATE>3.ABCD</STATE>")), true, { 3 }, { "Tavik EQ" }, 0, false },
        { "channel out of range", document (inputAndOutput + connection (1, 2, 2, 0) + connection (1, 0, 2, 7) + connection (1, 1, 2, 1)),
          true, { 1, 2 }, { "Audio Input", "Audio Output" }, 1, true },
        { "negative channel", document (inputAndOutput + connection (1, -1, 2, 0)), true, { 1, 2 }, { "Audio Input", "Audio Output" }, 0, true },
        { "MIDI channel index", document (inputAndOutput + connection (1, 4096, 2, 4096)), true, { 1, 2 }, { "Audio Input", "Audio Output" }, 0, true },
        { "connection to itself", document (filter ("uid=\"3\"", "Tavik EQ") + connection (3, 0, 3, 0)), true, { 3 }, { "Tavik EQ" }, 0, true },
        { "duplicate connection", document (inputAndOutput + stereoThrough + stereoThrough), true, { 1, 2 }, { "Audio Input", "Audio Output" }, 2, true },
        { "attributes missing", document (inputAndOutput + "<CONNECTION/>"), true, { 1, 2 }, { "Audio Input", "Audio Output" }, 0, true },
        { "odd positions and stray text", document ("hello<FILTER uid=\"1\" x=\"nan\" y=\"1e999\" uiLastX=\"abc\"><PLUGIN name=\"Audio Input\" format=\"Internal\"/>"
                                                    "<UNKNOWN/></FILTER><OTHER/>"),
          true, { 1 }, { "Audio Input" }, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new graph for each case, so the ids start from 1 again and no case depends on the one
        // before it.
        StereoGraph graph;
        graph.document.addFilter (&graph.formats.io->audioInputDescription, 0.0, 0.0);
        // The two starting nodes take ids 1 and 2, as many of the files do. The Compressor appears
        // in none of the files, so finding it as node 2 proves that a refused file left the graph
        // alone.
        graph.document.addFilter (&graph.formats.modules->descriptionFor (TavikAudioGraphProcessor::compressorType), 0.0, 0.0);
        ASSERT_TRUE (file.replaceWithText (c.text));

        const auto result = graph.document.loadDocument (file);
        EXPECT_EQ (result.wasOk(), c.loads) << result.getErrorMessage();

        if (! c.loads)
        {
            EXPECT_TRUE (result.getErrorMessage().startsWith ("Not a valid filter graph file"));
            EXPECT_EQ (nodeIds (graph.graph), (std::vector<juce::uint32> { 1, 2 }));
            EXPECT_EQ (nameOf (graph.graph, 2), "Compressor");
            continue;
        }

        EXPECT_EQ (nodeIds (graph.graph), c.ids);
        for (size_t i = 0; i < c.ids.size() && i < c.names.size(); ++i)
            EXPECT_EQ (nameOf (graph.graph, c.ids[i]), c.names[i]);
        EXPECT_EQ (graph.graph.getConnections().size(), c.connections);
        EXPECT_EQ (! graph.document.getLoadProblems().isEmpty(), c.problems) << graph.document.getLoadProblems().joinIntoString ("\n");

        // A position of "nan", or of "1e999", which overflows a double to infinity, must not get
        // into the graph.
        for (auto* node : graph.graph.getNodes())
        {
            EXPECT_TRUE (std::isfinite ((double) node->properties["x"]));
            EXPECT_TRUE (std::isfinite ((double) node->properties["y"]));
        }
    }

    // Problems in a file are returned to the caller or listed in getLoadProblems; loading opens no
    // dialog of its own.
    EXPECT_TRUE (services.fakeDialogs.alerts.empty());
}

TEST (GraphFileState, DecodingChecksTheSizeAgainstTheText)
{
    // The length is given because the bytes are not plain text: four binary ones, a space and
    // "hello" make ten. At six bits a character they need 14 characters after the "10.".
    const juce::MemoryBlock bytes ("\x01\x02\xfe\xff hello", 10);
    juce::MemoryBlock decoded;
    ASSERT_TRUE (FilterGraphFile::decodeState (FilterGraphFile::encodeState (bytes), decoded));
    EXPECT_EQ (decoded.toBase64Encoding(), bytes.toBase64Encoding());

    // A size of zero with nothing after the dot is well formed and gives an empty block, unlike
    // the empty text in the list below.
    ASSERT_TRUE (FilterGraphFile::decodeState ("0.", decoded));
    EXPECT_EQ (decoded.getSize(), 0u);

    // What JUCE's own decoder gives for well-formed text, also with white space between.
    const auto text = bytes.toBase64Encoding();
    juce::MemoryBlock viaJuce;
    viaJuce.fromBase64Encoding (text);
    // The break falls after "10." and two characters, so the white space is in the data, where it
    // is skipped. Inside the size it is refused, as "1 2.ABCD" shows.
    ASSERT_TRUE (FilterGraphFile::decodeState (text.substring (0, 5) + "\n  " + text.substring (5), decoded));
    EXPECT_EQ (decoded.toBase64Encoding(), viaJuce.toBase64Encoding());

    // Each text breaks one rule. "3.ABC" promises 24 bits but holds 18. 4294967296 is 2^32 and
    // would turn into 0 if cut to 32 bits, making the size look harmless. "-1.AB" and "+1.AB" have
    // enough characters for one byte, so only the sign is at fault. "2.AB=" has enough too, but
    // "=" is not in JUCE's alphabet.
    for (const char* bad : { "", "ABCD", "99999999999999999999.ABCD", "4294967296.A", "3.ABC", "-1.AB", "+1.AB", "1 2.ABCD", "2.AB=", "x.ABCD" })
    {
        EXPECT_FALSE (FilterGraphFile::decodeState (bad, decoded)) << bad;
        // The block still holds ten bytes from the decoding above when the first bad text arrives,
        // so this shows that a failure empties it.
        EXPECT_EQ (decoded.getSize(), 0u) << bad;
    }
}
