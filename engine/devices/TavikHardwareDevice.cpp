#include "TavikHardwareDevice.h"

#include "DeviceNaming.h"
#include "Log.h"
#include "OutputSwitch.h"
#include "PulseAudioIODeviceType.h"

#include <atomic>
#include <utility>
#include <cstdio>
#include <unistd.h>

// Counts the blocks the audio device's callback runs since the device last started; adds
// nothing to the output.
struct TavikHardwareDevice::FlowWatch final : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        for (int channel = 0; channel < numOutputs; ++channel)
            if (outputs[channel] != nullptr)
                juce::FloatVectorOperations::clear (outputs[channel], numSamples);

        blocks.fetch_add (1, std::memory_order_relaxed);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override { blocks.store (0); }
    void audioDeviceStopped() override { blocks.store (0); }

    std::atomic<int> blocks { 0 };
};

TavikHardwareDevice::TavikHardwareDevice (SoundServer& s, juce::AudioDeviceManager* manager,
                                          const juce::File& file, RoutingTimings t)
    : server (s),
      deviceManager (manager),
      stateFile (file),
      timings (t)
{
    handOverPoll.tick = [this] { checkHandOver(); };
    defaultRetry.tick = [this] { tryStreamDefaultAgain(); };
    openRetry.tick = [this]
    {
        openRetry.stopTimer();
        retrying = true;
        keepOutputPlaying();
        retrying = false;
    };
    recorderPoll.tick = [this]
    {
        if (--recorderChecksLeft <= 0)
            recorderPoll.stopTimer();

        keepRecordersOnTheirSources();
    };

    readState();

    auto currentDefault = server.getDefaultSink();
    streamDeviceId = findTavikStreamDevice();

    // A default of "TavikStream" at start was left by a run that did not end cleanly:
    // the real device is the one that run recorded, else a fallback.
    outputDeviceId = currentDefault;

    if (outputDeviceId == SoundServer::streamSinkName || outputDeviceId.isEmpty())
        outputDeviceId = deviceExists (storedRealDefault) ? storedRealDefault : findBuiltInSpeakerDevice();

    outputDeviceName = getDeviceName (outputDeviceId);
    defaultOutputId = currentDefault;
    defaultOutputName = getDeviceName (defaultOutputId);
    inputDeviceId = server.getDefaultSource();
    inputDeviceName = inputDeviceId;

    sampleRate = streamDeviceId.isNotEmpty() ? getNominalSampleRate (streamDeviceId)
                                             : getNominalSampleRate (outputDeviceId);

    lastDefaultSink = currentDefault;
    lastDefaultSource = inputDeviceId;

    // One subscription for the object's life; listening only gates what it delivers.
    server.setListener (this);
}

TavikHardwareDevice::~TavikHardwareDevice()
{
    handOverPoll.stopTimer();
    recorderPoll.stopTimer();
    openRetry.stopTimer();
    defaultRetry.stopTimer();

    stopCountingBlocks();
    server.setListener (nullptr);
    restoreSystemOutput();
}

juce::File TavikHardwareDevice::defaultStateFile()
{
    auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

    if (runtime.isNotEmpty() && juce::File::isAbsolutePath (runtime))
        return juce::File (runtime).getChildFile ("velmor-lumo-routing.xml");

    return juce::File ("/tmp").getChildFile ("velmor-lumo-routing-" + juce::String ((int) getuid()) + ".xml");
}

bool TavikHardwareDevice::deviceExists (const juce::String& deviceId)
{
    if (deviceId.isEmpty())
        return false;

    for (auto& sink : server.getSinks())
        if (sink.name == deviceId)
            return true;

    return false;
}

juce::String TavikHardwareDevice::findTavikStreamDevice()
{
    for (auto& sink : server.getSinks())
        if (sink.name == SoundServer::streamSinkName)
        {
            streamSinkIndex = sink.index;
            return sink.name;
        }

    return {};
}

