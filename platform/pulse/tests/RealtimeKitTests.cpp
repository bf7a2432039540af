// The audio thread's request for real-time scheduling as a desktop user makes it: an
// unprivileged user with no real-time or nice limits of its own, asking the real RealtimeKit
// (rtkit-daemon) on a private system bus, which asks a real polkitd. polkitd runs in a mount
// namespace of its own whose rules directory is the test's, so each case grants what it names
// and nothing of the machine's configuration changes.

#include "RealtimeScheduling.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Runs one parameterised test against a live chain of daemons and compares what a thread really
// received with what a polkit rule allowed. For each case the fixture builds a temporary
// directory, starts a private bus whose socket lives there, then polkitd, and RealtimeKit if the
// case wants it. A forked child drops root, makes the request from a fresh thread and sends its
// findings back through a pipe as one line of text. The bus address ties the parts together and
// must be set before any process is spawned. Spawned processes are remembered so that teardown can
// stop them, newest first.
extern char** environ;

namespace
{
    const char* const rtkitDaemon = "/usr/libexec/rtkit-daemon";
    const char* const polkitDaemon = "/usr/lib/polkit-1/polkitd";

    bool executable (const char* path) { return access (path, X_OK) == 0; }

    struct Probe
    {
        RealtimeScheduling::Outcome outcome = RealtimeScheduling::Outcome::unchanged;
        int policy = -1;
        int nice = 0;
        std::string described;
        // Set only once a full report has been parsed. The default outcome is also what two cases
        // expect, so this flag tells a real refusal from a probe that died silently.
        bool ran = false;
    };

    using Outcome = RealtimeScheduling::Outcome;

    struct Case
    {
        const char* name;
        bool rtkitRuns;
        // Last parts of the action ids; startPolkit puts "org.freedesktop.RealtimeKit1." in front
        // of each.
        std::vector<std::string> granted;
        Outcome outcome;
        int policy;
        int nice;
        // Only the beginning of the expected description; whatever follows it is not compared.
        const char* described;
    };

    class RealtimeKitTest : public ::testing::TestWithParam<Case>
    {
    protected:
        void SetUp() override
        {
            if (geteuid() != 0)
                GTEST_SKIP() << "needs root: it starts a system bus, polkitd and rtkit-daemon";

            for (auto* path : { rtkitDaemon, polkitDaemon, "/usr/bin/dbus-daemon", "/usr/bin/unshare" })
                ASSERT_TRUE (executable (path)) << path << " is missing (the test command installs rtkit)";

            // A writable array, because mkdtemp replaces the X characters in place.
            char pattern[] = "/tmp/velmor-rtkit-XXXXXX";
            ASSERT_NE (mkdtemp (pattern), nullptr);
            dir = pattern;
            // The unprivileged probe and polkitd's own user reach the socket and the rules.
            chmod (dir.c_str(), 0755);
            mkdir ((dir + "/rules").c_str(), 0755);
            address = "unix:path=" + dir + "/system_bus_socket";

            // No service directories are listed, so the bus cannot start a daemon on demand; the
            // case without RealtimeKit depends on that. The open policy lets the daemons own their
            // names without installed policy files. The temporary stream closes at the end of this
            // statement, so the file is complete before the bus reads it.
            std::ofstream (dir + "/bus.conf")
                << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>system</type><listen>" << address << "</listen><auth>EXTERNAL</auth>\n"
                   "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                   "<allow send_destination=\"*\" eavesdrop=\"false\"/><allow receive_sender=\"*\"/></policy>\n"
                   "</busconfig>\n";

            // With --nofork the recorded pid is the bus itself, so teardown signals the right
            // process.
            spawn ({ "dbus-daemon", "--config-file=" + dir + "/bus.conf", "--nofork", "--nopidfile" });
            ASSERT_TRUE (waitUntil ([&] { return access ((dir + "/system_bus_socket").c_str(), F_OK) == 0; }))
                << "the private system bus did not start";
            // Connecting to a Unix socket needs write permission on it, which the probe's user
            // would otherwise depend on the umask for.
            chmod ((dir + "/system_bus_socket").c_str(), 0666);
        }

        void TearDown() override
        {
            // Reverse start order stops the clients before the bus. Waiting for each one leaves no
            // zombies and ensures they have ended before their directory is deleted. After a
            // skipped SetUp both the list and the directory name are empty, so nothing happens
            // here.
            for (auto it = children.rbegin(); it != children.rend(); ++it)
            {
                kill (*it, SIGTERM);
                waitpid (*it, nullptr, 0);
            }

            if (! dir.empty())
                [[maybe_unused]] auto removed = std::system (("rm -rf '" + dir + "'").c_str());
        }

