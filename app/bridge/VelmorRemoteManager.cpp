/*
 * Runs the remote-control service for the application: it decides which phones are paired, keeps
 * up to two of them in the settings, and forwards local changes to them. Requests enter through
 * the listener and post(), or from the pairing page, and either pair at once, wait in `waiting`,
 * or are declined for a time through `declined`. A slot is a code, a name and an address in the
 * settings; a code of 0 marks it free, while its name and address may stay so that the phone is
 * recognised later. Apart from post(), the work belongs on the message thread, which is why the
 * state has no lock.
 */
#include "VelmorRemoteManager.h"

#include "AppServices.h"
#include "BBDNParamSet.h"
#include "CParamSet.h"
#include "EqParameterMapping.h"
#include "Log.h"
#include "ModuleAccess.h"
#include "RemoteMappings.h"
#include "RemoteModuleState.h"
#include "RemoteServiceLibrary.h"
#include "SettingsKeys.h"
#include "VelmorRemoteListener.h"
#include "ZyrParameters.h"

#include <algorithm>

// Set by the constructor; the destructor clears it only if it still points to the manager being
// destroyed, so a newer manager keeps its entry.
VelmorRemoteManager* sharedRemoteManager = nullptr;

namespace
{
// Slots count from 0 in the code and from 1 in the settings: slot 1 with the prefix
// "remoteaddress" gives "remoteaddress2".
juce::String slotKey (const char* prefix, int slot)
{
    return juce::String (prefix) + juce::String (slot + 1);
}

constexpr const char* remoteaddressPrefix = "remoteaddress";
}

VelmorRemoteManager::VelmorRemoteManager (Environment environment)
    : env (std::move (environment)),
      alive (std::make_shared<Alive>())
{
    JUCE_ASSERT_MESSAGE_THREAD
    alive->manager = this;
    sharedRemoteManager = this;
    sharedRemotePairing = this;

    listener = std::make_unique<VelmorRemoteListener> (*this);
    // A service supplied by the environment takes precedence, and the library is then not opened.
    // Without either, `service` stays null and the manager works on with its service calls
    // skipped.
    service = env.service != nullptr ? env.service : openService();

    if (service != nullptr)
    {
        // The listener is registered with each service before startListening(), so the first
        // phone's request has somewhere to arrive.
        service->registerForNotification (static_cast<IVelmorRemoteServiceListener*> (listener.get()));
        service->getEqualizerService()->registerForNotification (listener.get());
        service->getZyrService()->registerForNotification (listener.get());
        service->getACService()->registerForNotification (listener.get());
        service->getHPService()->registerForNotification (listener.get());
        service->getPlaybackService()->registerForNotification (listener.get());
        service->getLibraryService()->registerForNotification (listener.get());
        service->getSettingsService()->registerForNotification (listener.get());
    }

    // The codes of the last run are void: the phones pair again (by name and address, or on
    // the pairing page). Cleared before the service starts, so the first request already
    // finds this run's state.
    RemoteSettings::store (slotKey (SettingsKeys::remotecodePrefix, 0), 0);
    RemoteSettings::store (slotKey (SettingsKeys::remotecodePrefix, 1), 0);

    watchValues();

    if (service != nullptr)
        service->startListening();
}

// Returns nullptr when the library cannot be opened, after logging the reason. The callers treat
// that as remote control being unavailable, not as an error.
IVelmorRemoteCoordinator* VelmorRemoteManager::openService()
{
    juce::String error;

    if (const auto* library = RemoteServiceLibrary::open (&error))
        return library->getVelmorService();

    velmor::logLine ("Velmor: the remote service cannot start: %s", error.toRawUTF8());
    return nullptr;
}

VelmorRemoteManager::~VelmorRemoteManager()
{
    JUCE_ASSERT_MESSAGE_THREAD

    for (auto& value : watched)
        value->removeListener (this);

    RemoteSettings::store (slotKey (SettingsKeys::remotecodePrefix, 0), 0);
    RemoteSettings::store (slotKey (SettingsKeys::remotecodePrefix, 1), 0);
    unpair (0);
    unpair (1);

    if (service != nullptr)
    {
        // The listener must still exist here, because the services hold a plain pointer to it
        // until they are told to unregister it. It is deleted only after that.
        service->shutdown();

        service->unregisterFromNotification (static_cast<IVelmorRemoteServiceListener*> (listener.get()));
        service->getEqualizerService()->unregisterFromNotification (listener.get());
        service->getZyrService()->unregisterFromNotification (listener.get());
        service->getACService()->unregisterFromNotification (listener.get());
        service->getHPService()->unregisterFromNotification (listener.get());
        service->getPlaybackService()->unregisterFromNotification (listener.get());
        service->getLibraryService()->unregisterFromNotification (listener.get());
        service->getSettingsService()->unregisterFromNotification (listener.get());
    }

    listener = nullptr;
    // Requests still in the message queue share this block. With the pointer cleared they find no
    // manager and do nothing.
    alive->manager = nullptr;

    if (sharedRemoteManager == this)
        sharedRemoteManager = nullptr;

    if (sharedRemotePairing == this)
        sharedRemotePairing = nullptr;
}

