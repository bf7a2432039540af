#pragma once

#include <cpprest/base_uri.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmor::remote
{
// Bad input from a remote: answered 400.
struct BadRequest : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A decimal int as the remote sends it: leading white space, an optional sign, digits up
// to the first other character; empty when there is no digit or the value overflows.
std::optional<int> parseNumber (const std::string& text);

// A pairing code: one to four decimal digits, 0000 to 9999.
std::optional<int> parsePairingCode (const std::string& text);

// A request's address relative to the listener: its path segments and query keys, both
// as they arrived (not URL-decoded).
class RequestAddress
{
public:
    explicit RequestAddress (const web::uri& relative);

    const std::vector<std::string>& segments() const { return mSegments; }
    size_t segmentCount() const { return mSegments.size(); }

    // Segment n (from 0); a missing one is bad input.
    const std::string& segment (size_t n) const;

    bool has (const std::string& key) const { return mQuery.count (key) != 0; }

    // The value of a key that must be present.
    const std::string& text (const std::string& key) const;
    std::string decoded (const std::string& key) const;
    int number (const std::string& key) const;
    bool flag (const std::string& key) const;

private:
    std::vector<std::string> mSegments;
    std::map<std::string, std::string> mQuery;
};
} // namespace velmor::remote
