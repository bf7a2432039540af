/*
 * Checks the noise estimate's built-in tables and the reading and writing of estimate files. A
 * document starts with default points and spectrum, and loadDocument replaces them from XML or
 * from the older sectioned text, depending on the file's extension. Files are made in a scratch
 * folder and loaded into documents whose points, pointLevels and spectrum are then compared. A
 * refused file must leave the document as it was, which expectDefaults confirms on a fresh one.
 */
#include "BBDN3EstimateParamSet.h"
#include "NoiseFileText.h"
#include "NoiseTestSupport.h"

namespace
{
// Frequency and the six default curves' levels, one row per estimate point.
const double goldenEstimateTable[35][7] = {
    { 0, -10, -43.154247, -49.898647, -67.46505, -67.46505, -70.68384 },
    { 50, -12, -43.154247, -43.739086, -50.984867, -50.984867, -69.475784 },
    { 150, -15, -49.019993, -42.739204, -45.493843, -45.493843, -83.77056 },
    { 250, -18, -53.49301, -41.672146, -47.305588, -47.305588, -83.25072 },
    { 350, -20, -56.078087, -39.308804, -53.27202, -53.27202, -83.92895 },
    { 450, -22, -57.54632, -38.628284, -55.09029, -27.32044, -85.41699 },
    { 570, -25, -59.203712, -35.315987, -59.455315, -28.574545, -89.06931 },
    { 700, -28, -60.46367, -32.2, -63.330624, -34.86705, -88.04338 },
    { 840, -30, -61.623383, -32.2, -63.459114, -26.721554, -89.74983 },
    { 1000, -33, -62.562393, -35.749897, -61.110764, -35.058006, -92.27737 },
    { 1170, -35, -63.451015, -40.97701, -61.77006, -32.18935, -91.42864 },
    { 1370, -37, -64.28504, -47.43331, -65.19075, -41.96335, -91.44732 },
    { 1600, -39, -65.13618, -49.295223, -69.148056, -44.919773, -91.55451 },
    { 1850, -41, -65.854416, -51.70352, -72.09815, -45.733852, -93.334145 },
    { 2150, -43, -66.63026, -53.086414, -74.513016, -49.447346, -93.466736 },
    { 2500, -44, -67.42219, -52.19065, -77.04757, -52.780266, -94.08818 },
    { 2900, -45, -68.13155, -49, -77.43709, -50.004475, -93.17183 },
    { 3400, -46, -68.89924, -51, -79.59061, -47.651512, -93.89079 },
    { 4000, -47, -69.6835, -55.045135, -81.11914, -45.02908, -94.78918 },
    { 4800, -48, -70.54326, -57.969833, -84.23079, -47.830685, -94.94642 },
    { 5800, -50, -71.43749, -61.66755, -84.310265, -51.91357, -95.50899 },
    { 7000, -51, -72.30845, -65.8, -84.84905, -51.91865, -96.99642 },
    { 8500, -52, -73.18679, -69.32765, -82.47649, -52.519917, -99.52362 },
    { 10500, -53, -74.14545, -74.08767, -81.72592, -52.53044, -105.156746 },
    { 13500, -54, -75.27226, -80, -105.719444, -72.817215, -119.30899 },
    { 16700, -55, -76.2242, -89.8, -122.7975, -83.288574, -121.19474 },
    { 21700, -56, -77.38548, -119.5, -122.88597, -83.81409, -121.568565 },
    { 28223, -57, -77.459526, -77.59813, -122.88597, -83.81409, -121.568565 },
    { 36700, -58, -77.459526, -77.59813, -122.88597, -83.81409, -121.568565 },
    { 48000, -59, -77.459526, -77.59813, -122.88597, -83.81409, -121.568565 },
    { 62000, -60, -77.459526, -77.59813, 0, 0, 0 },
    { 80600, -60, -77.459526, -77.59813, 0, 0, 0 },
    { 96000, -60, -77.459526, -77.59813, 0, 0, 0 },
    { 176000, -60, -77.459526, -77.59813, 0, 0, 0 },
    { 192000, -60, -77.459526, -77.59813, 0, 0, 0 },
};

