/*
 * Checks how BBDNParamSet is written to and read from its settings documents, both the BBDN3 XML
 * and the KEY_ parameter text. Each test builds factory presets in a Model, saves, loads or parses
 * a document, then compares preset entries, the bound Values and the modified flag. Values notify
 * their listeners asynchronously, so the message loop has to run between a change and a check of
 * what follows from it. The tests cover exact output, round trips, skipped and refused input,
 * estimate lookup, save dialogs and numeric attribute names.
 */
#include "BBDNParamSet.h"
#include "MessageLoop.h"
#include "NoiseFileText.h"
#include "NoiseTestSupport.h"

#include <FakeAppServices.h>
#include <XmlText.h>

#include <unistd.h>

namespace
{
    // Drops the XML header and line breaks so that one element can be compared with a single
    // string literal, attribute order included.
    juce::String singleLine (const juce::XmlElement& element)
    {
        return element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }

    juce::StringArray childTags (const juce::XmlElement& root)
    {
        juce::StringArray tags;

        for (auto* child : root.getChildIterator())
            tags.add (child->getTagName());

        return tags;
    }

    // A parameter set holding the factory presets, with the notifications from building them
    // already delivered, so a test starts from a settled state.
    struct Model
    {
        Model()
        {
            model.buildFactoryPresets();
            MessageLoop::runFor (30);
        }

        // Reads a document from memory, without a file. A parse failure and a refusal by readXml
        // both come back as a failed Result, and the message loop runs after readXml so that
        // checks see the settled Values.
        juce::Result read (const juce::String& text)
        {
            juce::String error;
            const auto root = NoiseSettingsXml::parse (text, error);

            if (root == nullptr)
                return juce::Result::fail (error);

            auto result = model.readXml (*root);
            MessageLoop::runFor (30);
            return result;
        }

        BBDNParamSet model { nullptr };
    };

    // The root element is left open on purpose: a case appends its slot elements and the closing
    // tag. It selects mode 0 and level 0, so slot A is the entry in force.
    const juce::String stateOnly = "<BBDN3><Settings name=\"state\" bypass=\"1\" currentmode=\"0\" currentpreset=\"0\"/>";
}

TEST (NoiseSettingsFiles, WrittenStructureIsExact)
{
    Model m;
    auto& slotA = m.model.presets[0][0];
    // Slot A alone is given a spectrum, which is why UserFFTA is the one UserFFT element in the
    // expected list. Negative infinity checks that a non-finite level can be written as text.
    slotA.spectrum = { -0.2f, -std::numeric_limits<float>::infinity() };

    const auto xml = m.model.createXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "BBDN3");
    EXPECT_EQ (childTags (*xml).joinIntoString (" "),
               "Settings SettingsA UserEstimateA UserFFTA SettingsB UserEstimateB "
               "SettingsC UserEstimateC SettingsD UserEstimateD");

    EXPECT_EQ (singleLine (*xml->getChildElement (0)),
               "<Settings name=\"state\" bypass=\"1\" quenvar=\"0\" dknoise=\"0\" currentmode=\"0\" currentpreset=\"0\"/>");

    // Doubles are written with enough digits to read back exactly, so 1.34 appears as
    // 1.3400000000000000799. The fftSize of 2 matches the two spectrum values assigned above.
    EXPECT_EQ (singleLine (*xml->getChildElement (1)),
               "<SettingsA ID=\"0\" name=\"a\" threshold=\"0\" attenuation=\"0\" sharpness=\"1.3400000000000000799\" "
               "bandwidth=\"0.93000000000000004885\" cutoff=\"22050\" lowpass=\"500\" estimate=\"Estimate 1\" "
               "bypass=\"0\" fftSize=\"2\" dkthreshold=\"90\" dkorder=\"100\" dkbypass=\"0\"/>");

    // The estimate levels and spectrum values are named by their index in the text.
    const auto text = NoiseSettingsXml::toText (*xml, juce::XmlElement::TextFormat().singleLine());
    const auto estimateA = text.fromFirstOccurrenceOf ("<UserEstimateA ", true, false).upToFirstOccurrenceOf ("/>", true, false);
    juce::String expected = "<UserEstimateA";

    // Child 2 is UserEstimateA. Its attributes carry the names from numberedAttributeName in
    // memory but plain numbers in the text, so the expected string takes the values from the
    // element and writes the names as 0 to 34.
    for (int i = 0; i < 35; ++i)
        expected << " " << i << "=\"" << xml->getChildElement (2)->getStringAttribute (XmlText::numberedAttributeName (i)) << "\"";

    EXPECT_EQ (estimateA, expected + "/>");
    EXPECT_TRUE (estimateA.startsWith ("<UserEstimateA 0=\"-10\" 1=\""));
    EXPECT_TRUE (estimateA.endsWith (" 34=\"-60\"/>"));
    // The spectrum holds floats, so -0.2f is printed as the double nearest to that float and not
    // as -0.2.
    EXPECT_TRUE (text.contains ("<UserFFTA 0=\"-0.20000000298023223877\" 1=\"-inf\"/>"));

    // Slot B is the second level of mode 0, written with its level group's estimate.
    EXPECT_EQ (xml->getChildElement (4)->getStringAttribute ("sharpness"), "1.1999999999999999556");
    EXPECT_EQ (xml->getChildElement (4)->getStringAttribute ("estimate"), "Estimate 1");

    ScratchFolder scratch;
    const auto file = scratch.file ("state.nr");
    ASSERT_TRUE (m.model.saveDocument (file).wasOk());
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
}