TavikHardwareDevice::NamedOutputs TavikHardwareDevice::readOutputs()
{
    NamedOutputs outputs;

    for (auto& sink : server.getSinks())
    {
        if (sink.name == SoundServer::streamSinkName)
        {
            outputs.stream = sink;
            continue;
        }

        outputs.devices.push_back ({ sink.description, sink.name });
    }

    outputs.shown = DeviceNaming::outputs().name (outputs.devices);
    return outputs;
}

juce::String TavikHardwareDevice::getDeviceName (const juce::String& deviceId)
{
    if (deviceId.isEmpty())
        return {};

    auto outputs = readOutputs();

    if (outputs.stream.has_value() && outputs.stream->name == deviceId)
        return outputs.stream->description;

    for (size_t i = 0; i < outputs.devices.size(); ++i)
        if (outputs.devices[i].serverName == deviceId)
            return outputs.shown[(int) i];

    return {};
}

juce::String TavikHardwareDevice::findBuiltInSpeakerDevice()
{
    auto sinks = server.getSinks();

    for (auto& sink : sinks)
        if (sink.hardware && sink.name != SoundServer::streamSinkName)
            return sink.name;

    for (auto& sink : sinks)
        if (sink.name != SoundServer::streamSinkName)
            return sink.name;

    return {};
}

juce::String TavikHardwareDevice::findDeviceByName (const juce::String& name, DeviceNaming::Numbered numbered)
{
    if (name.isEmpty())
        return {};

    auto outputs = readOutputs();

    if (outputs.stream.has_value() && (name == outputs.stream->name || name == outputs.stream->description))
        return outputs.stream->name;

    // Where a stored name fits several outputs, the one in use, else the server's default.
    const auto i = DeviceNaming::resolve (name, outputs.devices, outputs.shown, { outputDeviceId, lastDefaultSink, defaultOutputId }, numbered);
    return i >= 0 ? outputs.devices[(size_t) i].serverName : juce::String();
}

double TavikHardwareDevice::getNominalSampleRate (const juce::String& deviceId)
{
    auto wanted = deviceId.isNotEmpty() ? deviceId : defaultOutputId;
    auto sinks = server.getSinks();

    for (auto& sink : sinks)
        if (sink.name == wanted)
            return sink.sampleRate;

    // Gone: the server's default output answers instead.
    auto fallback = server.getDefaultSink();

    for (auto& sink : sinks)
        if (sink.name == fallback)
            return sink.sampleRate;

    return 0.0;
}

void TavikHardwareDevice::selectOutputDevice (const juce::String& name)
{
    // One reading of the server's outputs serves both the search and the name. The name is
    // the audio device's, which the device type looked up as a stored one.
    auto outputs = readOutputs();
    const auto i = DeviceNaming::resolve (name, outputs.devices, outputs.shown, { outputDeviceId, lastDefaultSink, defaultOutputId },
                                          DeviceNaming::Numbered::nthInListOrder);

    // The program's own input is never its output.
    if (i < 0)
        return;

    outputDeviceId = outputs.devices[(size_t) i].serverName;
    outputDeviceName = outputs.shown[i];
    writeState();
}

bool TavikHardwareDevice::setDefaultOutputDevice (const juce::String& name)
{
    auto id = findDeviceByName (name);

    if (id.isEmpty())
        return false;

    if (! setDefaultSinkKeepingRecorders (id))
    {
        std::fprintf (stdout, "Velmor: Error in setting the default output device: %s\n", id.toRawUTF8());
        return false;
    }

    defaultOutputId = id;
    defaultOutputName = getDeviceName (id);
    lastDefaultSink = id;
    writeState();
    return true;
}

