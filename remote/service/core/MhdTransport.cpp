#include "MhdTransport.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

namespace velmor::remote
{
namespace
{
using Clock = std::chrono::steady_clock;

// How long a stop waits for the daemon's threads to close the connections it has shut. They
// do so at once; the ceiling only keeps a thread that never returns from holding up the stop.
constexpr std::chrono::seconds closingCeiling { 10 };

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
    std::condition_variable watcherWakes;
    MHD_Daemon* daemon = nullptr;
    bool stopping = false;
    std::set<Exchange*> parked;
    size_t underWay = 0;   // answered after a suspension, not yet finished
    size_t admitting = 0;  // accepted by the daemon, not yet reported started
    std::shared_ptr<const AddressSet> trusted;
    std::thread watcher;

    // Every open connection and where its current request stands. Nothing of a request is
    // allocated before its head is whole: a head the daemon gives up on (a pool too small
    // for its fields) leaves nothing behind but this entry, erased when the connection closes.
    enum class Phase
    {
        waiting,   // no request under way: the next request line is due
        head,      // request line read, headers arriving
        body,      // head read, body arriving
        busy,      // with the handler, or its answer going out
        parked     // a suspended status poll
    };

    struct Peer
    {
        int socket = -1;   // -1 once shut down
        std::string address;
        Phase phase = Phase::waiting;
        Clock::time_point since = Clock::now();   // when the phase began
        Clock::time_point deadline = Clock::now() + limits::requestLineDeadline;
        std::string target;   // the request line's target, as sent
        std::thread::id reader;   // the daemon thread that read the request line
    };
    std::map<MHD_Connection*, Peer> peers;

    static bool mayClose (const Peer& peer)
    {
        return peer.socket >= 0 && (peer.phase == Phase::waiting || peer.phase == Phase::head || peer.phase == Phase::body);
    }

    // Shutting the socket down makes its daemon thread see the end of the stream and close
    // the connection in its own time. The socket stays open until the daemon reports the
    // connection closed, which takes the lock first.
    static void shut (Peer& peer)
    {
        shutdown (peer.socket, SHUT_RDWR);
        peer.socket = -1;
    }

    void enter (MHD_Connection* connection, Phase phase, Clock::duration allowed)
    {
        auto found = peers.find (connection);
        if (found == peers.end())
            return;
        const auto now = Clock::now();
        found->second.phase = phase;
        found->second.since = now;
        found->second.deadline = now + allowed;
    }

