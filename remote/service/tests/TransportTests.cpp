// The HTTP transport on a loopback port, its head checks, and the pairing rules' pure parts.
#include <HttpExchange.h>
#include <MhdTransport.h>
#include <PairingRules.h>

#include <gtest/gtest.h>

#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <iterator>
#include <future>
#include <thread>
#include <vector>

using namespace velmor::remote;

namespace
{
HttpRequest head (const std::string& method, const std::string& target, HttpHeaders headers = {})
{
    HttpRequest r;
    r.method = method;
    r.target = target;
    r.headers = std::move (headers);
    return r;
}

int freePort()
{
    const int s = socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    socklen_t length = sizeof (address);
    getsockname (s, reinterpret_cast<sockaddr*> (&address), &length);
    close (s);
    return ntohs (address.sin_port);
}

// Waits until the condition holds, looking every 5 ms; false only after a ceiling that
// catches a hang, however loaded the machine.
bool eventually (const std::function<bool()>& condition)
{
    const auto ceiling = std::chrono::steady_clock::now() + std::chrono::minutes (5);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > ceiling)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

// Sends the bytes and reads until the server closes or a whole answer (by its length) is in.
std::string roundTrip (int port, const std::string& data)
{
    const int s = socket (AF_INET, SOCK_STREAM, 0);
    timeval limit { 300, 0 };   // a ceiling that only catches a hang
    setsockopt (s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof (limit));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (static_cast<uint16_t> (port));
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    std::string received;
    if (connect (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
    {
        for (size_t sent = 0; sent < data.size();)
        {
            const auto n = send (s, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t> (n);
        }
        char buffer[4096];
        for (;;)
        {
            const auto n = recv (s, buffer, sizeof (buffer), 0);
            if (n <= 0)
                break;
            received.append (buffer, static_cast<size_t> (n));
            const auto end = received.find ("\r\n\r\n");
            const auto lengthAt = received.find ("Content-Length: ");
            if (end != std::string::npos && lengthAt != std::string::npos && lengthAt < end
                && received.size() >= end + 4 + std::stoul (received.substr (lengthAt + 16)))
                break;
        }
    }
    close (s);
    return received;
}

int statusOf (const std::string& answer)
{
    return answer.size() > 12 && answer.compare (0, 7, "HTTP/1.") == 0 ? std::stoi (answer.substr (9, 3)) : 0;
}
} // namespace

TEST (HttpExchangeTest, HeadChecks)
{
    const struct
    {
        HttpRequest request;
        int status;
    } cases[] = {
        { head ("GET", "/status?token=x"), 0 },
        { head ("POST", "/x", { { "Content-Length", "65536" } }), 0 },
        { head ("POST", "/x", { { "Content-Length", "65537" } }), 413 },
        { head ("POST", "/x", { { "content-length", "99999999999999999999" } }), 400 },
        { head ("POST", "/x", { { "Content-Length", "-1" } }), 400 },
        { head ("POST", "/x", { { "Content-Length", "2" }, { "CONTENT-LENGTH", "2" } }), 400 },
        { head ("POST", "/x", { { "Transfer-Encoding", "chunked" } }), 411 },
        { head ("TRACE", "/"), 405 },
        { head ("HEAD", "/"), 405 },
        { head ("get", "/"), 405 },
        { head ("DELETE", std::string (4096, 'a')), 0 },
        { head ("GET", std::string (4097, 'a')), 414 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (screenHead (c.request), c.status) << c.request.method << " " << c.request.target.substr (0, 20);

    const auto refusal = HttpResponse::refusal (405);
    EXPECT_TRUE (refusal.close);
    EXPECT_EQ (refusal.body, "405 Method Not Allowed\n");
}

TEST (HttpExchangeTest, AResponderAnswersOnce)
{
    std::atomic<int> answers { 0 };
    HttpResponder respond ([&] (HttpResponse) { ++answers; });
    auto copy = respond;
    std::thread other ([copy] { copy (200); });
    respond (304);
    other.join();
    EXPECT_EQ (answers, 1);
    EXPECT_TRUE (copy.answered());
}

TEST (PairingRulesTest, NamesAreCleanUtf8WithinTheLimit)
{
    const struct
    {
        std::string in;
        std::string out;
    } cases[] = {
        { "iPad", "iPad" },
        { std::string (45, 'N'), std::string (39, 'N') },
        { "caf\xC3\xA9", "caf\xC3\xA9" },
        { std::string (38, 'a') + "\xC3\xA9", std::string (38, 'a') },                    // no half character
        { std::string (37, 'a') + "\xE2\x82\xAC", std::string (37, 'a') },                // nor two thirds
        { std::string (35, 'a') + "\xF0\x9F\x8E\xB5", std::string (35, 'a') + "\xF0\x9F\x8E\xB5" },
        { "a\xFF" "b", "a\xEF\xBF\xBD" "b" },                                             // invalid byte
        { "\xC3", "\xEF\xBF\xBD" },                                                       // cut sequence
        { "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" },                                       // overlong
        { "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },                       // surrogate
        { "a\nb\tc\x7F" "d\xC2\x85" "e", "abcde" },                                       // C0, DEL, C1
        { std::string ("a\0b", 3), "ab" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (sanitiseName (c.in, 39), c.out) << c.in;
}

TEST (PairingRulesTest, RateLimitPerAddressAndInAll)
{
    PairingRateLimit limit (2, 10);
    const auto t0 = PairingRateLimit::Clock::now();
    const auto ms = [] (int n) { return std::chrono::milliseconds (n); };

    EXPECT_TRUE (limit.admit ("a", t0));
    EXPECT_TRUE (limit.admit ("a", t0 + ms (10)));
    EXPECT_FALSE (limit.admit ("a", t0 + ms (20)));
    EXPECT_FALSE (limit.admit ("a", t0 + ms (999))) << "refusals are not counted, the window is one second";
    EXPECT_TRUE (limit.admit ("a", t0 + ms (1001)));

    int admitted = 0;
    for (int i = 0; i < 30; ++i)
        admitted += limit.admit ("b" + std::to_string (i), t0 + ms (1100)) ? 1 : 0;
    EXPECT_EQ (admitted, 19) << "ten in all a second (one was taken by a within it), and a reserve of ten "
                                "for addresses admitted nothing for five seconds";
    EXPECT_TRUE (limit.admit ("c", t0 + ms (2200)));
}

TEST (PairingRulesTest, FloodingAddressesLeaveANewAddressItsShare)
{
    PairingRateLimit limit (2, 10);
    const auto t0 = PairingRateLimit::Clock::now();
    const auto ms = [] (int n) { return std::chrono::milliseconds (n); };

    // Eight addresses ask 20 times a second each; from the third second on, another new
    // phone asks each second (a waiting phone's later requests find its record and are not
    // counted).
    int phoneTries = 0, phoneAdmitted = 0;
    size_t floodAdmitted = 0;
    for (int t = 0; t < 10000; t += 50)
    {
        for (int f = 0; f < 8; ++f)
            floodAdmitted += limit.admit ("flood" + std::to_string (f), t0 + ms (t)) ? 1 : 0;
        if (t >= 3000 && t % 1000 == 0)
        {
            ++phoneTries;
            phoneAdmitted += limit.admit ("phone" + std::to_string (t), t0 + ms (t)) ? 1 : 0;
        }
    }
    EXPECT_EQ (phoneAdmitted, phoneTries) << "each new phone is admitted at its first request";
    EXPECT_LE (floodAdmitted, 10u * 10u + 8u) << "the flood keeps to the total, apart from each address's first request";
}

TEST (MhdTransportTest, AddressTexts)
{
    sockaddr_in v4 {};
    v4.sin_family = AF_INET;
    inet_pton (AF_INET, "192.168.1.20", &v4.sin_addr);
    EXPECT_EQ (MhdTransport::addressText (&v4), "192.168.1.20");

    sockaddr_in6 v6 {};
    v6.sin6_family = AF_INET6;
    inet_pton (AF_INET6, "fe80::1:2", &v6.sin6_addr);
    EXPECT_EQ (MhdTransport::addressText (&v6), "fe80::1:2");
    inet_pton (AF_INET6, "::ffff:10.0.0.7", &v6.sin6_addr);
    EXPECT_EQ (MhdTransport::addressText (&v6), "10.0.0.7");
    inet_pton (AF_INET6, "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", &v6.sin6_addr);
    EXPECT_EQ (MhdTransport::addressText (&v6).size(), 38u);
}

// Requests to "/park" wait until the test answers them; others are answered with what the
// handler saw.
class LiveTransport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        transport = std::make_unique<MhdTransport> (
            [this] (const HttpRequest& r, HttpResponder respond)
            {
                if (r.target == "/park")
                {
                    std::lock_guard<std::mutex> lock (mutex);
                    parked.push_back (respond);
                    return;
                }
                HttpResponse response;
                response.body = r.method + " " + r.target + " " + r.peer + " " + std::to_string (r.body.size());
                respond (response);
            });
        port = freePort();
        std::string error;
        ASSERT_TRUE (transport->start ("127.0.0.1", port, 2, error)) << error;
    }

    void waitForParked (size_t n)
    {
        eventually ([&] { return transport->suspendedRequests() >= n; });
        ASSERT_EQ (transport->suspendedRequests(), n);
    }

    std::unique_ptr<MhdTransport> transport;
    int port = 0;
    std::mutex mutex;
    std::vector<HttpResponder> parked;
};

TEST_F (LiveTransport, DeliversWholeRequestsAsSent)
{
    const auto answer = roundTrip (port, "GET /a%20b/c?x=%2F&y HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ (statusOf (answer), 200);
    EXPECT_NE (answer.find ("GET /a%20b/c?x=%2F&y 127.0.0.1 0"), std::string::npos) << answer;

    const auto posted = roundTrip (port, "POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\n\r\nhello");
    EXPECT_NE (posted.find ("POST /p 127.0.0.1 5"), std::string::npos) << posted;

    EXPECT_EQ (statusOf (roundTrip (port, "TRACE / HTTP/1.1\r\nHost: t\r\nX-Secret: s\r\n\r\n")), 405);
    EXPECT_EQ (statusOf (roundTrip (port, "GET / HTTP/1.1\r\nHost: t\r\nX: " + std::string (20000, 'a') + "\r\n\r\n")), 431);
    EXPECT_EQ (statusOf (roundTrip (port, "GET /" + std::string (5000, 'a') + " HTTP/1.1\r\nHost: t\r\n\r\n")), 414);

    // A body over the limit is read to its end, then refused; the client reads the refusal.
    const auto big = roundTrip (port, "POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: 200000\r\n\r\n" + std::string (200000, 'x'));
    EXPECT_EQ (statusOf (big), 413);
}

// A head whose Content-Length cannot be read gets one answer, and the connection is
// closed: everything the server sends until it closes is read and its answers counted.
TEST_F (LiveTransport, AMalformedContentLengthGetsOneAnswerThenTheConnectionCloses)
{
    const struct
    {
        const char* length;
        int status;
    } cases[] = {
        { "2, 2", 400 }, { "-1", 400 }, { "+2", 400 }, { "abc", 400 }, { "2 ", 400 }, { "2 x", 400 }, { "0x2", 400 }, { "", 400 },
        { "99999999999999999999", 413 }, { "18446744073709551616", 413 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        const int s = socket (AF_INET, SOCK_STREAM, 0);
        timeval limit { 20, 0 };
        setsockopt (s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof (limit));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons (static_cast<uint16_t> (port));
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        ASSERT_EQ (connect (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
        const std::string head = std::string ("POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: ") + c.length + "\r\n\r\n";
        ASSERT_EQ (send (s, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t> (head.size()));

        std::string received;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = recv (s, buffer, sizeof (buffer), 0)) > 0)
            received.append (buffer, static_cast<size_t> (n));
        const int error = n < 0 ? errno : 0;
        close (s);

        EXPECT_EQ (n, 0) << "the server closes the connection (errno " << error << ")";
        EXPECT_EQ (statusOf (received), c.status) << received;
        size_t answers = 0;
        for (auto at = received.find ("HTTP/1."); at != std::string::npos; at = received.find ("HTTP/1.", at + 1))
            ++answers;
        EXPECT_EQ (answers, 1u) << received;
    }
}

namespace
{
// A connection to the loopback port that has sent the bytes; -1 when it cannot be made.
int sendTo (int port, const std::string& data)
{
    const int s = socket (AF_INET, SOCK_STREAM, 0);
    timeval limit { 300, 0 };   // a ceiling that only catches a hang
    setsockopt (s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof (limit));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (static_cast<uint16_t> (port));
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (connect (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || send (s, data.data(), data.size(), MSG_NOSIGNAL) != static_cast<ssize_t> (data.size()))
    {
        close (s);
        return -1;
    }
    return s;
}
} // namespace

// The daemon refuses a head whose Content-Length it cannot read on its own, before the
// handler sees it, and it reports that first. A client that leaves at once, however it
// leaves, costs the service nothing: the next request is answered.
TEST_F (LiveTransport, ClientsThatLeaveRightAfterARefusedHeadLeaveTheServiceServing)
{
    enum class Leaving
    {
        closes,       // an orderly close, the refusal unread
        resets,       // a reset (no lingering)
        halfCloses,   // stops sending, reads the refusal, then closes
    };
    for (const auto leaving : { Leaving::closes, Leaving::resets, Leaving::halfCloses })
        for (const char* length : { "abc", "99999999999999999999" })
        {
            SCOPED_TRACE (std::string (length) + " " + std::to_string (static_cast<int> (leaving)));
            // A few rounds each: the daemon's thread meets the client's end at different moments.
            for (int round = 0; round < 8; ++round)
            {
                const int s = sendTo (port, std::string ("POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: ") + length + "\r\n\r\n");
                ASSERT_GE (s, 0);
                if (leaving == Leaving::resets)
                {
                    const linger abort { 1, 0 };
                    setsockopt (s, SOL_SOCKET, SO_LINGER, &abort, sizeof (abort));
                }
                else if (leaving == Leaving::halfCloses)
                {
                    shutdown (s, SHUT_WR);
                    char buffer[4096];
                    while (recv (s, buffer, sizeof (buffer), 0) > 0)
                        ;
                }
                close (s);
            }
            EXPECT_EQ (statusOf (roundTrip (port, "GET /next HTTP/1.1\r\nHost: t\r\n\r\n")), 200);
        }
}

// A stop that comes while the daemon's thread is inside its own refusal of a head waits for
// that connection: the daemon must not be told to stop while a thread of it is refusing.
TEST (TransportStop, AStopWhileTheDaemonRefusesAHeadClosesTheConnectionAndStops)
{
    for (const char* length : { "abc", "99999999999999999999" })
    {
        SCOPED_TRACE (length);
        std::mutex mutex;
        std::condition_variable changed;
        bool refusing = false;
        bool stopping = false;
        MhdTransport transport ([] (const HttpRequest&, HttpResponder respond) { respond (HttpResponse {}); },
                                [&] (const std::string& line)
                                {
                                    // The daemon reports the refusal before it makes it.
                                    if (line.find ("Content-Length'") == std::string::npos)
                                        return;
                                    std::unique_lock<std::mutex> lock (mutex);
                                    if (refusing)
                                        return;
                                    refusing = true;
                                    changed.notify_all();
                                    changed.wait_for (lock, std::chrono::minutes (5), [&] { return stopping; });
                                    lock.unlock();
                                    // Holds the daemon's thread here while the stop goes on: a stop that
                                    // did not wait for the connection would reach the daemon meanwhile.
                                    // The test's checks hold however long either side takes.
                                    std::this_thread::sleep_for (std::chrono::milliseconds (200));
                                });
        const int port = freePort();
        std::string error;
        ASSERT_TRUE (transport.start ("127.0.0.1", port, 2, error)) << error;

        const int s = sendTo (port, std::string ("POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: ") + length + "\r\n\r\n");
        ASSERT_GE (s, 0);
        {
            std::unique_lock<std::mutex> lock (mutex);
            ASSERT_TRUE (changed.wait_for (lock, std::chrono::minutes (5), [&] { return refusing; }));
            stopping = true;
            changed.notify_all();
        }
        transport.stop (std::chrono::milliseconds (500));
        EXPECT_FALSE (transport.isRunning());
        EXPECT_EQ (transport.openConnections(), 0u);

        // The connection ends: whatever was sent is read, then the end (or a reset), never the
        // receive ceiling.
        char buffer[4096];
        ssize_t n = 0;
        while ((n = recv (s, buffer, sizeof (buffer), 0)) > 0)
            ;
        EXPECT_TRUE (n == 0 || errno == ECONNRESET) << "errno " << errno;
        close (s);
    }
}

// Stops that come while clients keep the daemon's threads busy: whole requests, heads the
// daemon refuses on its own, clients that reset. Each stop returns with nothing open, and
// each client sees its connections answered or closed.
TEST (TransportStop, StopsAmidClientsThatKeepComing)
{
    const std::string requests[] = {
        "GET /a HTTP/1.1\r\nHost: t\r\n\r\n",
        "POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: abc\r\n\r\n",
        "POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: 99999999999999999999\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: t\r\nX: " + std::string (20000, 'a') + "\r\n\r\n",
    };
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        MhdTransport transport ([] (const HttpRequest&, HttpResponder respond) { respond (HttpResponse {}); });
        const int port = freePort();
        std::string error;
        ASSERT_TRUE (transport.start ("127.0.0.1", port, 2, error)) << error;

        std::atomic<bool> done { false };
        std::atomic<int> answered { 0 };
        std::vector<std::thread> clients;
        for (int c = 0; c < 3; ++c)
            clients.emplace_back ([&, c]
                                  {
                                      for (size_t i = static_cast<size_t> (c); ! done; ++i)
                                      {
                                          const int s = sendTo (port, requests[i % std::size (requests)]);
                                          if (s < 0)
                                              continue;
                                          if (i % 5 == 4)
                                          {
                                              const linger abort { 1, 0 };
                                              setsockopt (s, SOL_SOCKET, SO_LINGER, &abort, sizeof (abort));
                                          }
                                          else
                                          {
                                              char buffer[4096];
                                              if (recv (s, buffer, sizeof (buffer), 0) > 0)
                                                  ++answered;
                                          }
                                          close (s);
                                      }
                                  });
        EXPECT_TRUE (eventually ([&] { return answered >= 10 + round; }));
        transport.stop (std::chrono::milliseconds (500));
        done = true;
        for (auto& client : clients)
            client.join();
        EXPECT_FALSE (transport.isRunning());
        EXPECT_EQ (transport.openConnections(), 0u);
    }
}

TEST_F (LiveTransport, ParkedRequestsAreAnsweredFromAnotherThread)
{
    std::vector<std::future<std::string>> clients;
    for (int i = 0; i < 3; ++i)
        clients.push_back (std::async (std::launch::async, [this] { return roundTrip (port, "GET /park HTTP/1.1\r\nHost: t\r\n\r\n"); }));
    waitForParked (3);

    std::thread answering ([this]
                           {
                               std::lock_guard<std::mutex> lock (mutex);
                               for (auto& respond : parked)
                                   respond (HttpResponse { 200, "late", "text/plain", {}, false });
                           });
    answering.join();
    for (auto& client : clients)
    {
        const auto answer = client.get();
        EXPECT_EQ (statusOf (answer), 200);
        EXPECT_NE (answer.find ("late"), std::string::npos);
    }
    EXPECT_EQ (transport->suspendedRequests(), 0u);
}

TEST_F (LiveTransport, StoppingAnswersParkedRequests)
{
    std::vector<std::future<std::string>> clients;
    for (int i = 0; i < 2; ++i)
        clients.push_back (std::async (std::launch::async, [this] { return roundTrip (port, "GET /park HTTP/1.1\r\nHost: t\r\n\r\n"); }));
    waitForParked (2);

    transport->stop (std::chrono::seconds (2));
    for (auto& client : clients)
        EXPECT_EQ (statusOf (client.get()), 503);
    EXPECT_FALSE (transport->isRunning());

    // Answering after the stop does nothing.
    std::lock_guard<std::mutex> lock (mutex);
    for (auto& respond : parked)
        respond (200);
    EXPECT_EQ (statusOf (roundTrip (port, "GET / HTTP/1.1\r\n\r\n")), 0);

    std::string error;
    ASSERT_TRUE (transport->start ("127.0.0.1", port, 2, error)) << error;
    EXPECT_EQ (statusOf (roundTrip (port, "GET / HTTP/1.1\r\nHost: t\r\n\r\n")), 200);
}

namespace
{
// A connection from a loopback source address that sends the start of a request and then
// nothing more unless told: -1 when it cannot be made.
int openFrom (int port, const char* source, const std::string& start)
{
    const int s = socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in from {};
    from.sin_family = AF_INET;
    inet_pton (AF_INET, source, &from.sin_addr);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons (static_cast<uint16_t> (port));
    to.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (bind (s, reinterpret_cast<sockaddr*> (&from), sizeof (from)) != 0
        || connect (s, reinterpret_cast<sockaddr*> (&to), sizeof (to)) != 0)
    {
        close (s);
        return -1;
    }
    send (s, start.data(), start.size(), MSG_NOSIGNAL);
    return s;
}

// True when the server has closed the connection (what it sent before is read and dropped).
bool closedByServer (int s)
{
    char buffer[4096];
    for (;;)
    {
        const auto n = recv (s, buffer, sizeof (buffer), MSG_DONTWAIT);
        if (n == 0)
            return true;
        if (n < 0)
            return errno != EAGAIN && errno != EWOULDBLOCK;
    }
}

using Seconds = std::chrono::duration<double>;
} // namespace

TEST_F (LiveTransport, QueriesWithManyKeysAreAnsweredOrClosedAndLeaveNothing)
{
    // Up to 2,000 keys in a target under the 4 KiB limit: more fields than the connection's
    // memory holds. Each gets an answer or a closed connection at once; LeakSanitizer checks
    // at exit that nothing of them stays allocated.
    for (int keys : { 10, 128, 129, 200, 250, 400, 1000, 2000 })
    {
        std::string target = "/q?";
        for (int k = 0; k < keys && target.size() + 2 < limits::maxTargetBytes; ++k)
            target += k == 0 ? "a" : "&a";
        for (int repeat = 0; repeat < 25; ++repeat)
        {
            const auto answer = roundTrip (port, "GET " + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
            const int status = statusOf (answer);
            EXPECT_TRUE (keys <= static_cast<int> (limits::maxQueryFields) ? status == 200 : status == 0) << keys << " keys: " << answer.substr (0, 200);
        }
    }
    eventually ([&] { return transport->openConnections() == 0; });
    EXPECT_EQ (transport->openConnections(), 0u);
}

TEST_F (LiveTransport, SlowHeadsAndBodiesAreClosedAtTheirDeadlines)
{
    struct Case
    {
        const char* what;
        std::string start;
        std::string trickle;
        Seconds deadline;
    };
    const Case cases[] = {
        { "head", "GET / HTTP/1.1\r\nHost: t\r\n", "X-Slow: 1\r\n", limits::headDeadline },
        { "body", "POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: 60000\r\n\r\n", "x",
          limits::bodyGrace + std::chrono::seconds (60000 / limits::minBodyBytesPerSecond) },
        { "request line", "GET /", "a", limits::requestLineDeadline },
    };
    std::vector<std::pair<int, std::chrono::steady_clock::time_point>> open;
    for (const auto& c : cases)
        open.emplace_back (openFrom (port, "127.0.0.1", c.start), std::chrono::steady_clock::now());

    // A byte every half second never extends the deadline: the server closes each while its
    // sender still sends, never before the deadline (how much later a loaded machine lets
    // it close is no concern here; the ceiling only catches a server that never does).
    std::vector<Seconds> closedAfter (std::size (cases), Seconds (-1));
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < std::chrono::minutes (5))
    {
        bool all = true;
        for (size_t i = 0; i < open.size(); ++i)
        {
            if (closedAfter[i].count() >= 0)
                continue;
            if (closedByServer (open[i].first))
                closedAfter[i] = std::chrono::steady_clock::now() - open[i].second;
            else
            {
                send (open[i].first, cases[i].trickle.data(), cases[i].trickle.size(), MSG_NOSIGNAL);
                all = false;
            }
        }
        if (all)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
    }
    for (size_t i = 0; i < open.size(); ++i)
    {
        SCOPED_TRACE (cases[i].what);
        EXPECT_GE (closedAfter[i].count(), 0.0) << "closed while its sender still sent";
        EXPECT_GE (closedAfter[i].count(), cases[i].deadline.count() - 0.1);
        close (open[i].first);
    }
}

TEST_F (LiveTransport, AFullServiceClosesSlowSendersForNewcomersButNeverAParkedRequest)
{
    // Two parked requests from a trusted address, then slow senders from eight addresses
    // until the service is over its limit: each newcomer closes the oldest slow one.
    auto trusted = std::make_shared<AddressSet>();
    trusted->assign ({ "127.0.0.1" });
    transport->setTrustedAddresses (trusted);
    std::vector<std::future<std::string>> polls;
    for (int i = 0; i < 2; ++i)
        polls.push_back (std::async (std::launch::async, [this] { return roundTrip (port, "GET /park HTTP/1.1\r\nHost: t\r\n\r\n"); }));
    waitForParked (2);

    std::vector<int> slow;
    for (int i = 0; i < 8 * static_cast<int> (limits::maxConnectionsPerAddress); ++i)
    {
        const auto source = "127.0.9." + std::to_string (1 + i % 8);
        slow.push_back (openFrom (port, source.c_str(), i % 2 ? "GET / HTTP/1.1\r\nHost: t\r\n"
                                                              : "POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: 60000\r\n\r\n"));
    }

    // A newcomer is served at once, every time.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (statusOf (roundTrip (port, "GET / HTTP/1.1\r\nHost: t\r\n\r\n")), 200);

    int closed = 0;
    for (int s : slow)
        closed += closedByServer (s) ? 1 : 0;
    EXPECT_GE (closed, 8 * static_cast<int> (limits::maxConnectionsPerAddress) - static_cast<int> (limits::reapAboveConnections));
    eventually ([&] { return transport->openConnections() <= limits::reapAboveConnections; });
    EXPECT_LE (transport->openConnections(), static_cast<size_t> (limits::reapAboveConnections));

    // The parked requests are still there, and answered.
    EXPECT_EQ (transport->suspendedRequests(), 2u);
    {
        std::lock_guard<std::mutex> lock (mutex);
        for (auto& respond : parked)
            respond (HttpResponse { 200, "late", "text/plain", {}, false });
    }
    for (auto& poll : polls)
        EXPECT_EQ (statusOf (poll.get()), 200);
    for (int s : slow)
        if (s >= 0)
            close (s);
}