    // Builds the older text form: three sections, each a header line, its data lines and a closing
    // separator. Text after the third separator must have no effect on the result.
    juce::String legacyText (const juce::StringArray& estimate, const juce::StringArray& interpolation,
                             const juce::StringArray& spectrum, const char* newline = "\n")
    {
        juce::StringArray lines;
        lines.add ("Estimate header");
        lines.addArray (estimate);
        lines.add (LegacyEstimateText::separatorLine);
        lines.add ("interpolation header");
        lines.addArray (interpolation);
        lines.add (LegacyEstimateText::separatorLine);
        lines.add ("spectrum header");
        lines.addArray (spectrum);
        lines.add (LegacyEstimateText::separatorLine);
        lines.add ("trailer ignored");
        return lines.joinIntoString (newline);
    }

    // Levels falling by 1 from first, each behind a comma: count 3 and first -1 give lines for -1,
    // -2 and -3. The comma matters, because the estimate section drops a line's first character
    // before reading the number.
    juce::StringArray levelLines (int count, double first)
    {
        juce::StringArray lines;

        for (int i = 0; i < count; ++i)
            lines.add ("," + juce::String (first - i));

        return lines;
    }

    // Compares with curve 0 and the default spectrum's length. The spectrum's values are not
    // looked at here.
    void expectDefaults (const BBDN3EstimateParamSet& document)
    {
        for (int i = 0; i < estimatePointCount; ++i)
        {
            EXPECT_EQ (document.points[(size_t) i].frequency, EstimateFrequencyTable[(size_t) i]);
            EXPECT_EQ (document.points[(size_t) i].level, (double) defaultEstimateCurves[0][(size_t) i]);
        }

        EXPECT_EQ (document.spectrum.size(), 1025u);
    }
}

TEST (EstimateTables, FrequenciesAndAllSixCurvesMatchTheGoldenTable)
{
    for (int i = 0; i < estimatePointCount; ++i)
    {
        EXPECT_EQ (EstimateFrequencyTable[(size_t) i], goldenEstimateTable[i][0]) << i;

        // Column 0 of the golden table holds the frequency, so curve n is in column n + 1. The
        // cast to float is needed because the curves are stored as floats: -43.154247 as a double
        // would not compare equal.
        for (int curve = 0; curve < defaultEstimateCurveCount; ++curve)
            EXPECT_EQ (defaultEstimateCurves[(size_t) curve][(size_t) i], (float) goldenEstimateTable[i][curve + 1])
                << "curve " << curve << " point " << i;
    }

    EstimateLevels levels {};
    ASSERT_TRUE (BBDN3EstimateParamSet::setDefaultEstimate (0, levels));
    EXPECT_EQ (levels[0], -10.0f);
    EXPECT_EQ (levels[30], -60.0f);
    EXPECT_EQ (levels[34], -60.0f);

    // 7 is a marker no curve contains. It must survive the two calls with indices just outside 0
    // to 5, which shows that a refused index writes nothing.
    levels.fill (7.0f);
    EXPECT_FALSE (BBDN3EstimateParamSet::setDefaultEstimate (6, levels));
    EXPECT_FALSE (BBDN3EstimateParamSet::setDefaultEstimate (-1, levels));
    EXPECT_EQ (levels[0], 7.0f);
}

TEST (EstimateTables, CoreCurveRepeatsTheLastLevel)
{
    // The core's curve is one entry longer than the 35 points. Entry 35 repeats entry 34, here
    // -77.59813.
    const auto curve = toCoreCurve (defaultEstimateCurves[1]);
    EXPECT_EQ (curve[34], defaultEstimateCurves[1][34]);
    EXPECT_EQ (curve[35], defaultEstimateCurves[1][34]);
}

TEST (EstimateDocument, XmlRoundTripKeepsPointsAndSpectrum)
{
    ScratchFolder scratch;
    BBDN3EstimateParamSet written;

    // Steps of 1.1 and 3.3 have no exact binary form, so the exact comparisons below hold only if
    // the file keeps enough digits to restore the same double.
    for (int i = 0; i < estimatePointCount; ++i)
        written.points[(size_t) i] = { 10.0 + i * 1.1, -0.1 - i * 3.3 };

    // Minus infinity is allowed in the spectrum and must come back as such, whereas a point with
    // an infinite coordinate is refused in the next test.
    written.spectrum = { -0.2f, 1.0e-7f, -std::numeric_limits<float>::infinity(), 12.5f };

    const auto file = scratch.file ("noise.est");
    ASSERT_TRUE (written.saveDocument (file).wasOk());
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    BBDN3EstimateParamSet read;
    ASSERT_TRUE (read.loadDocument (file).wasOk());

    for (size_t i = 0; i < (size_t) estimatePointCount; ++i)
    {
        EXPECT_EQ (read.points[i].frequency, written.points[i].frequency);
        EXPECT_EQ (read.points[i].level, written.points[i].level);
        // pointLevels is a second copy of the levels that loading must keep in step with points.
        EXPECT_EQ (read.pointLevels[i], written.points[i].level);
    }

    EXPECT_EQ (read.spectrum, written.spectrum);

    // The same read document is used again and still holds four spectrum values. An empty spectrum
    // in the file must replace them, not leave them standing.
    written.spectrum.clear();
    ASSERT_TRUE (written.saveDocument (file).wasOk());
    ASSERT_TRUE (read.loadDocument (file).wasOk());
    EXPECT_TRUE (read.spectrum.empty());
}

