#pragma once

#include "HttpExchange.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace velmor::remote
{
// The HTTP side of the service on GNU libmicrohttpd, with the limits of HttpExchange.h.
//
// Each whole request goes to the handler on one of the daemon's threads. A request the
// handler does not answer before it returns (a parked status poll) is suspended: it costs
// no thread and no time-out until the responder answers it, from any thread.
class MhdTransport
{
public:
    using Logger = std::function<void (const std::string&)>;

    explicit MhdTransport (HttpHandler handler, Logger log = {});
    ~MhdTransport();

    MhdTransport (const MhdTransport&) = delete;
    MhdTransport& operator= (const MhdTransport&) = delete;

    // Listens on address (IPv4 or IPv6 text) and port with the given number of threads;
    // false, with the reason in error, when that fails (the port is taken).
    bool start (const std::string& address, int port, unsigned threads, std::string& error);

    // Stops accepting, answers every suspended request 503, lets the answers under way go
    // out for at most grace, then stops the daemon. Nothing is suspended when it stops.
    void stop (std::chrono::milliseconds grace);

    bool isRunning() const;
    size_t suspendedRequests() const;

    // The text of a peer address: IPv4 dotted, IPv6 as inet_ntop writes it, an IPv4-mapped
    // IPv6 address as its IPv4 part; empty for other families.
    static std::string addressText (const void* sockaddrPointer);

private:
    struct Impl;
    std::shared_ptr<Impl> impl;
};
} // namespace velmor::remote
