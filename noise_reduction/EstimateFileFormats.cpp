/*
 * Turns a noise estimate into XML and reads it back, either from that XML or from the older line
 * text. Both readers build a local NoiseEstimateFile and move it into the caller's result as their
 * last step, so a failed read leaves the caller's estimate as it was. Text that is not a number
 * parses as 0, so the finite checks on points catch values such as "inf" or "nan" and numbers too
 * large for a double.
 */
#include "EstimateFileFormats.h"

#include "NoiseFileText.h"

#include <XmlText.h>

#include <cmath>

namespace NoiseEstimateXml
{
std::unique_ptr<juce::XmlElement> create (const std::array<EstimatePoint, estimatePointCount>& points,
                                          const std::vector<float>& spectrum)
{
    // The root owns both subtrees, so the raw child pointers below are valid only while it lives.
    auto root = std::make_unique<juce::XmlElement> ("UserEstimateData");
    auto* estimate = root->createNewChildElement ("UserEstimate");

    for (const auto& point : points)
    {
        auto* node = estimate->createNewChildElement ("Node");
        node->setAttribute ("x", NoiseFileText::formatNumber (point.frequency));
        node->setAttribute ("y", NoiseFileText::formatNumber (point.level));
    }

    auto* fft = root->createNewChildElement ("UserFFT");

    for (float value : spectrum)
        fft->createNewChildElement ("FFT")->setAttribute ("val", NoiseFileText::formatNumber (value));

    return root;
}

juce::Result read (const juce::String& text, NoiseEstimateFile& result)
{
    juce::String error;
    const auto root = XmlText::parse (text, error);

    if (root == nullptr)
        return juce::Result::fail ("Not a valid estimate file: " + error);

    if (! NoiseFileText::tagIs (*root, "UserEstimateData"))
        return juce::Result::fail ("Not a valid estimate file: the root element is \"" + root->getTagName() + "\"");

    NoiseEstimateFile file;

    for (auto* estimate : root->getChildIterator())
    {
        if (! NoiseFileText::tagIs (*estimate, "UserEstimate"))
            continue;

        for (auto* node : estimate->getChildIterator())
        {
            if (! NoiseFileText::tagIs (*node, "Node"))
                continue;

            // The count runs over all UserEstimate elements together. Testing before the push lets
            // the 35th node in and refuses the 36th.
            if (file.points.size() == (size_t) estimatePointCount)
                return juce::Result::fail ("The estimate file has more than 35 points");

            EstimatePoint point { NoiseFileText::parseCDouble (node->getStringAttribute ("x")),
                                  NoiseFileText::parseCDouble (node->getStringAttribute ("y")) };

            if (! std::isfinite (point.frequency) || ! std::isfinite (point.level))
                return juce::Result::fail ("The estimate file has a point that is not a number");

            file.points.push_back (point);
        }
    }

    for (auto* fft : root->getChildIterator())
    {
        if (! NoiseFileText::tagIs (*fft, "UserFFT"))
            continue;

        for (auto* value : fft->getChildIterator())
        {
            // Child elements count as values whatever their tag; only text between them is passed
            // over.
            if (value->isTextElement())
                continue;

            if (file.spectrum.size() == (size_t) maxSpectrumValues)
                return juce::Result::fail ("The estimate file has too many spectrum values");

            file.spectrum.push_back ((float) NoiseFileText::parseCDouble (value->getStringAttribute ("val")));
        }
    }

    result = std::move (file);
    return juce::Result::ok();
}
}

namespace LegacyEstimateText
{
const char* const separatorLine = ",,,      this would be taken as a comment";

juce::Result read (const juce::String& text, NoiseEstimateFile& result, Sections& sections)
{
    juce::StringArray lines;
    lines.addLines (text);

    const int count = lines.size();

    auto findSeparator = [&] (int from)
    {
        // The whole line must match the separator exactly, blanks included.
        for (int i = std::max (from, 0); i < count; ++i)
            if (lines[i] == separatorLine)
                return i;

        return -1;
    };

    // Each search starts two lines past the separator just found, so the line right after a
    // separator belongs to no section.
    const int s1 = findSeparator (0);
    const int s2 = findSeparator (s1 + 2);
    const int s3 = findSeparator (s2 + 2);

    // A section runs from its first line up to one before its closing separator.
    auto sectionLength = [] (int first, int closing) { return std::max (0, closing - first); };

    const int estimateLines = s1 >= 2 ? s1 - 1 : 0;

    if (s1 < 0 || estimateLines == 0)
        return juce::Result::fail ("Not an estimate file: no estimate lines before a separator line");

    // Filled before the later checks, so the caller has the counts even when the spectrum size or
    // a level is refused below.
    sections = {};
    sections.totalLines = count;
    sections.estimateLines = estimateLines;
    sections.interpolationLines = sectionLength (s1 + 2, s2);

    const int spectrumFirst = s2 + 2;
    const int spectrumCount = sectionLength (spectrumFirst, s3);
    sections.spectrumLines = spectrumCount;

    if (spectrumCount > maxSpectrumValues)
        return juce::Result::fail ("The estimate file has too many spectrum values");

    std::vector<double> levels;

    // Lines past the 35th level are counted in the sections but not read.
    for (int i = 0; i < estimateLines && i < estimatePointCount; ++i)
        levels.push_back (NoiseFileText::parseCDouble (lines[1 + i].substring (1)));

    // A 33-line estimate predates the two top bands: they repeat its last level.
    if (estimateLines == 33)
        levels.insert (levels.end(), 2, levels.back());

    NoiseEstimateFile file;

    for (int i = 0; i < estimatePointCount; ++i)
    {
        // Other short estimates are filled up with 0 dB: 20 lines leave points 20 to 34 at 0.
        const double level = i < (int) levels.size() ? levels[(size_t) i] : 0.0;

        if (! std::isfinite (level))
            return juce::Result::fail ("The estimate file has a level that is not a number");

        file.points.push_back ({ EstimateFrequencyTable[(size_t) i], level });
    }

    for (int i = 0; i < spectrumCount; ++i)
        file.spectrum.push_back ((float) NoiseFileText::parseCDouble (lines[spectrumFirst + i]));

    result = std::move (file);
    return juce::Result::ok();
}
}