// Recorders of an output's monitor (a screen or desktop-audio recorder) keep recording what
// they recorded; where the server's session manager would move them with the default, they
// are held where they are first, and PipeWire's moves them a moment after the change.
bool TavikHardwareDevice::setDefaultSinkKeepingRecorders (const juce::String& sinkName)
{
    recordersBeforeSwitch.clear();

    for (auto& recorder : server.getRecordingStreams())
        if (recorder.recordsMonitor)
        {
            recordersBeforeSwitch.push_back (recorder);
            server.keepRecordingStreamOn (recorder.index, recorder.sourceIndex);
        }

    if (! server.setDefaultSink (sinkName))
        return false;

    keepRecordersOnTheirSources();

    // PipeWire's session manager moves streams a moment after the change: looked at again
    // for a second (at quit nothing is left to look later).
    if (! restored)
    {
        recorderChecksLeft = 5;
        recorderPoll.startTimer (200);
    }

    return true;
}

void TavikHardwareDevice::keepRecordersOnTheirSources()
{
    if (recordersBeforeSwitch.empty() || ! server.isConnected())
        return;

    for (auto& now : server.getRecordingStreams())
        for (auto& before : recordersBeforeSwitch)
            if (now.index == before.index && now.sourceIndex != before.sourceIndex)
                server.keepRecordingStreamOn (now.index, before.sourceIndex);
}

void TavikHardwareDevice::countDeviceBlocks()
{
    if (flowWatch != nullptr || deviceManager == nullptr || restored)
        return;

    flowWatch = std::make_unique<FlowWatch>();
    deviceManager->addAudioCallback (flowWatch.get());
}

void TavikHardwareDevice::stopCountingBlocks()
{
    if (flowWatch != nullptr && deviceManager != nullptr)
        deviceManager->removeAudioCallback (flowWatch.get());

    flowWatch = nullptr;
}

void TavikHardwareDevice::makeStreamDefaultWhenFlowing (std::function<void (bool)> done)
{
    handOverDone = std::move (done);

    if (handingOver)
        return;

    auto* device = deviceManager != nullptr ? deviceManager->getCurrentAudioDevice() : nullptr;

    if (device == nullptr || ! device->isOpen() || ! device->isPlaying())
    {
        stopCountingBlocks();
        finishHandOver();
        return;
    }

    countDeviceBlocks();
    handingOver = flowWatch != nullptr;
    handOverStarted = juce::Time::getMillisecondCounter();

    if (handingOver)
        checkHandOver();
    else
        finishHandOver();
}

void TavikHardwareDevice::checkHandOver()
{
    if (! handingOver || flowWatch == nullptr)
        return;

    // A few blocks since the device last started: the first may have been under way when the
    // count began. The PulseAudio device renders silence until its input plays: what moved in
    // before that would be lost.
    bool settled = true;

    if (auto* pulse = dynamic_cast<PulseAudioIODevice*> (deviceManager->getCurrentAudioDevice()))
        settled = pulse->isInputPlaying();

    const bool flowing = settled && flowWatch->blocks.load (std::memory_order_relaxed) >= 3;
    const bool waitedEnough = juce::Time::getMillisecondCounter() - handOverStarted >= (juce::uint32) juce::jmax (0, timings.handOverMs);

    if (flowing || waitedEnough)
    {
        if (! flowing)
            velmor::logLine ("Velmor: the audio device carries no audio yet; TavikStream becomes the default output all the same");

        handOverPoll.stopTimer();
        handingOver = false;
        stopCountingBlocks();
        finishHandOver();
        return;
    }

    if (! handOverPoll.isTimerRunning())
        handOverPoll.startTimer (10);
}

void TavikHardwareDevice::finishHandOver()
{
    auto done = std::move (handOverDone);
    handOverDone = nullptr;

    if (restored || streamDeviceId.isEmpty())
    {
        if (done)
            done (false);

        return;
    }

    makeStreamTheDefault (std::move (done));
}