TEST (NoiseSettingsFiles, SlotsRoundTripAndOtherEntriesStay)
{
    ScratchFolder scratch;
    Model written;

    // Every slot gets its own numbers, so values landing in the wrong slot are noticed. For k = 2
    // the threshold is 3.1, the estimate is filled with -4.5 and the spectrum has six values of
    // -9.125.
    for (int k = 0; k < 4; ++k)
    {
        auto& entry = written.model.presets[0][k];
        entry.threshold = 1.1 + k;
        entry.attenuation = -3.3 - k;
        entry.sharpness = 0.7 + k * 0.1;
        entry.bandwidth = 2.2 - k * 0.1;
        entry.hfCutoff = 20000.5 - k;
        entry.lfCutoff = 31.25 + k;
        // Quotes, an ampersand and angle brackets have to be escaped in an XML attribute, so this
        // name survives only if both writing and reading handle them.
        entry.estimateName = "Name \"" + juce::String (k) + "\" & <more>";
        // The two bypass flags are opposite within each slot, so a mix-up between them fails the
        // comparison.
        entry.bypass = k % 2 == 0;
        entry.dkThreshold = 50.5 + k;
        entry.dkOrder = 200 + k;
        entry.dkBypass = k % 2 == 1;
        entry.estimate.fill (-1.5f * (float) (k + 1));
        // The length is 3k: slot 0 has an empty spectrum, the others 3, 6 and 9 values.
        entry.spectrum.assign ((size_t) (k * 3), -7.125f - (float) k);
    }

    const auto file = scratch.file ("slots.nr");
    ASSERT_TRUE (written.model.saveDocument (file).wasOk());

    Model read;
    // The file covers levels 0 to 3 of mode 0. These marks lie outside it, one in another mode and
    // one at a higher level, and must still be there after the load.
    read.model.presets[1][3].threshold = 4242.0;
    read.model.presets[0][5].threshold = 4343.0;
    ASSERT_TRUE (read.model.loadDocument (file).wasOk());
    MessageLoop::runFor (30);

    for (int k = 0; k < 4; ++k)
    {
        const auto& a = written.model.presets[0][k];
        const auto& b = read.model.presets[0][k];
        SCOPED_TRACE (k);
        // The comparisons are exact, without a tolerance, because the written digits must restore
        // the same double.
        EXPECT_EQ (b.threshold, a.threshold);
        EXPECT_EQ (b.attenuation, a.attenuation);
        EXPECT_EQ (b.sharpness, a.sharpness);
        EXPECT_EQ (b.bandwidth, a.bandwidth);
        EXPECT_EQ (b.hfCutoff, a.hfCutoff);
        EXPECT_EQ (b.lfCutoff, a.lfCutoff);
        EXPECT_EQ (b.estimateName, a.estimateName);
        EXPECT_EQ (b.bypass, a.bypass);
        EXPECT_EQ (b.dkThreshold, a.dkThreshold);
        EXPECT_EQ (b.dkOrder, a.dkOrder);
        EXPECT_EQ (b.dkBypass, a.dkBypass);

        EXPECT_EQ (b.estimate, a.estimate);

        // An empty spectrum is written as none, and none read leaves the entry's own.
        if (k != 0)
            EXPECT_EQ (b.spectrum, a.spectrum);
    }

    EXPECT_EQ (read.model.presets[1][3].threshold, 4242.0);
    EXPECT_EQ (read.model.presets[0][5].threshold, 4343.0);

    // The numbers of the entry in force are the file's.
    EXPECT_EQ ((double) read.model.thresholdValue.getValue(), 1.1);
    // Mode 0 and level 0 are in force, so the Values must show slot 0: 20000.5 - 0 here.
    EXPECT_EQ ((double) read.model.hfCutoffValue.getValue(), 20000.5);
    EXPECT_EQ (read.model.estimateNameValue.toString(), written.model.presets[0][0].estimateName);
    EXPECT_FALSE (read.model.modified);
}

