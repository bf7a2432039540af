/*
 * Pins the parameter tables row by row, so that a changed name, label, limit, default or value
 * type fails a test. checkTable writes each row as one text and compares it with a golden text,
 * then builds a set from the same table through TestProcessor and compares the values in it. The
 * golden texts catch a changed type, and the Expected numbers catch a wrong conversion to double.
 * The remaining tests compare the name lists and constants, and follow the default types into the
 * XML a fresh set writes.
 */
#include "ParamText.h"
#include "ParameterTables.h"
#include "TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
    // One row as "index|name|label|default|minimum|maximum", each value "type:text".
    juce::String describe (const ParameterDescriptor& row)
    {
        // The type is part of the text because the number alone hides it: Order1 has the default
        // "double:1" but the minimum "int:1".
        auto v = [] (const juce::var& x) { return ParamText::typeName (x) + ":" + ParamText::valueText (x); };
        return juce::String (row.index) + "|" + row.name + "|" + row.label + "|"
             + v (row.defaultValue) + "|" + v (row.minimum) + "|" + v (row.maximum);
    }

    // Mind the order: minimum, maximum, default here, but default, minimum, maximum in the golden
    // texts. Freq1 is { 15, 22000, 20 } here and "double:20|double:15|double:22000" there.
    struct Expected { double minimum, maximum, defaultValue; };

    template <size_t N>
    void checkTable (const std::array<ParameterDescriptor, N>& table, const std::vector<const char*>& golden,
                     const std::vector<Expected>& doubles)
    {
        // The loop below indexes both lists by row, so a length mismatch has to stop here. ASSERT
        // leaves just this helper; the calling test goes on with its next statement.
        ASSERT_EQ (N, golden.size());
        ASSERT_EQ (N, doubles.size());

        TestProcessor processor (table, "Proc");
        const auto& set = *processor.getParameterSet();
        ASSERT_EQ (set.size(), (int) N);
        EXPECT_EQ (set.processorName, "Proc");
        EXPECT_EQ (set.owner, &processor);

        for (size_t k = 0; k < N; ++k)
        {
            const auto& row = table[k];
            // The leading number of the golden text checks row.index, and the id check below ties
            // the built value to its position, so together they require index and position to
            // agree.
            EXPECT_EQ (describe (row), juce::String (golden[k])) << "row " << k;

            // The built value: Id = position, names from the row, the default var itself
            // (type included), and the limits and default as doubles.
            const auto* value = set.values[(int) k];
            EXPECT_EQ (value->id, (int) k);
            EXPECT_EQ (value->nameLong, row.name);
            EXPECT_EQ (value->nameShort, row.label);
            // Plain equality of vars would let int 0 pass for double 0.0. The type matters because
            // it is written to the XML and decides whether a later assignment counts as a change.
            EXPECT_TRUE (value->getValue().equalsWithSameType (row.defaultValue)) << "row " << k;
            EXPECT_EQ (value->minimum, doubles[k].minimum) << "row " << k;
            EXPECT_EQ (value->maximum, doubles[k].maximum) << "row " << k;
            EXPECT_EQ (value->defaultValue, doubles[k].defaultValue) << "row " << k;
        }
    }
}

TEST (DescriptorTables, Equaliser)
{
    // Row 0 stands alone; the loop adds rows 1 to 20 and the lines after it rows 21 to 23, which
    // makes 24. Rows are compared by position, so they must be added in table order.
    std::vector<const char*> golden { "0|Mute|Mute|int:0|int:0|int:1" };
    std::vector<Expected> doubles { { 0, 1, 0 } };
    const double freqs[] = { 20, 1440, 4080, 12250 };

    static juce::StringArray rows;   // keeps the texts alive for the pointers
    // Five rows per band: band b starts at index 5 * (b - 1) + 1. Band 1 takes 1 to 5 and band 4
    // takes 16 to 20, so Preset follows at 21.
    for (int b = 1; b <= 4; ++b)
    {
        const auto n = juce::String (b);
        const auto f = ParamText::formatNumber (freqs[b - 1]);
        rows.add (juce::String (5 * (b - 1) + 1) + "|Order" + n + "|Order " + n + "|double:1|int:1|int:4");
        rows.add (juce::String (5 * (b - 1) + 2) + "|Freq" + n + "|Frequency Band " + n + "|double:" + f + "|double:15|double:22000");
        rows.add (juce::String (5 * (b - 1) + 3) + "|Boost" + n + "|Boost Band " + n + "|double:0|double:-9|double:9");
        rows.add (juce::String (5 * (b - 1) + 4) + "|Q" + n + "|Q Band " + n + "|double:1|double:0.5|double:100");
        // Band 4 has the filter default 5, the others 1. The same choice is made again in the
        // numbers below, and the two must change together.
        rows.add (juce::String (5 * (b - 1) + 5) + "|Filter" + n + "|Filter Band " + n + "|int:" + (b == 4 ? "5" : "1") + "|int:0|int:14");
        // One entry per row added above, in the same order: order, frequency, boost, Q, filter.
        doubles.insert (doubles.end(), { { 1, 4, 1 }, { 15, 22000, freqs[b - 1] }, { -9, 9, 0 }, { 0.5, 100, 1 }, { 0, 14, b == 4 ? 5.0 : 1.0 } });
    }

    for (auto& r : rows)
        golden.push_back (r.toRawUTF8());

    // Preset's default of -1 lies below its minimum of 0. The built value must keep it as it is,
    // since a default is not clamped to the range.
    golden.insert (golden.end(), { "21|Preset|Preset|int:-1|int:0|int:65535", "22|Bypass|Bypass|int:0|int:0|int:1",
                                   "23|PresetUpdate|PresetUpdate|int:0|int:0|int:1" });
    doubles.insert (doubles.end(), { { 0, 65535, -1 }, { 0, 1, 0 }, { 0, 1, 0 } });

    checkTable (eqParameterTable, golden, doubles);
}