// The wish for "TavikStream" as the default lasts until the server shows it, not only until
// a request is accepted: PipeWire's pulse server takes a request and its session manager makes
// it the default a moment later, or never, when it was stopped, not up yet, or started just
// then (a request made before it watches is not seen), and refuses one ("Not supported") until
// it is up. So the default is read again at each of the server's change events and asked for
// again where it is not shown; nothing tells a client when the session manager comes up, so a
// refused or unseen request is also asked for again a few times a second. Whoever waits is told
// once the default is shown, or after timings.defaultRetryMs that it is not (then only the
// server's events ask again).
void TavikHardwareDevice::makeStreamTheDefault (std::function<void (bool)> then)
{
    defaultRetry.stopTimer();
    defaultRetryDone = std::move (then);
    defaultRetryStarted = juce::Time::getMillisecondCounter();
    defaultWhenAsked = server.getDefaultSink();
    streamDefaultWanted = true;
    checkStreamDefault (true);
}

// The retry clock does what a change event of the server does: an output the user picked
// meanwhile, whose own event came before the server showed it, is followed here too rather
// than asked over.
void TavikHardwareDevice::tryStreamDefaultAgain()
{
    soundServerEvent (SoundServer::Event::serverChanged, SinkInfo::noIndex);
}

void TavikHardwareDevice::checkStreamDefault (bool askAgain)
{
    const bool wanted = streamDefaultWanted && ! restored && streamDeviceId.isNotEmpty() && server.isConnected();
    bool shown = wanted && server.getDefaultSink() == SoundServer::streamSinkName;

    // A server without a session manager shows the new default in the reading after the request.
    if (wanted && ! shown && askAgain && setDefaultOutputDevice (SoundServer::streamSinkName))
        shown = server.getDefaultSink() == SoundServer::streamSinkName;

    const auto waited = juce::Time::getMillisecondCounter() - defaultRetryStarted;
    const bool waitedEnough = waited >= (juce::uint32) juce::jmax (0, timings.defaultRetryMs);

    if (wanted && ! shown)
    {
        if (! waitedEnough)
        {
            // A quarter of a second at first, then less often: each refusal is a line in the log.
            if (askAgain || ! defaultRetry.isTimerRunning())
                defaultRetry.startTimer (juce::jlimit (250, 1000, defaultRetry.getTimerInterval() * 2));

            return;
        }

        defaultRetry.stopTimer();

        if (auto then = std::exchange (defaultRetryDone, nullptr))
            then (false);

        return;
    }

    streamDefaultWanted = false;
    defaultRetry.stopTimer();

    if (auto then = std::exchange (defaultRetryDone, nullptr))
        then (shown);
}

void TavikHardwareDevice::setListening (bool shouldListen)
{
    listening = shouldListen;
}

bool TavikHardwareDevice::ensureStreamDevice()
{
    if (! server.isConnected())
        return false;

    for (auto& sink : server.getSinks())
    {
        if (sink.name == SoundServer::streamSinkName)
        {
            // Loaded by an earlier run that did not end cleanly: ours to unload.
            if (sink.loadedByVelmor && loadedModule == SinkInfo::noIndex)
                loadedModule = sink.ownerModule;

            streamDeviceId = findTavikStreamDevice();
            return true;
        }
    }

    // Made at the real output's rate, so nothing is resampled between the two.
    if (auto module = server.loadNullSink (SoundServer::streamSinkName, SoundServer::streamSinkName, (int) sinkRate (chooseRealOutput())))
    {
        loadedModule = *module;
        streamDeviceId = findTavikStreamDevice();

        if (streamDeviceId.isNotEmpty())
            sampleRate = getNominalSampleRate (streamDeviceId);

        writeState();
    }

    return streamDeviceId.isNotEmpty();
}

void TavikHardwareDevice::setMuted (const juce::String& deviceId, bool shouldBeMuted)
{
    if (deviceId.isEmpty())
        return;

    if (! server.setSinkMute (deviceId, shouldBeMuted))
    {
        velmor::logLine ("Velmor: Error in setting the mute of %s", deviceId.toRawUTF8());
        return;
    }

    if (shouldBeMuted)
        mutedHere.addIfNotAlreadyThere (deviceId);
    else
        mutedHere.removeString (deviceId);

    writeState();
}

