// The audio thread's request for real-time scheduling as a desktop user makes it: an
// unprivileged user with no real-time or nice limits of its own, asking the real RealtimeKit
// (rtkit-daemon) on a private system bus, which asks a real polkitd. polkitd runs in a mount
// namespace of its own whose rules directory is the test's, so each case grants what it names
// and nothing of the machine's configuration changes.

#include "PrivateSystemBus.h"
#include "RealtimeScheduling.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <functional>
#include <memory>
#include <sstream>

namespace
{
    struct Probe
    {
        RealtimeScheduling::Outcome outcome = RealtimeScheduling::Outcome::unchanged;
        int policy = -1;
        int nice = 0;
        std::string described;
        bool ran = false;
    };

    using Outcome = RealtimeScheduling::Outcome;

    struct Case
    {
        const char* name;
        bool rtkitRuns;
        std::vector<std::string> granted;
        Outcome outcome;
        int policy;
        int nice;
        const char* described;
    };

    bool readAll (int fd, void* data, size_t size)
    {
        auto* bytes = static_cast<char*> (data);

        while (size > 0)
        {
            const auto n = read (fd, bytes, size);

            if (n <= 0)
                return false;

            bytes += n;
            size -= (size_t) n;
        }

        return true;
    }

    class RealtimeKitBus : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (const auto missing = PrivateSystemBus::missing(); ! missing.empty())
            {
                if (geteuid() != 0)
                    GTEST_SKIP() << missing;

                FAIL() << missing;
            }

            bus = std::make_unique<PrivateSystemBus>();
            ASSERT_TRUE (bus->isRunning()) << "the private system bus did not start";
        }

        void startPolkit (const std::vector<std::string>& granted)
        {
            ASSERT_TRUE (bus->startPolkit (granted)) << "polkitd did not come up";
        }

        pid_t startRealtimeKit()
        {
            const auto pid = bus->startRealtimeKit();
            EXPECT_GT (pid, 0) << "rtkit-daemon did not come up";
            return pid;
        }

        // A child that becomes "nobody", with no real-time or nice allowance of its own, and
        // asks for priority 5 for a thread of its own, as the sound device asks for its audio
        // thread; one request for each of the given times (seconds after the first request,
        // on the steady clock), each from a new thread. Before each request but the first, the
        // test's between (request number) runs.
        std::vector<Probe> probe (const std::vector<int>& atSeconds = { 0 }, const std::function<void (int)>& between = {})
        {
            int toParent[2], toChild[2];
            EXPECT_EQ (pipe (toParent), 0);
            EXPECT_EQ (pipe (toChild), 0);
            auto* nobody = getpwnam ("nobody");
            EXPECT_NE (nobody, nullptr);
            const auto uid = nobody != nullptr ? nobody->pw_uid : 65534;
            const auto gid = nobody != nullptr ? nobody->pw_gid : 65534;
            const auto address = bus->getAddress();

            const pid_t child = fork();

            if (child == 0)
            {
                close (toParent[0]);
                close (toChild[1]);
                setenv ("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
                rlimit none { 0, 0 };
                setrlimit (RLIMIT_RTPRIO, &none);
                setrlimit (RLIMIT_NICE, &none);

                if (setgroups (0, nullptr) != 0 || setresgid (gid, gid, gid) != 0 || setresuid (uid, uid, uid) != 0)
                    _exit (2);

                const auto start = std::chrono::steady_clock::now();
                std::string lines;

                for (size_t i = 0; i < atSeconds.size(); ++i)
                {
                    char go = 0;

                    if (i > 0 && (write (toParent[1], "w", 1) != 1 || ! readAll (toChild[0], &go, 1)))
                        _exit (3);

                    Probe result;
                    std::thread thread ([&] {
                        const auto self = (pid_t) syscall (SYS_gettid);
                        result.outcome = RealtimeScheduling::raise (self, 5, start + std::chrono::seconds (atSeconds[i]));
                        result.policy = sched_getscheduler (0) & ~SCHED_RESET_ON_FORK;
                        result.nice = getpriority (PRIO_PROCESS, (id_t) self);
                        result.described = RealtimeScheduling::describe (result.outcome, self);
                    });
                    thread.join();

                    lines += std::to_string ((int) result.outcome) + " " + std::to_string (result.policy) + " "
                           + std::to_string (result.nice) + " " + result.described + "\n";
                }

                [[maybe_unused]] auto written = write (toParent[1], lines.data(), lines.size());
                _exit (0);
            }

            close (toParent[1]);
            close (toChild[0]);

            for (size_t i = 1; i < atSeconds.size(); ++i)
            {
                char wait = 0;

                if (! readAll (toParent[0], &wait, 1))
                    break;

                if (between)
                    between ((int) i);

                [[maybe_unused]] auto written = write (toChild[1], "g", 1);
            }

            std::string text;
            char buffer[256];

            for (ssize_t n; (n = read (toParent[0], buffer, sizeof (buffer))) > 0;)
                text.append (buffer, (size_t) n);

            close (toParent[0]);
            close (toChild[1]);
            int status = 0;
            waitpid (child, &status, 0);

            std::vector<Probe> results;
            std::istringstream stream (text);

            for (std::string line; std::getline (stream, line);)
            {
                Probe result;
                int outcome = 0;
                int used = 0;

                if (std::sscanf (line.c_str(), "%d %d %d %n", &outcome, &result.policy, &result.nice, &used) >= 3)
                {
                    result.outcome = (RealtimeScheduling::Outcome) outcome;
                    result.described = line.substr ((size_t) used);
                    result.ran = true;
                    results.push_back (result);
                }
            }

            results.resize (atSeconds.size());
            return results;
        }

        std::unique_ptr<PrivateSystemBus> bus;
    };

    class RealtimeKitTest : public RealtimeKitBus, public ::testing::WithParamInterface<Case> {};
    using RealtimeKitAskedAgain = RealtimeKitBus;
}

