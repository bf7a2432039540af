// Feeds arbitrary bytes to what a remote controls: a request address (first line) and a
// posted JSON body (the rest). Bad input must end in an exception the handlers answer with
// 400, never in a crash.
#include "VelmorRestService.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static VelmorRestService service;

    const std::string input (reinterpret_cast<const char*> (data), size);
    const auto newline = input.find ('\n');
    const auto address = input.substr (0, newline);
    const auto body = newline == std::string::npos ? std::string() : input.substr (newline + 1);

    try
    {
        const velmor::remote::RequestAddress request { web::uri (address) };
        for (const auto& key : { "code", "volume", "name", "id", "index" })
        {
            if (! request.has (key))
                continue;
            velmor::remote::parsePairingCode (request.text (key));
            velmor::remote::parseNumber (request.text (key));
            try
            {
                request.decoded (key);
            }
            catch (const velmor::remote::BadRequest&)
            {
            }
        }
        if (request.segmentCount() > 0)
            request.segment (request.segmentCount() - 1);
    }
    catch (const web::uri_exception&)
    {
    }

    try
    {
        const auto json = web::json::value::parse (body);
        for (auto attempt : { 0, 1, 2 })
        {
            try
            {
                if (attempt == 0)
                    service.getEQPreset (json);
                else if (attempt == 1)
                    service.getZyrPreset (json);
                else
                    service.refillArtworkCache (json);
            }
            catch (const web::json::json_exception&)
            {
            }
        }
    }
    catch (const web::json::json_exception&)
    {
    }
    return 0;
}
