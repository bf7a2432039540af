/*
 * Converts between a processing graph and its XML text, with each processor's state held as a
 * length-prefixed base-64 block. Reading is strict about the root element, the file size and the
 * number of filters, but lenient about single entries: a bad one is skipped or trimmed and noted
 * in the problems list. It fills plain Contents and touches no graph, so the caller decides when
 * to apply them. Writing goes the other way, straight from the live nodes and connections, and
 * encodeState and decodeState are a matching pair.
 */
#include "FilterGraphFile.h"

#include "ParamText.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace FilterGraphFile
{
namespace
{
    const char* const notValid = "Not a valid filter graph file";

    // The value of a character of JUCE's memory-block base-64 form, whose alphabet is
    // ".A-Za-z0-9+"; -1 for any other character.
    int base64Value (juce::juce_wchar c) noexcept
    {
        // The ranges join without gaps, so the 64 symbols fill 0 to 63: Z is 26 and a is 27, z is
        // 52 and 0 is 53, 9 is 62.
        if (c == '.') return 0;
        if (c >= 'A' && c <= 'Z') return 1 + (int) (c - 'A');
        if (c >= 'a' && c <= 'z') return 27 + (int) (c - 'a');
        if (c >= '0' && c <= '9') return 53 + (int) (c - '0');
        if (c == '+') return 63;
        return -1;
    }

    // A non-negative decimal integer with nothing else around it but white space.
    std::optional<juce::int64> readCount (const juce::String& text, juce::int64 limit)
    {
        const auto trimmed = text.trim();

        // Eighteen digits always fit in 64 bits, so the conversion below cannot overflow before
        // the limit is checked. A sign or a decimal point fails the digit test.
        if (trimmed.isEmpty() || trimmed.length() > 18 || ! trimmed.containsOnly ("0123456789"))
            return std::nullopt;

        const auto value = trimmed.getLargeIntValue();
        return value <= limit ? std::optional<juce::int64> (value) : std::nullopt;
    }

    // An attribute read as a node id or channel: missing or empty gives 0.
    std::optional<juce::int64> readNumberAttribute (const juce::XmlElement& element, const char* name, juce::int64 limit)
    {
        const auto text = element.getStringAttribute (name);
        // A uid of 0 from a missing attribute later makes the graph choose the next free id. Text
        // that is present but not a number still gives nullopt.
        return text.trim().isEmpty() ? std::optional<juce::int64> (0) : readCount (text, limit);
    }

    // Infinity and NaN become 0, so a node's stored position is always finite.
    double readPosition (const juce::XmlElement& element, const char* name)
    {
        const double value = ParamText::leadingDouble (element.getStringAttribute (name));
        return std::isfinite (value) ? value : 0.0;
    }

    // std::to_chars gives the shortest text that reads back as the same double, whatever the
    // locale. It writes no terminator, so the length comes from the returned pointer; 32
    // characters hold any double in this form.
    juce::String numberText (double value)
    {
        char buffer[32];
        const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
        return juce::String (buffer, (size_t) (result.ptr - buffer));
    }

    // An unset property gives empty text. Doubles go through numberText to keep their exact value;
    // other types use the text of juce::var.
    juce::String propertyText (const juce::NamedValueSet& properties, const char* name)
    {
        const auto* value = properties.getVarPointer (name);

        if (value == nullptr)
            return {};

        if (value->isDouble())
            return numberText ((double) *value);

        return value->toString();
    }

    // Messages count from one: index 0 gives "FILTER 1: ".
    juce::String describe (int filterIndex)
    {
        return "FILTER " + juce::String (filterIndex + 1) + ": ";
    }

    // Only an unusable uid loses the filter, since connections refer to it by that id. A missing
    // PLUGIN leaves a default description, and a bad STATE leaves hasState false, which restore
    // takes as a reason not to set any state.
    std::optional<Filter> readFilter (const juce::XmlElement& element, int index, juce::StringArray& problems)
    {
        Filter filter;

        const auto uid = readNumberAttribute (element, "uid", maxNodeId);

        if (! uid.has_value())
        {
            problems.add (describe (index) + "uid \"" + element.getStringAttribute ("uid") + "\" is not a node id; left out");
            return std::nullopt;
        }

        filter.uid = (juce::uint32) *uid;

        if (auto* plugin = ParamText::findChild (element, "PLUGIN"))
        {
            // JUCE's reader insists on the tag's exact case; ours compares without it.
            juce::XmlElement copy (*plugin);
            // The copy is renamed, so the tree being read stays unchanged.
            copy.setTagName ("PLUGIN");
            filter.description.loadFromXml (copy);
        }

        if (auto* state = ParamText::findChild (element, "STATE"))
        {
            if (decodeState (state->getAllSubText(), filter.state))
                filter.hasState = true;
            else
                problems.add (describe (index) + "its STATE is not a state block; the processor keeps its own state");
        }

        filter.x = readPosition (element, "x");
        filter.y = readPosition (element, "y");
        filter.uiLastX = ParamText::leadingInt (element.getStringAttribute ("uiLastX"));
        filter.uiLastY = ParamText::leadingInt (element.getStringAttribute ("uiLastY"));
        return filter;
    }

    // The limits make the narrowing casts at the end lossless. Whether the nodes and channels
    // exist is not checked here; the graph decides that when the connection is added.
    std::optional<Connection> readConnection (const juce::XmlElement& element, int index, juce::StringArray& problems)
    {
        const auto source = readNumberAttribute (element, "srcFilter", maxNodeId);
        const auto sourceChannel = readNumberAttribute (element, "srcChannel", std::numeric_limits<int>::max());
        const auto destination = readNumberAttribute (element, "dstFilter", maxNodeId);
        const auto destinationChannel = readNumberAttribute (element, "dstChannel", std::numeric_limits<int>::max());

        if (! (source && sourceChannel && destination && destinationChannel))
        {
            problems.add ("CONNECTION " + juce::String (index + 1) + ": a node id or channel is not a number in range; left out");
            return std::nullopt;
        }

        return Connection { (juce::uint32) *source, (int) *sourceChannel, (juce::uint32) *destination, (int) *destinationChannel };
    }
}

// The caller's contents are replaced only on success; after a failure they are as they were.
juce::Result read (const juce::String& text, Contents& contents)
{
    const auto root = ParamText::parseXml (text);

    if (root == nullptr || ! root->getTagName().equalsIgnoreCase ("FILTERGRAPH"))
        return juce::Result::fail (notValid);

    // Counting comes first so that a file with too many filters is turned down before any of its
    // state blocks is decoded.
    int filterCount = 0;

    for (auto* child : root->getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("FILTER"))
            ++filterCount;

    if (filterCount > maxFilters)
        return juce::Result::fail (juce::String (notValid) + ": more than " + juce::String (maxFilters) + " filters");

    Contents result;
    int filterIndex = 0, connectionIndex = 0;

    for (auto* child : root->getChildIterator())
    {
        if (child->isTextElement())
            continue;

        if (child->getTagName().equalsIgnoreCase ("FILTER"))
        {
            if (auto filter = readFilter (*child, filterIndex, result.problems))
                result.filters.push_back (std::move (*filter));

            // Counted even when the filter was rejected, so the number in a message is the
            // element's place among the FILTER elements of the file.
            ++filterIndex;
        }
        else if (child->getTagName().equalsIgnoreCase ("CONNECTION"))
        {
            if (auto connection = readConnection (*child, connectionIndex, result.problems))
                result.connections.push_back (*connection);

            ++connectionIndex;
        }
    }

    contents = std::move (result);
    return juce::Result::ok();
}

juce::Result readFile (const juce::File& file, Contents& contents)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("The file does not exist");

    // Checked before reading, because the whole file is then held in memory as one string.
    if (file.getSize() > maxFileBytes)
        return juce::Result::fail (juce::String (notValid) + ": the file is too large");

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return juce::Result::fail ("Couldn't read the file: " + in.getStatus().getErrorMessage());

    return read (in.readEntireStreamAsString(), contents);
}

