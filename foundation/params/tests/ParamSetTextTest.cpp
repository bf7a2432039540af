/*
 * Exercises the text form of parameter sets: writing a set to XML, reading sets and single values
 * back, and the number formatting beneath both. The tests build sets by hand or through
 * TestProcessor, turn them into text with textOf, and compare that text, or the fields left after
 * readXml, with what is expected. A result code of 0 means the text was taken and 3 that it was
 * refused. The locale is state shared by the whole process, so the test that switches it sets "C"
 * again at its end.
 */
#include "CParamSet.h"
#include "ParamText.h"
#include "ParameterTables.h"
#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

namespace
{
    // Fixes the element order and the absence of white space between elements. The double
    // 0.7071067811865476 appears as 0.707107, which is six significant digits.
    const juce::String workedExample =
        "<ParamSet><Category>EQ Presets</Category><Name>Flat</Name><ProcessorName>Tavik EQ</ProcessorName>"
        "<ParamValue><Id>4</Id><NameLong>Q1</NameLong><NameShort>Q Band 1</NameShort><Value>0.707107</Value><Type>double</Type></ParamValue>"
        "<ParamValue><Id>5</Id><NameLong>Filter1</NameLong><NameShort>Filter Band 1</NameShort><Value>1</Value><Type>int</Type></ParamValue>"
        "</ParamSet>";

    // The three zeros are the range arguments. The var is assigned afterwards, and its own type
    // decides the Type word written: 1 gives int, 0.7071067811865476 gives double.
    CParamValue* addValue (CParamSet& set, int id, const juce::String& nameLong, const juce::String& nameShort, const juce::var& v)
    {
        auto* value = set.values.add (new CParamValue (id, 0.0, 0.0, 0.0, nameLong, nameShort));
        value->setValue (v);
        return value;
    }

    void fillWorkedExample (CParamSet& set)
    {
        set.name = "Flat";
        set.category = "EQ Presets";
        set.processorName = "Tavik EQ";
        addValue (set, 4, "Q1", "Q Band 1", 0.7071067811865476);
        addValue (set, 5, "Filter1", "Filter Band 1", 1);
    }

    // Uses EXPECT because gtest's ASSERT macros do not compile in a function that returns a value.
    // After a failed write the test therefore goes on with whatever the text holds.
    juce::String textOf (const CParamSet& set)
    {
        juce::String text;
        EXPECT_EQ (set.writeXml (text).code, 0);
        return text;
    }

    juce::String paramValue (const char* inner)
    {
        return juce::String ("<ParamValue>") + inner + "</ParamValue>";
    }

    // The short names C, N and P differ from those the tests give their sets, so a name that leaks
    // out of a refused text shows up.
    juce::String paramSet (const juce::String& inner)
    {
        return "<ParamSet><Category>C</Category><Name>N</Name><ProcessorName>P</ProcessorName>" + inner + "</ParamSet>";
    }
}

TEST (ParamSetText, WorkedExampleIsWrittenByteForByte)
{
    CParamSet set;
    fillWorkedExample (set);
    EXPECT_EQ (textOf (set), workedExample);

    // A set without values still writes its three name elements, each with an opening and a
    // closing tag.
    CParamSet empty;
    EXPECT_EQ (textOf (empty), "<ParamSet><Category></Category><Name></Name><ProcessorName></ProcessorName></ParamSet>");
}