TEST (DescriptorTables, OutputStage)
{
    // Types may differ within one row: Dither Type has a double default between int limits. Max
    // Gain's default of 6 lies inside its range of -24 to 12, while Gain and the two meters have
    // their default at the maximum, 0.
    checkTable (outputStageParameterTable,
                { "0|Gain|Gain|double:0|double:-144|double:0",
                  "1|Gain Bypass|Gain Bypass|int:0|int:0|int:1",
                  "2|Mode|Mode|int:0|int:0|int:3",
                  "3|Dither Enable|Dither Enable|int:1|int:0|int:1",
                  "4|Dither Type|Dither Type|double:2|int:0|int:4",
                  "5|Dither Filter|Dither Filter|double:0|int:0|int:20000",
                  "6|Dither Frequency|Dither Frequency|double:9000|int:0|int:20000",
                  "7|Dither Release|Dither Release|double:2|int:0|int:10",
                  "8|Bit Depth|Bit Depth|int:24|int:16|int:32",
                  "9|Max Gain|Max Gain|int:6|int:-24|int:12",
                  "10|Meter 1|Meter 1|double:0|double:-144|double:0",
                  "11|Meter 2|Meter 2|double:0|double:-144|double:0",
                  "12|HP Bypass|HP Bypass|int:0|int:0|int:1" },
                { { -144, 0, 0 }, { 0, 1, 0 }, { 0, 3, 0 }, { 0, 1, 1 }, { 0, 4, 2 }, { 0, 20000, 0 }, { 0, 20000, 9000 },
                  { 0, 10, 2 }, { 16, 32, 24 }, { -24, 12, 6 }, { -144, 0, 0 }, { -144, 0, 0 }, { 0, 1, 0 } });
}

TEST (DescriptorTables, RoomCorrection)
{
    // The filter names are text, so their numbers say nothing about a range: "not set" converts to
    // 0 as a double, while the value itself keeps the string. Both preset rows have the default 0,
    // below their minimum of 1.
    checkTable (zyrParameterTable,
                { "0|Bypass|Bypass|int:1|int:0|int:1",
                  "1|Filter1Name|Filter1Name|string:not set|string:|string:",
                  "2|Filter2Name|Filter2Name|string:not set|string:|string:",
                  "3|Filter3Name|Filter3Name|string:not set|string:|string:",
                  "4|Filter4Name|Filter4Name|string:not set|string:|string:",
                  "5|Filter1Gain|Filter1Gain|double:0|double:-20|double:6",
                  "6|Filter2Gain|Filter2Gain|double:0|double:-20|double:6",
                  "7|Filter3Gain|Filter3Gain|double:0|double:-20|double:6",
                  "8|Filter4Gain|Filter4Gain|double:0|double:-20|double:6",
                  "9|Preset|Preset|int:0|int:1|int:4",
                  "10|||int:0|int:1|int:4" },
                { { 0, 1, 1 }, { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 }, { -20, 6, 0 }, { -20, 6, 0 }, { -20, 6, 0 },
                  { -20, 6, 0 }, { 1, 4, 0 }, { 1, 4, 0 } });
}

