// The pairing rules as a table of requests from several addresses, through the service's
// request handler (no sockets).
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using velmor::remote::HttpRequest;
using velmor::remote::HttpResponder;
using velmor::remote::HttpResponse;

namespace
{
struct Answer
{
    int status = 0;
    std::string body;
};

Answer request (VelmorRestService& service, const std::string& peer, const std::string& target,
                const std::string& method = "GET")
{
    HttpRequest r;
    r.method = method;
    r.target = target;
    r.peer = peer;
    Answer answer;
    service.handle (r, HttpResponder ([&answer] (HttpResponse response) { answer = { response.status, response.body }; }));
    return answer;
}

std::string tokenIn (const Answer& answer)
{
    if (answer.status != 200 || answer.body.empty())
        return {};
    const auto json = web::json::value::parse (answer.body);
    return json.has_field ("token") ? json.at ("token").as_string() : std::string();
}
} // namespace

TEST (PairingTest, RecordsBelongToTheAddressThatAsked)
{
    VelmorRestService service;
    const std::string phone = "192.168.1.20", other = "192.168.1.66";
    std::string token;

    struct Step
    {
        const char* what;
        std::string peer;
        std::string target;   // "confirm" asks the application's side to confirm code 1111
        int status;
        // none: no token; same: the phone's; any: the phone's first; decoy: another one,
        // the same each time, as a new record of the other address would give
        enum { none, same, any, decoy } token;
    };
    // Another address learns nothing of the phone's code: it is answered as for a code that
    // nobody holds, and changes nothing.
    const Step steps[] = {
        { "the phone asks", phone, "/authenticate?code=1111&name=p&version=3", 200, Step::any },
        { "and asks again", phone, "/authenticate?code=1111", 200, Step::same },
        { "another address asks with the pending code", other, "/authenticate?code=1111", 200, Step::decoy },
        { "and asks again", other, "/authenticate?code=1111", 200, Step::decoy },
        { "another address unpairs by code", other, "/disconnect?code=1111", 200, Step::none },
        { "the phone's record stays", phone, "/authenticate?code=1111", 200, Step::same },
        { "the user confirms", phone, "confirm", 0, Step::none },
        { "another address asks with the confirmed code", other, "/authenticate?code=1111", 200, Step::decoy },
        { "the phone learns it is confirmed", phone, "/authenticate?code=1111", 200, Step::same },
        { "the token works from any address", other, "/zyr/state?token=TOKEN", 200, Step::none },
        { "the decoy's token does not", other, "/zyr/state?token=DECOY", 403, Step::none },
        { "another address unpairs by code with a wrong token", other, "/disconnect?code=1111&token=nope", 200, Step::none },
        { "the phone still works", phone, "/zyr/state?token=TOKEN", 200, Step::none },
        { "a code nobody holds unpairs nothing", other, "/disconnect?code=9999", 200, Step::none },
        { "with the record's token, any address unpairs", other, "/disconnect?code=1111&token=TOKEN", 200, Step::none },
        { "the token is no longer confirmed", phone, "/zyr/state?token=TOKEN", 403, Step::none },
    };

    std::string decoy;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        if (step.target == "confirm")
        {
            Capabilities capabilities { 4 };
            service.authenticate (1111, "host", capabilities);
            continue;
        }
        auto target = step.target;
        if (auto at = target.find ("TOKEN"); at != std::string::npos)
            target.replace (at, 5, token);
        if (auto at = target.find ("DECOY"); at != std::string::npos)
            target.replace (at, 5, decoy);
        const auto answer = request (service, step.peer, target);
        EXPECT_EQ (answer.status, step.status);
        const auto got = tokenIn (answer);
        if (step.token == Step::none)
            EXPECT_EQ (got, "");
        else if (step.token == Step::same)
            EXPECT_EQ (got, token);
        else if (step.token == Step::decoy)
        {
            EXPECT_EQ (got.size(), 36u);
            EXPECT_NE (got, token);
            if (decoy.empty())
                decoy = got;
            EXPECT_EQ (got, decoy);
        }
        else
        {
            EXPECT_EQ (got.size(), 36u);
            token = got;
        }
    }
}