TEST (EstimateDocument, XmlWithFewerNodesKeepsTheRestAndHostileXmlChangesNothing)
{
    ScratchFolder scratch;
    BBDN3EstimateParamSet document;

    // Element names match whatever their case. A missing x reads as 0, and a foreign element
    // inside UserFFT still takes a place in the spectrum with the value 0. Points after the two
    // given keep their defaults.
    ASSERT_TRUE (document.loadDocument (scratch.write ("two.est",
        "<userestimatedata><UserEstimate><NODE x=\"5\" y=\"-1\"/><Node y=\"-2\"/></UserEstimate>"
        "<UserFFT><FFT val=\"3\"/><Other/></UserFFT></userestimatedata>")).wasOk());
    EXPECT_EQ (document.points[0].frequency, 5.0);
    EXPECT_EQ (document.points[1].frequency, 0.0);
    EXPECT_EQ (document.points[1].level, -2.0);
    EXPECT_EQ (document.points[2].level, (double) defaultEstimateCurves[0][2]);
    EXPECT_EQ (document.spectrum, (std::vector<float> { 3.0f, 0.0f }));

    // 36 nodes, one more than the 35 points a document has room for.
    juce::String tooMany = "<UserEstimateData><UserEstimate>";

    for (int i = 0; i < 36; ++i)
        tooMany << "<Node x=\"1\" y=\"-1\"/>";

    tooMany << "</UserEstimate></UserEstimateData>";

    juce::String longSpectrum = "<UserEstimateData><UserFFT>";

    // The <= makes one value more than the limit, the smallest spectrum that must be refused.
    for (int i = 0; i <= maxSpectrumValues; ++i)
        longSpectrum << "<FFT val=\"1\"/>";

    longSpectrum << "</UserFFT></UserEstimateData>";

    // Besides empty, foreign and oversized input, the list has coordinates that are not finite,
    // the same behind stray text and a processing instruction, a character reference cut off at
    // the end, and 100000 nested opening tags, which would exhaust the stack of a parser that
    // recurses without a limit.
    const juce::String refused[] = {
        "",
        "no xml here",
        "<OtherRoot><UserEstimate><Node x=\"1\" y=\"1\"/></UserEstimate></OtherRoot>",
        tooMany,
        longSpectrum,
        "<UserEstimateData><UserEstimate><Node x=\"1\" y=\"nan\"/></UserEstimate></UserEstimateData>",
        "<UserEstimateData><UserEstimate><Node x=\"inf\" y=\"1\"/></UserEstimate></UserEstimateData>",
        "<UserEstimateData>x<?p?>y<UserEstimate><Node x=\"inf\" y=\"1\"/></UserEstimate></UserEstimateData>",
        "<UserEstimateData><UserEstimate>&#x",
        juce::String::repeatedString ("<UserEstimateData>", 100000),
    };

    for (const auto& text : refused)
    {
        // A new document for each text, so that one wrongly accepted file can't colour the checks
        // on the next.
        BBDN3EstimateParamSet fresh;
        // The message is cut to 60 characters because the nested text alone is 1.8 million long.
        EXPECT_TRUE (fresh.loadDocument (scratch.write ("bad.est", text)).failed()) << text.substring (0, 60);
        expectDefaults (fresh);
    }

    BBDN3EstimateParamSet fresh;
    EXPECT_EQ (fresh.loadDocument (scratch.file ("missing.est")).getErrorMessage(), "Estimate File does not exist");
    expectDefaults (fresh);
}

