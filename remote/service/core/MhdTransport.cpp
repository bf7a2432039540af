#include "MhdTransport.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

namespace velmor::remote
{
namespace
{
using Clock = std::chrono::steady_clock;

// One request on its way through the daemon. The daemon's per-request pointer holds one
// reference, the responder another; the stage and answer are guarded by the transport's mutex.
struct Exchange
{
    enum class Stage
    {
        reading,    // head and body arriving
        handling,   // the handler has it
        parked,     // suspended until the responder answers
        resumed,    // answered while suspended; queued at the daemon's next call
        replied,    // the answer is queued
        finished    // the daemon is done with the request
    };

    MHD_Connection* connection = nullptr;
    HttpRequest request;
    bool headSeen = false;
    int refusal = 0;
    size_t drained = 0;
    Clock::time_point started = Clock::now();
    Stage stage = Stage::reading;
    bool counted = false;   // counted among the answers under way
    std::optional<HttpResponse> answer;
};

using ExchangeRef = std::shared_ptr<Exchange>;

bool mentions (const std::string& value, const char* word)
{
    const auto n = std::strlen (word);
    for (size_t i = 0; i + n <= value.size(); ++i)
        if (strncasecmp (value.c_str() + i, word, n) == 0)
            return true;
    return false;
}

MHD_Result queue (MHD_Connection* connection, const HttpResponse& answer)
{
    auto* response = MHD_create_response_from_buffer (answer.body.size(), const_cast<char*> (answer.body.data()),
                                                      MHD_RESPMEM_MUST_COPY);
    if (response == nullptr)
        return MHD_NO;
    if (! answer.contentType.empty())
        MHD_add_response_header (response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
    for (const auto& header : answer.headers)
        MHD_add_response_header (response, header.first.c_str(), header.second.c_str());
    if (answer.close)
        MHD_add_response_header (response, MHD_HTTP_HEADER_CONNECTION, "close");
    const auto result = MHD_queue_response (connection, static_cast<unsigned> (answer.status), response);
    MHD_destroy_response (response);
    return result;
}
} // namespace

struct MhdTransport::Impl : std::enable_shared_from_this<MhdTransport::Impl>
{
    HttpHandler handler;
    Logger log;

    mutable std::mutex mutex;
    std::condition_variable settled;
    MHD_Daemon* daemon = nullptr;
    bool stopping = false;
    std::set<Exchange*> parked;
    size_t underWay = 0;   // answered after a suspension, not yet finished

    void say (const std::string& text) const
    {
        if (log)
            log (text);
    }

    HttpResponder responderFor (const ExchangeRef& exchange)
    {
        auto self = shared_from_this();
        return HttpResponder ([self, exchange] (HttpResponse response)
                              {
                                  std::lock_guard<std::mutex> lock (self->mutex);
                                  if (exchange->stage == Exchange::Stage::finished)
                                      return;
                                  exchange->answer = std::move (response);
                                  if (exchange->stage == Exchange::Stage::parked)
                                      self->resumeLocked (*exchange);
                              });
    }

    void resumeLocked (Exchange& exchange)
    {
        parked.erase (&exchange);
        exchange.stage = Exchange::Stage::resumed;
        exchange.counted = true;
        ++underWay;
        MHD_resume_connection (exchange.connection);
    }

