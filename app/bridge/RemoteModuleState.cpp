/*
 * Carries state between the phone's remote service and the program's modules. The set functions
 * write into the modules' juce::Values; the get functions read those Values or the stored settings
 * and send the answer through the service. pushChange takes one changed Value, finds out which
 * parameter it is and reports it to the phone. The manager's lastVolumeGain and lastZyrGain hold
 * back repeated gain reports. Library requests are answered with placeholder items. A request can
 * go unanswered when the graph, a module or the service is absent.
 */
#include "RemoteModuleState.h"

#include "AppServices.h"
#include "BBDNParamSet.h"
#include "CParamSet.h"
#include "DeviceChoices.h"
#include "EqParameterMapping.h"
#include "ModuleAccess.h"
#include "OutputSwitch.h"
#include "ParameterTables.h"
#include "RemoteMappings.h"
#include "RemoteServiceLibrary.h"
#include "SettingsKeys.h"
#include "TavikHardwareDevice.h"
#include "TavikMeterAudioProcessor.h"
#include "TavikZyrAudioProcessor.h"
#include "VelmorRemoteManager.h"
#include "WexaMEQAudioProcessor.h"
#include "ZyrParameters.h"

#include <cmath>

namespace RemoteSettings
{
juce::var value (const juce::String& key, const juce::var& defaultValue)
{
    if (auto* services = AppServices::get())
        return services->getSetting (key, defaultValue);

    return defaultValue;
}

int intValue (const juce::String& key)
{
    const auto v = value (key, 0);
    // A setting may come back as text or as a number. Text is trimmed and parsed, so " 12 " gives
    // 12 and text without a number gives 0.
    return v.isString() ? v.toString().trim().getIntValue() : (int) v;
}

double doubleValue (const juce::String& key)
{
    const auto v = value (key, 0.0);
    const double d = v.isString() ? v.toString().trim().getDoubleValue() : (double) v;
    // A NaN or infinity in the setting becomes 0, so callers can calculate with the result without
    // testing it.
    return std::isfinite (d) ? d : 0.0;
}

juce::String text (const juce::String& key)
{
    return value (key, juce::String()).toString();
}

void store (const juce::String& key, const juce::var& v)
{
    if (auto* services = AppServices::get())
        services->setSetting (key, v);
}
}

namespace RemoteModuleState
{
namespace
{
    constexpr int highestEQPresetId = 16;
    constexpr int previousTrackCommand = 0x50004;   // the application's transport command

    juce::AudioProcessorGraph* graphOf (VelmorRemoteManager& m) { return m.getGraph(); }

    // Null when there is no graph. The callers hand that null on to at() and test the Value
    // pointer it returns, so one test stands for graph, set and entry.
    CParamSet* eqSet (VelmorRemoteManager& m)
    {
        auto* g = graphOf (m);
        return g != nullptr ? ModuleAccess::equaliserSet (*g) : nullptr;
    }

    CParamSet* zyrSet (VelmorRemoteManager& m)
    {
        auto* g = graphOf (m);
        return g != nullptr ? ModuleAccess::roomCorrectionSet (*g) : nullptr;
    }

    CParamSet* outputSet (VelmorRemoteManager& m)
    {
        auto* g = graphOf (m);
        return g != nullptr ? ModuleAccess::outputStageSet (*g) : nullptr;
    }

    WexaMEQAudioProcessor* equaliser (VelmorRemoteManager& m)
    {
        auto* g = graphOf (m);
        return g != nullptr ? ModuleAccess::equaliser (*g) : nullptr;
    }

    template <typename Position>
    juce::Value* at (CParamSet* set, Position position) { return ModuleAccess::valueAt (set, position); }

    bool is (juce::Value& changed, juce::Value* candidate)
    {
        // Two Values match when they share one source; equal contents are not enough. Otherwise a
        // bypass holding 1 would be taken for a mute holding 1.
        return candidate != nullptr && changed.refersToSameSourceAs (*candidate);
    }

