#pragma once

#include <VelmorPlayerSDK/VelmorSdkEntry.h>

#include <juce_core/juce_core.h>

// libVelmorPlayer_sdk, opened when the remote service first starts instead of linked into
// the program: the library and the HTTP, TLS and DNS-SD libraries it brings cost every start
// about 30 ms (twice that beside busy threads), and pairing is off unless the user turns it on.
// The library stays open to the end of the process.
namespace RemoteServiceLibrary
{
    // The library's entry points, opened at the first call from any thread; nullptr when it
    // cannot be opened, with the reason in `error` when one is given.
    const VelmorSdkEntry* open (juce::String* error = nullptr);
}