void TavikHardwareDevice::soundServerEvent (SoundServer::Event event, uint32_t sinkIndex)
{
    using Event = SoundServer::Event;

    // Posted before the server went away: what they describe is gone with it.
    if (event != Event::connected && event != Event::disconnected && ! server.isConnected())
        return;

    switch (event)
    {
        case Event::serverChanged:
        {
            // While "TavikStream" is asked for, the server showing the output played on, or
            // the default it showed as it was asked (a restarted server's own pick), still is
            // the state before the request, not a user's choice to follow. Another real output
            // shown is one picked meanwhile (in the desktop, just as the request went out):
            // followed below like any pick, which asks for "TavikStream" again.
            if (streamDefaultWanted)
            {
                const auto shown = server.getDefaultSink();
                const bool pickedMeanwhile = shown.isNotEmpty() && shown != SoundServer::streamSinkName
                                             && shown != outputDeviceId && shown != defaultWhenAsked;

                if (pickedMeanwhile)
                {
                    lastDefaultSink = shown;
                    propertyChanged (Change::defaultOutput);
                }
                else
                {
                    checkStreamDefault (true);

                    if (streamDefaultWanted && server.getDefaultSink() == outputDeviceId)
                        lastDefaultSink = outputDeviceId;
                }
            }

            auto sink = server.getDefaultSink();
            auto source = server.getDefaultSource();

            if (sink != lastDefaultSink)
            {
                lastDefaultSink = sink;
                propertyChanged (Change::defaultOutput);
            }

            if (source != lastDefaultSource)
            {
                lastDefaultSource = source;
                propertyChanged (Change::defaultInput);
            }
            break;
        }

        case Event::sinkAdded:
        case Event::sinkRemoved:
            propertyChanged (Change::deviceList);
            break;

        case Event::sinkChanged:
            if (sinkIndex == streamSinkIndex && streamDeviceId.isNotEmpty())
                propertyChanged (getNominalSampleRate (streamDeviceId) != sampleRate ? Change::sampleRate
                                                                                       : Change::otherProperty);
            break;

        case Event::connected:
            // The server came back (restarted): what was loaded and set here is gone.
            if (! restored)
            {
                loadedModule = SinkInfo::noIndex;
                mutedHere.clear();
                deviceLost = true;

                if (ensureStreamDevice() && defaultOutputId == SoundServer::streamSinkName)
                    makeStreamTheDefault (std::move (defaultRetryDone));

                keepOutputPlaying();
            }
            break;

        case Event::disconnected:
            // The streams died with the connection; the device is opened again once the
            // server answers.
            deviceLost = true;

            if (deviceManager != nullptr && ! restored)
                deviceManager->closeAudioDevice();
            break;
    }
}

void TavikHardwareDevice::propertyChanged (Change change)
{
    if (! listening || handlingChange)
        return;

    handlingChange = true;
    handlePropertyChange (change);

    if (change != Change::otherProperty && clientCallback)
        clientCallback();

    handlingChange = false;
}

void TavikHardwareDevice::handlePropertyChange (Change change)
{
    handlingChange = true;
    listening = false;

    auto newDefault = server.getDefaultSink();

    if (change == Change::sampleRate)
    {
        auto rate = streamDeviceId.isNotEmpty() ? getNominalSampleRate (streamDeviceId) : sampleRate;

        if (rate != sampleRate)
        {
            setMuted (defaultOutputId, true);
            switchState = SwitchState::muting;
            startTimer (timings.settleMs);   // a second change while muting restarts the period
        }
    }
    else if (change == Change::deviceList || change == Change::defaultOutput)
    {
        bool real = change == Change::deviceList && newDefault != streamDeviceId;

        if (newDefault == streamDeviceId || newDefault.isEmpty())
            newDefault = defaultOutputId;

        // A real output went away or appeared while the default stayed on "TavikStream".
        if (! real && change == Change::deviceList)
        {
            keepOutputPlaying();
            handlingChange = false;
            listening = true;
            return;
        }

        if (! real && newDefault == defaultOutputId)
        {
            if (deviceManager != nullptr && defaultOutputName != SoundServer::streamSinkName)
            {
                auto setupOutput = deviceManager->getAudioDeviceSetup().outputDeviceName;

                if (setupOutput.isNotEmpty() && defaultOutputName != setupOutput)
                {
                    defaultOutputName = setupOutput;
                    defaultOutputId = findDeviceByName (setupOutput);
                }
            }
        }
        else if (newDefault.isNotEmpty() && newDefault != SoundServer::streamSinkName)
        {
            // Not following, the output stays where it is unless it went away.
            if (followingSystemOutput)
                playOn (newDefault);
            else
                keepOutputPlaying();

            if (streamDeviceId.isNotEmpty() && server.getDefaultSink() != streamDeviceId)
                setDefaultOutputDevice (SoundServer::streamSinkName);
        }
    }

    handlingChange = false;
    listening = true;
}