TEST (PairingTest, OnePendingRecordPerAddressAndARateLimit)
{
    VelmorRestService service;

    // A new code from an address replaces that address's pending record: the old code is
    // free again, for another address too.
    EXPECT_EQ (request (service, "10.0.0.1", "/authenticate?code=3001").status, 200);
    EXPECT_EQ (request (service, "10.0.0.1", "/authenticate?code=3002").status, 200);
    EXPECT_EQ (request (service, "10.0.0.2", "/authenticate?code=3001").status, 200);
    EXPECT_EQ (request (service, "10.0.0.1", "/authenticate?code=3002").status, 200) << "asking again is no new record";

    // A third new record from one address within a second is refused; others are not.
    EXPECT_EQ (request (service, "10.0.0.1", "/authenticate?code=3003").status, 429);
    EXPECT_EQ (request (service, "10.0.0.3", "/authenticate?code=3003").status, 200);
    EXPECT_EQ (request (service, "10.0.0.1", "/authenticate?code=3002").status, 200) << "its pending record stays";

    // Ten in all within a second, four made so far; addresses that made none for a while
    // draw on a reserve of ten more.
    int refused = 0;
    for (int i = 0; i < 20; ++i)
        refused += request (service, "10.0.1." + std::to_string (i), "/authenticate?code=" + std::to_string (4000 + i)).status == 429;
    EXPECT_EQ (refused, 4);

    // Bad input changes nothing and costs nothing.
    EXPECT_EQ (request (service, "10.0.2.1", "/authenticate?code=12345").status, 400);
    EXPECT_EQ (request (service, "10.0.2.1", "/authenticate?code=1&version=x").status, 400);
}

