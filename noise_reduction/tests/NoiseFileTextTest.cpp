/*
 * Checks the text helpers the noise files are built on: number formatting, C-style number parsing,
 * decoding of bytes and file replacement. Formatting is compared with printf at 20 significant
 * digits, and both directions are tried again under a locale with a decimal comma, since files
 * must read the same on any machine. Decoding and writing are given bad input as well, where a
 * failed result is expected.
 */
#include "NoiseFileText.h"
#include "NoiseTestSupport.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unistd.h>

namespace
{
    // printf follows the current locale, so this serves as the reference only outside
    // underCommaLocale.
    std::string printfC (double value)
    {
        char text[64];
        std::snprintf (text, sizeof (text), "%.20g", value);
        return text;
    }

    // Runs the body under a locale with a decimal comma when the machine has one.
    template <typename Body>
    void underCommaLocale (Body&& body)
    {
        // Copied into a string, because the next setlocale call may overwrite the text the pointer
        // refers to.
        const std::string previous = std::setlocale (LC_ALL, nullptr);

        // Stops at the first locale the machine has. With none of them the body still runs, under
        // the locale already set.
        for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8" })
            if (std::setlocale (LC_ALL, name) != nullptr)
                break;

        body();
        std::setlocale (LC_ALL, previous.c_str());
    }
}

TEST (NoiseFileText, NumbersAreWrittenAsPrintfInTheCLocale)
{
    // Covers both signs of zero, both infinities, exponents in both directions and floats widened
    // to double, whose rounding error must appear in the digits.
    const double values[] = { 1.34, 22050.0, (double) -0.2f, 0.0, -0.0, 1.0e-300, 123456789012345678901234.0,
                              -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                              (double) std::numeric_limits<float>::denorm_min() };

    for (double value : values)
        EXPECT_EQ (NoiseFileText::formatNumber (value).toStdString(), printfC (value)) << value;

    EXPECT_EQ (NoiseFileText::formatNumber (1.34), "1.3400000000000000799");
    EXPECT_EQ (NoiseFileText::formatNumber ((double) -0.2f), "-0.20000000298023223877");

    underCommaLocale ([]
    {
        EXPECT_EQ (NoiseFileText::formatNumber (1.34), "1.3400000000000000799");
        EXPECT_DOUBLE_EQ (NoiseFileText::parseCDouble ("1.5"), 1.5);
        // The comma ends the number even where the locale uses it as the decimal sign.
        EXPECT_DOUBLE_EQ (NoiseFileText::parseCDouble ("1,5"), 1.0);
    });
}

TEST (NoiseFileText, CParsersTakeTheLeadingNumber)
{
    EXPECT_DOUBLE_EQ (NoiseFileText::parseCDouble ("  -42.5 dB"), -42.5);
    // Nothing numeric at the start gives 0, not an error. Legacy spectrum lines that begin with a
    // comma become 0 this way.
    EXPECT_DOUBLE_EQ (NoiseFileText::parseCDouble (",-42.5"), 0.0);
    EXPECT_DOUBLE_EQ (NoiseFileText::parseCDouble (""), 0.0);
    EXPECT_DOUBLE_EQ (NoiseFileText::parseCDouble ("+3e2"), 300.0);

    EXPECT_EQ (NoiseFileText::parseCInt (" 12abc"), 12);
    EXPECT_EQ (NoiseFileText::parseCInt ("-7"), -7);
    EXPECT_EQ (NoiseFileText::parseCInt ("x1"), 0);
    // Numbers too large for an int stop at its limits and do not wrap.
    EXPECT_EQ (NoiseFileText::parseCInt ("99999999999999999999"), std::numeric_limits<int>::max());
    EXPECT_EQ (NoiseFileText::parseCInt ("-99999999999999999999"), std::numeric_limits<int>::min());
}

TEST (NoiseFileText, TextMustBeUtf8WithoutNulBytes)
{
    juce::String text;
    // Six bytes: a three-byte order mark, which is dropped, then h and a two-byte letter.
    EXPECT_TRUE (NoiseFileText::bytesToText ("\xef\xbb\xbfh\xc3\xa9", 6, text).wasOk());
    EXPECT_EQ (text, juce::String::fromUTF8 ("h\xc3\xa9"));

    // In order: NUL bytes, a sequence cut short, an overlong form, a surrogate and a byte UTF-8
    // doesn't use. The lengths are listed apart because strlen would end the first at its NUL.
    const char* refused[] = { "RIFF\x24\x00\x00\x00WAVE", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xff" };
    const size_t sizes[] = { 12, 2, 2, 3, 1 };

    for (size_t i = 0; i < std::size (refused); ++i)
        EXPECT_TRUE (NoiseFileText::bytesToText (refused[i], sizes[i], text).failed()) << i;
}

TEST (NoiseFileText, AtomicWriteReplacesWholeFilesOnly)
{
    ScratchFolder scratch;
    const auto target = scratch.file ("sub/dir/settings.nr");

    ASSERT_TRUE (NoiseFileText::writeTextAtomically (target, "first").wasOk());
    EXPECT_EQ (target.loadFileAsString(), "first");

    ASSERT_TRUE (NoiseFileText::writeTextAtomically (target, "second").wasOk());
    EXPECT_EQ (target.loadFileAsString(), "second");
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // Counted with hidden files too, so a temporary file left beside the target would show.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    EXPECT_TRUE (NoiseFileText::writeTextAtomically (scratch.folder, "x").failed());

    const auto readOnly = scratch.file ("locked");
    readOnly.createDirectory();
    readOnly.setReadOnly (true);
    const auto inLocked = readOnly.getChildFile ("file.est");
    const auto result = NoiseFileText::writeTextAtomically (inLocked, "x");
    // Made writable again before the checks, so that the scratch folder can be deleted.
    readOnly.setReadOnly (false);

    // Root may write into a read-only folder, so the refusal is expected of other users.
    if (::geteuid() != 0)
    {
        EXPECT_TRUE (result.failed());
        EXPECT_FALSE (inLocked.exists());
    }
}
