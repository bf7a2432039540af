/*
 * Keeps sinks, streams and defaults in memory, and changes to the sinks, the default or the
 * connection are posted to one listener through announce, while streams change silently. Calls of
 * the SoundServer interface that read or change this state answer empty or fail while
 * disconnected. The test's own calls still take effect then, and show once the connection is back.
 * A new default can be hidden behind a number of stale reads, which getDefaultSink counts down.
 */
#include "FakeSoundServer.h"

FakeSoundServer::FakeSoundServer()
    : listener (std::make_shared<Listener*> (nullptr))
{
}

FakeSoundServer::~FakeSoundServer()
{
    *listener = nullptr;
}

void FakeSoundServer::announce (Event event, uint32_t index)
{
    // The posted call holds only a weak reference, so an event still queued when the server is
    // destroyed does nothing. The listener is looked up on delivery: one that was cleared
    // meanwhile hears nothing, and one that replaced it gets the event.
    std::weak_ptr<Listener*> target = listener;

    juce::MessageManager::callAsync ([target, event, index]
    {
        if (auto l = target.lock(); l != nullptr && *l != nullptr)
            (*l)->soundServerEvent (event, index);
    });
}

std::vector<SinkInfo> FakeSoundServer::getSinks()
{
    return connected ? sinks : std::vector<SinkInfo>();
}

juce::String FakeSoundServer::getDefaultSink()
{
    // Only connected reads use up the lag. With defaultLagReads at 2 and the default going from A
    // to B, two reads answer A and the third B.
    if (connected && lagReadsLeft > 0)
    {
        --lagReadsLeft;
        return defaultBeforeSet;
    }

    return connected ? defaultSink : juce::String();
}

juce::String FakeSoundServer::getDefaultSource()
{
    return connected ? defaultSource : juce::String();
}

SinkInfo* FakeSoundServer::sink (const juce::String& name)
{
    for (auto& s : sinks)
        if (s.name == name)
            return &s;
    return nullptr;
}

// Each pass is a read that uses up one lagging answer, so the wait ends without the message loop
// running. At least one read happens even with a timeout of 0.
bool FakeSoundServer::waitForDefaultSink (const juce::String& sinkName, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (getDefaultSink() != sinkName)
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;

    return true;
}

bool FakeSoundServer::setDefaultSink (const juce::String& sinkName)
{
    // Counts attempts, including those that fail below.
    ++setDefaultCalls;

    if (! connected || failSetDefault || sink (sinkName) == nullptr)
        return false;

    // Setting the default it already has succeeds with no event, and leaves a lag still in
    // progress as it is.
    if (defaultSink != sinkName)
    {
        defaultBeforeSet = defaultSink;
        lagReadsLeft = defaultLagReads;
        defaultSink = sinkName;
        announce (Event::serverChanged, SinkInfo::noIndex);
    }

    return true;
}

bool FakeSoundServer::setSinkMute (const juce::String& sinkName, bool shouldBeMuted)
{
    auto* s = sink (sinkName);

    if (! connected || failMute || s == nullptr)
        return false;

    // An unchanged mute state succeeds without an event.
    if (s->muted != shouldBeMuted)
    {
        s->muted = shouldBeMuted;
        announce (Event::sinkChanged, s->index);
    }

    return true;
}

std::optional<uint32_t> FakeSoundServer::loadNullSink (const juce::String& sinkName, const juce::String& description, int sampleRate)
{
    ++loadCalls;

    // A name already in use is refused, so sink names loaded here stay unique.
    if (! connected || failLoad || sink (sinkName) != nullptr)
        return std::nullopt;

    // addSink has already posted sinkAdded, but a listener on the same thread hears it only after
    // the module fields below are filled in.
    auto& s = addSink (sinkName, description, sampleRate > 0 ? sampleRate : 44100.0, false);
    s.ownerModule = nextModuleIndex++;
    s.loadedByVelmor = true;

    if (defaultSink.isEmpty())
        defaultSink = sinkName;

    return s.ownerModule;
}

bool FakeSoundServer::unloadModule (uint32_t moduleIndex)
{
    // Counts every attempt, whereas unloadedModules records only modules that were found.
    ++unloadCalls;

    if (! connected)
        return false;

    for (auto& s : sinks)
    {
        if (s.ownerModule == moduleIndex)
        {
            unloadedModules.push_back (moduleIndex);
            removeSink (s.name);
            return true;
        }
    }

    return false;
}