TEST (DescriptorTables, UnreadTables)
{
    // 4294967295 does not fit a 32-bit int, so those maxima are int64 while the minimum beside
    // them stays int. A double holds the number exactly, so comparing with == is sound.
    checkTable (filePlayerParameterTable,
                { "0|Mute|Mute|int:0|int:0|int:1",
                  "1|Play State|Play State|int:0|int:0|int:6",
                  "2|Sample Position|Sample Position|int:0|int:0|int64:4294967295",
                  "3|Start Sample Position|Start Sample Position|int:0|int:0|int64:4294967295",
                  "4|Track Length|Track Length|int:0|int:0|int64:4294967295",
                  "5|Current File|Current File|int:-1|int:-1|int64:4294967295",
                  "6|Percent Loaded|Precent Loaded|int:0|int:0|int:100",
                  "7|Total Tracks|Total Tracks|int:0|int:0|int64:4294967295",
                  "8|Repeat Mode|Repeat Mode|int:0|int:0|int:3",
                  "9|Shuffle Mode|Shuffle Mode|int:0|int:0|int:0",
                  "10|||double:44100|double:44100|double:768000" },
                { { 0, 1, 0 }, { 0, 6, 0 }, { 0, 4294967295.0, 0 }, { 0, 4294967295.0, 0 }, { 0, 4294967295.0, 0 },
                  { -1, 4294967295.0, -1 }, { 0, 100, 0 }, { 0, 4294967295.0, 0 }, { 0, 3, 0 }, { 0, 0, 0 },
                  { 44100, 768000, 44100 } });

    // The last two rows have an int64 maximum of 1, although 1 would fit an int: the type comes
    // from how the table states the limit, not from its size.
    checkTable (trackParameterTable,
                { "0|Selected Track|Selected Track|int:-1|int:-1|int64:4294967295",
                  "1|Playing Track|Playing Track|int:-1|int:-1|int64:4294967295",
                  "2|Selected Track from processBlock|Selected Track from processBlock|int:0|int:0|int64:1",
                  "3|Selected Track play now|Selected Track play now|int:0|int:0|int64:1" },
                { { -1, 4294967295.0, -1 }, { -1, 4294967295.0, -1 }, { 0, 1, 0 }, { 0, 1, 0 } });

    checkTable (playlistParameterTable, { "0|Selected Playlist|Selected Playlist|int:-1|int:-1|int64:4294967295" },
                { { -1, 4294967295.0, -1 } });

    checkTable (remoteParameterTable,
                { "0|Done Scanning|Done Scanning|int:0|int:0|int64:1", "1|Remote Calling|Remote Calling|int:0|int:0|int64:1" },
                { { 0, 1, 0 }, { 0, 1, 0 } });
}

TEST (DescriptorTables, NameLists)
{
    // Eight entries, the first two alike: positions 0 and 1 both read "Estimate 1", and from 1 on
    // position k reads "Estimate k". Removing the repeated name would shift every later one.
    EXPECT_EQ (juce::StringArray (estimateNames.data(), (int) estimateNames.size()).joinIntoString ("|"),
               "Estimate 1|Estimate 1|Estimate 2|Estimate 3|Estimate 4|Estimate 5|Estimate 6|Estimate 7");
    EXPECT_EQ (juce::StringArray (streamQualityNames.data(), (int) streamQualityNames.size()).joinIntoString ("|"),
               "LOW|HIGH|LOSSLESS|MQA");
    // STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ (noFilterMarker, "-");
    EXPECT_STREQ (playlistsFolderPath, "/Library/Application Support/Tavik Studio/VelmorPlaylists");
}

// Written before any change, a table-built set records each default's type.
TEST (DescriptorTables, FreshSetTextRecordsTheDefaultTypes)
{
    TestProcessor processor (eqParameterTable, "Tavik EQ");
    juce::String text;
    processor.getParameterSet()->writeXml (text);
    // The order and the lack of white space between elements are part of the check. Order1 holds
    // 1.0 but its text is "1", so the Type element alone tells a reader that it is a double.
    EXPECT_TRUE (text.startsWith ("<ParamSet><Category></Category><Name></Name><ProcessorName>Tavik EQ</ProcessorName>"
                                  "<ParamValue><Id>0</Id><NameLong>Mute</NameLong><NameShort>Mute</NameShort><Value>0</Value><Type>int</Type></ParamValue>"
                                  "<ParamValue><Id>1</Id><NameLong>Order1</NameLong><NameShort>Order 1</NameShort><Value>1</Value><Type>double</Type></ParamValue>"));
    // Looked up anywhere in the text, as the twenty band values come before it. The -1 is written
    // although the range starts at 0.
    EXPECT_TRUE (text.contains ("<NameLong>Preset</NameLong><NameShort>Preset</NameShort><Value>-1</Value><Type>int</Type>"));
}
