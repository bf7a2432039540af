/*
 * Answers HTTP requests on loopback from a table of prepared bodies, with one thread that accepts
 * and a further thread for each connection. A connection's thread reads the request head, counts
 * the path, copies its route and sends the reply, after which the socket is closed. The table and
 * the counts are shared with the test's thread under one lock. The waiting loops look at the
 * stopping flag at short intervals, which lets the destructor join the threads.
 */
#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace
{
bool sendAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that
        // hung up into an error return here instead of a SIGPIPE, which would end the test
        // process.
        const auto sent = ::send (fd, data, size, MSG_NOSIGNAL);

        if (sent <= 0)
            return false;

        data += sent;
        size -= (size_t) sent;
    }

    return true;
}
}

LoopbackHttpServer::LoopbackHttpServer()
{
    listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    addr.sin_port = 0;

    if (listener < 0 || ::bind (listener, reinterpret_cast<sockaddr*> (&addr), sizeof addr) != 0
        || ::listen (listener, 16) != 0)
        throw std::runtime_error ("cannot listen on loopback");

    socklen_t length = sizeof addr;
    ::getsockname (listener, reinterpret_cast<sockaddr*> (&addr), &length);
    boundPort = ntohs (addr.sin_port);
    acceptor = std::thread ([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    stopping = true;
    // The acceptor is joined first: it is the thread that adds to connections, so the vector no
    // longer changes while the loop below walks it.
    acceptor.join();

    for (auto& t : connections)
        t.join();

    ::close (listener);
}

void LoopbackHttpServer::serve (const std::string& path, std::string body, Mode mode)
{
    std::lock_guard<std::mutex> guard (lock);
    routes[path] = Route { std::move (body), mode };
}

std::string LoopbackHttpServer::address (const std::string& path, const std::string& host) const
{
    return "http://" + host + ":" + std::to_string (boundPort) + path;
}

int LoopbackHttpServer::requestsFor (const std::string& path) const
{
    std::lock_guard<std::mutex> guard (lock);
    auto it = requests.find (path);
    return it == requests.end() ? 0 : it->second;
}

void LoopbackHttpServer::acceptLoop()
{
    while (! stopping)
    {
        pollfd p { listener, POLLIN, 0 };

        if (::poll (&p, 1, 50) <= 0)
            continue;

        const auto fd = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

        if (fd >= 0)
            connections.emplace_back ([this, fd] { answer (fd); ::close (fd); });
    }
}

void LoopbackHttpServer::answer (int fd)
{
    std::string head;
    char buffer[4096];

    while (head.find ("\r\n\r\n") == std::string::npos && head.size() < 16384 && ! stopping)
    {
        pollfd p { fd, POLLIN, 0 };

        if (::poll (&p, 1, 50) <= 0)
            continue;

        const auto got = ::recv (fd, buffer, sizeof buffer, 0);

        if (got <= 0)
            return;

        head.append (buffer, (size_t) got);
    }

    const auto firstSpace = head.find (' ');
    // Without a space firstSpace is npos, and npos + 1 wraps to 0, so this search finds nothing
    // either and the check below returns.
    const auto secondSpace = head.find (' ', firstSpace + 1);

    if (firstSpace == std::string::npos || secondSpace == std::string::npos)
        return;

    const auto path = head.substr (firstSpace + 1, secondSpace - firstSpace - 1);
    Route route;
    bool found = false;
    {
        std::lock_guard<std::mutex> guard (lock);
        // Counted before the lookup and the reply, so unknown paths count too, and a test can wait
        // for a request whose answer never completes.
        ++requests[path];
        auto it = routes.find (path);
        found = it != routes.end();

        // A copy, so that the lock is not held while the body is sent.
        if (found)
            route = it->second;
    }

    if (! found)
    {
        const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        sendAll (fd, notFound.data(), notFound.size());
        return;
    }

    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";

    if (route.mode != Mode::noLength)
        reply += "Content-Length: " + std::to_string (route.body.size()) + "\r\n";

    reply += "\r\n";

    if (! sendAll (fd, reply.data(), reply.size()))
        return;

    switch (route.mode)
    {
        case Mode::whole:
        case Mode::noLength:
            sendAll (fd, route.body.data(), route.body.size());
            break;
        case Mode::short100:
            sendAll (fd, route.body.data(), route.body.size() > 100 ? route.body.size() - 100 : 0);
            break;
        case Mode::stall:
            // At most 10 bytes go out and the socket then stays open; returning at once would
            // close it, which the client would see as a short body.
            sendAll (fd, route.body.data(), std::min<size_t> (route.body.size(), 10));
            while (! stopping)
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            break;
    }
}