TEST (EstimateDocument, LegacyTextSections)
{
    ScratchFolder scratch;

    // One legacy text and what loading it must give: the levels at four chosen points and the
    // length of the spectrum.
    struct Case
    {
        const char* name;
        juce::String text;
        double level0, level20, level33, level34;
        size_t spectrumSize;
    };

    // Spectrum lines are read whole, from their first character. The third begins with a comma,
    // where no number can start, so it reads as 0.
    const juce::StringArray spectrum { "-3.5", "-4", ",-42.5" };

    // With 33 lines the last level, -33, fills the two missing points. With 20 lines the rest
    // become 0 and do not keep the defaults. Lines past the 35th are ignored. The interpolation
    // section varies from none to two lines and must not shift the spectrum that follows it.
    const Case cases[] = {
        { "35 lines", legacyText (levelLines (35, -1), { "i" }, spectrum), -1, -21, -34, -35, 3 },
        { "33 lines", legacyText (levelLines (33, -1), {}, spectrum), -1, -21, -33, -33, 3 },
        { "20 lines", legacyText (levelLines (20, -1), { "a", "b" }, {}), -1, 0, 0, 0, 0 },
        { "40 lines", legacyText (levelLines (40, -1), {}, {}), -1, -21, -34, -35, 0 },
        { "CRLF", legacyText (levelLines (33, -2), {}, spectrum, "\r\n"), -2, -22, -34, -34, 3 },
    };

    for (const auto& c : cases)
    {
        BBDN3EstimateParamSet document;
        ASSERT_TRUE (document.loadDocument (scratch.write ("legacy.txt", c.text)).wasOk()) << c.name;

        EXPECT_EQ (document.points[0].level, c.level0) << c.name;
        EXPECT_EQ (document.points[20].level, c.level20) << c.name;
        EXPECT_EQ (document.points[33].level, c.level33) << c.name;
        EXPECT_EQ (document.points[34].level, c.level34) << c.name;
        // The text has no frequencies, so the table's must still be in place.
        EXPECT_EQ (document.points[34].frequency, 192000.0) << c.name;
        EXPECT_EQ (document.pointLevels[20], c.level20) << c.name;
        EXPECT_EQ (document.spectrum.size(), c.spectrumSize) << c.name;

        if (c.spectrumSize == 3)
            EXPECT_EQ (document.spectrum, (std::vector<float> { -3.5f, -4.0f, 0.0f })) << c.name;
    }
}

TEST (EstimateDocument, LegacyTextWithOneSeparatorReadsItsLinesTwice)
{
    ScratchFolder scratch;
    BBDN3EstimateParamSet document;

    // Both sections are taken from the same two lines after the header. As levels they lose their
    // first character, giving -42.5 and 7. As spectrum they are read whole, giving 0 and -7.
    const juce::String text = juce::String ("header\n,-42.5\n-7\n") + LegacyEstimateText::separatorLine + "\n";
    ASSERT_TRUE (document.loadDocument (scratch.write ("one.txt", text)).wasOk());

    EXPECT_EQ (document.points[0].level, -42.5);
    EXPECT_EQ (document.points[1].level, 7.0);   // "-7" without its first character
    EXPECT_EQ (document.spectrum, (std::vector<float> { 0.0f, -7.0f }));
}

TEST (EstimateDocument, OnlyLegacyTextLoadsAsLegacy)
{
    ScratchFolder scratch;

    juce::MemoryBlock wav;
    // The length is given because the header contains NUL bytes, at which a C string would end.
    wav.append ("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
    wav.setSize (2048, true);
    const auto wavFile = scratch.file ("noise.wav");
    wavFile.replaceWithData (wav.getData(), wav.getSize());

    // Each file fails on its own ground: NUL bytes, no separator line, nothing at all, a separator
    // with no levels before it, a level that is not a number, and XML under an extension that does
    // not select the XML reader.
    const juce::File refused[] = {
        wavFile,
        scratch.write ("plain.txt", "just some text\nwithout separators\n"),
        scratch.write ("empty.txt", ""),
        scratch.write ("header-only.txt", juce::String ("header\n") + LegacyEstimateText::separatorLine),
        scratch.write ("nan.txt", juce::String ("header\n,nan\n") + LegacyEstimateText::separatorLine),
        // Extensions are compared exactly: this is read as legacy text, and XML is not that.
        scratch.write ("upper.EST", "<UserEstimateData/>"),
    };

    for (const auto& file : refused)
    {
        BBDN3EstimateParamSet document;
        EXPECT_TRUE (document.loadDocument (file).failed()) << file.getFileName();
        expectDefaults (document);
    }
}