// Gives the tree to the caller. Asking each processor for its description and state happens here,
// so the result is a snapshot of the graph at the time of the call.
std::unique_ptr<juce::XmlElement> createXml (const juce::AudioProcessorGraph& graph)
{
    auto root = std::make_unique<juce::XmlElement> ("FILTERGRAPH");

    for (auto* node : graph.getNodes())
    {
        auto* plugin = dynamic_cast<juce::AudioPluginInstance*> (node->getProcessor());

        // A processor that is not a plug-in instance has no description to recreate it from, so it
        // gets no FILTER element.
        if (plugin == nullptr)
            continue;

        auto* filter = root->createNewChildElement ("FILTER");
        filter->setAttribute ("uid", juce::String (node->nodeID.uid));
        filter->setAttribute ("x", propertyText (node->properties, "x"));
        filter->setAttribute ("y", propertyText (node->properties, "y"));
        filter->setAttribute ("uiLastX", propertyText (node->properties, "uiLastX"));
        filter->setAttribute ("uiLastY", propertyText (node->properties, "uiLastY"));

        juce::PluginDescription description;
        plugin->fillInPluginDescription (description);
        // The parent element takes ownership of the child, hence the release.
        filter->addChildElement (description.createXml().release());

        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        filter->createNewChildElement ("STATE")->addTextElement (encodeState (state));
    }

    for (const auto& connection : graph.getConnections())
    {
        auto* element = root->createNewChildElement ("CONNECTION");
        element->setAttribute ("srcFilter", juce::String (connection.source.nodeID.uid));
        element->setAttribute ("srcChannel", connection.source.channelIndex);
        element->setAttribute ("dstFilter", juce::String (connection.destination.nodeID.uid));
        element->setAttribute ("dstChannel", connection.destination.channelIndex);
    }

    return root;
}

