// Feeds arbitrary bytes to the service as whole requests, the way the transport hands them
// over: a request line "METHOD TARGET", header lines "Name: value", an empty line, the body.
// Whatever arrives must be answered (400 and the like for bad input), never crash or hang.
#include "VelmorRestService.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
velmor::remote::HttpRequest parse (const std::string& input)
{
    velmor::remote::HttpRequest request;
    request.peer = "192.0.2.7";
    size_t at = 0;
    auto line = [&]
    {
        const auto end = input.find ('\n', at);
        auto text = input.substr (at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? input.size() : end + 1;
        return text;
    };

    const auto first = line();
    const auto space = first.find (' ');
    request.method = first.substr (0, space);
    request.target = space == std::string::npos ? "/" : first.substr (space + 1);
    while (at < input.size())
    {
        const auto header = line();
        if (header.empty())
            break;
        const auto colon = header.find (':');
        request.headers.emplace_back (header.substr (0, colon),
                                      colon == std::string::npos ? std::string() : header.substr (colon + 1));
    }
    request.body = input.substr (at);
    return request;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static VelmorRestService service;

    const auto request = parse (std::string (reinterpret_cast<const char*> (data), size));
    int status = 0;
    service.handle (request, velmor::remote::HttpResponder ([&status] (velmor::remote::HttpResponse response)
                                                            { status = response.status; }));
    // Status polls need a confirmed token, which no input can hold: every request is
    // answered before handle() returns.
    if (status < 200 || status > 599)
        std::abort();
    return 0;
}