TEST (ParamSetText, WriteReadWriteGivesTheSameTextAndTypes)
{
    CParamSet set;
    fillWorkedExample (set);
    addValue (set, -3, "B", "Bool", true);
    // 4294967295 is 2^32 - 1, too large for a 32-bit int, so it comes back right only if the
    // 64-bit type survives the text.
    addValue (set, 7, "L", "Long", (juce::int64) 4294967295LL);
    addValue (set, 8, "S", "Text", "C:/filters/room one.filter");
    const auto first = textOf (set);

    CParamSet copy;
    // A set that already holds values accepts only a text with the same number of them, so the
    // copy first gets five placeholders. Their void vars and empty names make sure that what is
    // compared below came from the text.
    for (int k = 0; k < set.size(); ++k)
        addValue (copy, 0, "", "", juce::var());

    ASSERT_EQ (copy.readXml (first).code, 0);
    EXPECT_EQ (textOf (copy), first.replace ("<ProcessorName>Tavik EQ</ProcessorName>", "<ProcessorName>ParamSet</ProcessorName>"))
        << "an empty processor name takes the root's tag";

    for (int k = 0; k < set.size(); ++k)
    {
        EXPECT_EQ (copy.values[k]->id, set.values[k]->id);
        EXPECT_EQ (copy.values[k]->nameLong, set.values[k]->nameLong);
        EXPECT_EQ (copy.values[k]->nameShort, set.values[k]->nameShort);
        // Compares type names rather than values, because the double comes back altered by its six
        // digits.
        EXPECT_EQ (ParamText::typeName (copy.values[k]->getValue()), ParamText::typeName (set.values[k]->getValue()));
    }

    // Doubles travel at single precision, and that precision writes the same six digits.
    EXPECT_EQ ((double) copy.values[0]->getValue(), 0.7071070075035095);
    EXPECT_EQ ((juce::int64) copy.values[3]->getValue(), 4294967295LL);
}

TEST (ParamSetText, ReadingIntoAnEmptySetAppendsValuesWithoutRanges)
{
    CParamSet set;
    // With no values to match, the set takes as many as the text holds, here two.
    ASSERT_EQ (set.readXml (workedExample).code, 0);
    EXPECT_EQ (set.name, "Flat");
    EXPECT_EQ (set.category, "EQ Presets");
    // The set had no processor name, so it took the root's tag and not the "Tavik EQ" in the text.
    EXPECT_EQ (set.processorName, "ParamSet");
    ASSERT_EQ (set.size(), 2);
    EXPECT_EQ (set.values[1]->id, 5);
    EXPECT_EQ (set.values[1]->nameShort, "Filter Band 1");
    // Only the Type element settles this: the text "1" could just as well be a bool or a double.
    EXPECT_TRUE (set.values[1]->getValue().isInt());

    for (auto* v : set.values)
        EXPECT_EQ (juce::Array<double> ({ v->minimum, v->maximum, v->defaultValue }), juce::Array<double> ({ 0.0, 0.0, 0.0 }));

    // A new value whose element has no Value starts as its Type's zero, so the set can be
    // written and read again.
    CParamSet noValues;
    ASSERT_EQ (noValues.readXml (paramSet (paramValue ("<Type>bool</Type>") + paramValue ("<Type>string</Type>"))).code, 0);
    EXPECT_TRUE (noValues.values[0]->getValue().equalsWithSameType (false));
    EXPECT_TRUE (noValues.values[1]->getValue().equalsWithSameType (juce::String()));
    juce::String text;
    noValues.writeXml (text);
    CParamSet again;
    EXPECT_EQ (again.readXml (text).code, 0);
}

