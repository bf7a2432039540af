// Feeds arbitrary bytes to the ParamSet readers: an empty set, a set of the equaliser's 24
// values and a single value. Besides finding crashes and sanitizer reports, it checks that
// what the reader accepted writes a text that reads back to the same text.
#include "CParamSet.h"
#include "ParameterTables.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
    [[noreturn]] void fail (const char* what, const juce::String& text)
    {
        std::fprintf (stderr, "%s:\n%s\n", what, text.toRawUTF8());
        std::abort();
    }

    // Preset files are read one character per byte; settings values arrive as UTF-8.
    juce::String latin1 (const uint8_t* data, size_t size)
    {
        juce::MemoryOutputStream out (size * 2);

        for (size_t k = 0; k < size && data[k] != 0; ++k)
            out.appendUTF8Char ((juce::juce_wchar) data[k]);

        return out.toUTF8();
    }

    void fillFromTable (CParamSet& set)
    {
        for (const auto& row : eqParameterTable)
            set.values.add (new CParamValue (row.index, (double) row.minimum, (double) row.maximum,
                                             (double) row.defaultValue, row.name, row.label))
                ->setValue (row.defaultValue);
    }

    juce::String written (const CParamSet& set)
    {
        juce::String text;
        set.writeXml (text);
        return text;
    }

    void check (const juce::String& text)
    {
        CParamSet empty;

        if (empty.readXml (text).code == 0)
        {
            // The first read names the set after the root's tag; from the second write on
            // the text is fixed.
            const auto firstText = written (empty);
            CParamSet second;
            if (second.readXml (firstText).code != 0)
                fail ("written text refused", firstText);

            const auto secondText = written (second);
            CParamSet third;
            if (third.readXml (secondText).code != 0 || written (third) != secondText)
                fail ("text changed on a round trip", secondText);
        }

        CParamSet live;
        live.processorName = "Tavik EQ";
        fillFromTable (live);
        const auto before = written (live);

        if (live.readXml (text).code != 0 && written (live) != before)
            fail ("a refused text changed the set", text);

        CParamValue value (0, 0.0, 0.0, 0.0, {}, {});
        value.readXml (text);
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    check (latin1 (data, size));

    if (juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) size))
        check (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size));

    return 0;
}