// May be called from any thread. The lambda holds the shared block and not the manager itself, so
// it stays valid after the manager is gone. The test and the call cannot be split by the
// destructor, as both run on the message thread.
void VelmorRemoteManager::post (std::function<void (VelmorRemoteManager&)> request)
{
    auto guard = alive;
    juce::MessageManager::callAsync ([guard, request = std::move (request)]
                                     {
                                         if (guard->manager != nullptr)
                                             request (*guard->manager);
                                     });
}

juce::AudioProcessorGraph* VelmorRemoteManager::getGraph() const
{
    return env.graph ? env.graph() : nullptr;
}

// Pairing

int VelmorRemoteManager::storedCode (int slot) const
{
    return RemoteSettings::intValue (slotKey (SettingsKeys::remotecodePrefix, slot));
}

// Picks a free slot in three passes: one that remembers this name, then one with no name, then
// any, starting with slot 1. With "A" and "B" remembered and both codes 0, a phone named "C" takes
// slot 1 and replaces "B". Returns -1 when both slots have a live code.
int VelmorRemoteManager::slotFor (const Request& request) const
{
    auto name = [] (int slot) { return RemoteSettings::text (slotKey (SettingsKeys::remotenamePrefix, slot)); };

    for (int slot = 0; slot < 2; ++slot)
        if (storedCode (slot) == 0 && request.name.isNotEmpty() && request.name == name (slot))
            return slot;

    for (int slot = 0; slot < 2; ++slot)
        if (storedCode (slot) == 0 && name (slot).isEmpty())
            return slot;

    for (int slot = 1; slot >= 0; --slot)
        if (storedCode (slot) == 0)
            return slot;

    return -1;
}

// Unlike slotFor(), this ignores whether the slot is free: it only asks whether the name is known,
// which protects the request when the waiting list is full.
bool VelmorRemoteManager::isRemembered (const Request& request) const
{
    for (int slot = 0; slot < 2; ++slot)
        if (request.name.isNotEmpty() && request.name == RemoteSettings::text (slotKey (SettingsKeys::remotenamePrefix, slot)))
            return true;

    return false;
}

// This and the next two describe the front of the list, the request that has waited longest. 0 or
// an empty string means that nobody waits.
int VelmorRemoteManager::waitingCode() const
{
    return waiting.empty() ? 0 : waiting.front().code;
}

juce::String VelmorRemoteManager::waitingName() const
{
    return waiting.empty() ? juce::String() : waiting.front().name;
}

juce::String VelmorRemoteManager::waitingAddress() const
{
    return waiting.empty() ? juce::String() : waiting.front().address;
}

bool VelmorRemoteManager::isPaired() const
{
    return storedCode (0) != 0 || storedCode (1) != 0;
}

namespace
{
// Key of the decline list. A request without an address is known only by its code, so code 12
// becomes "#12" and its hold does not cover the same phone under another code.
juce::String sourceOf (int code, const juce::String& address)
{
    return address.isNotEmpty() ? address : "#" + juce::String (code);
}
}

// Drops the holds that have ended before it looks, so the map does not grow with old entries.
// erase() returns the next iterator, which keeps the loop valid.
bool VelmorRemoteManager::isHeld (const juce::String& source)
{
    const auto now = std::chrono::steady_clock::now();

    for (auto entry = declined.begin(); entry != declined.end();)
        entry = entry->second <= now ? declined.erase (entry) : std::next (entry);

    return declined.count (source) != 0;
}

