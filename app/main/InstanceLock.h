#pragma once

#include <juce_core/juce_core.h>

// One running copy per user session: an flock on a file in the user's runtime folder. The
// lock belongs to the open file, so it goes with the process however the process ends.
// A copy that is quitting says so in the file: a start meanwhile waits for it to let go
// (within a bound) instead of being refused, so a quit followed at once by a start works.
class InstanceLock
{
public:
    // $XDG_RUNTIME_DIR/velmor-lumo.lock, or /tmp/velmor-lumo-<uid>.lock without a runtime folder.
    static juce::File defaultLockFile();

    // How long a start waits for a copy that is quitting.
    static constexpr int leavingWaitMs = 5000;

    explicit InstanceLock (const juce::File& lockFile = defaultLockFile());
    ~InstanceLock();

    // False only when another process (or another InstanceLock) holds the lock and is not
    // quitting, or did not let go within leavingWaitMs. A lock file that cannot be opened at
    // all does not keep the program from running.
    bool isHeld() const noexcept { return held; }

    // Marks the held lock as that of a copy on its way out.
    void markLeaving();

private:
    static constexpr char leavingMark[] = "leaving";

    bool holderIsLeaving() const;

    int descriptor = -1;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (InstanceLock)
};
