#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

// HTTP GET with bounds: a connection time-out, an overall deadline, a floor on the transfer
// speed (so a stalled server ends the transfer), a cap on the size, and a flag that stops
// it from another thread. Only http and https, no redirects: an address is fetched from
// the server it names. Runs on the calling thread; never on the message thread.
namespace HttpDownload
{
    struct Limits
    {
        int connectTimeoutMs = 1000;
        int deadlineMs = 5000;                 // the whole transfer
        int stallSeconds = 10;                 // slower than 1 byte/s for this long ends it
        std::int64_t minBytes = 1;             // a shorter body is a failure
        std::int64_t maxBytes = 64 * 1024;
    };

    // Asked about once a second and while data arrives; true ends the transfer.
    using StopQuery = std::function<bool()>;

    struct Result
    {
        bool ok = false;
        juce::String error;                    // for the log; the user sees the dialogs' texts
        std::int64_t announcedLength = -1;     // Content-Length, or -1 when none was sent
        std::int64_t receivedLength = 0;
    };

    // The body as UTF-8 text. Fails on a status other than 200, no announced length, one
    // outside the limits, or a body that differs from what was announced.
    Result fetchText (const juce::String& address, const Limits& limits, juce::String& text,
                      const StopQuery& shouldStop = {});

    // The body into `destination`: written to a hidden temporary file beside it, checked
    // (status 200, a length announced and within the limits, and received whole), then
    // renamed over any file of that name. On failure no file is left behind.
    Result fetchFile (const juce::String& address, const juce::File& destination, const Limits& limits,
                      const StopQuery& shouldStop = {});
}
