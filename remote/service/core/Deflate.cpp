/*
 * Deflates text in memory with zlib and builds status bodies from it, leaving a text no longer
 * than the threshold as it is.
 */
#include "Deflate.h"

#include <climits>
#include <zlib.h>

namespace velmor::remote
{
std::string compressString (const std::string& text)
{
    // zlib's avail_in and avail_out are unsigned int, so a larger size would be cut short by the
    // casts below.
    if (text.size() > UINT_MAX)
        return text;

    z_stream stream {};
    if (deflateInit2 (&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return text;

    // With room for the worst case, a single deflate call with Z_FINISH can complete the stream.
    const uLong bound = deflateBound (&stream, static_cast<uLong> (text.size()));
    if (bound > UINT_MAX)
    {
        deflateEnd (&stream);
        return text;
    }

    std::string out (bound, '\0');
    stream.next_in = reinterpret_cast<Bytef*> (const_cast<char*> (text.data()));
    stream.avail_in = static_cast<uInt> (text.size());
    stream.next_out = reinterpret_cast<Bytef*> (out.data());
    stream.avail_out = static_cast<uInt> (out.size());

    const int result = deflate (&stream, Z_FINISH);
    out.resize (stream.total_out);
    deflateEnd (&stream);

    return result == Z_STREAM_END ? out : text;
}
} // namespace velmor::remote

namespace velmor::remote
{
StatusBody encodeStatusBody (const std::string& json, long long threshold)
{
    StatusBody body;
    if (static_cast<long long> (json.size()) <= threshold)
    {
        body.bytes = json;
        return body;
    }

    body.bytes = compressString (json);
    body.deflated = true;
    // 1000 bytes deflated to 250 give 75; a result larger than the text gives a negative gain.
    body.gain = static_cast<int> (100.0f - static_cast<float> (body.bytes.size()) * 100.0f / static_cast<float> (json.size()));
    return body;
}
} // namespace velmor::remote
