/*
 * Turns a NoiseSettingsState into the XML tree of a settings document and back. create writes one
 * state element, then for each slot its settings, its estimate and, if it holds one, its spectrum;
 * read walks the children in document order and hands each to a reader chosen by tag. Order
 * matters when reading: a slot's fftSize sets the spectrumSize that a later spectrum element of
 * the same slot is read with. Trees hold the indexed attributes under their inner names, so text
 * has to enter through parse and leave through toText.
 */
#include "NoiseSettingsXml.h"

#include "EstimateFileFormats.h"
#include "NoiseFileText.h"

#include <XmlText.h>

#include <cmath>
#include <vector>

namespace NoiseSettingsXml
{
namespace
{
    // The lower-case letter is the value of a slot's name attribute, the upper-case one ends its
    // tags. Both arrays are indexed by slot number, so they must keep the same order and at least
    // slotCount entries.
    const char slotLetters[] = { 'a', 'b', 'c', 'd' };
    const char* const slotTags[] = { "A", "B", "C", "D" };

    juce::String flag (bool value) { return value ? "1" : "0"; }

    // The slot whose letter follows the prefix, in either case: with the prefix "UserFFT" the tag
    // "userfftc" gives 2. The bare prefix matches no slot, so "Settings" gives -1.
    int slotOf (const juce::XmlElement& element, const char* prefix)
    {
        for (int k = 0; k < NoiseSettingsState::slotCount; ++k)
            if (element.getTagName().equalsIgnoreCase (juce::String (prefix) + slotTags[k]))
                return k;

        return -1;
    }

    // A missing attribute arrives as an empty string and so reads as 0, not as an error.
    int intAttribute (const juce::XmlElement& element, const char* name)
    {
        return NoiseFileText::parseCInt (element.getStringAttribute (name));
    }

    double doubleAttribute (const juce::XmlElement& element, const char* name)
    {
        return NoiseFileText::parseCDouble (element.getStringAttribute (name));
    }

    // Files written so far carry the lower-case names; older readers looked for the
    // mixed-case ones. Either is taken; without both the value stays as it was.
    const juce::String* dkAttribute (const juce::XmlElement& element, const char* written, const char* older)
    {
        // The name create writes wins when both are there. The pointer refers to the string inside
        // the element and is good only as long as that attribute exists.
        if (element.hasAttribute (written))
            return &element.getStringAttribute (written);

        if (element.hasAttribute (older))
            return &element.getStringAttribute (older);

        return nullptr;
    }

    juce::Result readState (const juce::XmlElement& element, NoiseSettingsState& state)
    {
        const int level = intAttribute (element, "currentpreset");

        // Checked before anything is stored, so a refused level leaves hasState false, as read set
        // it.
        if (level < 0 || level > 7)
            return juce::Result::fail ("The settings file names preset level " + juce::String (level));

        state.hasState = true;
        state.bypass = intAttribute (element, "bypass");
        state.noise = intAttribute (element, "quenvar");
        state.dkNoise = intAttribute (element, "dknoise");
        state.mode = intAttribute (element, "currentmode");
        state.level = level;

        // Without the attribute the optional is left alone, so a caller who passes it empty can
        // tell "not in the file" from 0.
        if (element.hasAttribute ("dkbypass"))
            state.dkBypass = intAttribute (element, "dkbypass");

        return juce::Result::ok();
    }

    juce::Result readSlot (const juce::XmlElement& element, NoisePreset& entry)
    {
        const int size = intAttribute (element, "fftSize");

        // Checked before the entry is touched. It also bounds the memory readSpectrum reserves,
        // since that resizes to this number.
        if (size < 0 || size > maxSpectrumValues)
            return juce::Result::fail ("The settings file names a spectrum of " + juce::String (size) + " values");

        entry.threshold = doubleAttribute (element, "threshold");
        entry.attenuation = doubleAttribute (element, "attenuation");
        entry.sharpness = doubleAttribute (element, "sharpness");
        entry.bandwidth = doubleAttribute (element, "bandwidth");
        entry.hfCutoff = doubleAttribute (element, "cutoff");
        entry.lfCutoff = doubleAttribute (element, "lowpass");
        entry.estimateName = element.getStringAttribute ("estimate");
        entry.bypass = intAttribute (element, "bypass") != 0;
        // Only the expected count is stored here; the values follow if a "UserFFT" element for
        // this slot comes later.
        entry.spectrumSize = size;

        if (auto* text = dkAttribute (element, "dkthreshold", "DKthreshold"))
            entry.dkThreshold = NoiseFileText::parseCDouble (*text);

        if (auto* text = dkAttribute (element, "dkorder", "DKorder"))
            entry.dkOrder = NoiseFileText::parseCDouble (*text);

        if (auto* text = dkAttribute (element, "dkbypass", "DKbypass"))
            entry.dkBypass = NoiseFileText::parseCInt (*text) != 0;

        return juce::Result::ok();
    }

