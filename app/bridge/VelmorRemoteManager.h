#pragma once

#include "RemotePairing.h"

#include <VelmorPlayerSDK/VelmorRemoteSDK.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CDeviceManager;
class TavikHardwareDevice;
class VelmorRemoteListener;

// The application's end of remote control. Made on the message thread when pairing is
// switched on; it registers its listener with the remote-control library, starts the
// service, and pushes the watched module values to the phones when they change.
//
// Requests arrive on the library's threads. None of them waits for the message thread or
// touches the application there: each is posted to the message thread (with a guard that
// the manager still exists) and returns at once; what the phone asked for reaches it with
// its next status poll. Everything else runs on the message thread.
//
// Pairing: two slots, each with a device name, the address it last paired from (settings
// "remotename1"/"remoteaddress1" and 2) and the code it is paired with in this run
// ("remotecode1"/"remotecode2", 0 when not paired). Requests of the modules, the volume and
// the library are served while some slot holds a stored code.
//
// A request to pair changes no slot: it waits, one per address (a newer one from the same
// address replaces it), until the user confirms or declines its code on the pairing page,
// which offers the one that has waited longest, whatever name it gives; or until the
// library gives its record away. Only a confirmed request takes a slot, and never a paired
// one: the free slot of a remembered remote of the same name, else a slot without a name,
// else a remembered remote's slot (slot 2 first). With two remotes paired a confirmation is
// refused. A remembered remote asking from the address it last paired from is paired again
// at once. A Decline holds for a while (Environment::declineHold): the declined address's
// requests are declined at once, unseen, so the phone, which asks every few seconds, is
// answered as waiting and the page does not offer it again meanwhile.
class VelmorRemoteManager final : public RemotePairing,
                                  private juce::Value::Listener
{
public:
    struct Environment
    {
        // The library's service object; null takes the library's own. Not owned.
        IVelmorRemoteCoordinator* service = nullptr;
        // The running processing graph, or null.
        std::function<juce::AudioProcessorGraph*()> graph;
        // The device manager that plays the output, or null.
        juce::AudioDeviceManager* deviceManager = nullptr;
        // The device watcher told of an output switch, or null.
        std::function<TavikHardwareDevice*()> hardwareDevice;
        // The application's device list, whose current entry follows a switch, or null.
        CDeviceManager* deviceList = nullptr;
        // Opens the pairing page so the user can confirm a waiting remote.
        std::function<void()> showPairingPanel;
        // Runs a transport command of the application (previous track).
        std::function<void (int commandId)> transportCommand;
        // The application's name in the product text the phone shows.
        juce::String applicationName;
        // The host name; empty reads this computer's.
        juce::String hostName;
        // How long a Decline holds: the declined address's requests are refused meanwhile.
        std::chrono::milliseconds declineHold { std::chrono::seconds (60) };
    };

    explicit VelmorRemoteManager (Environment environment);
    ~VelmorRemoteManager() override;

    // RemotePairing
    int waitingCode() const override;
    juce::String waitingName() const override;
    juce::String waitingAddress() const override;
    bool lastAuthenticationSucceeded() const override { return lastAuthSucceeded; }
    juce::String refusalReason() const override { return refusal; }
    void pairWithCode (int code) override;
    void decline (int code) override;
    void unpair (int code) override;

    // How many requests wait for the user.
    size_t waitingCount() const noexcept { return waiting.size(); }

    // True while some slot holds a stored code: the gate of the phone's requests.
    bool isPaired() const;

    // Records the result of a confirmation and sends the module states when a remote is
    // paired; tells the pairing panel.
    void updatePairingState (int code, bool success);

    // A remote asked to pair (its code, its device name in UTF-8, the address it asked from,
    // empty when unknown): a remembered remote asking from the address it last paired from
    // is paired again at once; any other waits for the user, and the pairing page opens
    // when nothing waited before.
    void handleAuthenticationRequest (int code, const juce::String& name, const juce::String& address);

    // The library no longer holds the request with this code: it leaves the waiting list.
    void withdrawRequest (int code);

    IVelmorRemoteCoordinator* getService() const noexcept { return service; }
    juce::AudioProcessorGraph* getGraph() const;
    const Environment& getEnvironment() const noexcept { return env; }

    // The main gain and the room-correction gain last sent to the phones or set by them.
    double lastVolumeGain = -1000.0;
    double lastZyrGain = -1000.0;

    // Runs a request on the message thread, later, while the manager still exists. Any
    // thread; returns at once.
    void post (std::function<void (VelmorRemoteManager&)> request);

private:
    friend class VelmorRemoteListener;

    // The service of libVelmorPlayer_sdk, opened now; nullptr (logged) when it cannot be.
    static IVelmorRemoteCoordinator* openService();

    void valueChanged (juce::Value& value) override;
    void watchValues();
    int storedCode (int slot) const;
    void sendModuleStates();

    struct Request
    {
        int code = 0;
        juce::String name;
        juce::String address;
    };

    // The slot a waiting request takes when it is confirmed now; -1 when both are paired.
    int slotFor (const Request& request) const;
    // Whether a request gives the name of a remembered remote.
    bool isRemembered (const Request& request) const;

    // Requests waiting for the user, oldest first. As many as the library lets wait; when
    // full, the oldest request that gives no remembered name makes room.
    static constexpr size_t maxWaitingRequests = 64;

    struct Alive
    {
        VelmorRemoteManager* manager = nullptr;
    };

    Environment env;
    std::shared_ptr<Alive> alive;
    std::unique_ptr<VelmorRemoteListener> listener;
    IVelmorRemoteCoordinator* service = nullptr;
    std::vector<Request> waiting;
    bool lastAuthSucceeded = false;
    juce::String refusal;
    // Declined addresses (or "#code" where the address is unknown) and when their hold ends.
    std::map<juce::String, std::chrono::steady_clock::time_point> declined;
    bool isHeld (const juce::String& source);
    std::vector<std::unique_ptr<juce::Value>> watched;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmorRemoteManager)
};

// The program's one remote manager while it exists, else null. Message thread only.
extern VelmorRemoteManager* sharedRemoteManager;
