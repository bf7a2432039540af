#pragma once

#include <juce_events/juce_events.h>

// What the pairing panel sees of the remote manager: the request it offers, the result of
// the last confirmation and the actions. The manager sends a change message whenever the
// pairing changed. Message thread only.
class RemotePairing : public juce::ChangeBroadcaster
{
public:
    ~RemotePairing() override = default;

    // The request the page offers (the one that has waited longest): its code, 0 when none
    // waits, its device name and the address it came from (empty when unknown).
    virtual int waitingCode() const = 0;
    virtual juce::String waitingName() const { return {}; }
    virtual juce::String waitingAddress() const { return {}; }

    // True when the last confirmation of a code succeeded.
    virtual bool lastAuthenticationSucceeded() const = 0;

    // Why the last confirmation was refused before it reached the library (translated),
    // or empty: then a failed confirmation is a code that no phone waits with.
    virtual juce::String refusalReason() const { return {}; }

    // The reason when both slots hold paired remotes.
    static constexpr const char* bothSlotsPairedText = NEEDS_TRANS ("Two phones are paired: disconnect one first.");

    // Confirms the pairing of the remote that asked with this code.
    virtual void pairWithCode (int code) = 0;

    // Refuses the waiting request with this code: it is dropped here and in the library.
    virtual void decline (int code) = 0;

    // Unpairs the remote with this stored code (0: the first slot without a stored code,
    // and every confirmed remote).
    virtual void unpair (int code) = 0;
};

// The program's one remote manager while it exists, else null. Message thread only.
inline RemotePairing* sharedRemotePairing = nullptr;