void VelmorRemoteManager::handleAuthenticationRequest (int code, const juce::String& name, const juce::String& address)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto fromSameSource = [&] (const Request& r) { return r.code == code || (address.isNotEmpty() && r.address == address); };

    // A declined address is declined again, unseen, until its hold ends.
    if (isHeld (sourceOf (code, address)))
    {
        // The size is compared afterwards so that the page is told only when an entry really went
        // away.
        const auto before = waiting.size();
        waiting.erase (std::remove_if (waiting.begin(), waiting.end(), fromSameSource), waiting.end());

        if (service != nullptr)
            service->decline (code);

        if (waiting.size() != before)
            sendChangeMessage();
        return;
    }

    for (int slot = 0; slot < 2; ++slot)
    {
        if (name.isEmpty() || name != RemoteSettings::text (slotKey (SettingsKeys::remotenamePrefix, slot)))
            continue;

        const auto known = RemoteSettings::text (slotKey (remoteaddressPrefix, slot));

        // The name alone is not enough: the address must match as well, and an empty address never
        // counts as a match. A known name from another address goes on to wait for the user.
        if (address.isNotEmpty() && address == known)
        {
            // The phone paired from here before: paired again at once.
            waiting.erase (std::remove_if (waiting.begin(), waiting.end(), fromSameSource), waiting.end());
            // The code is stored first because pairWithCode() refuses a code that neither waits
            // nor sits in a slot. If the library rejects it, updatePairingState() sets it back to
            // 0.
            RemoteSettings::store (slotKey (SettingsKeys::remotecodePrefix, slot), code);
            pairWithCode (code);
            return;
        }
    }

    // Everyone else waits for the user; nothing changes for the paired remotes until then.
    // A newer request from the same address takes the older one's place at the back.
    const bool first = waiting.empty();
    // `first` is taken before this removal, so a lone phone that asks again does not reopen the
    // page.
    waiting.erase (std::remove_if (waiting.begin(), waiting.end(), fromSameSource), waiting.end());

    // When the list is full, the oldest request with an unknown name makes room; if all names are
    // remembered, the oldest request does.
    if (waiting.size() >= maxWaitingRequests)
    {
        auto stranger = std::find_if (waiting.begin(), waiting.end(), [this] (const Request& r) { return ! isRemembered (r); });
        waiting.erase (stranger != waiting.end() ? stranger : waiting.begin());
    }

    waiting.push_back ({ code, name, address });

    // The page opens for the first request that waits, not again for each one after it.
    if (first && env.showPairingPanel)
        env.showPairingPanel();

    sendChangeMessage();
}

// The phone took its request back, so unlike decline() this neither answers the library nor starts
// a hold.
void VelmorRemoteManager::withdrawRequest (int code)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto before = waiting.size();
    waiting.erase (std::remove_if (waiting.begin(), waiting.end(), [code] (const Request& r) { return r.code == code; }),
                   waiting.end());

    if (waiting.size() != before)
        sendChangeMessage();
}

void VelmorRemoteManager::decline (int code)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto found = std::find_if (waiting.begin(), waiting.end(), [code] (const Request& r) { return r.code == code; });

    if (found == waiting.end())
        return;

    // The key must be built as handleAuthenticationRequest() builds it, or the hold would not be
    // found. It is stored before the erase, which invalidates `found`.
    declined[sourceOf (code, found->address)] = std::chrono::steady_clock::now() + env.declineHold;
    waiting.erase (found);

    if (service != nullptr)
        service->decline (code);

    sendChangeMessage();
}

// Serves two cases: a waiting phone that the user accepts, which gets its slot only after success,
// and a remembered phone whose code is already stored. Code 0 is refused explicitly, since a free
// slot also stores 0 and would seem to match.
void VelmorRemoteManager::pairWithCode (int code)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (service == nullptr)
        return;

    refusal.clear();
    const auto found = std::find_if (waiting.begin(), waiting.end(), [code] (const Request& r) { return r.code == code; });
    int slot = -1;

    if (found != waiting.end())
    {
        // The slot is chosen before the library is asked, so a phone that has no place is turned
        // away without being confirmed.
        slot = slotFor (*found);

        if (slot < 0)
        {
            // Confirmed, it would hold no slot: the library is not asked, the user is told.
            refusal = TRANS (bothSlotsPairedText);
            lastAuthSucceeded = false;
            sendChangeMessage();
            return;
        }
    }
    else if (code == 0 || (code != storedCode (0) && code != storedCode (1)))
    {
        // No phone waits with this code here: the library, which may hold a record the page
        // never offered, is not asked to confirm one that would hold no slot.
        updatePairingState (code, false);
        return;
    }

    const auto host = env.hostName.isNotEmpty() ? env.hostName : RemoteMappings::hostName();
    // Kept in a local because toRawUTF8() points into the string, which has to live through the
    // call.
    const auto product = RemoteMappings::productText (host, env.applicationName);
    Capabilities capabilities { 0x2E04 };

    service->authenticate (code, product.toRawUTF8(), capabilities);

    // Only a confirmation that the library accepted pairs a waiting remote: it takes its
    // slot now, and the address it asked from becomes the one it may pair again from
    // without the page.
    if (slot < 0 || ! lastAuthSucceeded)
        return;

    // Searched again, as `found` would be invalid if the list had changed during authenticate().
    const auto request = std::find_if (waiting.begin(), waiting.end(), [code] (const Request& r) { return r.code == code; });

    if (request == waiting.end())
        return;

    // Copied out first: the erase destroys the entry whose name and address are stored below.
    const auto confirmed = *request;
    waiting.erase (request);

    lastAuthSucceeded = true;
    RemoteSettings::store (slotKey (SettingsKeys::remotenamePrefix, slot), confirmed.name);
    RemoteSettings::store (slotKey (SettingsKeys::remotecodePrefix, slot), code);
    RemoteSettings::store (slotKey (remoteaddressPrefix, slot), confirmed.address);
    // Needed here because updatePairingState() ran during authenticate(), before the code was in a
    // slot. With no other phone paired it saw isPaired() false and sent nothing.
    sendModuleStates();
    sendChangeMessage();
}