        // polkitd with rules that grant the named RealtimeKit actions to anyone.
        void startPolkit (const std::vector<std::string>& granted)
        {
            std::ofstream rules (dir + "/rules/50-velmor-test.rules");
            // The function returns nothing for an action it does not name, which leaves the
            // decision to polkit's other rules and defaults. An empty grant list therefore grants
            // nothing itself.
            rules << "polkit.addRule(function(action, subject) {\n";
            for (auto& action : granted)
                rules << "    if (action.id == \"org.freedesktop.RealtimeKit1." << action << "\") return polkit.Result.YES;\n";
            rules << "});\n";
            // Flushes the rules to disk before polkitd starts and reads them.
            rules.close();
            chmod ((dir + "/rules/50-velmor-test.rules").c_str(), 0644);

            // Private propagation keeps the bind mount out of the machine's own namespace. unshare
            // and then sh each replace themselves by exec, so the recorded pid ends up being
            // polkitd and the mount vanishes when it exits.
            spawn ({ "unshare", "--mount", "--propagation", "private", "sh", "-c",
                     "mount --bind '" + dir + "/rules' /etc/polkit-1/rules.d && exec " + polkitDaemon + " --no-debug" });
            ASSERT_TRUE (waitUntil ([&] { return nameHasOwner ("org.freedesktop.PolicyKit1"); })) << "polkitd did not come up";
        }

        void startRealtimeKit()
        {
            // No canary: on a loaded machine its watchdog would demote the threads it granted.
            spawn ({ rtkitDaemon, "--no-canary" });
            ASSERT_TRUE (waitUntil ([&] { return nameHasOwner ("org.freedesktop.RealtimeKit1"); })) << "rtkit-daemon did not come up";
        }