juce::String TavikHardwareDevice::chooseRealOutput()
{
    auto sinks = server.getSinks();
    auto isRealOutput = [&] (const juce::String& id)
    {
        if (id.isEmpty() || id == SoundServer::streamSinkName)
            return false;

        for (auto& sink : sinks)
            if (sink.name == id)
                return true;

        return false;
    };

    if (isRealOutput (outputDeviceId))
        return outputDeviceId;

    if (auto current = server.getDefaultSink(); isRealOutput (current))
        return current;

    return findBuiltInSpeakerDevice();
}

void TavikHardwareDevice::keepOutputPlaying()
{
    if (deviceManager == nullptr || restored)
        return;

    if (! server.isConnected())
    {
        deviceLost = true;
        deviceManager->closeAudioDevice();
        return;
    }

    auto target = chooseRealOutput();

    if (target.isEmpty())
    {
        if (deviceManager->getCurrentAudioDevice() != nullptr)
        {
            velmor::logLine ("Velmor: no output left but TavikStream; waiting for one");
            deviceManager->closeAudioDevice();
        }
        return;
    }

    auto* device = deviceManager->getCurrentAudioDevice();
    bool playingThere = ! deviceLost && target == outputDeviceId
                        && device != nullptr && device->isOpen()
                        && deviceManager->getAudioDeviceSetup().outputDeviceName == outputDeviceName;

    if (playingThere)
        return;

    deviceLost = false;
    playOn (target);

    if (! retrying)
        openRetries = 10;

    // A failed open gives the previous output back, which is not the one wanted.
    if (auto* opened = deviceManager->getCurrentAudioDevice(); opened != nullptr && opened->isOpen()
        && deviceManager->getAudioDeviceSetup().outputDeviceName == outputDeviceName)
    {
        openRetries = 0;
        return;
    }

    // A timer of our own: it ends with us, so nothing is left pending at quit.
    if (openRetries-- > 0)
        openRetry.startTimer (300);
}

double TavikHardwareDevice::sinkRate (const juce::String& sinkName)
{
    if (sinkName.isNotEmpty())
        for (auto& sink : server.getSinks())
            if (sink.name == sinkName)
                return sink.sampleRate;

    return 0.0;
}

// Opens the audio device on a real output, at "TavikStream"'s rate, which follows the
// output's own where this program made the sink.
void TavikHardwareDevice::playOn (const juce::String& outputId)
{
    if (outputId != outputDeviceId)
    {
        outputDeviceId = outputId;
        outputDeviceName = getDeviceName (outputId);
        writeState();
    }

    const bool remade = remakeStreamAtOutputRate();
    reopenAudioDevice (streamDeviceId.isNotEmpty() ? getNominalSampleRate (streamDeviceId) : 0.0);

    if (remade)
        setMuted (outputDeviceId, false);
}