TEST (NoiseSettingsFiles, ReaderRules)
{
    // One document and its expected effect. prepare may be null and is then skipped; check is
    // called for each case and must be set.
    struct Case
    {
        const char* name;
        juce::String text;
        std::function<void (Model&)> prepare;
        std::function<void (Model&)> check;
    };

    // In the case with mixed names, fftSize 4 gives four places: 0, 1 and 3 are filled from plain
    // numbers and place 2 from the name _2, giving 1, 2, 8, 4. The name 01 has a leading zero and
    // 9 lies past the size, so neither counts. In the first case level 2 is selected beforehand,
    // yet the read ends at level 0, not at the 3 of the skipped element.
    const Case cases[] = {
        { "a Settings element not named state is skipped",
          "<BBDN3><Settings name=\"other\" bypass=\"0\" currentpreset=\"3\"/></BBDN3>",
          [] (Model& m) { m.model.setPresetMode (2, false); },
          [] (Model& m) { EXPECT_EQ (m.model.currentLevel, 0); EXPECT_TRUE ((bool) m.model.bypassValue.getValue()); } },
        { "a spectrum before its slot's size is not read",
          stateOnly + "<UserFFTA 0=\"5\"/><SettingsA name=\"a\" fftSize=\"1\"/></BBDN3>",
          [] (Model& m) { m.model.presets[0][0].spectrumSize = 0; m.model.presets[0][0].spectrum.clear(); },
          [] (Model& m) { EXPECT_TRUE (m.model.presets[0][0].spectrum.empty()); EXPECT_EQ (m.model.presets[0][0].spectrumSize, 1); } },
        { "fftSize 0 leaves the spectrum unread",
          stateOnly + "<SettingsB name=\"b\" fftSize=\"0\"/><UserFFTB 0=\"5\"/></BBDN3>",
          [] (Model& m) { m.model.presets[0][1].spectrum = { 9.0f }; },
          [] (Model& m) { EXPECT_EQ (m.model.presets[0][1].spectrum, std::vector<float> { 9.0f }); } },
        { "a spectrum is sized by fftSize; missing values read 0",
          stateOnly + "<SettingsB name=\"b\" fftSize=\"3\"/><userfftb 0=\"5\" 2=\"-inf\"/></BBDN3>", nullptr,
          [] (Model& m) { EXPECT_EQ (m.model.presets[0][1].spectrum,
                                     (std::vector<float> { 5.0f, 0.0f, -std::numeric_limits<float>::infinity() })); } },
        { "spectrum values are found by number in any order; other names, leading zeros and numbers past the size are not values",
          stateOnly + "<SettingsB name=\"b\" fftSize=\"4\"/><UserFFTB x=\"7\" 3=\"4\" 01=\"9\" _2=\"8\" 1=\"2\" 9=\"6\" 0=\"1\"/></BBDN3>", nullptr,
          [] (Model& m) { EXPECT_EQ (m.model.presets[0][1].spectrum, (std::vector<float> { 1.0f, 2.0f, 8.0f, 4.0f })); } },
        { "a slot whose name is wrong is skipped whole",
          stateOnly + "<SettingsC name=\"x\" threshold=\"9\"/></BBDN3>", nullptr,
          [] (Model& m) { EXPECT_EQ (m.model.presets[0][2].threshold, 15.0); } },
        { "a mode outside 0 to 2 leaves the mode; the level applies",
          "<BBDN3><Settings name=\"state\" bypass=\"1\" currentmode=\"3\" currentpreset=\"5\"/></BBDN3>",
          [] (Model& m) { m.model.selectMode (2); },
          [] (Model& m) { EXPECT_EQ (m.model.currentMode, 2); EXPECT_EQ (m.model.currentLevel, 5);
                          // The attenuation is that of mode 2, level 5, which shows that the kept
                          // mode and the new level are combined when the numbers are brought into
                          // force.
                          EXPECT_EQ ((double) m.model.attenuationValue.getValue(), -33.0); } },
        { "mode and level of the file are selected",
          "<BBDN3><Settings name=\"state\" bypass=\"0\" quenvar=\"1\" dknoise=\"1\" currentmode=\"1\" currentpreset=\"2\"/></BBDN3>", nullptr,
          [] (Model& m) { EXPECT_EQ (m.model.currentMode, 1); EXPECT_EQ (m.model.currentLevel, 2);
                          EXPECT_EQ ((double) m.model.lfCutoffValue.getValue(), 1050.0);
                          EXPECT_FALSE ((bool) m.model.bypassValue.getValue());
                          EXPECT_TRUE ((bool) m.model.noiseValue.getValue());
                          EXPECT_TRUE ((bool) m.model.dkNoiseValue.getValue()); } },
        { "either spelling of the DK attributes is read; a missing one keeps its value",
          stateOnly + "<SettingsA name=\"a\" DKthreshold=\"11\" dkorder=\"12\"/><SettingsB name=\"b\" DKbypass=\"1\" DKorder=\"13\"/></BBDN3>",
          [] (Model& m) { m.model.presets[0][0].dkBypass = true; },
          [] (Model& m) { EXPECT_EQ (m.model.presets[0][0].dkThreshold, 11.0); EXPECT_EQ (m.model.presets[0][0].dkOrder, 12.0);
                          // The flag was set to true beforehand and slot A has no bypass attribute
                          // for it, so true here means the old value was kept and not replaced by
                          // a default.
                          EXPECT_TRUE (m.model.presets[0][0].dkBypass);
                          // Slot B names only the order and the bypass, so its threshold stays at
                          // the factory 98.
                          EXPECT_EQ (m.model.presets[0][1].dkThreshold, 98.0); EXPECT_EQ (m.model.presets[0][1].dkOrder, 13.0);
                          EXPECT_TRUE (m.model.presets[0][1].dkBypass); } },
        { "dkbypass of the state element is read only when present",
          "<BBDN3><Settings name=\"state\" bypass=\"1\" dkbypass=\"0\"/></BBDN3>", nullptr,
          [] (Model& m) { EXPECT_FALSE ((bool) m.model.dkBypassValue.getValue()); } },
    };

    // Each case gets a fresh Model, so neither the preparation nor the document of one case can
    // influence the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Model m;

        if (c.prepare)
            c.prepare (m);

        // Changes made by prepare are delivered before the read, so that their late notifications
        // cannot be mistaken for effects of the document.
        MessageLoop::runFor (30);
        ASSERT_TRUE (m.read (c.text).wasOk());
        c.check (m);

        // A read leaves the model unmodified, except that a changed Noise flag counts.
        EXPECT_EQ (m.model.modified, c.text.contains ("quenvar=\"1\""));
    }
}

