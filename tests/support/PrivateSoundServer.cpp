#include "PrivateSoundServer.h"

#include "Log.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace
{
    juce::File scriptFolder (bool pipeWire = PrivateSoundServer::onPipeWire())
    {
        return juce::File (VELMOR_SOURCE_DIR).getChildFile (pipeWire ? "tools/pipewire-test-server" : "tools/pulse-test-server");
    }

    // Runs a helper to its end and answers its exit code (its standard output in *output),
    // or -1 when it cannot start, fails or outlives the timeout (it is killed then). The pipe
    // is close-on-exec: a program another thread starts meanwhile (the program under test,
    // a player) never holds its write end open, which would keep the reader waiting for the
    // end of a pipe that never ends.
    // Its standard error goes to *errors when asked for (through a file of its own, read at
    // the end), else nowhere.
    int runToEnd (const juce::StringArray& arguments, juce::String* output, int timeoutMs = 30000, juce::String* errors = nullptr)
    {
        int pipeEnds[2] = { -1, -1 };

        if (arguments.isEmpty() || pipe2 (pipeEnds, O_CLOEXEC) != 0)
            return -1;

        SpawnArguments argv (arguments);
        std::unique_ptr<juce::TemporaryFile> errorFile;

        if (errors != nullptr)
            errorFile = std::make_unique<juce::TemporaryFile> (".err");

        const auto errorPath = errorFile != nullptr ? errorFile->getFile().getFullPathName().toStdString() : std::string ("/dev/null");

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 1);
        posix_spawn_file_actions_addopen (&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t child = -1;
        const auto spawned = posix_spawnp (&child, argv.program(), &actions, nullptr, argv.list(), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
        close (pipeEnds[1]);

        if (! spawned)
        {
            close (pipeEnds[0]);
            return -1;
        }

        juce::MemoryOutputStream text;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        bool timedOut = false;

        for (char buffer[4096];;)
        {
            const auto now = juce::Time::getMillisecondCounter();

            if (now >= end)
            {
                timedOut = true;
                break;
            }

            pollfd readable { pipeEnds[0], POLLIN, 0 };
            const auto ready = poll (&readable, 1, (int) (end - now));

            if (ready < 0 && errno == EINTR)
                continue;

            if (ready <= 0)
            {
                timedOut = ready == 0;
                break;
            }

            const auto got = read (pipeEnds[0], buffer, sizeof (buffer));

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                break;

            text.write (buffer, (size_t) got);
        }

        close (pipeEnds[0]);

        // Output closed: the helper ends at once; one that does not is stopped.
        int status = 0;
        pid_t waited = 0;

        for (auto exitEnd = juce::Time::getMillisecondCounter() + 5000u;
             ! timedOut && (waited = waitpid (child, &status, WNOHANG)) == 0 && juce::Time::getMillisecondCounter() < exitEnd;)
            juce::Thread::sleep (5);

        if (waited != child)
        {
            kill (child, SIGKILL);
            waitpid (child, &status, 0);
            velmor::logLine ("PrivateSoundServer: %s did not finish within %d ms; stopped",
                             arguments.joinIntoString (" ").toRawUTF8(), timeoutMs);

            if (errors != nullptr)
                *errors = "no answer within " + juce::String (timeoutMs) + " ms";
            return -1;
        }

        if (output != nullptr)
            *output = text.toUTF8();

        if (errorFile != nullptr)
            *errors = errorFile->getFile().loadFileAsString().trim();

        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
}

PrivateSoundServer::PrivateSoundServer (int sampleRate)
    : rate (sampleRate)
{
    stopServersOfEndedPrograms();
    char pattern[] = "/tmp/velmor-pulse-XXXXXX";

    if (mkdtemp (pattern) != nullptr)
    {
        directory = juce::File (pattern);
        directory.getChildFile ("owner").replaceWithText (juce::String ((int) getpid()));
        running = start();
    }
}

// A test program that crashed never ran its destructor: its server is still running.
// Each folder names the program that made it; a folder whose program has ended is
// stopped (by the server's process id) and removed.
void PrivateSoundServer::stopServersOfEndedPrograms()
{
    for (auto& folder : juce::File ("/tmp").findChildFiles (juce::File::findDirectories, false, "velmor-pulse-*"))
    {
        auto ownerFile = folder.getChildFile ("owner");

        if (! ownerFile.existsAsFile())
            continue;

        auto owner = ownerFile.loadFileAsString().trim().getIntValue();

        if (owner <= 0 || kill (owner, 0) == 0 || errno != ESRCH)
            continue;

        const bool pipeWire = folder.getChildFile ("servers").existsAsFile();
        runToEnd ({ "/bin/sh", scriptFolder (pipeWire).getChildFile ("stop.sh").getFullPathName(), folder.getFullPathName() }, nullptr);
        folder.deleteRecursively();
    }
}

// PulseAudio is one process: it is stopped and started afresh. PipeWire's three processes
// are restarted in place under the bus that stays (restart.sh).
bool PrivateSoundServer::restart (int sessionManagerLateSeconds)
{
    if (onPipeWire())
        return running = start ("restart.sh", sessionManagerLateSeconds);

    runToEnd ({ "/bin/sh", scriptFolder().getChildFile ("stop.sh").getFullPathName(), directory.getFullPathName() }, nullptr);
    running = start();
    return running;
}

bool PrivateSoundServer::start (const char* script, int sessionManagerLateSeconds)
{
    juce::String env;
    juce::StringArray command { "/bin/sh", scriptFolder().getChildFile (script).getFullPathName(),
                                directory.getFullPathName(), juce::String (rate) };

    if (sessionManagerLateSeconds > 0)
        command.add (juce::String (sessionManagerLateSeconds));

    if (runToEnd (command, &env, 30000, &startErrors) != 0)
        return false;

    // A restart in place prints the same environment again. Setting a variable to the value it
    // has would still swap the process's environment under the test's other threads (libpulse
    // reads it as it connects, a spawned process copies it), so only changes are set.
    for (auto& line : juce::StringArray::fromLines (env))
    {
        if (! line.containsChar ('='))
            continue;

        const auto name = line.upToFirstOccurrenceOf ("=", false, false);
        const auto value = line.fromFirstOccurrenceOf ("=", false, false);
        const char* current = getenv (name.toRawUTF8());

        if (current == nullptr || value != juce::String::fromUTF8 (current))
            setenv (name.toRawUTF8(), value.toRawUTF8(), 1);
    }

    return true;
}

PrivateSoundServer::~PrivateSoundServer()
{
    if (directory == juce::File())
        return;

    // A server that ended on its own fails every test after it, and its logs, the one clue
    // to why, go with the folder: they are kept in the test's output.
    for (auto& pid : serverProcesses())
    {
        if (! hasEnded (pid.getIntValue()))
            continue;

        velmor::logLine ("the sound server's process %s ended before the tests did; its logs end:\n%s", pid.toRawUTF8(),
                         getLog().getLastCharacters (6000).toRawUTF8());
        break;
    }

    runToEnd ({ "/bin/sh", scriptFolder().getChildFile ("stop.sh").getFullPathName(), directory.getFullPathName() }, nullptr);
    directory.deleteRecursively();
}

pid_t PrivateSoundServer::pulseProtocolProcess() const
{
    auto text = directory.getChildFile (onPipeWire() ? "pulse-protocol.pid" : "pulse.pid").loadFileAsString();
    auto pid = text.trim().getIntValue();
    return pid > 0 ? (pid_t) pid : -1;
}

pid_t PrivateSoundServer::runningProcess (const juce::String& command) const
{
    for (auto& pid : serverProcesses())
        if (! hasEnded (pid.getIntValue())
            && juce::File ("/proc/" + pid + "/comm").loadFileAsString().trim() == command)
            return (pid_t) pid.getIntValue();

    return -1;
}

pid_t PrivateSoundServer::sessionManagerProcess() const
{
    return runningProcess ("wireplumber");
}

pid_t PrivateSoundServer::graphProcess() const
{
    return onPipeWire() ? runningProcess ("pipewire") : -1;
}

// For a failure's message: what the server says of its sinks and defaults, and what each of
// its processes was doing (state and kernel wait channel), then the end of its logs.
juce::String PrivateSoundServer::describeState() const
{
    juce::String text;
    text << "default sink: " << pactl ({ "get-default-sink" }).trim() << "\nsinks:\n" << pactl ({ "list", "short", "sinks" });

    if (onPipeWire())
        text << "default metadata:\n" << runTool ({ "pw-metadata", "-n", "default", "0" })
             << "input ports (a sink is a default only once it has them):\n" << runTool ({ "pw-link", "-i" })
             << "metadata objects:\n" << runTool ({ "pw-cli", "ls", "Metadata" })
             << "what a client bound to the default metadata since the start has heard:\n"
             << directory.getChildFile ("default-metadata.log").loadFileAsString().getLastCharacters (2000) << "\n";

    for (auto& pid : serverProcesses())
    {
        if (hasEnded (pid.getIntValue()))
        {
            text << "process " << pid << ": ended\n";
            continue;
        }

        const juce::File process ("/proc/" + pid);
        const auto stat = process.getChildFile ("stat").loadFileAsString();
        text << "process " << pid << ": " << stat.fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false)
             << ", state " << stat.fromLastOccurrenceOf (") ", false, false).substring (0, 1)
             << ", waiting in " << process.getChildFile ("wchan").loadFileAsString() << "\n";
    }

    return text << "the server's log ends:\n" << getLog().getLastCharacters (3000);
}

juce::StringArray PrivateSoundServer::serverProcesses() const
{
    juce::StringArray pids;

    for (auto& line : juce::StringArray::fromLines (directory.getChildFile (onPipeWire() ? "servers" : "pulse.pid").loadFileAsString()))
        if (line.trim().getIntValue() > 0)
            pids.add (line.trim());

    return pids;
}

// A zombie has ended too: the servers run as the children of init (or of a sub-reaper),
// which may collect them late. So has a process that no longer names this server's folder
// (in its command line or environment, as the scripts' belongs_to checks): the id of one
// that ended long ago may belong to another program by now.
bool PrivateSoundServer::hasEnded (int pid) const
{
    const juce::File process ("/proc/" + juce::String (pid));
    const auto stat = process.getChildFile ("stat").loadFileAsString();
    const auto state = stat.fromLastOccurrenceOf (") ", false, false).substring (0, 1);

    if (pid <= 0 || stat.isEmpty() || state == "Z" || state == "X")
        return true;

    for (auto* name : { "cmdline", "environ" })
    {
        // Read to the end: the kernel gives these files no size.
        juce::MemoryBlock bytes;
        juce::FileInputStream in (process.getChildFile (name));
        if (! in.openedOk() || in.readIntoMemoryBlock (bytes) == 0)
            continue;

        // Entries end in NUL characters.
        for (size_t i = 0; i < bytes.getSize(); ++i)
            if (bytes[i] == 0)
                bytes[i] = '\n';

        if (bytes.toString().contains (directory.getFullPathName()))
            return false;
    }

    return true;
}

juce::String PrivateSoundServer::getLog() const
{
    juce::String log;

    if (startErrors.isNotEmpty())
        log << "the start script said: " << startErrors << "\n";

    for (auto* name : { "pulse.log", "pipewire.log", "wireplumber.log", "pipewire-pulse.log" })
        log << directory.getChildFile (name).loadFileAsString();

    return log;
}

bool PrivateSoundServer::onPipeWire()
{
    return juce::SystemStats::getEnvironmentVariable ("VELMOR_TEST_SOUND_SERVER", {}).trim().equalsIgnoreCase ("pipewire");
}

juce::String PrivateSoundServer::pactl (const juce::StringArray& arguments, bool* succeeded, juce::String* errors)
{
    juce::StringArray all { "pactl" };
    all.addArray (arguments);
    return runTool (all, succeeded, errors);
}

juce::String PrivateSoundServer::runTool (const juce::StringArray& arguments, bool* succeeded, juce::String* errors)
{
    juce::String output;
    auto ok = runToEnd (arguments, &output, 30000, errors) == 0;

    if (succeeded != nullptr)
        *succeeded = ok;

    return ok ? output : juce::String();
}