    // The current room-correction slot, or -1 when the value holds none of the four.
    int currentSlot (CParamSet* zyr)
    {
        auto* slot = at (zyr, ZyrPosition::preset);

        if (slot == nullptr)
            return -1;

        // The slot number picks the path and gain entries, so a number outside 0 to numSlots - 1
        // is turned into -1 here and callers need only test the sign.
        const int s = (int) slot->getValue();
        return s >= 0 && s < ZyrParam::numSlots ? s : -1;
    }

    // The four bands of a parameter set; fewer when the set is shorter.
    std::vector<EQParamValue> bandsOf (CParamSet* set)
    {
        std::vector<EQParamValue> bands;

        for (int k = 0; k < EqParam::numBands; ++k)
        {
            auto* filter = at (set, EqParam::filter (k));

            if (filter == nullptr)
                break;

            EQParamValue band;
            band.order = (double) at (set, EqParam::order (k))->getValue();
            band.fband = (double) at (set, EqParam::freq (k))->getValue();
            band.bband = (double) at (set, EqParam::boost (k))->getValue();
            band.qband = (double) at (set, EqParam::q (k))->getValue();
            band.filter = (int) filter->getValue();
            bands.push_back (band);
        }

        return bands;
    }

    IVelmorRemoteCoordinator* serviceOf (VelmorRemoteManager& m) { return m.getService(); }