// A text for another number of values, or one that is refused, leaves the set as it was:
// names included (the text's name must not stick to values that were never read).
TEST (ParamSetText, RefusedTextsLeaveTheSetUntouched)
{
    // Acceptable by itself, as the control at the end of this test shows. In the mixed texts the
    // middle element is thus the sole reason for the refusal.
    const auto valueElement = paramValue ("<Id>0</Id><NameLong>X</NameLong><NameShort>X</NameShort><Value>9</Value><Type>int</Type>");
    const auto badType = paramValue ("<Id>1</Id><Value>9</Value><Type>Int</Type>");

    struct Case { const char* what; juce::String text; };
    // The good element before the middle one matters: it would already be applied if the reader
    // changed the set while still checking the text.
    const auto three = [&] (const juce::String& middle) { return paramSet (valueElement + middle + valueElement); };
    // The set holds three values, so the worked example has one too few and the "more values"
    // text, with four, one too many. The double 1e39 is valid as a double but above the largest
    // float, about 3.4e38.
    const Case cases[] = {
        { "empty text", "" },
        { "not XML", "Bass & Treble" },
        { "truncated", three (valueElement).dropLastCharacters (60) },
        { "fewer values", workedExample },
        { "more values", three (valueElement + valueElement) },
        { "second value refused", three (badType) },
        { "value without Type", three (paramValue ("<Id>1</Id><Value>9</Value>")) },
        { "value without child elements", three ("<ParamValue>text</ParamValue>") },
        { "double beyond single precision", three (paramValue ("<Value>1e39</Value><Type>double</Type>")) },
        { "document type declaration", "<!DOCTYPE x [<!ENTITY a \"&a;\">]>" + three (valueElement) },
        { "deep nesting", juce::String::repeatedString ("<a>", 19000) },
        { "deep nesting, closed", juce::String::repeatedString ("<a>", 100000) + juce::String::repeatedString ("</a>", 100000) },
        { "cut inside a character reference", "<a>&#x" },
        { "instruction after text", "<ParamSet>x<?p?>y</ParamSet>" },
        { "very many elements", juce::String::repeatedString ("<a/>", 30000) },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case keeps a set changed by one text from affecting the next.
        TestProcessor processor (zyrParameterTable);
        auto& set = *processor.getParameterSet();
        // Keeps the table's first three values, the number that the three() texts are made for.
        set.values.removeRange (3, set.size() - 3);
        set.name = "Mine";
        set.category = "Cat";
        // Comparing the written text covers names, ids, values and types in one go.
        const auto before = textOf (set);

        EXPECT_EQ (set.readXml (c.text).code, 3) << c.what;
        EXPECT_EQ (textOf (set), before) << c.what;
    }

    // The same set-up accepts a good text, which shows that the refusals above are due to the
    // texts and not to the shortened set.
    TestProcessor control (zyrParameterTable);
    control.getParameterSet()->values.removeRange (3, control.getParameterSet()->size() - 3);
    EXPECT_EQ (control.getParameterSet()->readXml (three (valueElement)).code, 0);
    EXPECT_EQ (control.getParameterSet()->name, "N");
}

// Texts that once hung the reader, read past its buffer or recursed once per level.
TEST (ParamSetText, HostileTextsEndPromptly)
{
    CParamSet set;
    // The instruction splits the text of Name, yet both halves count: "x" and "y" give "xy". Text
    // directly under the root is passed over and makes no value.
    ASSERT_EQ (set.readXml ("<ParamSet><Name>x<?p?>y</Name>x<?p?>y</ParamSet>").code, 0);
    EXPECT_EQ (set.name, "xy");
    EXPECT_EQ (set.size(), 0);

    CParamValue value (0, 0, 0, 0, {}, {});
    EXPECT_EQ (value.readXml ("<ParamValue><Type>int</Type><Value>&#x").code, 3);
    EXPECT_EQ (value.readXml ("<ParamValue>x<?p?>y<Type>int</Type><Value>4</Value></ParamValue>").code, 0);
    EXPECT_EQ (value.getValue(), juce::var (4));

    // The root is level one, so depth - 1 elements follow inside it: nestedSet (64) holds 63
    // nested <a>. The value after them shows that reading goes on past elements the set does not
    // know.
    const auto nestedSet = [] (int depth)
    {
        return "<ParamSet>" + juce::String::repeatedString ("<a>", depth - 1) + juce::String::repeatedString ("</a>", depth - 1)
             + paramValue ("<Type>int</Type>") + "</ParamSet>";
    };

    CParamSet deepest;
    // Level 64 is the last one accepted; 65 is refused in the same way as 200000.
    EXPECT_EQ (deepest.readXml (nestedSet (64)).code, 0);
    EXPECT_EQ (deepest.size(), 1);
    EXPECT_EQ (CParamSet().readXml (nestedSet (65)).code, 3);
    EXPECT_EQ (CParamSet().readXml (nestedSet (200000)).code, 3);
}