// When the real output runs at another rate than "TavikStream", the sink this program made
// is made again at the output's rate: the output is muted meanwhile, the audio device is
// closed (its capture goes with the sink), and the applications that played into the old
// sink are moved into the new one. A sink made by someone else is left as it is. Answers
// whether the output was muted here (the caller unmutes it once the device is open again).
bool TavikHardwareDevice::remakeStreamAtOutputRate()
{
    if (loadedModule == SinkInfo::noIndex || streamDeviceId.isEmpty() || outputDeviceId.isEmpty())
        return false;

    const auto outputRate = sinkRate (outputDeviceId);

    if (outputRate <= 0 || outputRate == sinkRate (streamDeviceId))
        return false;

    bool mutedForSwap = false;

    for (auto& sink : server.getSinks())
        if (sink.name == outputDeviceId && ! sink.muted)
        {
            setMuted (outputDeviceId, true);
            mutedForSwap = mutedHere.contains (outputDeviceId);
        }

    if (deviceManager != nullptr)
        deviceManager->closeAudioDevice();

    findTavikStreamDevice();
    std::vector<uint32_t> moved;

    for (auto& stream : server.getPlaybackStreams())
        if (stream.sinkIndex == streamSinkIndex)
            moved.push_back (stream.index);

    if (! server.unloadModule (loadedModule))
        return mutedForSwap;

    loadedModule = SinkInfo::noIndex;
    streamDeviceId.clear();

    if (auto module = server.loadNullSink (SoundServer::streamSinkName, SoundServer::streamSinkName, (int) outputRate))
    {
        loadedModule = *module;
        streamDeviceId = findTavikStreamDevice();
        sampleRate = outputRate;
    }

    if (streamDeviceId.isEmpty())
    {
        velmor::logLine ("Velmor: could not make TavikStream again at %d Hz", (int) outputRate);
        writeState();
        return mutedForSwap;
    }

    setDefaultOutputDevice (SoundServer::streamSinkName);

    for (auto index : moved)
        server.moveStream (index, SoundServer::streamSinkName);

    writeState();
    return mutedForSwap;
}

// Plays to the real output, never to the default (normally "TavikStream"), which would
// feed the output back into the input. A fresh device each time: the old one may stand for
// streams the server has dropped.
void TavikHardwareDevice::reopenAudioDevice (double newSampleRate)
{
    if (deviceManager == nullptr)
        return;

    OutputSwitch::Request request;
    request.output = outputDeviceName;
    request.sampleRate = newSampleRate;
    request.closeFirst = true;

    // The device types list the monitor of "TavikStream" under that name, whatever the sink's
    // description: no need to ask the server.
    if (streamDeviceId.isNotEmpty())
        request.input = SoundServer::streamSinkName;

    OutputSwitch (*deviceManager, this).apply (request, OutputSwitch::RatePolicy::switchAtOnce);
}

// The steps of a sample-rate switch, each a one-shot period of the same timer, so the
// message thread never waits.
void TavikHardwareDevice::timerCallback()
{
    stopTimer();

    switch (switchState)
    {
        case SwitchState::muting:
        {
            auto rate = streamDeviceId.isNotEmpty() ? getNominalSampleRate (streamDeviceId) : sampleRate;

            if (rate == sampleRate)
            {
                // Changed back in the meantime: nothing to switch.
                if (deviceManager != nullptr)
                    deviceManager->restartLastAudioDevice();

                setMuted (defaultOutputId, false);
                switchState = SwitchState::idle;
                listening = true;
                return;
            }

            sampleRate = rate;
            switchState = SwitchState::reopening;
            startTimer (timings.reopenDelayMs);
            return;
        }

        case SwitchState::reopening:
            reopenAudioDevice (sampleRate);
            switchState = SwitchState::unmuting;
            startTimer (timings.unmuteDelayMs);
            return;

        case SwitchState::unmuting:
            setMuted (defaultOutputId, false);
            switchState = SwitchState::idle;
            listening = true;
            return;

        case SwitchState::idle:
            return;
    }
}