        // A child that becomes "nobody", with no real-time or nice allowance of its own, and asks
        // for priority 5 for a thread of its own, as the sound device asks for its audio thread.
        Probe probe()
        {
            int fds[2];
            EXPECT_EQ (pipe (fds), 0);
            auto* nobody = getpwnam ("nobody");
            EXPECT_NE (nobody, nullptr);
            const auto uid = nobody != nullptr ? nobody->pw_uid : 65534;
            const auto gid = nobody != nullptr ? nobody->pw_gid : 65534;

            const pid_t child = fork();

            if (child == 0)
            {
                close (fds[0]);
                setenv ("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
                // Limits of 0 rule out any real-time priority, and put the nice ceiling at 20 - 0
                // = 20, beyond the weakest value of 19, so the thread cannot raise itself.
                rlimit none { 0, 0 };
                setrlimit (RLIMIT_RTPRIO, &none);
                setrlimit (RLIMIT_NICE, &none);

                // Groups go first, since changing them needs the privilege that the uid change
                // gives up. Setting the real, effective and saved uid together also clears the
                // root capabilities that would override the limits above.
                if (setgroups (0, nullptr) != 0 || setresgid (gid, gid, gid) != 0 || setresuid (uid, uid, uid) != 0)
                    _exit (2);

                Probe result;
                std::thread thread ([&] {
                    // Linux schedules threads individually, so the request and the nice lookup use
                    // the kernel's thread id rather than the process id.
                    const auto self = (pid_t) syscall (SYS_gettid);
                    result.outcome = RealtimeScheduling::raise (self, 5);
                    // 0 means the calling thread. The reset-on-fork flag is reported inside the
                    // policy value and has to be masked off before comparing with plain SCHED_RR.
                    result.policy = sched_getscheduler (0) & ~SCHED_RESET_ON_FORK;
                    result.nice = getpriority (PRIO_PROCESS, (id_t) self);
                    result.described = RealtimeScheduling::describe (result.outcome, self);
                });
                // The join makes the thread's writes to result visible before they are formatted.
                thread.join();

                auto line = std::to_string ((int) result.outcome) + " " + std::to_string (result.policy) + " "
                          + std::to_string (result.nice) + " " + result.described;
                [[maybe_unused]] auto written = write (fds[1], line.data(), line.size());
                // _exit skips the exit handlers and stdio buffers inherited from the test process,
                // which would otherwise run or be flushed twice.
                _exit (0);
            }

            // While the parent held this write end open, the read loop below would never see end
            // of file.
            close (fds[1]);
            std::string text;
            char buffer[256];

            for (ssize_t n; (n = read (fds[0], buffer, sizeof (buffer))) > 0;)
                text.append (buffer, (size_t) n);

            close (fds[0]);
            int status = 0;
            waitpid (child, &status, 0);

            Probe result;
            int outcome = 0;
            int used = 0;

            // %n stores the characters consumed and does not count towards the return value, hence
            // 3. For "1 2 0 real-time" the trailing space is skipped too, used becomes 6 and the
            // description starts at "real-time". A child that exited early leaves empty text, so
            // ran stays false.
            if (std::sscanf (text.c_str(), "%d %d %d %n", &outcome, &result.policy, &result.nice, &used) >= 3)
            {
                result.outcome = (RealtimeScheduling::Outcome) outcome;
                result.described = text.substr ((size_t) used);
                result.ran = true;
            }

            return result;
        }

    private:
        void spawn (const std::vector<std::string>& arguments)
        {
            // The pointers refer to strings owned by arguments, and later by environment, so both
            // must outlive the spawn call. Each array ends with a null pointer.
            std::vector<char*> argv;
            for (auto& a : arguments)
                argv.push_back (const_cast<char*> (a.c_str()));
            argv.push_back (nullptr);

            std::vector<std::string> environment { "DBUS_SYSTEM_BUS_ADDRESS=" + address, "PATH=/usr/sbin:/usr/bin:/sbin:/bin" };
            std::vector<char*> envp;
            for (auto& e : environment)
                envp.push_back (const_cast<char*> (e.c_str()));
            envp.push_back (nullptr);

            // The daemons' output goes nowhere: rtkit-daemon limits its own file size to 0, so
            // a log file would stop it.
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

            pid_t pid = 0;
            // Returns an error number instead of setting errno. Only a successful start is
            // recorded, so teardown never signals pid 0, which would mean its own process group.
            const auto spawned = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
            posix_spawn_file_actions_destroy (&actions);
            ASSERT_EQ (spawned, 0) << "could not start " << arguments[0];
            children.push_back (pid);
        }

        bool nameHasOwner (const std::string& name)
        {
            // Asks the bus driver, which answers even when nobody owns the name. If dbus-send
            // fails, the reply lacks "boolean true" and the caller simply polls again.
            auto command = "DBUS_SYSTEM_BUS_ADDRESS='" + address + "' dbus-send --system --print-reply "
                           "--dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:" + name
                           + " 2>/dev/null";
            std::string reply;

            if (auto* pipe = popen (command.c_str(), "r"))
            {
                char buffer[256];
                while (fgets (buffer, sizeof (buffer), pipe) != nullptr)
                    reply += buffer;
                pclose (pipe);
            }

            return reply.find ("boolean true") != std::string::npos;
        }

        template <typename Predicate>
        static bool waitUntil (Predicate predicate)
        {
            // Generous: a loaded two-core machine starts these daemons slowly.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);

            while (! predicate())
            {
                // Checked only after a failed attempt, so the predicate runs at least once, and a
                // slow one can overrun the limit.
                if (std::chrono::steady_clock::now() > end)
                    return false;

                std::this_thread::sleep_for (std::chrono::milliseconds (50));
            }

            return true;
        }

        std::string dir, address;
        std::vector<pid_t> children;
    };
}

// What RealtimeKit grants is what the thread gets, and the log names it.
TEST_P (RealtimeKitTest, TheThreadGetsWhatRealtimeKitGrants)
{
    const auto& c = GetParam();
    // A fatal assertion leaves only the function it is in; this wrapper carries the failure up and
    // ends the test.
    ASSERT_NO_FATAL_FAILURE (startPolkit (c.granted));

    if (c.rtkitRuns)
        ASSERT_NO_FATAL_FAILURE (startRealtimeKit());

    auto got = probe();
    ASSERT_TRUE (got.ran) << "the unprivileged probe did not report";
    EXPECT_EQ (got.outcome, c.outcome) << got.described;
    EXPECT_EQ (got.policy, c.policy);
    EXPECT_EQ (got.nice, c.nice);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ (got.described.rfind (c.described, 0), 0u) << got.described;
}

// The last two cases expect the same result for different reasons: RealtimeKit is present without
// a grant, or absent altogether. Case names become part of the test names, so they must be unique
// and purely alphanumeric.
INSTANTIATE_TEST_SUITE_P (
    Grants, RealtimeKitTest,
    ::testing::Values (
        Case { "RealTime", true, { "acquire-real-time", "acquire-high-priority" }, Outcome::realtime, SCHED_RR, 0, "real-time (SCHED_RR)" },
        Case { "OnlyARaisedPriority", true, { "acquire-high-priority" }, Outcome::highPriority, SCHED_OTHER, -11, "raised priority" },
        Case { "Nothing", true, {}, Outcome::unchanged, SCHED_OTHER, 0, "ordinary priority" },
        Case { "NoRealtimeKitOnTheBus", false, {}, Outcome::unchanged, SCHED_OTHER, 0, "ordinary priority" }),
    [] (const ::testing::TestParamInfo<Case>& info) { return std::string (info.param.name); });