    // The head has arrived: read what the handler needs, and decide whether to refuse.
    MHD_Result takeHead (Exchange& exchange, MHD_Connection* connection, const char* method)
    {
        auto& request = exchange.request;
        request.method = method;
        MHD_get_connection_values (connection, MHD_HEADER_KIND,
                                   [] (void* cls, MHD_ValueKind, const char* key, const char* value) -> MHD_Result
                                   {
                                       static_cast<HttpHeaders*> (cls)->emplace_back (key != nullptr ? key : "",
                                                                                      value != nullptr ? value : "");
                                       return MHD_YES;
                                   },
                                   &request.headers);
        if (const auto* info = MHD_get_connection_info (connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
            request.peer = addressText (info->client_addr);

        exchange.refusal = screenHead (request);
        if (exchange.refusal == 0)
            return MHD_YES;

        // A client that waits for "100 Continue" sends no body once refused; a body too long
        // to drain, or none at all, leaves nothing worth reading. Otherwise the body is read
        // and dropped, and the refusal goes out at its end.
        const auto declared = request.header ("Content-Length");
        const bool hasBody = ! declared.empty() || request.count ("Transfer-Encoding") != 0;
        const bool tooLongToDrain = exchange.refusal == 413 && request.count ("Content-Length") == 1
                                    && std::strtoull (declared.c_str(), nullptr, 10) > limits::maxDrainedBytes;
        if (! hasBody || mentions (request.header ("Expect"), "100-continue") || tooLongToDrain)
        {
            exchange.stage = Exchange::Stage::replied;
            return queue (connection, HttpResponse::refusal (exchange.refusal));
        }
        return MHD_YES;
    }

    MHD_Result access (MHD_Connection* connection, const char* url, const char* method, const char* upload,
                       size_t* uploadSize, void** context)
    {
        if (*context == nullptr)
        {
            auto fresh = std::make_shared<Exchange>();
            fresh->request.target = url != nullptr ? url : "";
            *context = new ExchangeRef (std::move (fresh));
        }
        auto exchange = *static_cast<ExchangeRef*> (*context);
        exchange->connection = connection;

        if (! exchange->headSeen)
        {
            exchange->headSeen = true;
            return takeHead (*exchange, connection, method);
        }

        if (*uploadSize != 0)
        {
            const size_t size = *uploadSize;
            *uploadSize = 0;
            if (exchange->stage == Exchange::Stage::replied)
                return MHD_YES;
            if (exchange->refusal == 0 && exchange->request.body.size() + size > limits::maxBodyBytes)
            {
                exchange->refusal = 413;   // more than was declared
                exchange->request.body.clear();
                exchange->request.body.shrink_to_fit();
            }
            if (exchange->refusal != 0)
            {
                exchange->drained += size;
                if (exchange->drained > limits::maxDrainedBytes || Clock::now() - exchange->started > limits::maxDrainTime)
                {
                    exchange->stage = Exchange::Stage::replied;
                    return queue (connection, HttpResponse::refusal (exchange->refusal));
                }
                return MHD_YES;
            }
            exchange->request.body.append (upload, size);
            return MHD_YES;
        }

        // The whole request has arrived, or the daemon calls again after a resumption.
        std::unique_lock<std::mutex> lock (mutex);
        switch (exchange->stage)
        {
            case Exchange::Stage::reading:
                break;
            case Exchange::Stage::resumed:
                exchange->stage = Exchange::Stage::replied;
                return queue (connection, *exchange->answer);
            case Exchange::Stage::replied:
                return MHD_YES;
            default:
                return MHD_NO;
        }

        if (exchange->refusal != 0)
        {
            exchange->stage = Exchange::Stage::replied;
            return queue (connection, HttpResponse::refusal (exchange->refusal));
        }

        exchange->stage = Exchange::Stage::handling;
        lock.unlock();
        try
        {
            handler (exchange->request, responderFor (exchange));
        }
        catch (const std::exception& e)
        {
            say (std::string ("Request handler failed: ") + e.what());
        }
        lock.lock();

        if (exchange->answer)
        {
            exchange->stage = Exchange::Stage::replied;
            return queue (connection, *exchange->answer);
        }
        if (stopping)
        {
            exchange->stage = Exchange::Stage::replied;
            return queue (connection, HttpResponse::refusal (503));
        }
        exchange->stage = Exchange::Stage::parked;
        parked.insert (exchange.get());
        MHD_suspend_connection (connection);
        return MHD_YES;
    }

    void finished (void** context)
    {
        if (context == nullptr || *context == nullptr)
            return;
        auto* reference = static_cast<ExchangeRef*> (*context);
        {
            std::lock_guard<std::mutex> lock (mutex);
            auto& exchange = **reference;
            parked.erase (&exchange);
            exchange.stage = Exchange::Stage::finished;
            if (exchange.counted && --underWay == 0)
                settled.notify_all();
            exchange.counted = false;
        }
        delete reference;
        *context = nullptr;
    }
};

MhdTransport::MhdTransport (HttpHandler handler, Logger log)
    : impl (std::make_shared<Impl>())
{
    impl->handler = std::move (handler);
    impl->log = std::move (log);
}

MhdTransport::~MhdTransport()
{
    stop (std::chrono::milliseconds (500));
}

std::string MhdTransport::addressText (const void* sockaddrPointer)
{
    if (sockaddrPointer == nullptr)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    sockaddr_storage address {};
    const auto family = static_cast<const sockaddr*> (sockaddrPointer)->sa_family;
    if (family == AF_INET)
    {
        std::memcpy (&address, sockaddrPointer, sizeof (sockaddr_in));
        const auto& v4 = reinterpret_cast<const sockaddr_in&> (address);
        inet_ntop (AF_INET, &v4.sin_addr, text, sizeof (text));
    }
    else if (family == AF_INET6)
    {
        std::memcpy (&address, sockaddrPointer, sizeof (sockaddr_in6));
        const auto& v6 = reinterpret_cast<const sockaddr_in6&> (address);
        if (IN6_IS_ADDR_V4MAPPED (&v6.sin6_addr))
            inet_ntop (AF_INET, v6.sin6_addr.s6_addr + 12, text, sizeof (text));
        else
            inet_ntop (AF_INET6, &v6.sin6_addr, text, sizeof (text));
    }
    return text;
}

bool MhdTransport::start (const std::string& address, int port, unsigned threads, std::string& error)
{
    std::lock_guard<std::mutex> lock (impl->mutex);
    if (impl->daemon != nullptr)
        return true;

    sockaddr_storage bindTo {};
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    auto& v4 = reinterpret_cast<sockaddr_in&> (bindTo);
    auto& v6 = reinterpret_cast<sockaddr_in6&> (bindTo);
    if (inet_pton (AF_INET, address.c_str(), &v4.sin_addr) == 1)
    {
        v4.sin_family = AF_INET;
        v4.sin_port = htons (static_cast<uint16_t> (port));
    }
    else if (inet_pton (AF_INET6, address.c_str(), &v6.sin6_addr) == 1)
    {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons (static_cast<uint16_t> (port));
        flags |= MHD_USE_IPv6;
    }
    else
    {
        error = "not an IP address: " + address;
        return false;
    }

    using AccessCallback = MHD_Result (*) (void*, MHD_Connection*, const char*, const char*, const char*, const char*,
                                           size_t*, void**);
    using LogCallback = void* (*) (void*, const char*, MHD_Connection*);
    using CompletedCallback = void (*) (void*, MHD_Connection*, void**, MHD_RequestTerminationCode);
    using ErrorCallback = void (*) (void*, const char*, va_list);

    AccessCallback access = [] (void* cls, MHD_Connection* connection, const char* url, const char* method,
                                const char*, const char* upload, size_t* uploadSize, void** context)
    { return static_cast<Impl*> (cls)->access (connection, url, method, upload, uploadSize, context); };

    // Called with the request line's target as sent (query included, nothing decoded).
    LogCallback target = [] (void*, const char* uri, MHD_Connection*) -> void*
    {
        auto exchange = std::make_shared<Exchange>();
        exchange->request.target = uri != nullptr ? uri : "";
        return new ExchangeRef (std::move (exchange));
    };

    CompletedCallback completed = [] (void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode)
    { static_cast<Impl*> (cls)->finished (context); };

    ErrorCallback report = [] (void* cls, const char* format, va_list arguments)
    {
        char text[512];
        std::vsnprintf (text, sizeof (text), format, arguments);
        std::string line (text);
        while (! line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        static_cast<Impl*> (cls)->say ("HTTP: " + line);
    };

    impl->stopping = false;
    impl->underWay = 0;
    impl->daemon = MHD_start_daemon (
        flags, static_cast<uint16_t> (port), nullptr, nullptr, access, impl.get(),
        MHD_OPTION_EXTERNAL_LOGGER, report, impl.get(),
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*> (&bindTo),
        MHD_OPTION_THREAD_POOL_SIZE, std::max (1u, threads),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits::connectionMemoryBytes,
        MHD_OPTION_CONNECTION_TIMEOUT, limits::idleTimeoutSeconds,
        MHD_OPTION_CONNECTION_LIMIT, limits::maxConnections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits::maxConnectionsPerAddress,
        MHD_OPTION_URI_LOG_CALLBACK, target, impl.get(),
        MHD_OPTION_NOTIFY_COMPLETED, completed, impl.get(),
        MHD_OPTION_END);
    if (impl->daemon == nullptr)
    {
        error = "cannot listen on " + address + " port " + std::to_string (port);
        return false;
    }
    return true;
}

void MhdTransport::stop (std::chrono::milliseconds grace)
{
    MHD_Daemon* daemon = nullptr;
    MHD_socket listener = MHD_INVALID_SOCKET;
    {
        std::unique_lock<std::mutex> lock (impl->mutex);
        if (impl->daemon == nullptr)
            return;
        impl->stopping = true;
        listener = MHD_quiesce_daemon (impl->daemon);

        // The daemon must not stop with a request suspended.
        auto waiting = impl->parked;
        for (auto* exchange : waiting)
        {
            exchange->answer = HttpResponse::refusal (503);
            impl->resumeLocked (*exchange);
        }
        impl->settled.wait_for (lock, grace, [this] { return impl->underWay == 0; });
        daemon = impl->daemon;
        impl->daemon = nullptr;
    }
    MHD_stop_daemon (daemon);
    if (listener != MHD_INVALID_SOCKET)
        close (listener);
}

bool MhdTransport::isRunning() const
{
    std::lock_guard<std::mutex> lock (impl->mutex);
    return impl->daemon != nullptr;
}

size_t MhdTransport::suspendedRequests() const
{
    std::lock_guard<std::mutex> lock (impl->mutex);
    return impl->parked.size();
}
} // namespace velmor::remote