// The form is the byte count in decimal, a dot, then the packed characters; an empty block gives
// "0.".
juce::String encodeState (const juce::MemoryBlock& block)
{
    return block.toBase64Encoding();
}

// White space among the characters is skipped, so wrapped text still decodes. Every failure
// returns before the block is sized, which leaves it empty. As an example, "1.BA" holds the values
// 2 and 1, which combine to 2 + 1 * 64 = 66, the single byte 0x42.
bool decodeState (const juce::String& text, juce::MemoryBlock& block)
{
    block.reset();

    // The first dot ends the size; later ones are data, since a dot is also the symbol for 0.
    const int dot = text.indexOfChar ('.');

    if (dot < 0)
        return false;

    // Count the characters first: the size prefix must fit in what they encode.
    juce::int64 characters = 0;

    for (auto p = text.getCharPointer() + dot + 1; ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (base64Value (c) >= 0)
            ++characters;
        else if (! juce::CharacterFunctions::isWhitespace (c))
            return false;
    }

    // Each character carries six bits, so 4 characters allow at most 3 bytes and 2 allow 1. This
    // bound also keeps a huge size prefix from causing a huge allocation.
    const auto size = readCount (text.substring (0, dot), characters * 6 / 8);

    if (! size.has_value())
        return false;

    block.setSize ((size_t) *size, true);
    auto* bytes = static_cast<juce::uint8*> (block.getData());
    juce::uint32 bits = 0;
    int bitCount = 0;
    size_t written = 0;

    for (auto p = text.getCharPointer() + dot + 1; ! p.isEmpty() && written < (size_t) *size;)
    {
        const int value = base64Value (p.getAndAdvance());

        if (value < 0)
            continue;

        // Six bits at a time, the lowest bit first, as JUCE's encoder packs them.
        bits |= (juce::uint32) value << bitCount;
        bitCount += 6;

        // At most 7 bits wait here between characters, so adding six never exceeds 13 and the
        // 32-bit store has room. Bits left after the last byte are padding and are dropped.
        while (bitCount >= 8 && written < (size_t) *size)
        {
            bytes[written++] = (juce::uint8) (bits & 0xff);
            bits >>= 8;
            bitCount -= 8;
        }
    }

    return true;
}
}