// A refused document must be rejected as a whole. Several texts put a valid threshold of 5 or a
// bypass of 0 ahead of or beside the bad value, so a reader that applied values as it met them
// would leave traces that the checks below find.
TEST (NoiseSettingsFiles, HostileDocumentsAreRefusedAndChangeNothing)
{
    const juce::String refused[] = {
        "<Other><Settings name=\"state\" bypass=\"0\" currentpreset=\"3\"/></Other>",
        "<BBDN3><Settings name=\"state\" bypass=\"0\" currentpreset=\"9\"/></BBDN3>",
        "<BBDN3><Settings name=\"state\" bypass=\"0\" currentpreset=\"-1\"/></BBDN3>",
        "<BBDN3><SettingsA name=\"a\" threshold=\"5\" fftSize=\"2147483647\"/><UserFFTA 0=\"1\"/></BBDN3>",
        "<BBDN3><SettingsA name=\"a\" threshold=\"5\" fftSize=\"2050\"/></BBDN3>",
        "<BBDN3><SettingsA name=\"a\" threshold=\"5\"/><UserEstimateA 3=\"nan\"/></BBDN3>",
    };

    for (const auto& text : refused)
    {
        SCOPED_TRACE (text);
        Model m;
        // Level 1 differs from the default level 0, so a refused read that reset the selection
        // would be noticed. Its threshold is the 12 expected below.
        m.model.setPresetMode (1, false);
        MessageLoop::runFor (30);
        // This is a copy and not a reference, since it has to keep the values from before the
        // read.
        const auto slotA = m.model.presets[0][0];

        EXPECT_TRUE (m.read (text).failed());
        EXPECT_EQ (m.model.currentLevel, 1);
        EXPECT_TRUE ((bool) m.model.bypassValue.getValue());
        EXPECT_EQ (m.model.presets[0][0].threshold, slotA.threshold);
        EXPECT_EQ (m.model.presets[0][0].spectrum, slotA.spectrum);
        EXPECT_EQ ((double) m.model.thresholdValue.getValue(), 12.0);
    }

    ScratchFolder scratch;
    // One model takes all the failing loads that follow, and its bypass is checked after the
    // malformed XML. The hostile text with bypass 0 would have switched it off if it had been
    // applied.
    Model m;
    EXPECT_EQ (m.model.loadDocument (scratch.file ("none.nr")).getErrorMessage(), "File does not exist");
    EXPECT_EQ (m.model.loadDocument (scratch.write ("other.nr", "<Other/>")).getErrorMessage(), "Not a valid Quenvar 3 file");
    // Texts that hang, overrun or recurse through JUCE's own parser.
    for (const char* hostile : { "<BBDN3>x<?p?>y<Settings name=\"state\" bypass=\"0\" currentpreset=\"9\"/></BBDN3>", "<BBDN3>&#x" })
        EXPECT_TRUE (m.model.loadDocument (scratch.write ("hostile.nr", hostile)).failed()) << hostile;
    // A hundred thousand nested elements that are never closed must end in an ordinary failure and
    // not exhaust the stack.
    EXPECT_TRUE (m.model.loadDocument (scratch.write ("deep.nr", juce::String::repeatedString ("<BBDN3>", 100000))).failed());
    EXPECT_TRUE ((bool) m.model.bypassValue.getValue());

    const auto junk = scratch.file ("junk.nr");
    // The length of 14 counts the 13 bytes of the literal and its terminating zero, so the file
    // also contains a null byte.
    junk.replaceWithData ("\x01\x02 not text \xff", 14);
    EXPECT_TRUE (m.model.loadDocument (junk).failed());
}

