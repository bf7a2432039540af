#pragma once

#include <juce_events/juce_events.h>

// What the pairing panel sees of the remote manager: the waiting codes, the result of the
// last confirmation and the two actions. The manager sends a change message whenever the
// pairing changed. Message thread only.
class RemotePairing : public juce::ChangeBroadcaster
{
public:
    ~RemotePairing() override = default;

    // The code of the remote that waits for the user in slot 0 or 1; 0 when none.
    virtual int pendingCode (int slot) const = 0;

    // The device name and the address of the remote that waits in slot 0 or 1; empty when
    // none waits there (or the manager does not tell).
    virtual juce::String pendingName (int) const { return {}; }
    virtual juce::String pendingAddress (int) const { return {}; }

    // True when the last confirmation of a code succeeded.
    virtual bool lastAuthenticationSucceeded() const = 0;

    // Confirms the pairing of the remote that asked with this code.
    virtual void pairWithCode (int code) = 0;

    // Unpairs the remote with this stored code (0: the first slot without a stored code,
    // and every confirmed remote).
    virtual void unpair (int code) = 0;
};

// The program's one remote manager while it exists, else null. Message thread only.
inline RemotePairing* sharedRemotePairing = nullptr;
