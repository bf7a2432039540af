/*
 * Turns a reading of the sound server into two lists of endpoints, outputs and inputs, and answers
 * name, index and device requests from them. Both scan methods clear the lists and pass a reading
 * to use(), which fills them, puts the program's own input first and gives the entries their shown
 * names. Indices refer to the lists as last filled, so a new scan can change what an index means.
 * Matching against the server goes by server name, while users and stored settings go by shown
 * name.
 */
#include "PulseAudioIODeviceType.h"

#include "DeviceNaming.h"

#include <vector>

namespace
{
    // The shown names by the program's one naming rule; the endpoint `fixed` (the program's
    // own input) keeps its name.
    void applyNaming (juce::Array<PulseEndpoint>& endpoints, DeviceNaming& naming, const juce::String& fixed = {})
    {
        std::vector<NamedDevice> devices;

        for (auto& e : endpoints)
            devices.push_back ({ e.description, e.serverName, fixed.isNotEmpty() && e.serverName == fixed });

        const auto shown = naming.name (devices);

        // Names are matched to endpoints by position, so the list must keep its order between the
        // collecting loop and this one.
        for (int i = 0; i < endpoints.size(); ++i)
            endpoints.getReference (i).shownName = shown[i];
    }
}

PulseAudioIODeviceType::PulseAudioIODeviceType()
    : juce::AudioIODeviceType (typeName)
{
}

PulseAudioIODeviceType::~PulseAudioIODeviceType() = default;

// How long a scan waits for the watch: to connect, and to read the lists.
static constexpr int scanTimeoutMs = 13000;

void PulseAudioIODeviceType::scanForDevices()
{
    // Set before the outcome is known: a scan that gets no reading leaves both lists empty, and
    // createDevice() does not wait through another one.
    scanned = true;
    outputs.clear();
    inputs.clear();

    if (watch == nullptr || watch->isLost())
        watch = PulseServerWatch::shared();

    if (auto reading = watch->waitForReading (watch->refresh(), scanTimeoutMs))
        use (*reading);
}

void PulseAudioIODeviceType::scanWithoutWaiting()
{
    if (watch != nullptr)
    {
        if (auto reading = watch->latest())
        {
            scanned = true;
            outputs.clear();
            inputs.clear();
            use (*reading);
            return;
        }
    }

    scanForDevices();
}

// Appends to the lists, so the caller clears them first.
void PulseAudioIODeviceType::use (const ServerReading& reading)
{
    defaultSink = reading.defaultSink;
    defaultSource = reading.defaultSource;
    juce::String ownInput;

    for (auto& sink : reading.sinks)
        if (sink.name != SoundServer::streamSinkName)
            outputs.add ({ sink.description, sink.name, sink.channels, sink.sampleRate, sink.description });

    for (auto& source : reading.sources)
    {
        PulseEndpoint input { source.description, source.name, source.channels, source.sampleRate, source.description };

        if (source.monitorOf == SoundServer::streamSinkName)
        {
            // Both fields are set because the sort below compares shownName, while applyNaming()
            // builds the final name from description.
            input.shownName = input.description = SoundServer::streamSinkName;
            ownInput = source.name;
        }

        inputs.add (input);
    }

    // The program's own input comes first where a name repeats.
    std::stable_sort (inputs.begin(), inputs.end(), [] (const PulseEndpoint& a, const PulseEndpoint& b)
                      { return a.shownName == SoundServer::streamSinkName && b.shownName != SoundServer::streamSinkName; });

    // Named after the sort, since the naming is given the devices in list order.
    applyNaming (outputs, DeviceNaming::outputs());
    applyNaming (inputs, DeviceNaming::inputs(), ownInput);
}

juce::StringArray PulseAudioIODeviceType::getDeviceNames (bool wantInputNames) const
{
    juce::StringArray names;

    for (auto& e : wantInputNames ? inputs : outputs)
        names.add (e.shownName);

    return names;
}

int PulseAudioIODeviceType::getDefaultDeviceIndex (bool forInput) const
{
    auto& list = forInput ? inputs : outputs;

    // If the default sink is the stream sink, which use() leaves out, no output matches and the
    // result is 0, the first entry. An input list prefers the program's own input, then the
    // server's default source, then entry 0.
    for (int i = 0; i < list.size(); ++i)
        if (forInput ? list[i].shownName == SoundServer::streamSinkName : list[i].serverName == defaultSink)
            return i;

    if (forInput)
        for (int i = 0; i < list.size(); ++i)
            if (list[i].serverName == defaultSource)
                return i;

    return list.isEmpty() ? -1 : 0;
}

int PulseAudioIODeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* d = dynamic_cast<PulseAudioIODevice*> (device))
    {
        // Compared by server name, as shown names may differ after a rescan. A device opened
        // without this side has an empty server name and gives -1.
        auto& wanted = asInput ? d->getInputEndpoint() : d->getOutputEndpoint();
        auto& list = asInput ? inputs : outputs;

        for (int i = 0; i < list.size(); ++i)
            if (list[i].serverName == wanted.serverName && wanted.serverName.isNotEmpty())
                return i;
    }

    return -1;
}

juce::AudioIODevice* PulseAudioIODeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    if (! scanned)
        scanForDevices();

    // A shown name, or a name stored by an earlier version (the stored device state).
    auto find = [this] (const juce::Array<PulseEndpoint>& list, const juce::String& name) -> const PulseEndpoint*
    {
        std::vector<NamedDevice> devices;
        juce::StringArray shown;

        for (auto& e : list)
        {
            devices.push_back ({ e.description, e.serverName });
            shown.add (e.shownName);
        }

        const auto i = DeviceNaming::resolve (name, devices, shown, { defaultSink, defaultSource }, DeviceNaming::Numbered::nthInListOrder);
        // Points into the member list, so it holds only until the next scan; the device keeps its
        // own copy of the endpoint.
        return i >= 0 ? &list.getReference (i) : nullptr;
    };

    auto* out = find (outputs, outputDeviceName);
    auto* in = find (inputs, inputDeviceName);

    if (out == nullptr && in == nullptr)
        return nullptr;

    // One side is enough: the device takes the output's name when there is one, and a missing side
    // is passed as an endpoint with empty names and zero channels.
    return new PulseAudioIODevice (out != nullptr ? out->shownName : in->shownName,
                                   out != nullptr ? *out : PulseEndpoint { {}, {}, 0, 0.0 },
                                   in != nullptr ? *in : PulseEndpoint { {}, {}, 0, 0.0 });
}
