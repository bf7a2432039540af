/*
 * Splits a request's address into path segments and query values and converts them to the types
 * the routes need. The two parse functions report bad text as an empty optional, while the
 * RequestAddress accessors throw BadRequest.
 */
#include "RequestAddress.h"

#include <VelmorPlayerSDK/VelmorRemoteSDK.h>

#include <cctype>
#include <climits>

namespace velmor::remote
{
std::optional<int> parseNumber (const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace (static_cast<unsigned char> (text[i])))
        ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    long long value = 0;
    bool anyDigit = false;
    for (; i < text.size() && std::isdigit (static_cast<unsigned char> (text[i])); ++i)
    {
        anyDigit = true;
        value = value * 10 + (text[i] - '0');
        // One past INT_MAX is let through because the sign is applied later: "-2147483648" is
        // valid, "2147483648" is refused below. Stopping here also keeps the next multiplication
        // within long long.
        if (value > static_cast<long long> (INT_MAX) + 1)
            return std::nullopt;
    }

    if (! anyDigit)
        return std::nullopt;
    if (negative)
        value = -value;
    if (value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return static_cast<int> (value);
}

std::optional<int> parsePairingCode (const std::string& text)
{
    // Stricter than parseNumber, which would read "12x" as 12. At most four digits also means stoi
    // cannot overflow; "0042" gives 42.
    if (text.empty() || text.size() > 4)
        return std::nullopt;
    for (char c : text)
        if (! std::isdigit (static_cast<unsigned char> (c)))
            return std::nullopt;
    return std::stoi (text);
}

RequestAddress::RequestAddress (const web::uri& relative)
    : mSegments (web::uri::split_path (relative.path())),
      mQuery (web::uri::split_query (relative.query()))
{
}

const std::string& RequestAddress::segment (size_t n) const
{
    // Indexes start at 0 but the message counts from 1, so a missing segment(0) is reported as
    // segment 1.
    if (n >= mSegments.size())
        throw BadRequest ("missing path segment " + std::to_string (n + 1));
    return mSegments[n];
}

const std::string& RequestAddress::text (const std::string& key) const
{
    auto found = mQuery.find (key);
    if (found == mQuery.end())
        throw BadRequest ("missing query key " + key);
    return found->second;
}

std::string RequestAddress::decoded (const std::string& key) const
{
    try
    {
        // A missing key's BadRequest passes through the handler below unchanged.
        return web::uri::decode (text (key));
    }
    catch (const web::uri_exception&)
    {
        throw BadRequest ("malformed escape in " + key);
    }
}

int RequestAddress::number (const std::string& key) const
{
    if (auto value = parseNumber (text (key)))
        return *value;
    throw BadRequest ("not a number: " + key);
}

bool RequestAddress::flag (const std::string& key) const
{
    return toBool (text (key));
}
} // namespace velmor::remote
