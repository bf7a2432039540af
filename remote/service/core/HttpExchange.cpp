/*
 * Provides the header lookups, head checks, refusal answers and answer-once responder used between
 * transport and service. The transport passes a request's head to screenHead; a non-zero result
 * becomes the status of a refusal, while zero lets the request go on to the handler. The handler
 * answers through an HttpResponder, whose copies share one State guarded by its mutex.
 */
#include "HttpExchange.h"

#include <strings.h>

namespace velmor::remote
{
namespace
{
bool sameName (const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strcasecmp (a.c_str(), b.c_str()) == 0;
}

bool isDecimal (const std::string& text)
{
    // Eighteen digits always fit an unsigned long long, so std::stoull in screenHead cannot throw.
    // A longer number is therefore refused with 400, not 413.
    if (text.empty() || text.size() > 18)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}
} // namespace

size_t HttpRequest::count (const std::string& name) const
{
    size_t n = 0;
    for (const auto& header : headers)
        if (sameName (header.first, name))
            ++n;
    return n;
}

std::string HttpRequest::header (const std::string& name) const
{
    for (const auto& header : headers)
        if (sameName (header.first, name))
            return header.second;
    return {};
}

HttpResponse HttpResponse::refusal (int status)
{
    HttpResponse response;
    response.status = status;
    response.body = std::to_string (status) + " " + reasonPhrase (status) + "\n";
    response.contentType = "text/plain";
    response.close = true;
    // Keep this list in step with the methods screenHead accepts.
    if (status == 405)
        response.headers.emplace_back ("Allow", "GET, POST, PUT, DELETE");
    return response;
}

HttpResponder::HttpResponder (Sink sink)
    : state (std::make_shared<State>())
{
    state->sink = std::move (sink);
}

void HttpResponder::operator() (HttpResponse response) const
{
    if (state == nullptr)
        return;
    Sink sink;
    {
        std::lock_guard<std::mutex> lock (state->mutex);
        if (state->done)
            return;
        // Set under the lock, so of two threads answering at once only the first gets the sink.
        state->done = true;
        sink = std::move (state->sink);
    }
    // Called after the lock is released, so the sink may take other locks or call answered()
    // without deadlock.
    if (sink)
        sink (std::move (response));
}

bool HttpResponder::answered() const
{
    // A default-constructed responder has nobody to answer, so it counts as answered.
    if (state == nullptr)
        return true;
    std::lock_guard<std::mutex> lock (state->mutex);
    return state->done;
}

int screenHead (const HttpRequest& request)
{
    const auto& m = request.method;
    if (m != "GET" && m != "POST" && m != "PUT" && m != "DELETE")
        return 405;
    if (request.target.size() > limits::maxTargetBytes)
        return 414;

    // Counted before the value is read, because header() returns only the first one and would hide
    // a second.
    const auto lengths = request.count ("Content-Length");
    if (lengths > 1)
        return 400;
    if (request.count ("Transfer-Encoding") != 0)
        return 411;
    if (lengths == 1)
    {
        const auto declared = request.header ("Content-Length");
        if (! isDecimal (declared))
            return 400;
        // The limit itself passes: 65536 is accepted, 65537 gets 413.
        if (std::stoull (declared) > limits::maxBodyBytes)
            return 413;
    }
    return 0;
}

const char* reasonPhrase (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 413: return "Content Too Large";
        case 414: return "URI Too Long";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Unknown";
    }
}
} // namespace velmor::remote