void FakeSoundServer::setListener (Listener* newListener)
{
    // Clearing the listener or setting the current one again is not counted; registering it anew
    // after a clear is.
    if (newListener != nullptr && *listener != newListener)
        ++listenerRegistrations;

    *listener = newListener;
}

SinkInfo& FakeSoundServer::addSink (const juce::String& name, const juce::String& description, double sampleRate, bool hardware)
{
    SinkInfo s;
    s.name = name;
    s.description = description;
    s.index = nextSinkIndex++;
    s.sampleRate = sampleRate;
    s.channels = 2;
    s.hardware = hardware;
    sinks.push_back (s);

    if (defaultSink.isEmpty())
        defaultSink = name;

    announce (Event::sinkAdded, s.index);
    // The reference points into the vector, so it holds only until sinks are next added or
    // removed.
    return sinks.back();
}

void FakeSoundServer::removeSink (const juce::String& name)
{
    for (auto it = sinks.begin(); it != sinks.end(); ++it)
    {
        if (it->name == name)
        {
            // Copied before the erase, which invalidates the iterator; the event and the streams
            // below still need it.
            auto index = it->index;
            sinks.erase (it);
            announce (Event::sinkRemoved, index);

            // The server falls back to another sink, as PulseAudio does.
            if (defaultSink == name)
            {
                defaultSink = sinks.empty() ? juce::String() : sinks.front().name;
                announce (Event::serverChanged, SinkInfo::noIndex);
            }

            // Its streams move to the default, or end with it.
            auto* fallback = sink (defaultSink);
            for (auto s = streams.begin(); s != streams.end();)
            {
                if (s->sinkIndex != index)
                    ++s;
                else if (fallback != nullptr)
                    (s++)->sinkIndex = fallback->index;
                else
                    s = streams.erase (s);
            }
            return;
        }
    }
}

void FakeSoundServer::changeSampleRate (const juce::String& name, double newRate)
{
    if (auto* s = sink (name))
    {
        s->sampleRate = newRate;
        announce (Event::sinkChanged, s->index);
    }
}

void FakeSoundServer::userSetsDefaultSink (const juce::String& name)
{
    if (sink (name) != nullptr && defaultSink != name)
    {
        // The server shows a state newer than any default set before.
        lagReadsLeft = 0;
        defaultSink = name;

        if (announceUserChanges)
            announce (Event::serverChanged, SinkInfo::noIndex);
    }
}

void FakeSoundServer::setConnected (bool shouldBeConnected)
{
    if (connected == shouldBeConnected)
        return;

    // Sinks, streams and defaults are kept, so a reconnect shows them again, with any changes made
    // meanwhile.
    connected = shouldBeConnected;
    announce (connected ? Event::connected : Event::disconnected, SinkInfo::noIndex);
}

std::vector<PlaybackStreamInfo> FakeSoundServer::getPlaybackStreams()
{
    return connected ? streams : std::vector<PlaybackStreamInfo>();
}

bool FakeSoundServer::moveStream (uint32_t streamIndex, const juce::String& sinkName)
{
    auto* target = sink (sinkName);

    if (! connected || target == nullptr)
        return false;

    for (auto& s : streams)
        if (s.index == streamIndex)
        {
            s.sinkIndex = target->index;
            return true;
        }

    return false;
}

uint32_t FakeSoundServer::addPlaybackStream (const juce::String& applicationName, const juce::String& sinkName)
{
    PlaybackStreamInfo s;
    s.index = nextStreamIndex++;
    // An unknown sink name still creates the stream, attached to no sink until moveStream gives it
    // one.
    s.sinkIndex = sink (sinkName) != nullptr ? sink (sinkName)->index : SinkInfo::noIndex;
    s.applicationName = applicationName;
    streams.push_back (s);
    return s.index;
}

juce::String FakeSoundServer::sinkOfStream (uint32_t streamIndex)
{
    for (auto& s : streams)
        if (s.index == streamIndex)
            for (auto& k : sinks)
                if (k.index == s.sinkIndex)
                    return k.name;

    return {};
}