    void connectionStarted (MHD_Connection* connection)
    {
        const auto* fd = MHD_get_connection_info (connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const auto* client = MHD_get_connection_info (connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        std::lock_guard<std::mutex> lock (mutex);
        if (admitting > 0)
            --admitting;
        auto& fresh = peers[connection];
        fresh.socket = fd != nullptr ? fd->connect_fd : -1;
        fresh.address = client != nullptr ? addressText (client->client_addr) : std::string();
        if (stopping)
        {
            // Accepted just before the stop began: it closes with the others.
            if (fresh.socket >= 0)
                shut (fresh);
            return;
        }
        if (peers.size() <= limits::reapAboveConnections)
            return;

        // Make room: idle before slow, strangers before paired phones, oldest first.
        Peer* victim = nullptr;
        auto rank = [this] (const Peer& peer)
        { return std::make_tuple (trusted != nullptr && trusted->contains (peer.address), peer.phase != Phase::waiting, peer.since); };
        for (auto& [other, peer] : peers)
            if (other != connection && mayClose (peer) && (victim == nullptr || rank (peer) < rank (*victim)))
                victim = &peer;
        if (victim != nullptr)
            shut (*victim);
    }

    void connectionClosed (MHD_Connection* connection)
    {
        std::lock_guard<std::mutex> lock (mutex);
        peers.erase (connection);
        if (stopping && peers.empty() && admitting == 0)
            settled.notify_all();
    }

    void requestLineRead (MHD_Connection* connection, const char* uri)
    {
        std::lock_guard<std::mutex> lock (mutex);
        enter (connection, Phase::head, limits::headDeadline);
        auto found = peers.find (connection);
        if (found == peers.end())
            return;
        found->second.target = uri != nullptr ? uri : "";
        found->second.reader = std::this_thread::get_id();

        const auto& target = found->second.target;
        const auto query = target.find ('?');
        if (query != std::string::npos && found->second.socket >= 0
            && static_cast<size_t> (std::count (target.begin() + static_cast<std::ptrdiff_t> (query), target.end(), '&'))
                   >= limits::maxQueryFields)
            shut (found->second);
    }

    // Closes the connections that missed their deadline, until the transport stops.
    void watch()
    {
        std::unique_lock<std::mutex> lock (mutex);
        while (! stopping)
        {
            watcherWakes.wait_for (lock, std::chrono::milliseconds (250));
            const auto now = Clock::now();
            for (auto& [connection, peer] : peers)
                if (mayClose (peer) && peer.deadline < now)
                    shut (peer);
        }
    }

    void say (const std::string& text) const
    {
        if (log)
            log (text);
    }

    // The daemon refuses a head whose Content-Length it cannot read before the handler sees
    // it, and its own refusal goes out with its head written twice. It reports the refusal
    // first, on the thread that reads the head: that connection gets the transport's own
    // refusal instead, once, and its sending side is shut, so that the daemon's copy goes
    // nowhere and the daemon closes the connection. When the thread holds more than one head
    // under way, the one meant cannot be told and the daemon's answer stands.
    void daemonReported (const std::string& line)
    {
        const int status = line.rfind ("Too large value of 'Content-Length'", 0) == 0      ? 413
                           : line.rfind ("Failed to parse `Content-Length'", 0) == 0 ? 400
                                                                                      : 0;
        if (status == 0)
            return;

        std::lock_guard<std::mutex> lock (mutex);
        Peer* meant = nullptr;
        for (auto& [connection, peer] : peers)
        {
            if (peer.socket < 0 || peer.phase != Phase::head || peer.reader != std::this_thread::get_id())
                continue;
            if (meant != nullptr)
                return;
            meant = &peer;
        }
        if (meant == nullptr)
            return;

        const auto refusal = HttpResponse::refusal (status);
        std::string bytes = "HTTP/1.1 " + std::to_string (status) + " " + reasonPhrase (status) + "\r\nConnection: close\r\n";
        bytes += "Content-Type: " + refusal.contentType + "\r\nContent-Length: " + std::to_string (refusal.body.size()) + "\r\n\r\n";
        bytes += refusal.body;
        // A fresh connection's send buffer takes these few bytes whole.
        [[maybe_unused]] const auto sent = send (meant->socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        shutdown (meant->socket, SHUT_WR);
        meant->socket = -1;
        meant->phase = Phase::busy;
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
        enter (exchange.connection, Phase::busy, {});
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

        const auto declared = request.header ("Content-Length");
        const auto length = request.count ("Content-Length") == 1 ? std::strtoull (declared.c_str(), nullptr, 10) : 0ull;
        const auto encodings = request.count ("Transfer-Encoding");
        const bool chunked = encodings == 1 && strcasecmp (request.header ("Transfer-Encoding").c_str(), "chunked") == 0;
        const bool hasBody = length > 0 || encodings != 0;

        // A body must keep coming at the minimum rate; one of unknown length gets the longest time.
        const auto bodyTime = [&]
        {
            if (encodings != 0)
                return Clock::duration (limits::maxDrainTime);
            const auto seconds = std::min (length, static_cast<unsigned long long> (limits::maxDrainedBytes))
                                 / limits::minBodyBytesPerSecond;
            return std::min (Clock::duration (limits::bodyGrace + std::chrono::seconds (seconds)),
                             Clock::duration (limits::maxDrainTime));
        };

        if (exchange.refusal == 0)
        {
            std::lock_guard<std::mutex> lock (mutex);
            if (hasBody)
                enter (connection, Phase::body, bodyTime());
            else
                enter (connection, Phase::busy, {});
            return MHD_YES;
        }

        // A client that waits for "100 Continue" sends no body once refused; a body too long
        // to drain, one whose end the daemon cannot find (an encoding other than chunked), or
        // none at all, leaves nothing worth reading. Otherwise the body is read and dropped,
        // and the refusal goes out at its end.
        const bool tooLongToDrain = exchange.refusal == 413 && length > limits::maxDrainedBytes;
        if (! hasBody || mentions (request.header ("Expect"), "100-continue") || tooLongToDrain
            || (encodings != 0 && ! chunked) || exchange.refusal == 400)
        {
            {
                std::lock_guard<std::mutex> lock (mutex);
                enter (connection, Phase::busy, {});
            }
            exchange.stage = Exchange::Stage::replied;
            return queue (connection, HttpResponse::refusal (exchange.refusal));
        }
        std::lock_guard<std::mutex> lock (mutex);
        enter (connection, Phase::body, bodyTime());
        return MHD_YES;
    }

    MHD_Result access (MHD_Connection* connection, const char* url, const char* method, const char* upload,
                       size_t* uploadSize, void** context)
    {
        if (*context == nullptr)
        {
            auto fresh = std::make_shared<Exchange>();
            {
                std::lock_guard<std::mutex> lock (mutex);
                if (auto found = peers.find (connection); found != peers.end() && ! found->second.target.empty())
                    fresh->request.target = std::move (found->second.target);
                else
                    fresh->request.target = url != nullptr ? url : "";
            }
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
        enter (connection, Phase::busy, {});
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
        enter (connection, Phase::parked, {});
        parked.insert (exchange.get());
        MHD_suspend_connection (connection);
        return MHD_YES;
    }

    void finished (MHD_Connection* connection, void** context)
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            enter (connection, Phase::waiting, limits::requestLineDeadline);
        }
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
    using AdmitCallback = MHD_Result (*) (void*, const sockaddr*, socklen_t);

    // Once the transport stops, a connection the daemon accepts is closed at once.
    AdmitCallback admit = [] (void* cls, const sockaddr*, socklen_t) -> MHD_Result
    {
        auto* self = static_cast<Impl*> (cls);
        std::lock_guard<std::mutex> lock (self->mutex);
        if (self->stopping)
            return MHD_NO;
        ++self->admitting;
        return MHD_YES;
    };

    AccessCallback access = [] (void* cls, MHD_Connection* connection, const char* url, const char* method,
                                const char*, const char* upload, size_t* uploadSize, void** context)
    { return static_cast<Impl*> (cls)->access (connection, url, method, upload, uploadSize, context); };

    // Called with the request line's target as sent (query included, nothing decoded).
    // Nothing is allocated for the request here: the daemon may yet give the request up
    // without a word (its pool too small for the query's fields), and then never reports
    // it finished.
    LogCallback target = [] (void* cls, const char* uri, MHD_Connection* connection) -> void*
    {
        static_cast<Impl*> (cls)->requestLineRead (connection, uri);
        return nullptr;
    };

    CompletedCallback completed = [] (void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode)
    { static_cast<Impl*> (cls)->finished (connection, context); };

    using ConnectionCallback = void (*) (void*, MHD_Connection*, void**, MHD_ConnectionNotificationCode);
    ConnectionCallback noticed = [] (void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code)
    {
        if (code == MHD_CONNECTION_NOTIFY_STARTED)
            static_cast<Impl*> (cls)->connectionStarted (connection);
        else
            static_cast<Impl*> (cls)->connectionClosed (connection);
    };

    ErrorCallback report = [] (void* cls, const char* format, va_list arguments)
    {
        char text[512];
        std::vsnprintf (text, sizeof (text), format, arguments);
        std::string line (text);
        while (! line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        static_cast<Impl*> (cls)->say ("HTTP: " + line);
        static_cast<Impl*> (cls)->daemonReported (line);
    };

    impl->stopping = false;
    impl->underWay = 0;
    impl->admitting = 0;
    impl->daemon = MHD_start_daemon (
        flags, static_cast<uint16_t> (port), admit, impl.get(), access, impl.get(),
        MHD_OPTION_EXTERNAL_LOGGER, report, impl.get(),
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*> (&bindTo),
        MHD_OPTION_THREAD_POOL_SIZE, std::max (1u, threads),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits::connectionMemoryBytes,
        MHD_OPTION_CONNECTION_TIMEOUT, limits::idleTimeoutSeconds,
        MHD_OPTION_CONNECTION_LIMIT, limits::maxConnections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits::maxConnectionsPerAddress,
        MHD_OPTION_URI_LOG_CALLBACK, target, impl.get(),
        MHD_OPTION_NOTIFY_COMPLETED, completed, impl.get(),
        MHD_OPTION_NOTIFY_CONNECTION, noticed, impl.get(),
        MHD_OPTION_END);
    if (impl->daemon == nullptr)
    {
        error = "cannot listen on " + address + " port " + std::to_string (port);
        return false;
    }
    impl->watcher = std::thread ([raw = impl.get()] { raw->watch(); });
    return true;
}

void MhdTransport::stop (std::chrono::milliseconds grace)
{
    MHD_Daemon* daemon = nullptr;
    size_t lingering = 0;
    {
        std::unique_lock<std::mutex> lock (impl->mutex);
        if (impl->daemon == nullptr)
            return;
        // New connections are turned away from here on. The daemon keeps listening until it
        // stops: taking its listening socket away from a pool of threads that poll it
        // (MHD_quiesce_daemon) races with those threads and can abort the process.
        impl->stopping = true;

        // The daemon must not stop with a request suspended.
        auto waiting = impl->parked;
        for (auto* exchange : waiting)
        {
            exchange->answer = HttpResponse::refusal (503);
            impl->resumeLocked (*exchange);
        }
        impl->settled.wait_for (lock, grace, [this] { return impl->underWay == 0; });

        // The daemon is told to stop only once it holds no connection. A daemon thread that
        // refuses a head on its own (a Content-Length it cannot read, a malformed header line,
        // a head too large) queues its refusal and at once writes the refusal's head; once the
        // daemon is told to stop, queuing does nothing but reports success, and the thread then
        // reads a refusal that is not there: the process crashes. So every connection is shut
        // (those that open meanwhile too, as they open), and its thread closes it in its own time.
        for (auto& entry : impl->peers)
            if (entry.second.socket >= 0)
                Impl::shut (entry.second);
        // One the daemon accepted before the stop is reported started a moment later, and shut then.
        if (! impl->settled.wait_for (lock, closingCeiling, [this] { return impl->peers.empty() && impl->admitting == 0; }))
            lingering = impl->peers.size() + impl->admitting;
        daemon = impl->daemon;
        impl->daemon = nullptr;
        impl->watcherWakes.notify_all();
    }
    if (lingering != 0)
        impl->say ("HTTP: " + std::to_string (lingering) + " connection(s) still open as the server stops");
    if (impl->watcher.joinable())
        impl->watcher.join();
    MHD_stop_daemon (daemon);
}

bool MhdTransport::isRunning() const
{
    std::lock_guard<std::mutex> lock (impl->mutex);
    return impl->daemon != nullptr;
}

int MhdTransport::boundPort() const
{
    std::lock_guard<std::mutex> lock (impl->mutex);
    if (impl->daemon == nullptr)
        return 0;
    const auto* info = MHD_get_daemon_info (impl->daemon, MHD_DAEMON_INFO_BIND_PORT);
    return info != nullptr ? info->port : 0;
}

size_t MhdTransport::suspendedRequests() const
{
    std::lock_guard<std::mutex> lock (impl->mutex);
    return impl->parked.size();
}

void MhdTransport::setTrustedAddresses (std::shared_ptr<const AddressSet> addresses)
{
    std::lock_guard<std::mutex> lock (impl->mutex);
    impl->trusted = std::move (addresses);
}

size_t MhdTransport::openConnections() const
{
    std::lock_guard<std::mutex> lock (impl->mutex);
    return impl->peers.size();
}
} // namespace velmor::remote