// Layout between elements is no content; text beside a comment is one text.
TEST (ParamSetText, ReadsLaidOutTexts)
{
    CParamSet set;
    ASSERT_EQ (set.readXml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- preset -->\r\n<ParamSet>\r\n  <Name>Fl<!-- c -->at</Name>\r\n"
                            "  <Category>\r\n  </Category>\r\n  <ParamValue>\r\n    <Id>2</Id>\r\n    <Value> 0.5 </Value>\r\n"
                            "    <Type>double</Type>\r\n  </ParamValue>\r\n</ParamSet>\r\n").code, 0);
    EXPECT_EQ (set.name, "Flat");
    // The element holds just a line break and blanks, which read as an empty name.
    EXPECT_EQ (set.category, "");
    ASSERT_EQ (set.size(), 1);
    EXPECT_EQ (set.values[0]->id, 2);
    // The blanks around the number are skipped. 0.5 is exact in single precision, so it can be
    // compared directly.
    EXPECT_EQ (set.values[0]->getValue(), juce::var (0.5));

    EXPECT_NE (ParamText::parseXml ("<a/><!-- after -->"), nullptr);
    EXPECT_EQ (ParamText::parseXml ("<a/><!-- after -->", true), nullptr) << "a complete text ends with its root";
    // With the flag set, a line break after the root is still allowed, unlike the comment in the
    // line above.
    EXPECT_NE (ParamText::parseXml ("<a><b/></a>\n", true), nullptr);
}

TEST (ParamSetText, ReadsTwoValuesByPositionOverwritingIds)
{
    TestProcessor processor (zyrParameterTable);
    auto& set = *processor.getParameterSet();
    set.values.removeRange (2, set.size() - 2);

    // Elements are paired with values by position: the first one, with id 4, lands in values[0]
    // whatever id that value had before, and its id replaces the old one.
    ASSERT_EQ (set.readXml (workedExample).code, 0);
    EXPECT_EQ (set.values[0]->id, 4);
    EXPECT_EQ (set.values[0]->nameLong, "Q1");
    EXPECT_EQ (set.processorName, "Test") << "a set accepts another processor's text and keeps its name";
    EXPECT_EQ (set.name, "Flat");
}

TEST (ParamSetText, ProcessorNameRuleRefusesOnlyEqPresetsIntoParamSet)
{
    const auto text = juce::String (workedExample).replace ("<ProcessorName>Tavik EQ", "<ProcessorName>EQ Presets");

    // The refusal needs both sides: "EQ Presets" as the text's processor name and "ParamSet" as
    // the set's own. The same text goes into the set named "Tavik EQ" below.
    CParamSet refusing;
    refusing.processorName = "ParamSet";
    EXPECT_EQ (refusing.readXml (text).code, 3);
    EXPECT_EQ (refusing.size(), 0);
    EXPECT_EQ (refusing.name, "");

    CParamSet accepting;
    accepting.processorName = "Tavik EQ";
    EXPECT_EQ (accepting.readXml (text).code, 0);
    EXPECT_EQ (accepting.processorName, "Tavik EQ");

    // The root may have another tag. As this set has no processor name, it takes that tag,
    // "Preset".
    CParamSet otherRoot;
    EXPECT_EQ (otherRoot.readXml ("<Preset><name>x</name></Preset>").code, 0);
    EXPECT_EQ (otherRoot.processorName, "Preset");
    EXPECT_EQ (otherRoot.name, "x");
}

TEST (ParamSetText, TagsMatchInAnyCaseButTypeWordsDoNot)
{
    CParamSet set;
    // Type stands before Value here, so the order of the child elements does not matter. The id "
    // -12x" gives -12: the leading blank is skipped and reading stops at the x.
    ASSERT_EQ (set.readXml ("<paramset><NAME>n</NAME><PARAMVALUE><id> -12x</id><TYPE>int</TYPE><vAlUe>14</vAlUe></PARAMVALUE></paramset>").code, 0);
    EXPECT_EQ (set.name, "n");
    ASSERT_EQ (set.size(), 1);
    EXPECT_EQ (set.values[0]->id, -12);
    EXPECT_EQ (set.values[0]->getValue(), juce::var (14));

    CParamValue value (0, 0, 0, 0, {}, {});
    EXPECT_EQ (value.readXml ("<ParamValue><Value>1</Value><Type>Int</Type></ParamValue>").code, 3);
    // A refused text leaves a value that was never assigned void.
    EXPECT_TRUE (value.getValue().isVoid());
}

