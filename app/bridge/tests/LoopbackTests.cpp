// The bridge on the real service library, driven over loopback by curl as a phone would.
// Runs inside a private network namespace (in_netns.sh); the service binds 127.0.0.1.

#include "BridgeTestSupport.h"

#include "GraphTestSupport.h"
#include "MessageLoop.h"
#include "ModuleAccess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <thread>

namespace
{
    struct Reply
    {
        int status = 0;
        std::string body;
    };

    // One request with the curl program, from a source address of the loopback net.
    Reply curl (const std::string& url, const std::string& source = "127.0.0.1", int seconds = 20)
    {
        const auto command = "curl -s --max-time " + std::to_string (seconds) + " --interface " + source
                           + " -w '\\n%{http_code}' '" + url + "' 2>/dev/null";
        Reply reply;
        if (auto* pipe = popen (command.c_str(), "r"))
        {
            char buffer[4096];
            size_t n;
            while ((n = fread (buffer, 1, sizeof (buffer), pipe)) > 0)
                reply.body.append (buffer, n);
            pclose (pipe);
        }
        const auto cut = reply.body.rfind ('\n');
        if (cut != std::string::npos)
        {
            reply.status = std::atoi (reply.body.c_str() + cut + 1);
            reply.body.resize (cut);
        }
        return reply;
    }

    // Waits for a request run on another thread while the message thread keeps working.
    template <typename T>
    T await (std::future<T>& f, int seconds = 30)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);
        while (f.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready && std::chrono::steady_clock::now() < end)
            MessageLoop::runFor (10);
        return f.get();
    }

    Reply request (const std::string& url, const std::string& source = "127.0.0.1")
    {
        auto f = std::async (std::launch::async, [=] { return curl (url, source); });
        return await (f);
    }

    juce::var json (const Reply& r) { return juce::JSON::parse (juce::String::fromUTF8 (r.body.c_str())); }

    int freePort()
    {
        for (int port = 41000; port < 60000; port += 16)
        {
            int s = socket (AF_INET, SOCK_STREAM, 0);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_port = htons ((uint16_t) port);
            a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            const bool ok = bind (s, (sockaddr*) &a, sizeof (a)) == 0;
            close (s);
            if (ok)
                return port;
        }
        return 0;
    }

    // The status sections of a poll that has something to tell, collected until a key of
    // a section shows up (or the time is up).
    juce::var pollFor (const std::string& base, const std::string& token, const char* section, const char* key)
    {
        for (int i = 0; i < 10; ++i)
        {
            auto r = request (base + "/status?token=" + token);
            auto v = json (r);
            if (r.status == 200 && v[section].hasProperty (key))
                return v[section][key];
        }
        return {};
    }
}

struct LoopbackRig
{
    LoopbackRig()
    {
        port = freePort();
        mServicePort = port;
        VelmorRemoteSDK::setBindAddress ("127.0.0.1");
        VelmorRemoteSDK::setStatusPollTimeout (4000);
        base = "http://127.0.0.1:" + std::to_string (port);

        DefaultChain::build (chain.document, nullptr);
        environment.graph = [this] { return &chain.graph; };
        environment.showPairingPanel = [this] { ++panelsShown; };
        environment.applicationName = "Velmor Lumo+";
        manager = std::make_unique<VelmorRemoteManager> (environment);
    }

    ~LoopbackRig() { manager = nullptr; MessageLoop::runFor (5); }

    // Pairs a phone as the user would on the pairing page; returns its token.
    std::string pair (int code, const std::string& name)
    {
        const auto ask = base + "/authenticate?code=" + std::to_string (code) + "&name=" + name + "&version=3";
        auto first = json (request (ask));
        const auto token = first["token"].toString().toStdString();
        EXPECT_FALSE ((bool) first["authstatus"]);

        for (int i = 0; i < 200 && manager->waitingCode() != code; ++i)
            MessageLoop::runFor (10);
        manager->pairWithCode (code);

        auto second = json (request (ask));
        EXPECT_TRUE ((bool) second["authstatus"]);
        EXPECT_EQ (second["product"].toString().fromFirstOccurrenceOf (": ", false, false), "Velmor Lumo+");
        return token;
    }