// What RealtimeKit grants is what the thread gets, and the log names it.
TEST_P (RealtimeKitTest, TheThreadGetsWhatRealtimeKitGrants)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE (startPolkit (c.granted));

    if (c.rtkitRuns)
    {
        ASSERT_GT (startRealtimeKit(), 0);
    }

    auto got = probe().front();
    ASSERT_TRUE (got.ran) << "the unprivileged probe did not report";
    EXPECT_EQ (got.outcome, c.outcome) << got.described;
    EXPECT_EQ (got.policy, c.policy);
    EXPECT_EQ (got.nice, c.nice);
    EXPECT_EQ (got.described.rfind (c.described, 0), 0u) << got.described;
}

INSTANTIATE_TEST_SUITE_P (
    Grants, RealtimeKitTest,
    ::testing::Values (
        Case { "RealTime", true, { "acquire-real-time", "acquire-high-priority" }, Outcome::realtime, SCHED_RR, 0, "real-time (SCHED_RR)" },
        Case { "OnlyARaisedPriority", true, { "acquire-high-priority" }, Outcome::highPriority, SCHED_OTHER, -11, "raised priority" },
        Case { "Nothing", true, {}, Outcome::unchanged, SCHED_OTHER, 0, "ordinary priority" },
        Case { "NoRealtimeKitOnTheBus", false, {}, Outcome::unchanged, SCHED_OTHER, 0, "ordinary priority" }),
    [] (const ::testing::TestParamInfo<Case>& info) { return std::string (info.param.name); });

// A RealtimeKit that does not answer (stopped) costs the request its wait, and is not asked
// again for a minute: a request in that minute gets no answer from it even once it would grant
// one; the first request after the minute asks it again and gets real-time scheduling.
TEST_F (RealtimeKitAskedAgain, AfterAMinuteNotBefore)
{
    ASSERT_NO_FATAL_FAILURE (startPolkit ({ "acquire-real-time", "acquire-high-priority" }));
    const auto rtkit = startRealtimeKit();
    ASSERT_GT (rtkit, 0);
    ASSERT_EQ (kill (rtkit, SIGSTOP), 0);

    auto got = probe ({ 0, 1, 59, 61 }, [&] (int request)
    {
        // Answering again from the second request on.
        if (request == 1)
            kill (rtkit, SIGCONT);
    });

    ASSERT_EQ (got.size(), 4u);

    for (auto& g : got)
        ASSERT_TRUE (g.ran) << "the unprivileged probe did not report";

    EXPECT_EQ (got[0].outcome, Outcome::unchanged) << got[0].described;
    EXPECT_EQ (got[1].outcome, Outcome::unchanged) << "asked again within the minute: " << got[1].described;
    EXPECT_EQ (got[2].outcome, Outcome::unchanged) << "asked again within the minute: " << got[2].described;
    EXPECT_EQ (got[3].outcome, Outcome::realtime) << got[3].described;
    EXPECT_EQ (got[3].policy, SCHED_RR);
}