TEST (NoiseSettingsFiles, LegacyParameterLines)
{
    ScratchFolder scratch;
    Model m;
    m.model.modified = false;

    // The value is the third field of a line. A quoted field may contain spaces, and two tabs in a
    // row enclose an empty second field. KEY_CUTOFF_LOW has just two fields, so the low cutoff
    // stays at 0. A key is recognised inside a longer word, as in XKEY_CUTOFF_HIGHX, yet
    // KEY_MAX_REDUCE_KEY_THRESHOLD must set the attenuation although it also contains
    // KEY_THRESHOLD. The lines end in all three styles: LF, CR LF and CR.
    const auto file = scratch.write ("params.txt",
        "KEY_FILETYPE 1 \"parameters\"\n"
        "KEY_THRESHOLD = 12.5\r\n"
        "KEY_MAX_REDUCE_KEY_THRESHOLD x -20\n"
        "KEY_SHARPNESS\t\t1.1\n"
        "KEY_BANDWIDTH \"a b\" \"1.9\"\r"
        "KEY_CUTOFF_LOW 1\n"
        "XKEY_CUTOFF_HIGHX x 18000\n"
        "UNKNOWN x 5\n");

    ASSERT_TRUE (m.model.loadDocument (file).wasOk());
    // This has to be checked before the message loop runs. The load itself leaves the flag clear;
    // the notifications delivered afterwards set it, as the last check expects.
    EXPECT_FALSE (m.model.modified);
    MessageLoop::runFor (30);

    EXPECT_EQ ((double) m.model.thresholdValue.getValue(), 12.5);
    EXPECT_EQ ((double) m.model.attenuationValue.getValue(), -20.0);
    EXPECT_EQ ((double) m.model.sharpnessValue.getValue(), 1.1);
    EXPECT_EQ ((double) m.model.bandwidthValue.getValue(), 1.9);
    EXPECT_EQ ((double) m.model.lfCutoffValue.getValue(), 0.0);
    EXPECT_EQ ((double) m.model.hfCutoffValue.getValue(), 18000.0);

    // The changed numbers reach the entry in force as any change does.
    EXPECT_EQ (m.model.currentEntry().threshold, 12.5);
    EXPECT_TRUE (m.model.modified);
}