TEST (ParamSetText, ValueConversionsByType)
{
    struct Case { const char* type; const char* text; juce::var expected; };
    // Numbers are read from the front and stop at the first character that does not fit, so
    // "12abc" gives 12 and "abc" gives 0. Integers out of range stop at the limit: 99999999999
    // becomes 2147483647. Doubles pass through float, so 0.7 becomes 0.699999988079071. The
    // smallest int is spelt -2147483647 - 1 because 2147483648 does not fit an int and would make
    // the expected var a 64-bit one.
    const Case cases[] = {
        { "bool", "1", true }, { "bool", "TRUE", true }, { "bool", "true", true }, { "bool", "yes", false }, { "bool", "", false },
        { "int", "-3", -3 }, { "int", "12abc", 12 }, { "int", "abc", 0 }, { "int", "99999999999", 2147483647 }, { "int", "-99999999999", -2147483647 - 1 },
        { "int64", "4294967295", (juce::int64) 4294967295LL }, { "int64", "-99999999999999999999", std::numeric_limits<juce::int64>::min() },
        { "double", "0.707107", 0.7071070075035095 }, { "double", "0.7", 0.699999988079071 }, { "double", "  -1.5e3xyz", -1500.0 },
        { "double", "inf", 0.0 }, { "double", "1e-400", 0.0 },
        { "string", "a &amp; b", "a & b" },
    };

    for (const auto& c : cases)
    {
        CParamValue value (0, 0, 0, 0, {}, {});
        const auto text = juce::String ("<ParamValue><Type>") + c.type + "</Type><Value>" + c.text + "</Value></ParamValue>";
        ASSERT_EQ (value.readXml (text).code, 0) << c.type << " " << c.text;
        // Plain comparison of juce::var converts between types, so int 1 would pass for true. This
        // check also needs the type to match.
        EXPECT_TRUE (value.getValue().equalsWithSameType (c.expected)) << c.type << " " << c.text << " gave " << value.toString();
    }

    // An Id element without text gives -1; a value element without Value keeps the var.
    CParamValue kept (5, 0, 0, 0, {}, {});
    kept.setValue (7);
    // A value's root element may have any tag, here "v".
    ASSERT_EQ (kept.readXml ("<v><Id/><NameLong>n</NameLong><Type>int</Type></v>").code, 0);
    EXPECT_EQ (kept.id, -1);
    EXPECT_EQ (kept.nameLong, "n");
    EXPECT_EQ (kept.getValue(), juce::var (7));
}

TEST (ParamSetText, UnassignedValueIsWrittenEmptyAndRefusedOnReading)
{
    CParamSet set;
    // No setValue call follows, so the var stays void and has no type word to write.
    set.values.add (new CParamValue (1, 0, 0, 0, "A", "B"));
    const auto text = textOf (set);
    EXPECT_TRUE (text.contains ("<Value></Value><Type></Type>"));

    CParamSet readBack;
    // An empty Type is not a known type word, so the text is refused and the set stays without
    // values.
    EXPECT_EQ (readBack.readXml (text).code, 3);
    EXPECT_EQ (readBack.size(), 0);
}

