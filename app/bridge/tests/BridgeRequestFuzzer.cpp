// Drives the bridge's request handlers, as the library calls them, with arbitrary numbers
// and posted preset bodies, over the default chain with one remote paired. The input is a
// list of requests: one byte chooses the request, the bytes after it are its numbers (raw
// doubles and ints, so NaN, infinities and 1e308 come up) or a JSON body of bands. Whatever
// the phone sends, every value it can reach stays a finite number, and the equaliser's
// bands stay inside the ranges of its parameter table.
#include "BridgeTestSupport.h"

#include "CParamSet.h"
#include "GraphTestSupport.h"
#include "MessageLoop.h"
#include "ModuleAccess.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
struct Rig
{
    Rig()
    {
        DefaultChain::build (chain.document, nullptr);
        bridge.create();
        bridge.paired (0, 4711, "A");
        MessageLoop::runFor (5);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    GraphTest::StereoGraph chain;
    BridgeRig bridge { &chain.graph, false };
};

struct Reader
{
    const uint8_t* data;
    size_t size;

    bool empty() const { return size == 0; }

    template <typename T>
    T next()
    {
        T value {};
        const auto n = std::min (sizeof (T), size);
        std::memcpy (&value, data, n);
        data += n;
        size -= n;
        return value;
    }

    std::string text()
    {
        const auto n = std::min<size_t> (next<uint8_t>() * 4u, size);
        std::string out (reinterpret_cast<const char*> (data), n);
        data += n;
        size -= n;
        return out;
    }
};

double numberOf (const juce::var& v)
{
    return v.isString() ? v.toString().getDoubleValue() : static_cast<double> (v);
}

// Bands as a posted preset body holds them: a JSON array of objects.
std::vector<EQParamValue> bandsFromJson (const std::string& text)
{
    std::vector<EQParamValue> bands;

    // JUCE 7.0.5's JSON reader overflows a 64-bit integer on a run of more than 18 digits
    // (undefined behaviour in its parseNumber). The bridge never reads JSON with it: the
    // service's parser hands it numbers. This harness only turns its bytes into bands, so it
    // keeps its input within what that reader can take; huge values still come as doubles.
    for (size_t i = 0, run = 0; i < text.size(); ++i)
        if ((run = (text[i] >= '0' && text[i] <= '9') ? run + 1 : 0) > 18)
            return bands;

    // The guard above reads bytes, and JUCE reads bytes that are no UTF-8 as other characters
    // (a stray 0xb8 as '8'), so a body that is no UTF-8 is left out here. The bridge takes the
    // phone's text through textFromNetwork, which checks it the same way.
    if (! juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()))
        return bands;

    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
    if (const auto* list = parsed.getArray())
    {
        for (const auto& item : *list)
        {
            EQParamValue band;
            band.order = numberOf (item["order"]);
            band.fband = numberOf (item["fband"]);
            band.bband = numberOf (item["bband"]);
            band.qband = numberOf (item["qband"]);
            // The service refuses a body whose filter is no 32-bit integer.
            const auto filter = numberOf (item["filter"]);
            if (! (filter >= INT32_MIN && filter <= INT32_MAX) || filter != std::floor (filter))
                return {};
            band.filter = (int) filter;
            bands.push_back (band);
        }
    }
    return bands;
}

// Every value of the set a finite number; those at positions first to last (the ones the
// phone writes as they come) also inside their ranges.
void check (CParamSet* set, int first = 0, int last = -1)
{
    if (set == nullptr)
        return;
    for (int i = 0; i < set->values.size(); ++i)
    {
        auto* value = set->values[i];
        const auto v = value->getValue();
        if (! (v.isDouble() || v.isInt() || v.isInt64() || v.isBool()))
            continue;
        const auto x = static_cast<double> (v);
        if (! std::isfinite (x))
            std::abort();
        if (i >= first && i <= last && value->maximum > value->minimum && (x < value->minimum || x > value->maximum))
            std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Rig* rig = new Rig();   // lives for the whole run
    auto& l = rig->bridge.listener();
    Reader in { data, size };

    for (int requests = 0; ! in.empty() && requests < 16; ++requests)
    {
        switch (in.next<uint8_t>() % 9)
        {
            case 0:
            case 1:
            {
                EQPreset preset;
                preset.id = in.next<int8_t>();
                const auto count = in.next<uint8_t>() % 6;
                for (int k = 0; k < count; ++k)
                    preset.paramset.push_back ({ in.next<double>(), in.next<double>(), in.next<double>(), in.next<double>(),
                                                 in.next<int>() });
                l.onSetEQPreset (preset);
                break;
            }
            case 2:
            {
                EQPreset preset;
                preset.id = -1;
                preset.paramset = bandsFromJson (in.text());
                l.onSetEQPreset (preset);
                break;
            }
            case 3: { int level = in.next<int>(); l.onSetVolumeLevel (level); break; }
            case 4: { int gain = in.next<int>(); l.onSetZyrGain (gain); break; }
            case 5: { ZyrPreset preset; preset.id = in.next<int>(); l.onSetZyrPreset (preset); break; }
            case 6: { bool on = (in.next<uint8_t>() & 1) != 0; l.onSetEQState (on); break; }
            case 7: { bool on = (in.next<uint8_t>() & 1) != 0; l.onSetMuteState (on); break; }
            default: { bool on = (in.next<uint8_t>() & 1) != 0; l.onSetZyrState (on); break; }
        }
    }
    MessageLoop::runFor (1);

    auto& graph = rig->chain.graph;
    check (ModuleAccess::equaliserSet (graph), 1, 20);   // the four bands
    check (ModuleAccess::outputStageSet (graph));
    check (ModuleAccess::roomCorrectionSet (graph));
    return 0;
}