    FakeAppServices services;
    GraphTest::StereoGraph chain;
    VelmorRemoteManager::Environment environment;
    std::unique_ptr<VelmorRemoteManager> manager;
    int port = 0;
    int panelsShown = 0;
    std::string base;
};

TEST (RemoteLoopback, APhonePairsSetsTheVolumeAndReadsTheStatus)
{
    LoopbackRig rig;
    ASSERT_EQ (request (rig.base + "/").status, 200) << "the service listens on 127.0.0.1:" << rig.port;

    const auto token = rig.pair (4711, "Phone");
    EXPECT_EQ (rig.panelsShown, 1);
    EXPECT_EQ ((int) rig.services.getSetting ("remotecode1", 0), 4711);
    EXPECT_EQ (rig.services.getSetting ("remotename1", "").toString(), "Phone");

    // The module states pushed at pairing.
    EXPECT_TRUE (pollFor (rig.base, token, "equalizer", "enabled").isBool());

    EXPECT_EQ (request (rig.base + "/playback?volume=50&token=" + token).status, 200);
    for (int i = 0; i < 100 && (double) ModuleAccess::outputGain (rig.chain.graph)->getValue() > -1.0; ++i)
        MessageLoop::runFor (10);
    EXPECT_NEAR ((double) ModuleAccess::outputGain (rig.chain.graph)->getValue(), -22.911, 0.001);

    EXPECT_EQ (request (rig.base + "/playback/getvolume?token=" + token).status, 200);
    EXPECT_EQ ((int) pollFor (rig.base, token, "playback", "volumelevel"), 50);

    // A local change reaches the phone's next poll.
    ModuleAccess::equaliserBypass (rig.chain.graph)->setValue (1);
    EXPECT_FALSE ((bool) pollFor (rig.base, token, "equalizer", "enabled"));
}

TEST (RemoteLoopback, TheWaitingListHoldsWhatTheLibraryHolds)
{
    LoopbackRig rig;
    const auto ask = [&] (int code, const std::string& source)
    {
        return json (request (rig.base + "/authenticate?code=" + std::to_string (code) + "&name=p" + std::to_string (code), source))
            ["token"].toString().toStdString();
    };
    // The library's events reach the manager on the message thread, soon after each request.
    const auto settle = [&] (size_t count, int front)
    {
        for (int i = 0; i < 2000 && (rig.manager->waitingCount() != count || rig.manager->waitingCode() != front); ++i)
            MessageLoop::runFor (10);
        EXPECT_EQ (rig.manager->waitingCount(), count);
        EXPECT_EQ (rig.manager->waitingCode(), front);
    };

    ask (1001, "127.0.0.11");
    ask (1002, "127.0.0.12");
    settle (2, 1001);

    // A new code from the same address replaces the address's record.
    const auto replacement = ask (1003, "127.0.0.11");
    settle (2, 1002);

    // A waiting phone that unpairs itself leaves the list.
    EXPECT_EQ (request (rig.base + "/disconnect?code=1002", "127.0.0.12").status, 200);
    settle (1, 1003);

    // Declined: gone here and in the library, where asking again makes a new record, which
    // the held address does not bring back to the list: it is declined unseen.
    rig.manager->decline (1003);
    EXPECT_EQ (rig.manager->waitingCount(), 0u);
    // The service admits two new records an address a second, and this address made two.
    MessageLoop::runFor (1100);
    const auto again = ask (1003, "127.0.0.11");
    EXPECT_EQ (again.size(), 36u);
    EXPECT_NE (again, replacement);
    settle (0, 0);

    // A record whose phone stopped asking is given away at the next request.
    VelmorRemoteSDK::setPendingIdleTime (0);
    ask (1004, "127.0.0.13");
    VelmorRemoteSDK::setPendingIdleTime (60000);
    settle (1, 1004);

    rig.manager->pairWithCode (1003);
    EXPECT_FALSE (rig.manager->lastAuthenticationSucceeded()) << "a declined code is not confirmed";
    rig.manager->pairWithCode (1004);
    EXPECT_TRUE (rig.manager->lastAuthenticationSucceeded());
    EXPECT_EQ ((int) rig.services.getSetting ("remotecode1", 0), 1004);
}

