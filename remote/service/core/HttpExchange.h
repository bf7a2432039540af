#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace velmor::remote
{
// What the service accepts from the network. A phone's requests are a few hundred bytes;
// everything beyond these bounds is an error or an attack, refused before it costs memory.
namespace limits
{
// The request line and headers live in the connection's memory pool, with the read buffer
// and the answer's head. A head that does not fit is answered 414 (request line) or 431
// (headers) and never read whole.
constexpr size_t connectionMemoryBytes = 16 * 1024;
// Path and query: the longest the protocol makes is a search text or a playlist name.
constexpr size_t maxTargetBytes = 4 * 1024;
// Query fields: the protocol's requests have a handful. The daemon keeps each field in the
// connection's memory pool and gives up on a request whose fields do not fit, without an
// answer; a request line with more fields than this closes its connection at once.
constexpr size_t maxQueryFields = 128;
// Posted bodies are presets and the artwork cache's digests: a few KiB.
constexpr size_t maxBodyBytes = 64 * 1024;
// A refused body is read and dropped until its end, so that the client reads the refusal
// instead of a reset; beyond this many bytes or this long the connection is closed.
constexpr size_t maxDrainedBytes = 16 * 1024 * 1024;
constexpr std::chrono::seconds maxDrainTime { 10 };
// A connection that sends nothing for this long is closed.
constexpr unsigned idleTimeoutSeconds = 10;
// Deadlines that no trickle of bytes extends: a connection's next request line must have
// arrived this long after the connection opened or its last request ended; a request's head
// must be whole this long after its request line; its body must arrive at the minimum rate
// after a short grace (never longer than maxDrainTime in all).
constexpr std::chrono::seconds requestLineDeadline { idleTimeoutSeconds };
constexpr std::chrono::seconds headDeadline { 5 };
constexpr std::chrono::seconds bodyGrace { 3 };
constexpr size_t minBodyBytesPerSecond = 16 * 1024;
// Connections in all, and from one address: far above what a household of phones needs,
// far below the process's descriptor limit, so that one host cannot lock the others out.
constexpr unsigned maxConnections = 256;
constexpr unsigned maxConnectionsPerAddress = 32;
// Above this many open connections, each new one closes another: the one idle longest (no
// request under way), else the oldest whose head or body is still arriving, and those from
// addresses that hold a confirmed pairing last. A request being answered or a parked status
// poll is never closed. So crowds, idle or slow, from many addresses cannot fill the
// service; the margin below maxConnections keeps every daemon thread accepting.
constexpr unsigned reapAboveConnections = maxConnections - maxConnectionsPerAddress;
} // namespace limits

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One whole request as the transport delivers it.
struct HttpRequest
{
    std::string method;
    std::string target;    // path and query as sent, not URL-decoded
    HttpHeaders headers;   // in arrival order, names as sent
    std::string body;
    std::string peer;      // the client's address: IPv4 text, or IPv6 text (IPv4-mapped given as IPv4)

    // How often a header occurs (names compared without case).
    size_t count (const std::string& name) const;
    // The first value of a header; empty when it is absent.
    std::string header (const std::string& name) const;
};

struct HttpResponse
{
    int status = 200;
    std::string body;
    std::string contentType;   // none when empty
    HttpHeaders headers;
    bool close = false;        // close the connection after this answer

    static HttpResponse empty (int status) { return HttpResponse { status, {}, {}, {}, false }; }
    // A refusal the client can read: a short text, then the connection closes.
    static HttpResponse refusal (int status);
};

// Answers one request once, from any thread; later answers are ignored. Copies share the
// answer, so a parked request can be answered by whoever holds a copy.
class HttpResponder
{
public:
    using Sink = std::function<void (HttpResponse)>;

    HttpResponder() = default;
    explicit HttpResponder (Sink sink);

    void operator() (HttpResponse response) const;
    void operator() (int status) const { (*this) (HttpResponse::empty (status)); }
    bool answered() const;

private:
    struct State
    {
        std::mutex mutex;
        bool done = false;
        Sink sink;
    };
    std::shared_ptr<State> state;
};

// Hands whole requests to the service; the service answers through the responder, at once
// or later (a parked status poll).
using HttpHandler = std::function<void (const HttpRequest&, HttpResponder)>;

// The checks made on a request's head before any of its body is read: 0 when the request
// may go on, otherwise the status it is refused with.
//   405  a method other than GET, POST, PUT, DELETE (TRACE included: nothing is echoed)
//   414  a target longer than limits::maxTargetBytes
//   400  more than one Content-Length, or one that is not a number
//   411  a body without a declared length (chunked)
//   413  a declared length over limits::maxBodyBytes
int screenHead (const HttpRequest& request);

// The standard reason phrase of the statuses the service uses.
const char* reasonPhrase (int status);
} // namespace velmor::remote
