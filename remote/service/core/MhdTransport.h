#pragma once

#include "HttpExchange.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace velmor::remote
{
// A set of addresses that one thread changes and others read.
class AddressSet
{
public:
    void assign (std::set<std::string> addresses)
    {
        std::lock_guard<std::mutex> lock (mutex);
        members = std::move (addresses);
    }

    bool contains (const std::string& address) const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return members.count (address) != 0;
    }

private:
    mutable std::mutex mutex;
    std::set<std::string> members;
};

// The HTTP side of the service on GNU libmicrohttpd, with the limits of HttpExchange.h.
//
// Each whole request goes to the handler on one of the daemon's threads. A request the
// handler does not answer before it returns (a parked status poll) is suspended: it costs
// no thread and no time-out until the responder answers it, from any thread. A watcher
// thread closes connections whose request line, head or body misses its deadline.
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
    // out for at most grace, closes every connection and waits for the daemon's threads to
    // let go of them, then stops the daemon. Nothing is suspended when it stops.
    void stop (std::chrono::milliseconds grace);

    bool isRunning() const;
    // The port listened on (the one the system chose when started with port 0); 0 when stopped.
    int boundPort() const;
    size_t suspendedRequests() const;

    // The addresses that hold a confirmed pairing: when the service is full, their
    // connections are the last to be closed for newcomers. Set before start.
    void setTrustedAddresses (std::shared_ptr<const AddressSet> addresses);

    // Open connections (those closed by a deadline or for a newcomer may linger a moment
    // until their daemon thread has seen the end).
    size_t openConnections() const;

    // The text of a peer address: IPv4 dotted, IPv6 as inet_ntop writes it, an IPv4-mapped
    // IPv6 address as its IPv4 part; empty for other families.
    static std::string addressText (const void* sockaddrPointer);

private:
    struct Impl;
    std::shared_ptr<Impl> impl;
};
} // namespace velmor::remote