    juce::Result readEstimate (const juce::XmlElement& element, NoisePreset& entry)
    {
        // Collected apart, so that a bad level halfway through leaves the entry's estimate whole.
        EstimateLevels levels {};

        for (int i = 0; i < estimatePointCount; ++i)
        {
            levels[(size_t) i] = (float) NoiseFileText::parseCDouble (element.getStringAttribute (XmlText::numberedAttributeName (i)));

            // Tested after the cast to float, so that a number only a double can hold, such as
            // 1e300, is refused as well.
            if (! std::isfinite (levels[(size_t) i]))
                return juce::Result::fail ("The settings file has an estimate level that is not a number");
        }

        entry.estimate = levels;
        return juce::Result::ok();
    }

    // The values of the attributes numberedAttributeName (0) to (count - 1), empty where one
    // is missing. An element keeps its attributes in a list, so a lookup by name for each
    // would search every attribute before it; instead a copy gives up its first attribute
    // at a time.
    std::vector<juce::String> numberedValues (const juce::XmlElement& element, int count)
    {
        std::vector<juce::String> values ((size_t) count);
        // Removing attributes would alter the caller's element, hence the copy.
        juce::XmlElement rest (element);

        for (;;)
        {
            const auto name = rest.getAttributeName (0);

            // JUCE gives an empty name for an index past the end, so this is where the list is
            // used up.
            if (name.isEmpty())
                break;

            if (name.startsWithChar ('_') && name.length() > 1 && name.substring (1).containsOnly ("0123456789"))
            {
                const int number = name.substring (1).getIntValue();

                // Digits alone do not prove the name: "_7" and "_007" both give 7, but at most one
                // equals the name made for 7. The comparison also drops digit strings too long for
                // an int, whatever number they turned into.
                if (juce::isPositiveAndBelow (number, count) && XmlText::numberedAttributeName (number) == name)
                    values[(size_t) number] = rest.getAttributeValue (0);
            }

            // Every attribute goes, numbered or not; one left behind would stay first and the loop
            // would never end.
            rest.removeAttribute (juce::Identifier (name));
        }

        return values;
    }