TEST (NoiseSettingsFiles, LegacyEstimatePathIsTriedThenLookedForBesideTheFile)
{
    ScratchFolder scratch;

    // Builds an estimate text with one header line, 35 lines holding a comma and the same level,
    // and the separator line. A constant level makes it plain which file was loaded.
    auto legacyEstimate = [] (double level)
    {
        juce::String text = "header\n";

        for (int i = 0; i < 35; ++i)
            text << "," << level << "\n";

        return text + LegacyEstimateText::separatorLine + "\n";
    };

    // The two files differ in folder and level: -11 can come only from the full path, and -22 only
    // from the folder that also holds p.txt.
    const auto elsewhere = scratch.write ("elsewhere/hum.txt", legacyEstimate (-11));
    scratch.write ("params/buzz.txt", legacyEstimate (-22));

    struct Case { const char* name; juce::String path; double level; juce::String estimateName; };
    const Case cases[] = {
        { "the path as written", elsewhere.getFullPathName(), -11, "hum.txt" },
        { "a foreign path: the file of that name beside", "/Users/someone/Noise Files/buzz.txt", -22, "buzz.txt" },
        { "nothing found: parameters only", "/Users/someone/missing.txt", defaultEstimateCurves[0][5], {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Model m;
        // estimateValue is used as a counter here: loading an estimate raises it by one, and a
        // failed lookup leaves it alone.
        const int before = m.model.estimateValue.getValue();
        const auto file = scratch.write ("params/p.txt",
                                         "KEY_FILETYPE 1 x\nKEY_THRESHOLD 0 7\nKEY_FILE_ESTIMATE 0 \"" + c.path + "\"\n");

        ASSERT_TRUE (m.model.loadDocument (file).wasOk());
        MessageLoop::runFor (30);

        EXPECT_EQ ((double) m.model.thresholdValue.getValue(), 7.0);
        // Point 5 stands for the whole curve. When no file is found it must still equal the
        // factory curve, while the threshold of 7 from the same document has been applied.
        EXPECT_EQ (m.model.estimateDocument->points[5].level, c.level);
        EXPECT_EQ (m.model.currentEntry().estimate[5], (float) c.level);

        if (c.estimateName.isNotEmpty())
        {
            EXPECT_EQ (m.model.estimateNameValue.toString(), c.estimateName);
            EXPECT_EQ (m.model.currentEntry().estimateName, c.estimateName);
            EXPECT_EQ ((int) m.model.estimateValue.getValue(), before + 1);
        }
        else
        {
            // When the lookup fails, the model keeps the complete path from the document as its
            // estimate name, not just the file name.
            EXPECT_EQ (m.model.estimateName, c.path);
            EXPECT_EQ ((int) m.model.estimateValue.getValue(), before);
        }
    }
}

TEST (NoiseSettingsFiles, SavingWritesWholeFilesAndFailsHonestly)
{
    ScratchFolder scratch;
    // Nothing hands these services to the model, yet its file requests arrive in fakeDialogs
    // below. They are declared before the model and so outlive it.
    FakeAppServices services (scratch.folder);
    Model m;

    const auto file = scratch.file ("new/settings.nr");
    const int before = m.model.estimateValue.getValue();
    m.model.modified = true;
    ASSERT_TRUE (m.model.saveDocument (file).wasOk());
    EXPECT_TRUE (file.existsAsFile());
    // A successful save raises the counter by one, just as loading an estimate does.
    EXPECT_EQ ((int) m.model.estimateValue.getValue(), before + 1);
    EXPECT_FALSE (m.model.modified);
    EXPECT_EQ (m.model.getDocumentTitle(), "settings");

    // The title depends on the file being on disk: once it is deleted, the same model reports
    // Unnamed.
    file.deleteFile();
    EXPECT_EQ (m.model.getDocumentTitle(), "Unnamed");

    // Root may write to a read-only folder, so the expected failure would not occur and this part
    // is skipped.
    if (::geteuid() != 0)
    {
        const auto locked = scratch.file ("locked");
        locked.createDirectory();
        locked.setReadOnly (true);
        // The flag is set again so that the check after the failed save can tell that it was not
        // cleared.
        m.model.modified = true;
        EXPECT_TRUE (m.model.saveDocument (locked.getChildFile ("s.nr")).failed());
        EXPECT_TRUE (m.model.modified);
        // Write permission is restored so that the folder is not left locked.
        locked.setReadOnly (false);
    }

    // A folder asks for a file; only the chosen file's own name decides the extension.
    const auto dotted = scratch.file ("my.settings.d");
    dotted.createDirectory();

    // Success here means only that the request was made. The file is written once chooseFile
    // supplies a name, so the checks for it come after that call.
    EXPECT_TRUE (m.model.saveDocument (dotted).wasOk());
    ASSERT_EQ (services.fakeDialogs.fileRequests.size(), 1u);
    EXPECT_EQ (services.fakeDialogs.fileRequests[0].patterns, "*.dovr");
    EXPECT_TRUE (services.fakeDialogs.fileRequests[0].save);
    // The name plain has no extension and gets .zq3, even though the folder in its path contains
    // dots. Testing the full path for a dot would miss this.
    services.fakeDialogs.chooseFile (dotted.getChildFile ("plain"));
    EXPECT_TRUE (dotted.getChildFile ("plain.zq3").existsAsFile());

    EXPECT_TRUE (m.model.saveDocument (dotted).wasOk());
    services.fakeDialogs.chooseFile (dotted.getChildFile ("named.nr"));
    EXPECT_TRUE (dotted.getChildFile ("named.nr").existsAsFile());
    EXPECT_FALSE (dotted.getChildFile ("named.nr.zq3").exists());
}

TEST (NoiseSettingsFiles, TheCorpusFileLoadsAndSavesWithItsNumberedNamesAndNoJuceAssertion)
{
    // juce::XmlElement asserts on every attribute named "0", "1", ...; none may reach it.
    const auto corpus = juce::File (VELMOR_SOURCE_DIR).getChildFile ("noise_reduction/tests/corpus/settings/state.xml");
    ASSERT_TRUE (corpus.existsAsFile());
    ScratchFolder scratch;
    const auto saved = scratch.file ("saved.nr");
    Model m;

    ::testing::internal::CaptureStderr();
    // A failed JUCE assertion does not end the test when no debugger is attached; it is logged to
    // stderr. Loading and saving both run while stderr is captured, so the log covers both
    // directions.
    const auto loaded = m.model.loadDocument (corpus);
    MessageLoop::runFor (30);
    const auto written = m.model.saveDocument (saved);
    MessageLoop::runFor (30);
    // The capture is ended before the first ASSERT, since an early return would otherwise leave
    // stderr redirected for later tests.
    const auto log = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();
    ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
    EXPECT_FALSE (log.find ("JUCE Assertion") != std::string::npos) << log;

    EXPECT_EQ (m.model.presets[0][0].estimate[2], -15.0f);
    EXPECT_EQ (m.model.presets[0][0].spectrum, (std::vector<float> { -0.2f, -std::numeric_limits<float>::infinity(), 3.0f }));
    const auto text = saved.loadFileAsString();
    EXPECT_TRUE (text.contains ("<UserFFTA 0=\"-0.20000000298023223877\" 1=\"-inf\" 2=\"3\"/>")) << text;
    // The names with an underscore belong to the element in memory and must not reach the saved
    // file.
    EXPECT_FALSE (text.contains ("_0") || text.contains ("_1=")) << text;

    // A name XML forbids is still refused everywhere else, and in these files where it is
    // not a number.
    juce::String error;
    // The general parser refuses a name made of digits; the exception belongs to NoiseSettingsXml.
    // Even there the name must be digits throughout: 12 is accepted below, while 0x is refused.
    EXPECT_EQ (XmlText::parse ("<a 0=\"1\"/>", error), nullptr);
    for (const char* text : { "<BBDN3 -x=\"1\"/>", "<BBDN3 .x=\"1\"/>", "<BBDN3 0x=\"1\"/>", "<1BBDN3/>", "<-a/>" })
        EXPECT_EQ (NoiseSettingsXml::parse (text, error), nullptr) << text;
    EXPECT_NE (NoiseSettingsXml::parse ("<BBDN3 _x=\"1\" a-b.c=\"2\" ns:x=\"3\" 12=\"4\"/>", error), nullptr) << error;
}
