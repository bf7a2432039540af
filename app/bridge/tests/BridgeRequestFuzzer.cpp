// Drives the bridge's request handlers, as the library calls them, with arbitrary numbers
// and posted preset bodies, over the default chain with one remote paired. The input is a
// list of requests: one byte chooses the request, the bytes after it are its numbers (raw
// doubles and ints, so NaN, infinities and 1e308 come up) or a JSON body of bands, decoded
// as the service decodes what the phone posts. Whatever the phone sends, every value it can
// reach stays a finite number, and the equaliser's bands stay inside the ranges of its
// parameter table.
#include "BridgeTestSupport.h"

#include "CParamSet.h"
#include "EqParameterMapping.h"
#include "GraphTestSupport.h"
#include "MessageLoop.h"
#include "ModuleAccess.h"

#include <cpprest/json.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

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

// A posted preset body's bands ("paramset", a JSON array of objects), decoded as the service
// decodes the body: cpprestsdk's parser and its values, each member read as the service reads
// it. A body the service refuses (an answer of 400) reaches the bridge not at all.
std::optional<std::vector<EQParamValue>> bandsFromJson (const std::string& text)
{
    try
    {
        const auto body = web::json::value::parse (R"({"id":-1,"paramset":)" + text + "}");
        std::vector<EQParamValue> bands;
        const auto& list = body.at ("paramset");
        if (list.is_null())
            return bands;
        for (const auto& element : list.as_array())
        {
            EQParamValue band;
            band.order = element.at ("order").as_double();
            band.fband = element.at ("fband").as_double();
            band.bband = element.at ("bband").as_double();
            band.qband = element.at ("qband").as_double();
            const auto& filter = element.at ("filter");
            if (! filter.is_number() || ! filter.as_number().is_int32())
                return std::nullopt;
            band.filter = filter.as_number().to_int32();
            bands.push_back (band);
        }
        return bands;
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

// Every value of the set a finite number; those the phone writes as they come (the
// equaliser's bands) also inside their ranges.
void check (CParamSet* set, bool bandsInRange = false)
{
    if (set == nullptr)
        return;
    int i = -1;
    for (auto* value : set->values)
    {
        ++i;
        const auto v = value->getValue();
        if (! (v.isDouble() || v.isInt() || v.isInt64() || v.isBool()))
            continue;
        const auto x = static_cast<double> (v);
        if (! std::isfinite (x))
            std::abort();
        const auto position = EqParam::positionOf (i);
        const bool band = bandsInRange && position && EqParam::isBandParameter (*position);
        if (band && value->maximum > value->minimum && (x < value->minimum || x > value->maximum))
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
                if (auto bands = bandsFromJson (in.text()))
                {
                    EQPreset preset;
                    preset.id = -1;
                    preset.paramset = std::move (*bands);
                    l.onSetEQPreset (preset);
                }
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
    check (ModuleAccess::equaliserSet (graph), true);
    check (ModuleAccess::outputStageSet (graph));
    check (ModuleAccess::roomCorrectionSet (graph));
    return 0;
}