    void sendZyrGain (VelmorRemoteManager& m, CParamSet* zyr)
    {
        // Reads the current slot's gain and rounds it to a level: -7 dB gives 13 x 3.846 + 0.5 =
        // 50.5, so 50, while +8 dB gives 108, which is cut to 100. Nothing is sent without a valid
        // slot or a service.
        const int s = currentSlot (zyr);

        if (s < 0 || at (zyr, ZyrParam::gain (s)) == nullptr || serviceOf (m) == nullptr)
            return;

        const double gain = (double) at (zyr, ZyrParam::gain (s))->getValue();
        serviceOf (m)->getZyrService()->setZyrGain (RemoteMappings::clampLevel (RemoteMappings::zyrGainToLevel (gain)));
    }
}

// Compares v with the Values of the modules in turn and sends what belongs to a match; a Value
// that matches nothing is ignored. The manager must have a service when this is called. Contents
// are read now, so a late notification reports the present state and not the one that caused it.
void pushChange (VelmorRemoteManager& m, juce::AudioProcessorGraph& graph, juce::Value& v)
{
    auto* service = serviceOf (m);

    // Room correction.
    if (auto* zyr = ModuleAccess::roomCorrectionSet (graph))
    {
        if (is (v, at (zyr, ZyrPosition::bypass)))
            service->getZyrService()->setZyrState (! (bool) v.getValue());

        // When the preset itself is what changed, this already reads the new slot.
        const int s = currentSlot (zyr);

        if (s >= 0)
        {
            if ((is (v, at (zyr, ZyrPosition::preset)) || is (v, at (zyr, ZyrPosition::sliderMoved))) && at (zyr, ZyrParam::path (s)) != nullptr)
            {
                const auto name = at (zyr, ZyrParam::path (s))->getValue().toString();
                // toRawUTF8 returns a pointer into name, which is kept in a variable so that it
                // outlives the service call.
                ZyrPreset preset { name.toRawUTF8(), s };
                service->getZyrService()->setZyrCurrentPreset (preset);
                // Each slot has a gain of its own, so a change of slot changes the level to show
                // even though no gain Value was touched.
                sendZyrGain (m, zyr);
            }

            if (auto* gain = at (zyr, ZyrParam::gain (s)); is (v, gain))
            {
                const double g = (double) gain->getValue();

                if (g != m.lastZyrGain)
                {
                    sendZyrGain (m, zyr);
                    m.lastZyrGain = g;
                }
            }

            // A new path in any slot, current or not, resends the whole list, since the service
            // takes the list in one piece.
            for (int slot = 0; slot < ZyrParam::numSlots; ++slot)
                if (is (v, at (zyr, ZyrParam::path (slot))))
                    getZyrPresetList (m);
        }
    }

    // Noise reduction: its Value says whether it processes.
    if (auto* processing = ModuleAccess::noiseReductionBypass (graph); is (v, processing))
        service->getACService()->setACState ((bool) v.getValue());

    // Equaliser.
    if (auto* eq = ModuleAccess::equaliserSet (graph))
    {
        auto* preset = at (eq, EqPosition::preset);
        auto* update = at (eq, EqPosition::presetUpdate);

        // Preset and flag are two Values, and a report of either leads here. The flag decides:
        // whichever report finds it at 1 clears it and sends, the other finds 0 and sends nothing.
        // A change of preset while the flag is 0 is not reported.
        if ((is (v, preset) || is (v, update)) && preset != nullptr && update != nullptr)
        {
            const int p = (int) preset->getValue();
            const int u = (int) update->getValue();
            auto* processor = ModuleAccess::equaliser (graph);

            if (u != 0 && processor != nullptr && p >= 0 && p < processor->getPresets().size())
            {
                update->setValue (0);
                const auto name = processor->getPresets()[p]->name;
                EQPreset record;
                record.name = name.toRawUTF8();
                record.id = p;
                // The name comes from the preset list but the bands from the live set, so the
                // phone gets the numbers the equaliser holds now.
                record.paramset = bandsOf (eq);
                service->getEqualizerService()->setEQCurrentPreset (record);
            }
        }

        if (is (v, at (eq, EqPosition::bypass)))
            service->getEqualizerService()->setEQState (! (bool) v.getValue());
    }

    // Output stage: the gain the output stage applies; "maingain" follows it.
    if (is (v, at (ModuleAccess::outputStageSet (graph), MeterPosition::gain)))
    {
        const double g = (double) v.getValue();

        // setVolumeLevel notes its gain before writing it, so a volume set on the phone is
        // recognised here and not sent back. Level 50 is noted as -22.91 dB, and the same gain
        // arriving here lies within a thousandth of that.
        if (! RemoteMappings::sameGain (g, m.lastVolumeGain))
        {
            m.lastVolumeGain = g;
            service->getPlaybackService()->setVolumeLevel (RemoteMappings::volumeLevelForPhone (g));
        }
    }
}

// Equaliser

void setEQState (VelmorRemoteManager& m, bool enabled)
{
    if (! m.isPaired())
        return;

    if (auto* bypass = at (eqSet (m), EqPosition::bypass))
        bypass->setValue (! enabled);
}

void setEQPreset (VelmorRemoteManager& m, int id, const std::vector<Band>& bands)
{
    // Ids 0 to 15 select a listed preset, 16 stands for the phone's own bands. With 5 current, id
    // 3 selects preset 3 and ignores the bands; id 16, a negative id or 5 itself goes on to write
    // the bands; 17 is refused.
    if (id > highestEQPresetId || ! m.isPaired())
        return;

    auto* eq = eqSet (m);
    auto* preset = at (eq, EqPosition::preset);
    auto* update = at (eq, EqPosition::presetUpdate);

    if (preset == nullptr || update == nullptr)
        return;

    const int current = (int) preset->getValue();

    if (id >= 0 && id < highestEQPresetId && id != current)
    {
        // The id is written before the flag is raised, so that whoever sees the flag finds the new
        // preset. It is also stored, because getEQCurrentPreset answers from the setting and not
        // from the Value.
        preset->setValue (id);
        update->setValue (1);
        RemoteSettings::store (SettingsKeys::eqpreset, id);
        return;
    }

    // The phone's own bands: as many as it sent, at most four. A band with a number that is
    // not finite refuses the whole preset; the fields are held to the equaliser's own ranges.
    const int count = juce::jmin ((int) bands.size(), 4);

    // All bands are checked before the first one is written: a NaN in the last band must not leave
    // the earlier ones changed.
    for (int k = 0; k < count; ++k)
    {
        const auto& band = bands[(size_t) k];

        if (! std::isfinite (band.order) || ! std::isfinite (band.fband) || ! std::isfinite (band.bband)
            || ! std::isfinite (band.qband))
            return;
    }

    for (int k = 0; k < count; ++k)
    {
        auto write = [&] (EqPosition position, double wanted, bool asInt)
        {
            if (auto* value = at (eq, position))
            {
                const auto& range = rowAt (eqParameterTable, position);
                wanted = juce::jlimit ((double) range.minimum, (double) range.maximum, wanted);

                // Compared as doubles, so a stored int 2 and a wanted 2.0 are equal and raise no
                // change. The limits come first: a boost above its maximum is written as the
                // maximum, and sending it again writes nothing.
                if ((double) value->getValue() != wanted)
                    value->setValue (asInt ? juce::var ((int) wanted) : juce::var (wanted));
            }
        };

        write (EqParam::order (k), bands[(size_t) k].order, false);
        write (EqParam::freq (k), bands[(size_t) k].fband, false);
        write (EqParam::boost (k), bands[(size_t) k].bband, false);
        write (EqParam::q (k), bands[(size_t) k].qband, false);
        write (EqParam::filter (k), bands[(size_t) k].filter, true);
    }
}

void getEQState (VelmorRemoteManager& m)
{
    if (! m.isPaired() || serviceOf (m) == nullptr)
        return;

    if (auto* bypass = at (eqSet (m), EqPosition::bypass))
        serviceOf (m)->getEqualizerService()->setEQState (! (bool) bypass->getValue());
}

void getEQPresetList (VelmorRemoteManager& m)
{
    auto* processor = equaliser (m);

    if (processor == nullptr || serviceOf (m) == nullptr)
        return;

    // The texts are collected first because toRawUTF8 returns a pointer into a String, and names
    // keeps the Strings alive through the service call. Both loops skip empty names in the same
    // way, which keeps n in step.
    std::vector<juce::String> names;
    std::vector<EQPreset> list;
    const auto& presets = processor->getPresets();

    for (int i = 0; i < presets.size(); ++i)
        if (presets[i]->name.isNotEmpty())
            names.push_back (presets[i]->name);

    size_t n = 0;

    for (int i = 0; i < presets.size(); ++i)
    {
        if (presets[i]->name.isEmpty())
            continue;

        EQPreset record;
        record.name = names[n++].toRawUTF8();
        // The id is the position in the full list, not in the shortened one: presets "A", "" and
        // "B" are sent with ids 0 and 2. setEQPreset writes such an id back as a preset index.
        record.id = i;
        record.paramset = bandsOf (presets[i]);
        list.push_back (std::move (record));
    }

    serviceOf (m)->getEqualizerService()->setEQPresetList (list);
    getEQCurrentPreset (m);
}

void getEQCurrentPreset (VelmorRemoteManager& m)
{
    auto* processor = equaliser (m);

    if (! m.isPaired() || processor == nullptr || serviceOf (m) == nullptr)
        return;

    // Taken from the stored setting, unlike pushChange, which reads the Value. An index outside
    // the list, or a preset without a name, sends nothing.
    const int i = RemoteSettings::intValue (SettingsKeys::eqpreset);
    const auto& presets = processor->getPresets();

    if (i < 0 || i >= presets.size() || presets[i]->name.isEmpty())
        return;

    const auto name = presets[i]->name;
    EQPreset record;
    record.name = name.toRawUTF8();
    record.id = i;
    record.paramset = bandsOf (presets[i]);
    serviceOf (m)->getEqualizerService()->setEQCurrentPreset (record);
}

// Room correction

void setZyrState (VelmorRemoteManager& m, bool enabled)
{
    if (! m.isPaired())
        return;

    if (auto* bypass = at (zyrSet (m), ZyrPosition::bypass))
        bypass->setValue (! enabled);
}

void setZyrPreset (VelmorRemoteManager& m, int id)
{
    if (! m.isPaired() || id < 0 || id >= ZyrParam::numSlots)
        return;

    // Only the slot number is written here. The slot's path text and gain go to the phone when
    // pushChange is told of the change.
    if (auto* slot = at (zyrSet (m), ZyrPosition::preset))
        slot->setValue (id);
}

void getZyrState (VelmorRemoteManager& m)
{
    if (! m.isPaired() || serviceOf (m) == nullptr)
        return;

    if (auto* bypass = at (zyrSet (m), ZyrPosition::bypass))
        serviceOf (m)->getZyrService()->setZyrState (! (bool) bypass->getValue());
}

void getZyrPresetList (VelmorRemoteManager& m)
{
    auto* zyr = zyrSet (m);

    // The last slot's path stands for all of them: once it is found, the loop below reads the
    // earlier ones without a test.
    if (at (zyr, ZyrParam::path (ZyrParam::numSlots - 1)) == nullptr || serviceOf (m) == nullptr)
        return;

    juce::StringArray names;

    for (int i = 0; i < ZyrParam::numSlots; ++i)
        names.add (RemoteMappings::zyrSlotName (at (zyr, ZyrParam::path (i))->getValue().toString()));

    std::vector<ZyrPreset> list;

    for (int i = 0; i < ZyrParam::numSlots; ++i)
        list.push_back (ZyrPreset { names[i].toRawUTF8(), i });

    serviceOf (m)->getZyrService()->setZyrPresetList (list);
    getZyrCurrentPreset (m);
}

void getZyrCurrentPreset (VelmorRemoteManager& m)
{
    auto* g = graphOf (m);
    auto* processor = g != nullptr ? ModuleAccess::roomCorrection (*g) : nullptr;

    if (! m.isPaired() || processor == nullptr || serviceOf (m) == nullptr)
        return;

    // The index comes from the stored setting and the name from the processor's presets; the slot
    // Value is not consulted. An index outside the presets sends nothing.
    const int i = RemoteSettings::intValue (SettingsKeys::zyrpreset);

    if (i < 0 || i >= processor->getPresets().size())
        return;

    const auto name = processor->getPresets()[i]->name;
    ZyrPreset record { name.toRawUTF8(), i };
    serviceOf (m)->getZyrService()->setZyrCurrentPreset (record);
}

void getZyrGain (VelmorRemoteManager& m)
{
    if (! m.isPaired())
        return;

    sendZyrGain (m, zyrSet (m));
}

void setZyrGain (VelmorRemoteManager& m, int level)
{
    if (! m.isPaired())
        return;

    auto* zyr = zyrSet (m);
    const int s = currentSlot (zyr);

    if (s < 0)
        return;

    // Level 50 becomes -7 dB, and level 120 is first cut to 100, then becomes 6 dB. Gains are
    // whole dB, so a level can shift on its way back: 60 is -4.4, sets -4 and is reported as 62.
    if (auto* gain = at (zyr, ZyrParam::gain (s)))
        gain->setValue (RemoteMappings::zyrLevelToGain (RemoteMappings::clampLevel (level)));
}

// Noise reduction

void setACState (VelmorRemoteManager& m, bool enabled)
{
    auto* g = graphOf (m);
    auto* model = g != nullptr ? ModuleAccess::noiseReductionModel (*g) : nullptr;

    if (! m.isPaired() || model == nullptr)
        return;

    // Not inverted, in contrast to setEQState: enabled goes into the bypass Value as it is, the
    // same sense in which pushChange reports noise reduction.
    model->getBypassValue().setValue (enabled);
}

void getACState (VelmorRemoteManager& m)
{
    if (! m.isPaired() || serviceOf (m) == nullptr)
        return;

    // The answer comes from the stored setting, where 0 is reported as on. Without the application
    // services the default of 0 gives on too.
    serviceOf (m)->getACService()->setACState (RemoteSettings::intValue (SettingsKeys::nrbypass) == 0);
}

// Volume and mute

void setVolumeLevel (VelmorRemoteManager& m, int level)
{
    auto* gainValue = at (outputSet (m), MeterPosition::gain);

    if (gainValue == nullptr)
        return;

    const double g = RemoteMappings::volumeLevelToGain (RemoteMappings::clampLevel (level));
    // Noted before the write, so that pushChange, when told of this write, finds the same gain and
    // stays silent. In the other order, a report made during setValue would still be compared with
    // the old gain.
    m.lastVolumeGain = g;
    gainValue->setValue (juce::jmin (g, RemoteMappings::maximumVolumeGainDb));
}

void getVolumeLevel (VelmorRemoteManager& m)
{
    auto* gainValue = at (outputSet (m), MeterPosition::gain);

    if (gainValue == nullptr || serviceOf (m) == nullptr)
        return;

    const double g = (double) gainValue->getValue();
    serviceOf (m)->getPlaybackService()->setVolumeLevel (RemoteMappings::volumeLevelForPhone (g));
}

void setMuteState (VelmorRemoteManager& m, bool muted)
{
    if (auto* mute = at (outputSet (m), MeterPosition::gainBypass))
        mute->setValue (muted ? 1 : 0);
}

void getMuteState (VelmorRemoteManager& m)
{
    if (serviceOf (m) == nullptr)
        return;

    if (auto* mute = at (outputSet (m), MeterPosition::gainBypass))
        serviceOf (m)->getPlaybackService()->setMuteState ((int) mute->getValue() != 0);
}

void previous (VelmorRemoteManager& m)
{
    if (m.isPaired() && m.getEnvironment().transportCommand)
        m.getEnvironment().transportCommand (previousTrackCommand);
}

// Output devices

void getOutputDeviceList (VelmorRemoteManager& m)
{
    auto* manager = m.getEnvironment().deviceManager;

    if (manager == nullptr || serviceOf (m) == nullptr)
        return;

    // What the settings page offers.
    const auto names = DeviceChoices::outputs (*manager).items;

    if (names.isEmpty())
        return;

    const auto current = manager->getAudioDeviceSetup().outputDeviceName;
    std::vector<std::string> texts;

    // The pointers are taken only when texts has stopped growing. Growth moves the strings, and
    // the characters of a short one can lie inside the string object, so an earlier pointer could
    // be left dangling. Both vectors live until the service call returns.
    for (auto& name : names)
        texts.push_back (name.toStdString());

    std::vector<const char*> pointers;

    for (auto& text : texts)
        pointers.push_back (text.c_str());

    serviceOf (m)->getSettingsService()->setOutputDeviceList (pointers, current.toRawUTF8());
}

void setOutputDevice (VelmorRemoteManager& m, const juce::String& name)
{
    auto* manager = m.getEnvironment().deviceManager;

    if (manager == nullptr)
        return;

    auto* routing = m.getEnvironment().hardwareDevice ? m.getEnvironment().hardwareDevice() : nullptr;
    const auto offered = DeviceChoices::outputs (*manager).items;
    auto output = name;

    // A phone may hold a name an earlier version listed: it stands for the output shown now.
    if (! offered.contains (output) && routing != nullptr)
        if (auto shown = routing->getDeviceName (routing->findDeviceByName (output)); shown.isNotEmpty())
            output = shown;

    // Only the outputs the program offers: never its own input device, nor what plays
    // into the default sink.
    if (! offered.contains (output))
        return;

    OutputSwitch::Request request;
    request.output = output;
    request.closeFirst = true;

    // The phone switches at once, whatever the output's rate.
    OutputSwitch (*manager, routing, m.getEnvironment().deviceList).apply (request, OutputSwitch::RatePolicy::switchAtOnce);
}

// Library: this program has none; the phone is told so with placeholder items.

namespace
{
    constexpr const char* tracksNotSupported = "Tracks not supported in Velmor Lumo+";
    constexpr const char* albumsNotSupported = "Albums not supported in Velmor Lumo+";
    constexpr const char* playlistsNotSupported = "Playlists not supported in Velmor Lumo+";

