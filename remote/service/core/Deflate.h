#pragma once

#include <string>

namespace velmor::remote
{
// The zlib-format (RFC 1950) deflate of text at zlib's default level, or text unchanged
// when it cannot be deflated.
std::string compressString (const std::string& text);
} // namespace velmor::remote

namespace velmor::remote
{
// A status answer as it goes on the wire: the JSON text, or its deflate when the text is
// longer than the threshold (the content type then tells the remote to inflate it).
struct StatusBody
{
    std::string bytes;
    bool deflated = false;
    int gain = 0;   // percent saved by deflating, for the log
};

StatusBody encodeStatusBody (const std::string& json, long long threshold);
} // namespace velmor::remote
