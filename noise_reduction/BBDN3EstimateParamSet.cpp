/*
 * Keeps the noise estimate and loads and saves it as a document. Loading picks the XML or the
 * older text reader by file extension, parses into a temporary NoiseEstimateFile and copies that
 * over only on success, so a failed load leaves the estimate as it was. Resetting and loading
 * write each level to both points and pointLevels; saving takes points and spectrum.
 */
#include "BBDN3EstimateParamSet.h"

#include "NoiseFileText.h"

#include <cstdio>

BBDN3EstimateParamSet::BBDN3EstimateParamSet()
    : juce::FileBasedDocument ({}, "*.", "Load a Save File", "Save a Save File")
{
    resetToDefaults();
}

BBDN3EstimateParamSet::~BBDN3EstimateParamSet() = default;

void BBDN3EstimateParamSet::resetToDefaults()
{
    for (size_t i = 0; i < (size_t) estimatePointCount; ++i)
    {
        points[i] = { EstimateFrequencyTable[i], (double) defaultEstimateCurves[0][i] };
        pointLevels[i] = points[i].level;
    }

    spectrum.assign (1025, -0.2f);
}

bool BBDN3EstimateParamSet::setDefaultEstimate (int curve, EstimateLevels& levels)
{
    // The range is checked while curve is still signed, because a negative number cast to size_t
    // would become a huge index.
    if (curve < 0 || curve >= defaultEstimateCurveCount)
        return false;

    levels = defaultEstimateCurves[(size_t) curve];
    return true;
}

// Reads points and not pointLevels, so levels that were changed directly in points are included.
// Each is narrowed from double to float.
EstimateLevels BBDN3EstimateParamSet::getPointLevelsAsFloats() const
{
    EstimateLevels levels {};

    for (size_t i = 0; i < (size_t) estimatePointCount; ++i)
        levels[i] = (float) points[i].level;

    return levels;
}

std::unique_ptr<juce::XmlElement> BBDN3EstimateParamSet::createXml() const
{
    return NoiseEstimateXml::create (points, spectrum);
}

juce::String BBDN3EstimateParamSet::getDocumentTitle()
{
    const auto file = getFile();
    // A file that was set but is not on disk counts as unnamed too.
    return file.existsAsFile() ? file.getFileNameWithoutExtension() : juce::String ("Unnamed");
}

juce::Result BBDN3EstimateParamSet::loadDocument (const juce::File& file)
{
    if (! file.existsAsFile())
    {
        std::puts ("Estimate File does not exist");
        return juce::Result::fail ("Estimate File does not exist");
    }

    juce::String text;
    const auto readResult = NoiseFileText::readTextFile (file, text);

    if (readResult.failed())
        return readResult;

    // Only the exact lower-case extension marks the XML form; anything else is the older text.
    const auto result = file.getFileExtension() == ".est" ? loadXml (text) : loadLegacy (text);

    // Only a successful load changes the remembered file; after a failure the document stays tied
    // to the earlier one.
    if (result.wasOk())
        rememberFile (file);

    return result;
}

void BBDN3EstimateParamSet::rememberFile (const juce::File& file)
{
    setFile (file);
    setChangedFlag (false);
}

juce::Result BBDN3EstimateParamSet::loadXml (const juce::String& text)
{
    NoiseEstimateFile file;
    const auto result = NoiseEstimateXml::read (text, file);

    if (result.failed())
        return result;

    for (size_t i = 0; i < file.points.size(); ++i)
    {
        points[i] = file.points[i];
        pointLevels[i] = file.points[i].level;
    }

    spectrum = std::move (file.spectrum);
    return juce::Result::ok();
}

juce::Result BBDN3EstimateParamSet::loadLegacy (const juce::String& text)
{
    std::puts ("----------------------------");
    std::puts ("Reading Estimate File");

    NoiseEstimateFile file;
    LegacyEstimateText::Sections sections;
    const auto result = LegacyEstimateText::read (text, file, sections);

    if (result.failed())
    {
        std::printf ("%s\n", result.getErrorMessage().toRawUTF8());
        return result;
    }

    std::printf ("Total Lines: %d\n", sections.totalLines);
    std::printf ("Estimate: %d Lines\n", sections.estimateLines);
    std::printf ("Interpolation: %d Lines\n", sections.interpolationLines);

    // A text with 33 estimate lines still yields estimatePointCount points, so the log also gives
    // the number in use.
    if (sections.estimateLines == 33)
        std::printf ("New Estimate: %d Lines\n", estimatePointCount);

    for (size_t i = 0; i < (size_t) estimatePointCount; ++i)
    {
        points[i] = file.points[i];
        pointLevels[i] = file.points[i].level;
        std::printf ("\t[%d]: %g \n", (int) i, points[i].level);
    }

    std::printf ("FFT: %d Lines\n", sections.spectrumLines);
    spectrum = std::move (file.spectrum);
    std::puts ("----------------------------");
    // Pushes the log out at once, as stdout may be buffered when it does not go to a terminal.
    std::fflush (stdout);
    return juce::Result::ok();
}

juce::Result BBDN3EstimateParamSet::saveDocument (const juce::File& file)
{
    const auto xml = createXml();
    // The file is remembered only after this has succeeded, so a failed save leaves the document
    // marked as it was.
    const auto result = NoiseFileText::writeTextAtomically (file, NoiseFileText::documentText (*xml));

    if (result.failed())
        return juce::Result::fail ("Could not save Estimate File: " + result.getErrorMessage());

    rememberFile (file);
    return juce::Result::ok();
}

// No last-opened file is kept: the base class gets an empty File here, and the setter below drops
// what it is given.
juce::File BBDN3EstimateParamSet::getLastDocumentOpened()
{
    return {};
}

void BBDN3EstimateParamSet::setLastDocumentOpened (const juce::File&)
{
}
