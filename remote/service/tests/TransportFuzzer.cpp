// Sends arbitrary bytes over a real loopback socket to the HTTP transport, with the service's
// own handler behind it, and reads what comes back until the server closes the connection
// or stays silent for a moment. The first input byte says how the rest is sent: whole, or
// in pieces with pauses, and whether the sender half-closes. Whatever arrives must never
// crash, hang or leave anything allocated (LeakSanitizer checks at exit): heads the daemon
// gives up on, queries with thousands of keys, bodies cut short included.
#include "VelmorRestService.h"

#include <MhdTransport.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace
{
struct Server
{
    VelmorRestService service;
    velmor::remote::MhdTransport transport {
        [this] (const velmor::remote::HttpRequest& request, velmor::remote::HttpResponder respond)
        { service.handle (request, std::move (respond)); }
    };
    int port = 0;

    Server()
    {
        std::string error;
        if (! transport.start ("127.0.0.1", 0, 2, error))
            std::abort();
        port = transport.boundPort();
        if (port == 0)
            std::abort();
    }
};

bool sendAll (int socket, const uint8_t* data, size_t size)
{
    while (size > 0)
    {
        const auto sent = send (socket, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t> (sent);
    }
    return true;
}

// libFuzzer's timeout alarm (SIGALRM, installed without SA_RESTART) may land while the
// handshake is under way; connect then says EINTR and the handshake goes on without it, so
// wait for its outcome rather than take the interruption for a refusal.
bool connectTo (int socket, const sockaddr_in& address)
{
    if (connect (socket, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
        return true;
    if (errno != EINTR)
        return false;
    pollfd writable { socket, POLLOUT, 0 };
    while (poll (&writable, 1, -1) < 0)
        if (errno != EINTR)
            return false;
    int error = 0;
    socklen_t length = sizeof (error);
    if (getsockopt (socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return false;
    errno = error;
    return error == 0;
}

// Reads until the peer closes or nothing comes for quietMs; at most 1 MiB.
void drain (int socket, int quietMs)
{
    char buffer[65536];
    size_t total = 0;
    pollfd waiting { socket, POLLIN, 0 };
    while (total < (1u << 20) && poll (&waiting, 1, quietMs) > 0)
    {
        const auto got = recv (socket, buffer, sizeof (buffer), 0);
        if (got <= 0)
            return;
        total += static_cast<size_t> (got);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Server server;
    if (size == 0)
        return 0;

    const uint8_t mode = data[0];
    ++data;
    --size;

    const int socket = ::socket (AF_INET, SOCK_STREAM, 0);
    if (socket < 0)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (static_cast<uint16_t> (server.port));
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (! connectTo (socket, address))
    {
        std::fprintf (stderr, "connect to the transport: %s\n", std::strerror (errno));
        std::abort();   // the transport must keep accepting
    }

    // Pieces of 1 to 32 bytes with a short pause between them, or everything at once.
    const size_t piece = (mode & 1) != 0 ? 1 + (mode >> 3) % 32 : size;
    for (size_t at = 0; at < size; at += piece)
    {
        if (! sendAll (socket, data + at, std::min (piece, size - at)))
            break;
        if (piece < size)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    if ((mode & 2) != 0)
        shutdown (socket, SHUT_WR);
    drain (socket, (mode & 4) != 0 ? 200 : 50);
    close (socket);
    return 0;
}