void TavikHardwareDevice::restoreSystemOutput()
{
    if (restored)
        return;

    restored = true;
    // Whoever waited for "TavikStream" as the default is quitting too.
    streamDefaultWanted = false;
    defaultRetryDone = nullptr;
    stopTimer();
    handOverPoll.stopTimer();
    recorderPoll.stopTimer();
    openRetry.stopTimer();
    defaultRetry.stopTimer();
    handingOver = false;
    stopCountingBlocks();

    switchState = SwitchState::idle;
    listening = false;

    bool targetSet = false;

    if (server.isConnected())
    {
        auto target = outputDeviceId;

        if (target == SoundServer::streamSinkName || ! deviceExists (target))
            target = findBuiltInSpeakerDevice();

        // Set even when the server shows it already: PipeWire's pulse server shows a default
        // only once its session manager has made it, so a TavikStream default set a moment
        // ago may still be on its way and would win over a restore that was skipped.
        if (target.isEmpty())
            std::fprintf (stdout, "Velmor: no output to make the default again (the one in use, %s, is gone)\n", outputDeviceId.toRawUTF8());
        else if (! (targetSet = setDefaultSinkKeepingRecorders (target)))
            std::fprintf (stdout, "Velmor: Error in setting the default output device: %s\n", target.toRawUTF8());

        if (! targetSet && server.getDefaultSink() == SoundServer::streamSinkName)
            if (auto fallback = findBuiltInSpeakerDevice(); fallback.isNotEmpty())
                setDefaultSinkKeepingRecorders (fallback);

        for (auto& sink : juce::StringArray (mutedHere))
            if (server.setSinkMute (sink, false))
                mutedHere.removeString (sink);

        if (loadedModule != SinkInfo::noIndex && server.unloadModule (loadedModule))
            loadedModule = SinkInfo::noIndex;

        // PipeWire's session manager makes a default that was set current a moment later, and
        // later still on a machine under load: the program leaves once the server shows it, so
        // whoever looks after the quit finds the real output (bounded, the quit stays quick).
        if (targetSet)
            waitUntilDefaultIs (target);
    }
    else
    {
        std::fprintf (stdout, "Velmor: the sound server cannot be reached; the default output is put back at the next start\n");
    }

    // Whatever could not be undone now is undone at the next start.
    if (mutedHere.isEmpty() && loadedModule == SinkInfo::noIndex && (targetSet || server.getDefaultSink() != SoundServer::streamSinkName))
        stateFile.deleteFile();
    else
        writeState();
}

void TavikHardwareDevice::waitUntilDefaultIs (const juce::String& sinkName)
{
    if (server.waitForDefaultSink (sinkName, juce::jmax (0, timings.restoreConfirmMs)))
        return;

    const auto shown = server.getDefaultSink();
    std::fprintf (stdout, "Velmor: the sound server still shows %s as the default output, not %s\n",
                  shown.isNotEmpty() ? shown.toRawUTF8() : "nothing", sinkName.toRawUTF8());
}

void TavikHardwareDevice::readState()
{
    if (stateFile == juce::File() || ! stateFile.existsAsFile())
        return;

    auto xml = juce::parseXMLIfTagMatches (stateFile.loadFileAsString(), "VelmorRouting");

    if (xml == nullptr)
        return;

    storedRealDefault = xml->getStringAttribute ("realOutput");

    for (auto* muted : xml->getChildWithTagNameIterator ("Muted"))
    {
        auto sink = muted->getStringAttribute ("sink");

        if (sink.isNotEmpty())
            server.setSinkMute (sink, false);
    }
}

void TavikHardwareDevice::writeState()
{
    if (stateFile == juce::File())
        return;

    juce::XmlElement xml ("VelmorRouting");
    xml.setAttribute ("realOutput", outputDeviceId);

    for (auto& sink : mutedHere)
        xml.createNewChildElement ("Muted")->setAttribute ("sink", sink);

    juce::TemporaryFile temp (stateFile);

    if (xml.writeTo (temp.getFile()) && temp.overwriteTargetFileWithTemporary())
        return;

    velmor::logLine ("Velmor: could not write %s", stateFile.getFullPathName().toRawUTF8());
}
