#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <string>

namespace velmor::remote
{
// A remote's device name as the application receives it: valid UTF-8 (each invalid byte
// becomes U+FFFD), without control characters (C0, DEL, C1), cut at a character boundary
// so that it fits maxBytes.
std::string sanitiseName (const std::string& name, size_t maxBytes);

// How fast new pending pairing records may be made: at most perAddress a second from one
// address and total a second from all. So that addresses that keep the total full cannot
// lock others out, an address admitted nothing for quietTime draws on a reserve of another
// total a second. Only admitted requests are counted, so the state stays as small as the
// limits.
class PairingRateLimit
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds quietTime { 5 };

    PairingRateLimit (size_t perAddress, size_t total) : perAddress (perAddress), total (total) {}

    // True, and counted, when a new record from this address is within the limits now.
    bool admit (const std::string& address, Clock::time_point now = Clock::now());

private:
    void forgetBefore (Clock::time_point now);

    size_t perAddress;
    size_t total;
    std::deque<std::pair<Clock::time_point, std::string>> admitted;   // the last second's, oldest first
    std::deque<Clock::time_point> reserved;                           // the last second's from the reserve
    std::map<std::string, size_t> byAddress;
    std::map<std::string, Clock::time_point> lastAdmitted;            // within quietTime
};
} // namespace velmor::remote