TEST (PairingTest, RequestsTheTransportRefuses)
{
    VelmorRestService service;
    const struct
    {
        const char* method;
        std::string target;
        int status;
    } cases[] = {
        { "TRACE", "/zyr/state?token=x", 405 },
        { "HEAD", "/", 405 },
        { "GET", "/" + std::string (5000, 'a'), 414 },
        { "GET", "/", 200 },
        { "PUT", "/anything", 200 },
        { "DELETE", "/anything", 200 },
        { "GET", "http://host/zyr/state", 403 },
        { "GET", "/a b", 400 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (request (service, "10.0.0.1", c.target, c.method).status, c.status) << c.method << " " << c.target;

    HttpRequest doubled;
    doubled.method = "POST";
    doubled.target = "/zyr/setpreset?token=x";
    doubled.headers = { { "Content-Length", "2" }, { "content-length", "2" } };
    doubled.body = "{}";
    int status = 0;
    service.handle (doubled, HttpResponder ([&status] (HttpResponse r) { status = r.status; }));
    EXPECT_EQ (status, 400);
}

TEST (PairingTest, PendingRecordsWhosePhonesStoppedAskingAreGivenAway)
{
    // Each case: the idle time, and whether the first phone's record is still held after
    // another address asked (the same token) or was given away (a new one).
    struct Case { const char* what; std::chrono::milliseconds idle; bool kept; };
    const Case cases[] = {
        { "idle for less than the idle time", std::chrono::hours (1), true },
        { "idle for the idle time", std::chrono::milliseconds (0), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VelmorRestService service;
        service.setPendingIdle (c.idle);
        const auto first = tokenIn (request (service, "10.0.0.1", "/authenticate?code=3001"));
        EXPECT_EQ (tokenIn (request (service, "10.0.0.1", "/authenticate?code=3001")), first) << "the asking record stays";
        EXPECT_EQ (request (service, "10.0.0.2", "/authenticate?code=3002").status, 200);
        const auto again = tokenIn (request (service, "10.0.0.1", "/authenticate?code=3001"));
        EXPECT_EQ (again == first, c.kept);
    }

    // A confirmed record is never given away.
    VelmorRestService service;
    service.setPendingIdle (std::chrono::milliseconds (0));
    const auto token = tokenIn (request (service, "10.0.0.1", "/authenticate?code=3001"));
    Capabilities capabilities { 4 };
    service.authenticate (3001, "host", capabilities);
    EXPECT_EQ (request (service, "10.0.0.2", "/authenticate?code=3002").status, 200);
    EXPECT_EQ (request (service, "10.0.0.1", "/zyr/state?token=" + token).status, 200);
}

TEST (PairingTest, ADeclinedRecordIsDroppedAndAConfirmedOneIsNot)
{
    VelmorRestService service;
    const auto pending = tokenIn (request (service, "10.0.0.1", "/authenticate?code=3001"));
    const auto confirmed = tokenIn (request (service, "10.0.0.2", "/authenticate?code=3002"));
    Capabilities capabilities { 4 };
    service.authenticate (3002, "host", capabilities);

    service.decline (3001);
    service.decline (3002);
    service.decline (9999);

    // The declined phone asking again makes a new record; the confirmed one keeps working.
    const auto again = tokenIn (request (service, "10.0.0.1", "/authenticate?code=3001"));
    EXPECT_EQ (again.size(), 36u);
    EXPECT_NE (again, pending);
    EXPECT_EQ (request (service, "10.0.0.2", "/zyr/state?token=" + confirmed).status, 200);

    // Confirming a declined code finds nothing to confirm.
    service.decline (3001);
    service.authenticate (3001, "host", capabilities);
    EXPECT_EQ (request (service, "10.0.0.1", "/zyr/state?token=" + again).status, 403);
}

namespace
{
// The results of the application's confirmations, as the library reports them.
struct Results final : IVelmorRemoteServiceListener
{
    void onServicePublished (int&) override {}
    void onServicePublishFailed() override {}
    void onAuthenticationRequest (ConnectionData&) override {}
    void onDisconnect (int&) override {}
    void onAuthenticationResult (int& code, bool& success) override { results.emplace_back (code, success); }

    std::vector<std::pair<int, bool>> results;
};

// Asks to pair, trying again while the pairing rate refuses.
Answer askPatiently (VelmorRestService& service, const std::string& peer, int code)
{
    const auto target = "/authenticate?code=" + std::to_string (code);
    for (;;)
    {
        auto answer = request (service, peer, target);
        if (answer.status != 429)
            return answer;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
}

// Whether the record that gave this token is the code's own (the application can confirm
// it), not a stand-in: the application confirms the code, and the token is then served.
bool confirmsAs (VelmorRestService& service, int code, const std::string& token)
{
    Capabilities capabilities { 4 };
    service.authenticate (code, "host", capabilities);
    return request (service, "10.9.9.9", "/zyr/state?token=" + token).status == 200;
}
} // namespace

TEST (PairingTest, AWaitingRecordItsPhoneDisconnectsLeavesAtOnceAndFreesItsCode)
{
    VelmorRestService service;
    const auto first = tokenIn (request (service, "10.0.0.1", "/authenticate?code=1111"));
    ASSERT_EQ (first.size(), 36u);
    EXPECT_EQ (request (service, "10.0.0.1", "/disconnect?code=1111").status, 200);

    // Another phone with the same code has a record of its own, which the application can
    // confirm; the gone record's token is served nothing.
    const auto other = tokenIn (askPatiently (service, "10.0.0.2", 1111));
    ASSERT_EQ (other.size(), 36u);
    EXPECT_NE (other, first);
    EXPECT_TRUE (confirmsAs (service, 1111, other));
    EXPECT_EQ (request (service, "10.0.0.1", "/zyr/state?token=" + first).status, 403);
    EXPECT_EQ (request (service, "10.0.0.1", "/status?token=" + first).status, 403);

    // The first phone asking again with a new code gets a new token.
    const auto again = tokenIn (askPatiently (service, "10.0.0.1", 1112));
    EXPECT_EQ (again.size(), 36u);
    EXPECT_NE (again, first);
}

TEST (PairingTest, ADisconnectedRecordIsNeverConfirmedAgainByTheApplication)
{
    // Each case: how the confirmed phone was disconnected.
    const struct
    {
        const char* what;
        bool byPhone;
    } cases[] = { { "by the application", false }, { "by the phone itself", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VelmorRestService service;
        Results results;
        service.registerForNotification (&results);
        const auto token = tokenIn (request (service, "10.0.0.1", "/authenticate?code=2222"));
        ASSERT_TRUE (confirmsAs (service, 2222, token));

        if (c.byPhone)
            EXPECT_EQ (request (service, "10.0.0.1", "/disconnect?code=2222").status, 200);
        else
            service.disconnect (2222);
        EXPECT_EQ (request (service, "10.0.0.1", "/zyr/state?token=" + token).status, 403);

        // Owed its last status answer, the record is still there; confirming its code
        // confirms nothing, and its token stays refused.
        Capabilities capabilities { 4 };
        service.authenticate (2222, "host", capabilities);
        EXPECT_EQ (results.results.back(), std::make_pair (2222, false));
        EXPECT_EQ (request (service, "10.0.0.1", "/zyr/state?token=" + token).status, 403);
        EXPECT_EQ (request (service, "10.0.0.1", "/equalizer/state?token=" + token).status, 403);
        service.unregisterFromNotification (&results);
    }
}

TEST (PairingTest, CyclesOfAskingAndDisconnectingUseUpNoCodes)
{
    VelmorRestService service;
    constexpr int addresses = 10, rounds = 3;
    for (int round = 0; round < rounds; ++round)
        for (int a = 0; a < addresses; ++a)
        {
            const auto peer = "10.0.3." + std::to_string (a + 1);
            const int code = 1000 + round * addresses + a;
            ASSERT_EQ (askPatiently (service, peer, code).status, 200);
            ASSERT_EQ (request (service, peer, "/disconnect?code=" + std::to_string (code)).status, 200);
        }

    // Every code the cycles used is free: a new phone asking with one of them is the code's
    // own record, which the application can confirm.
    for (int code : { 1000, 1017, 1029 })
    {
        SCOPED_TRACE (code);
        const auto token = tokenIn (askPatiently (service, "10.0.4." + std::to_string (code % 256), code));
        ASSERT_EQ (token.size(), 36u);
        EXPECT_TRUE (confirmsAs (service, code, token));
    }
}

TEST (PairingTest, OneUnconfirmedRecordPerAddressAndEachCountsTowardTheLimit)
{
    VelmorRestService service;

    // A confirmed phone that the application disconnects is owed its last answer: it is its
    // address's one unconfirmed record until that address asks with a new code.
    const auto token = tokenIn (request (service, "10.0.0.1", "/authenticate?code=3001"));
    ASSERT_TRUE (confirmsAs (service, 3001, token));
    service.disconnect (3001);

    // With it, the list holds at most the limit of unconfirmed records.
    int made = 1;
    int status = 200;
    for (int i = 0; status == 200 && i < 80; ++i)
    {
        status = askPatiently (service, "10.0.5." + std::to_string (i + 1), 5000 + i).status;
        made += status == 200;
    }
    EXPECT_EQ (status, 503);
    EXPECT_EQ (made, static_cast<int> (VelmorRestService::maxUnconfirmedConnections));

    // The disconnected phone's address asking with a new code replaces that record, so the
    // full list has room for it; the old code is free and its token unknown.
    const auto renewed = tokenIn (askPatiently (service, "10.0.0.1", 3002));
    EXPECT_EQ (renewed.size(), 36u);
    EXPECT_EQ (request (service, "10.0.0.1", "/status?token=" + token).status, 403);
    EXPECT_EQ (askPatiently (service, "10.0.0.99", 3001).status, 503) << "the list is still full";
}