TEST (RemoteLoopback, LibraryPlaceholdersAsThePhoneReceivesThem)
{
    LoopbackRig rig;
    const auto token = rig.pair (4711, "Phone");
    pollFor (rig.base, token, "equalizer", "enabled");

    request (rig.base + "/library/tracks?index=0&count=10&source=0&token=" + token);
    auto tracks = pollFor (rig.base, token, "library", "tracks");
    ASSERT_TRUE (tracks.isArray()) << juce::JSON::toString (tracks);
    ASSERT_EQ (tracks.size(), 1);
    const auto text = juce::JSON::toString (tracks[0]);
    EXPECT_TRUE (text.contains ("Tracks not supported in Velmor Lumo+")) << text;
    EXPECT_TRUE (text.contains ("Albums not supported in Velmor Lumo+")) << text;
    EXPECT_TRUE (text.contains ("No Tracks")) << text;

    request (rig.base + "/library/genres?token=" + token);
    auto genres = pollFor (rig.base, token, "library", "genres");
    EXPECT_TRUE (juce::JSON::toString (genres).contains ("No Genres"));

    // Without a paired slot (the library still knows the token), a moods request writes an
    // empty list.
    rig.services.setSetting ("remotecode1", 0);
    rig.services.setSetting ("remotecode2", 0);
    request (rig.base + "/library/mood?token=" + token);
    auto moods = pollFor (rig.base, token, "library", "moods");
    EXPECT_TRUE (moods.isArray());
    EXPECT_EQ (moods.size(), 0);
}

TEST (RemoteLoopback, ShutdownEndsParkedPollsWhilePhonesPollPairAndSendRequests)
{
    LoopbackRig rig;
    const auto token = rig.pair (4711, "Phone");
    pollFor (rig.base, token, "equalizer", "enabled");
    // Take what is pending, so every poll below parks.
    request (rig.base + "/status?token=" + token);

    // Fifty phones, from several source addresses, confirmed by the test itself.
    std::vector<std::future<Reply>> asks;
    for (int i = 0; i < 50; ++i)
    {
        const int code = 5000 + i;
        const auto source = "127.0.0." + std::to_string (2 + i % 5);
        asks.push_back (std::async (std::launch::async, [&, code, source]
                                    { return curl (rig.base + "/authenticate?code=" + std::to_string (code) + "&name=p" + std::to_string (code), source); }));
    }

    std::vector<std::string> tokens;
    for (int i = 0; i < 50; ++i)
    {
        tokens.push_back (json (await (asks[(size_t) i]))["token"].toString().toStdString());
        Capabilities capabilities { 0x2E04 };
        rig.manager->getService()->authenticate (5000 + i, "test", capabilities);
    }

    std::vector<std::future<Reply>> polls;
    for (int i = 0; i < 50; ++i)
    {
        const auto source = "127.0.0." + std::to_string (2 + i % 5);
        polls.push_back (std::async (std::launch::async, [&, i, source] { return curl (rig.base + "/status?token=" + tokens[(size_t) i], source, 10); }));
    }

    std::atomic<bool> stop { false };
    std::vector<std::thread> senders;
    for (int i = 0; i < 10; ++i)
    {
        senders.emplace_back ([&, i]
        {
            while (! stop)
            {
                if (i % 2 == 0)
                    curl (rig.base + "/playback?volume=" + std::to_string (i * 10) + "&token=" + token, "127.0.0.1", 5);
                else
                    curl (rig.base + "/authenticate?code=" + std::to_string (9000 + i) + "&name=new" + std::to_string (i), "127.0.0.9", 5);
            }
        });
    }

    MessageLoop::runFor (1500);   // the polls park, the requests run

    // The shutdown waits for no parked poll to run its course: each is answered by it (not
    // with the 304 that ends a poll's park), which is the order the checks below see.
    rig.manager = nullptr;

    stop = true;
    for (auto& t : senders)
        t.join();

    // Every poll ends: answered at once with what it held, or, where the transport had not
    // taken it up yet, closed with the listener; none by the end of its park. (The ceiling
    // only catches a hang.)
    int answered = 0;
    for (auto& p : polls)
        if (p.wait_for (std::chrono::minutes (5)) == std::future_status::ready && p.get().status != 304)
            ++answered;
    EXPECT_EQ (answered, 50);

    EXPECT_EQ (curl (rig.base + "/", "127.0.0.1", 2).status, 0) << "nothing listens after shutdown";
}
