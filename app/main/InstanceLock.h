#pragma once

#include <juce_core/juce_core.h>

// One running copy per user session: an flock on a file in the user's runtime folder. The
// lock belongs to the open file, so it goes with the process however the process ends.
class InstanceLock
{
public:
    // $XDG_RUNTIME_DIR/velmor-lumo.lock, or /tmp/velmor-lumo-<uid>.lock without a runtime folder.
    static juce::File defaultLockFile();

    explicit InstanceLock (const juce::File& lockFile = defaultLockFile());
    ~InstanceLock();

    // False only when another process (or another InstanceLock) holds the lock. A lock file
    // that cannot be opened at all does not keep the program from running.
    bool isHeld() const noexcept { return held; }

private:
    int descriptor = -1;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (InstanceLock)
};