    void readSpectrum (const juce::XmlElement& element, NoisePreset& entry)
    {
        // A slot that expects no values ignores the element and keeps the spectrum it has.
        if (entry.spectrumSize <= 0)
            return;

        entry.spectrum.resize ((size_t) entry.spectrumSize);
        const auto values = numberedValues (element, entry.spectrumSize);

        // The expected size decides, not the element: with 1025 expected and 1000 present, the
        // last 25 become 0, while attributes numbered 1025 or more were dropped by numberedValues.
        for (int i = 0; i < entry.spectrumSize; ++i)
            entry.spectrum[(size_t) i] = (float) NoiseFileText::parseCDouble (values[(size_t) i]);
    }
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String& error)
{
    return XmlText::parse (text, error, XmlText::Names::numberedAttributes);
}

juce::String toText (const juce::XmlElement& root, const juce::XmlElement::TextFormat& format)
{
    return XmlText::withNumberedAttributes (root.toString (format));
}

std::unique_ptr<juce::XmlElement> create (const NoiseSettingsState& state)
{
    using NoiseFileText::formatNumber;

    auto root = std::make_unique<juce::XmlElement> ("BBDN3");

    auto* settings = root->createNewChildElement ("Settings");
    settings->setAttribute ("name", "state");
    // Written as 0 or 1 whatever the state holds, so 2 becomes "1".
    settings->setAttribute ("bypass", flag (state.bypass != 0));
    settings->setAttribute ("quenvar", flag (state.noise != 0));
    settings->setAttribute ("dknoise", flag (state.dkNoise != 0));
    settings->setAttribute ("currentmode", juce::String (state.mode));
    settings->setAttribute ("currentpreset", juce::String (state.level));

    for (int k = 0; k < NoiseSettingsState::slotCount; ++k)
    {
        const auto& entry = state.slots[(size_t) k];

        // The slot's element has to come before its "UserFFT", because read needs fftSize by the
        // time it meets the spectrum.
        auto* slot = root->createNewChildElement (juce::String ("Settings") + slotTags[k]);
        slot->setAttribute ("ID", juce::String (k));
        slot->setAttribute ("name", juce::String::charToString (slotLetters[k]));
        slot->setAttribute ("threshold", formatNumber (entry.threshold));
        slot->setAttribute ("attenuation", formatNumber (entry.attenuation));
        slot->setAttribute ("sharpness", formatNumber (entry.sharpness));
        slot->setAttribute ("bandwidth", formatNumber (entry.bandwidth));
        slot->setAttribute ("cutoff", formatNumber (entry.hfCutoff));
        slot->setAttribute ("lowpass", formatNumber (entry.lfCutoff));
        slot->setAttribute ("estimate", entry.estimateName);
        slot->setAttribute ("bypass", flag (entry.bypass));
        // Counted from the values held rather than taken from spectrumSize, so it agrees with the
        // number of attributes written below.
        slot->setAttribute ("fftSize", juce::String ((int) entry.spectrum.size()));
        slot->setAttribute ("dkthreshold", formatNumber (entry.dkThreshold));
        slot->setAttribute ("dkorder", formatNumber (entry.dkOrder));
        slot->setAttribute ("dkbypass", flag (entry.dkBypass));

        auto* estimate = root->createNewChildElement (juce::String ("UserEstimate") + slotTags[k]);

        for (int i = 0; i < estimatePointCount; ++i)
            estimate->setAttribute (XmlText::numberedAttributeName (i), formatNumber (entry.estimate[(size_t) i]));

        if (! entry.spectrum.empty())
        {
            auto* fft = root->createNewChildElement (juce::String ("UserFFT") + slotTags[k]);

            for (size_t i = 0; i < entry.spectrum.size(); ++i)
                fft->setAttribute (XmlText::numberedAttributeName ((int) i), formatNumber (entry.spectrum[i]));
        }
    }

    return root;
}

juce::Result read (const juce::XmlElement& root, NoiseSettingsState& state)
{
    if (! NoiseFileText::tagIs (root, "BBDN3"))
        return juce::Result::fail ("Not a valid Quenvar 3 file");

    // Reset so that a document without a state element gives mode 0 and level 0, not the caller's
    // old values. The slots are not reset: what the file leaves out keeps the model's value.
    state.hasState = false;
    state.mode = 0;
    state.level = 0;

    for (auto* child : root.getChildIterator())
    {
        // Text nodes and unknown tags match no branch below and pass as ok.
        auto result = juce::Result::ok();

        if (NoiseFileText::tagIs (*child, "Settings"))
        {
            if (child->getStringAttribute ("name") == "state")
                result = readState (*child, state);
        }
        else if (const int k = slotOf (*child, "Settings"); k >= 0)
        {
            // Tag and name must agree, the name in lower case: "SettingsB" is read with the name
            // "b" and skipped, without an error, with "a" or "B".
            if (child->getStringAttribute ("name") == juce::String::charToString (slotLetters[k]))
                result = readSlot (*child, state.slots[(size_t) k]);
        }
        else if (const int e = slotOf (*child, "UserEstimate"); e >= 0)
        {
            result = readEstimate (*child, state.slots[(size_t) e]);
        }
        else if (const int f = slotOf (*child, "UserFFT"); f >= 0)
        {
            readSpectrum (*child, state.slots[(size_t) f]);
        }

        if (result.failed())
            return result;
    }

    return juce::Result::ok();
}
}
