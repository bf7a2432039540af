#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Text and file plumbing shared by the noise-reduction readers and writers: numbers in
// the C locale whatever the process locale, bounded and validated reading, and writes
// that never leave a half-written file behind. XML is parsed by XmlText::parse.
namespace NoiseFileText
{
    // The largest file any noise-reduction reader accepts. Real files are far smaller
    // (a settings file with four learnt spectra is about 400 kB).
    constexpr size_t maxFileBytes = 4 * 1024 * 1024;

    // Like printf "%.20g" in the C locale: 1.34 gives "1.3400000000000000799".
    juce::String formatNumber (double value);

    // Like the C library's atof in the C locale: leading white space, then the longest
    // number; 0 when there is none.
    double parseCDouble (const juce::String& text);

    // Like atoi: leading white space, sign, digits; 0 when there are none; clamped to int.
    int parseCInt (const juce::String& text);

    // Bytes to text: UTF-8 only (a leading byte-order mark is skipped), no NUL bytes.
    juce::Result bytesToText (const void* data, size_t size, juce::String& text);

    // Reads a whole file as checked text, refusing files above maxFileBytes.
    juce::Result readTextFile (const juce::File& file, juce::String& text);

    // Tag comparison without regard to case (JUCE's hasTagName asserts on a case mismatch).
    bool tagIs (const juce::XmlElement& element, const char* tag);

    // The XML as JUCE lays out a document: declaration with encoding "UTF-8", indented.
    juce::String documentText (const juce::XmlElement& root);

    // Writes text (UTF-8, no byte-order mark) to a temporary file beside the target and
    // renames it over the target, so the target is either the old or the new file.
    juce::Result writeTextAtomically (const juce::File& target, const juce::String& text);
}