    void fillUnsupportedTrack (Track* track)
    {
        if (track == nullptr)
            return;

        track->setTrackName (tracksNotSupported);
        track->setArtistName ("No Artist");
        track->setAlbumName (albumsNotSupported);
        track->setInfo (" \n \n \n");
        track->setArtworkPath ("");
        track->setFileType ("");
        track->setArtistID ("");
        track->setAlbumID ("");
        track->setDuration (0);
        track->setSampleRate (0);
    }

    VelmorLibraryItemSource sourceOf (int n) { return static_cast<VelmorLibraryItemSource> (n); }
}

// The cases share one order: get an item, fill it in, send it, release it. The release must stay
// behind the sending call, which still uses the item. An unpaired phone is treated differently by
// case: moods sends an empty list, genres, genre and playlists send their placeholder, and the
// others stay silent.
void answerLibrary (VelmorRemoteManager& m, LibraryRequest request, int index, int source)
{
    auto* service = serviceOf (m);

    if (service == nullptr)
        return;

    const auto* items = RemoteServiceLibrary::open();

    if (items == nullptr)
        return;

    auto* library = service->getLibraryService();
    const bool paired = m.isPaired();

    switch (request)
    {
        case LibraryRequest::tracks:
        case LibraryRequest::album:
        {
            if (! paired)
                return;

            // Both requests get the same placeholder and differ only in how the item is obtained:
            // with source 0 and a text for tracks, without a source for an album.
            auto* track = request == LibraryRequest::tracks ? items->getTrack (sourceOf (0), "No Tracks") : items->getTrackWithoutSource ("");
            fillUnsupportedTrack (track);
            library->setTrackList ({ track }, 0);
            items->releaseTrack (track);
            return;
        }

        case LibraryRequest::albums:
        {
            if (! paired)
                return;

            auto* album = items->getAlbum (sourceOf (source), "");
            album->setAlbumName ("No Album");
            album->setArtistName ("No Artist");
            album->setArtistID ("");
            album->setInfo ("");
            album->setArtworkPath ("");
            album->setDuration (0);
            album->setTrackCount (0);
            library->setAlbumList ({ album }, 0);
            items->releaseAlbum (album);
            return;
        }

        case LibraryRequest::artists:
        {
            if (! paired)
                return;

            auto* artist = items->getArtist (sourceOf (4), "");
            artist->setArtistName ("No Artist");
            artist->setInfo ("");
            artist->setArtworkPath ("");
            artist->setTrackCount (0);
            artist->setAlbumCount (0);
            // index is passed on in this case alone; the track and album lists send 0 in its
            // place.
            library->setArtistList ({ artist }, index);
            items->releaseArtist (artist);
            return;
        }

        case LibraryRequest::moods:
        {
            if (! paired)
            {
                library->setMoodList ({});
                return;
            }

            auto* mood = items->getMood ("");
            mood->setMoodName ("No Moods");
            mood->setArtworkPath ("");
            library->setMoodList ({ mood });
            items->releaseMood (mood);
            return;
        }

        case LibraryRequest::mood:
        {
            if (! paired)
                return;

            auto* track = items->getTrack (sourceOf (4), "No More Tracks");
            fillUnsupportedTrack (track);
            auto* playlist = items->getPlaylist (sourceOf (3), "");
            playlist->setPlaylistName ("No Moods");
            playlist->setArtworkPath ("");
            playlist->setDuration (0);
            // The count has to agree with the one track handed over next. The playlist is given
            // that track, so the playlist is released first and the track after it.
            playlist->setTrackCount (1);
            playlist->setTracks ({ track });
            library->setPlaylistList ({ playlist });
            items->releasePlaylist (playlist);
            items->releaseTrack (track);
            return;
        }

        case LibraryRequest::playnext:
        {
            if (! paired)
                return;

            auto* track = items->getTrack (sourceOf (0), "No More Tracks");
            track->setTrackName ("No More Track");
            track->setArtistID ("");
            track->setAlbumID ("");
            track->setArtworkPath ("");
            track->setDuration (0);
            library->setPlaynextList ({ track });
            items->releaseTrack (track);
            return;
        }

        case LibraryRequest::genres:
        case LibraryRequest::genre:
        {
            auto* genre = items->getGenre ("");
            genre->setGenreName ("No Genres");
            genre->setArtworkPath ("");

            // Both requests share one placeholder and differ only in the call: a list of one, or
            // the item itself.
            if (request == LibraryRequest::genres)
                library->setGenreList ({ genre });
            else
                library->setGenre (genre);

            items->releaseGenre (genre);
            return;
        }

        case LibraryRequest::playlists:
        {
            auto* playlist = items->getPlaylist (sourceOf (source), "");
            playlist->setPlaylistName (playlistsNotSupported);
            playlist->setInfo ("");
            playlist->setArtworkPath ("");
            playlist->setDuration (0);
            playlist->setTrackCount (0);
            library->setPlaylistList ({ playlist });
            items->releasePlaylist (playlist);
            return;
        }
    }
}

void answerSearch (VelmorRemoteManager& m, const std::string& text)
{
    // The four result lists are empty for any text, and the searched text goes back with them.
    if (auto* service = serviceOf (m))
        service->getLibraryService()->setSearchResults ({}, {}, {}, {}, text.c_str());
}
}