// Names come from what users type (a preset is named after its file), so every character
// must survive the text.
TEST (ParamSetText, NamesWithMarkupCharactersRoundTrip)
{
    // The name "&amp;" must come back as these five characters and not as "&", so its ampersand
    // has to be escaped itself. Names made of blanks must survive although blank layout between
    // elements is dropped.
    const juce::String names[] = { "Bass & Treble", "<x>", "a]]>b", "line\nbreak\r\n", "tab\there", "  ", " a ", juce::String::fromUTF8 ("\xe2\x80\x83"), juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x80\x93 \xc3\xbcn"), "&amp;" };

    for (const auto& n : names)
    {
        CParamSet set;
        set.name = n;
        set.category = n;
        addValue (set, 1, n, "s", n);
        const auto text = textOf (set);
        // Line breaks have to be written as character references. A raw "\r\n" would be read back
        // as a single "\n".
        EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "the text stays on one line";

        CParamSet readBack;
        ASSERT_EQ (readBack.readXml (text).code, 0) << n;
        EXPECT_EQ (readBack.name, n);
        EXPECT_EQ (readBack.category, n);
        EXPECT_EQ (readBack.values[0]->nameLong, n);
        EXPECT_EQ (readBack.values[0]->getValue().toString(), n);
    }
}

TEST (ParamSetText, NumbersMatchPrintfInTheCLocale)
{
    // Includes the points where %g changes its form: 0.0001 stays as it is while 0.00001 becomes
    // 1e-05, and 999999.5 rounds up to 1e+06.
    const double numbers[] = { 20.0, 22000.0, 1234567.0, 0.00001, 0.7071067811865476, 0.0, -0.5, 100000.0, 999999.5,
                               0.0001, 0.00012345678, 1e300, -2.5e-300, 123456.0, 65535.0, 3.0 };

    for (auto x : numbers)
    {
        char reference[64];
        // snprintf follows the process locale, so this reference is right only while the decimal
        // separator is a point.
        std::snprintf (reference, sizeof (reference), "%g", x);
        EXPECT_EQ (ParamText::formatNumber (x), juce::String (reference)) << x;
    }

    // The fixed seed gives the same numbers on each run, so a failure can be repeated.
    juce::Random random (42);

    for (int k = 0; k < 2000; ++k)
    {
        // Spreads the numbers over many magnitudes and both signs: a factor from -0.5 to 0.5 times
        // a power of ten from -12 to 11, as the upper end of the range is excluded.
        const auto x = (random.nextDouble() - 0.5) * std::pow (10.0, random.nextInt ({ -12, 12 }));
        char reference[64];
        std::snprintf (reference, sizeof (reference), "%g", x);
        // ASSERT stops at the first mismatch instead of reporting up to 2000 of them.
        ASSERT_EQ (ParamText::formatNumber (x), juce::String (reference)) << x;
    }
}

// The test command generates de_DE.UTF-8, whose decimal separator is a comma.
TEST (ParamSetText, NumbersIgnoreTheProcessLocale)
{
    // A null result means that the locale was not changed, so skipping here needs no clean-up.
    if (std::setlocale (LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed; skipped";

    char probe[16];
    std::snprintf (probe, sizeof (probe), "%g", 0.5);
    // Without this proof that printf now writes a comma, the checks below would also pass in a
    // locale that uses a point.
    EXPECT_STREQ (probe, "0,5") << "the locale is active";

    CParamSet set;
    addValue (set, 0, "a", "a", 20.0);
    addValue (set, 1, "b", "b", 22000.0);
    addValue (set, 2, "c", "c", 1234567.0);
    addValue (set, 3, "d", "d", 0.00001);
    addValue (set, 4, "e", "e", 0.7071067811865476);
    const auto text = textOf (set);

    for (auto expected : { "<Value>20</Value>", "<Value>22000</Value>", "<Value>1.23457e+06</Value>", "<Value>1e-05</Value>", "<Value>0.707107</Value>" })
        EXPECT_TRUE (text.contains (expected)) << expected;

    CParamSet readBack;
    ASSERT_EQ (readBack.readXml (text).code, 0);
    // 1234567 is written as 1.23457e+06 and comes back as 1234570, a whole number that a float
    // holds exactly.
    EXPECT_EQ ((double) readBack.values[2]->getValue(), (double) 1234570.0f);
    EXPECT_EQ ((double) readBack.values[4]->getValue(), 0.7071070075035095);
    EXPECT_EQ (ParamText::leadingDouble ("2,5"), 2.0) << "a comma ends the number";

    // The locale belongs to the process, and the comparison with printf relies on the decimal
    // point.
    std::setlocale (LC_ALL, "C");
}