// Records the result for pairWithCode() to read. A code that is not in a slot yet changes no
// setting; for a stored one, failure frees the slot but keeps name and address, so the phone can
// still be recognised.
void VelmorRemoteManager::updatePairingState (int code, bool success)
{
    JUCE_ASSERT_MESSAGE_THREAD
    lastAuthSucceeded = success;

    const int c1 = storedCode (0), c2 = storedCode (1);
    const int slot = c1 == code ? 0 : (c2 == code ? 1 : -1);

    if (slot >= 0)
    {
        if (success)
        {
            RemoteSettings::store (slotKey (SettingsKeys::remotecodePrefix, slot), code);
        }
        else
        {
            RemoteSettings::store (slotKey (SettingsKeys::remotecodePrefix, slot), 0);
        }
    }

    if (isPaired())
        sendModuleStates();

    sendChangeMessage();
}

void VelmorRemoteManager::unpair (int code)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const int slot = storedCode (0) == code ? 0 : (storedCode (1) == code ? 1 : -1);

    // The slot was looked up before this call, which sets the stored code to 0 and would make the
    // search fail.
    updatePairingState (code, false);

    if (service == nullptr || slot < 0)
        return;

    RemoteSettings::store (slotKey (SettingsKeys::remotecodePrefix, slot), 0);
    // Name and address go too, so a phone that was unpaired has to be accepted by the user again.
    RemoteSettings::store (slotKey (SettingsKeys::remotenamePrefix, slot), juce::String());
    RemoteSettings::store (slotKey (remoteaddressPrefix, slot), juce::String());
    // Comes last because the library can report the disconnect inside this call, which runs
    // unpair() again. The phone's code is already cleared by then, so the nested call finds no
    // slot and stops.
    service->disconnect (code);
}

void VelmorRemoteManager::sendModuleStates()
{
    if (service == nullptr)
        return;

    // The settings hold bypass flags, the phone expects on/off states, so each is inverted:
    // eqbypass 1 is sent as off. A missing setting reads as 0 and is sent as on.
    service->getEqualizerService()->setEQState (RemoteSettings::intValue (SettingsKeys::eqbypass) == 0);
    service->getZyrService()->setZyrState (RemoteSettings::intValue (SettingsKeys::zyrbypass) == 0);
    service->getACService()->setACState (RemoteSettings::intValue (SettingsKeys::nrbypass) == 0);
}

// Local changes pushed to the phones

void VelmorRemoteManager::watchValues()
{
    auto* graph = getGraph();

    if (graph == nullptr)
        return;

    auto watch = [this] (juce::Value* value)
    {
        if (value == nullptr)
            return;

        // The copy shares its source with the original, so it reports the same changes while the
        // listener stays on an object owned here. Each sits behind a unique_ptr because a Value
        // loses its listeners when it is moved, as a growing vector would do.
        watched.push_back (std::make_unique<juce::Value> (*value));
        watched.back()->addListener (this);
    };

    auto* eq = ModuleAccess::equaliserSet (*graph);
    for (auto position : { EqPosition::bypass, EqPosition::preset, EqPosition::presetUpdate })
        watch (ModuleAccess::valueAt (eq, position));

    watch (ModuleAccess::noiseReductionBypass (*graph));

    auto* zyr = ModuleAccess::roomCorrectionSet (*graph);
    for (auto position : { ZyrPosition::bypass, ZyrPosition::preset, ZyrPosition::sliderMoved })
        watch (ModuleAccess::valueAt (zyr, position));
    // Both loops cover each slot, gains first and then paths; a position without a value is
    // skipped by `watch`.
    for (int slot = 0; slot < ZyrParam::numSlots; ++slot)
        watch (ModuleAccess::valueAt (zyr, ZyrParam::gain (slot)));
    for (int slot = 0; slot < ZyrParam::numSlots; ++slot)
        watch (ModuleAccess::valueAt (zyr, ZyrParam::path (slot)));

    watch (ModuleAccess::outputGain (*graph));
}

void VelmorRemoteManager::valueChanged (juce::Value& value)
{
    // Changes made while no phone is paired are dropped, not queued. A phone that pairs later gets
    // the current on/off states from sendModuleStates().
    if (! isPaired() || service == nullptr)
        return;

    auto* graph = getGraph();

    if (graph == nullptr)
        return;

    // One listener serves all the watched values, so the changed one is passed along to tell which
    // it was.
    RemoteModuleState::pushChange (*this, *graph, value);
}
