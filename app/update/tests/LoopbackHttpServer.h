#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small HTTP/1.1 server on 127.0.0.1 and an ephemeral port, for the update tests. Each
// path answers one way; unknown paths get 404. It stops, and joins every connection's
// thread, when it goes out of scope.
class LoopbackHttpServer
{
public:
    enum class Mode
    {
        whole,          // Content-Length and the whole body
        noLength,       // no Content-Length; the body ends when the connection closes
        short100,       // announces the body's length, sends 100 bytes less, closes
        stall           // announces the length, sends a few bytes, then nothing
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();

    void serve (const std::string& path, std::string body, Mode mode = Mode::whole);
    int port() const { return boundPort; }
    std::string address (const std::string& path, const std::string& host = "127.0.0.1") const;
    int requestsFor (const std::string& path) const;

private:
    struct Route
    {
        std::string body;
        Mode mode = Mode::whole;
    };

    void acceptLoop();
    void answer (int connection);

    int listener = -1;
    int boundPort = 0;
    std::atomic<bool> stopping { false };
    mutable std::mutex lock;
    std::map<std::string, Route> routes;
    std::map<std::string, int> requests;
    std::vector<std::thread> connections;
    std::thread acceptor;
};
