#pragma once

// A private system bus for tests of real-time scheduling: dbus-daemon on a socket of its own,
// and on it, when asked, polkitd (in a mount namespace of its own whose rules directory is
// the bus's, so it grants what the test names and nothing of the machine's configuration
// changes) and rtkit-daemon. Needs root. Everything started is ended by the destructor.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

class PrivateSystemBus
{
public:
    static constexpr const char* rtkitDaemon = "/usr/libexec/rtkit-daemon";
    static constexpr const char* polkitDaemon = "/usr/lib/polkit-1/polkitd";

    // What is missing to start it, or empty.
    static std::string missing()
    {
        if (geteuid() != 0)
            return "needs root: it starts a system bus, polkitd and rtkit-daemon";

        for (auto* path : { rtkitDaemon, polkitDaemon, "/usr/bin/dbus-daemon", "/usr/bin/unshare" })
            if (access (path, X_OK) != 0)
                return std::string (path) + " is missing (the test command installs rtkit)";

        return {};
    }

    PrivateSystemBus()
    {
        char pattern[] = "/tmp/velmor-rtkit-XXXXXX";

        if (mkdtemp (pattern) == nullptr)
            return;

        dir = pattern;
        // An unprivileged client and polkitd's own user reach the socket and the rules.
        chmod (dir.c_str(), 0755);
        mkdir ((dir + "/rules").c_str(), 0755);
        address = "unix:path=" + dir + "/system_bus_socket";

        std::ofstream (dir + "/bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>" << address << "</listen><auth>EXTERNAL</auth>\n"
               "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
               "<allow send_destination=\"*\" eavesdrop=\"false\"/><allow receive_sender=\"*\"/></policy>\n"
               "</busconfig>\n";

        spawn ({ "dbus-daemon", "--config-file=" + dir + "/bus.conf", "--nofork", "--nopidfile" });
        running = waitUntil ([&] { return access ((dir + "/system_bus_socket").c_str(), F_OK) == 0; });

        if (running)
            chmod ((dir + "/system_bus_socket").c_str(), 0666);
    }

    ~PrivateSystemBus()
    {
        for (auto it = children.rbegin(); it != children.rend(); ++it)
        {
            kill (*it, SIGCONT);
            kill (*it, SIGTERM);
            waitpid (*it, nullptr, 0);
        }

        if (! dir.empty())
            [[maybe_unused]] auto removed = std::system (("rm -rf '" + dir + "'").c_str());
    }

    bool isRunning() const { return running; }
    const std::string& getAddress() const { return address; }

    // polkitd with rules that grant the named RealtimeKit actions to anyone.
    bool startPolkit (const std::vector<std::string>& granted)
    {
        std::ofstream rules (dir + "/rules/50-velmor-test.rules");
        rules << "polkit.addRule(function(action, subject) {\n";
        for (auto& action : granted)
            rules << "    if (action.id == \"org.freedesktop.RealtimeKit1." << action << "\") return polkit.Result.YES;\n";
        rules << "});\n";
        rules.close();
        chmod ((dir + "/rules/50-velmor-test.rules").c_str(), 0644);

        spawn ({ "unshare", "--mount", "--propagation", "private", "sh", "-c",
                 "mount --bind '" + dir + "/rules' /etc/polkit-1/rules.d && exec " + polkitDaemon + " --no-debug" });
        return waitUntil ([&] { return nameHasOwner ("org.freedesktop.PolicyKit1"); });
    }

    // rtkit-daemon; answers its process id, or 0 when it did not come up.
    pid_t startRealtimeKit()
    {
        // No canary: on a loaded machine its watchdog would demote the threads it granted.
        const auto pid = spawn ({ rtkitDaemon, "--no-canary" });
        return pid > 0 && waitUntil ([&] { return nameHasOwner ("org.freedesktop.RealtimeKit1"); }) ? pid : 0;
    }

private:
    pid_t spawn (const std::vector<std::string>& arguments)
    {
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);

        std::vector<std::string> environment { "DBUS_SYSTEM_BUS_ADDRESS=" + address, "PATH=/usr/sbin:/usr/bin:/sbin:/bin" };
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back (const_cast<char*> (e.c_str()));
        envp.push_back (nullptr);

        // The daemons' output goes nowhere: rtkit-daemon limits its own file size to 0, so a
        // log file would stop it.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

        pid_t pid = 0;
        const auto spawned = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy (&actions);

        if (spawned != 0)
            return 0;

        children.push_back (pid);
        return pid;
    }

    bool nameHasOwner (const std::string& name)
    {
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
            if (std::chrono::steady_clock::now() > end)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }

        return true;
    }

    std::string dir, address;
    std::vector<pid_t> children;
    bool running = false;
};
