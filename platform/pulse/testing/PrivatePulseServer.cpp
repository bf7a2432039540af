/*
 * Runs a private sound server for tests through the start.sh and stop.sh scripts of one of two
 * tools folders, and wraps a spawned child process. Constructing the server first clears what
 * ended programs left in /tmp, then makes a folder, records this process's id in it and runs
 * start.sh. The NAME=value lines the script prints go into this process's environment, so a pactl
 * started later inherits them. The folder path is what ties start, restart and destructor to the
 * same server.
 */
#include "PrivatePulseServer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

bool Subprocess::start (const juce::StringArray& arguments)
{
    // One object holds one child: an earlier one is ended and reaped before its id is overwritten.
    terminate();
    std::vector<std::string> strings;
    for (auto& a : arguments)
        strings.push_back (a.toStdString());

    // These pointers lead into the strings, so the list must be complete before they are taken and
    // must outlive the spawn.
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    exitCode = -1;
    // posix_spawnp returns an error number, zero for success. On failure the comma expression
    // resets the id and yields false, so isRunning() has no stale id to wait for.
    return posix_spawnp (&processId, argv[0], nullptr, nullptr, argv.data(), environ) == 0
        || (processId = -1, false);
}

bool Subprocess::isRunning()
{
    // waitpid takes zero or -1 as "any child" of a group or of the process, and would reap someone
    // else's.
    if (processId <= 0)
        return false;

    int status = 0;
    auto result = waitpid (processId, &status, WNOHANG);

    if (result == 0)
        return true;

    // The child is reaped now and the kernel may reuse its id, so it is forgotten. Death by a
    // signal leaves -1 as the exit code.
    exitCode = (result == processId && WIFEXITED (status)) ? WEXITSTATUS (status) : -1;
    processId = -1;
    return false;
}

int Subprocess::waitForExit (int timeoutMs)
{
    for (auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;;)
    {
        if (! isRunning())
            return exitCode;

        if (juce::Time::getMillisecondCounter() > end)
            return -1;

        juce::Thread::sleep (10);
    }
}

void Subprocess::terminate()
{
    if (! isRunning())
        return;

    kill (processId, SIGTERM);

    // -1 means a timeout or a child ended by the signal; only after a timeout is the id still set.
    if (waitForExit (3000) == -1 && processId > 0)
    {
        kill (processId, SIGKILL);
        int status = 0;
        waitpid (processId, &status, 0);
        processId = -1;
    }
}

namespace
{
    juce::File scriptFolder (bool pipeWire = PrivatePulseServer::onPipeWire())
    {
        return juce::File (VELMOR_SOURCE_DIR).getChildFile (pipeWire ? "tools/pipewire-test-server" : "tools/pulse-test-server");
    }

    int runToEnd (const juce::StringArray& arguments, juce::String* output)
    {
        juce::ChildProcess process;

        if (! process.start (arguments, juce::ChildProcess::wantStdOut))
            return -1;

        // Read to the end before waiting: a child blocked on a full pipe would never exit.
        auto text = process.readAllProcessOutput();

        if (! process.waitForProcessToFinish (30000))
        {
            process.kill();
            return -1;
        }

        if (output != nullptr)
            *output = text;

        return (int) process.getExitCode();
    }
}

PrivatePulseServer::PrivatePulseServer (int sampleRate)
    : rate (sampleRate)
{
    stopServersOfEndedPrograms();
    char pattern[] = "/tmp/velmor-pulse-XXXXXX";

    if (mkdtemp (pattern) != nullptr)
    {
        directory = juce::File (pattern);
        // Written before the start, so a crash during it still leaves a folder that a later run
        // can attribute.
        directory.getChildFile ("owner").replaceWithText (juce::String ((int) getpid()));
        running = start();
    }
}

// A test program that crashed never ran its destructor: its server is still running.
// Each folder names the program that made it; a folder whose program has ended is
// stopped (by the server's process id) and removed.
void PrivatePulseServer::stopServersOfEndedPrograms()
{
    for (auto& folder : juce::File ("/tmp").findChildFiles (juce::File::findDirectories, false, "velmor-pulse-*"))
    {
        auto ownerFile = folder.getChildFile ("owner");

        if (! ownerFile.existsAsFile())
            continue;

        auto owner = ownerFile.loadFileAsString().trim().getIntValue();

        // Signal 0 only probes. EPERM means the process exists under another user, so ESRCH alone
        // counts as ended. Unreadable text parses as 0, which kill would take as the own process
        // group.
        if (owner <= 0 || kill (owner, 0) == 0 || errno != ESRCH)
            continue;

        // The leftover server may be of the other kind than this run uses, so its folder decides
        // which stop.sh applies.
        const bool pipeWire = folder.getChildFile ("servers").existsAsFile();
        runToEnd ({ "/bin/sh", scriptFolder (pipeWire).getChildFile ("stop.sh").getFullPathName(), folder.getFullPathName() }, nullptr);
        folder.deleteRecursively();
    }
}

bool PrivatePulseServer::restart()
{
    runToEnd ({ "/bin/sh", scriptFolder().getChildFile ("stop.sh").getFullPathName(), directory.getFullPathName() }, nullptr);
    running = start();
    return running;
}

bool PrivatePulseServer::start()
{
    juce::String env;

    if (runToEnd ({ "/bin/sh", scriptFolder().getChildFile ("start.sh").getFullPathName(),
                    directory.getFullPathName(), juce::String (rate) }, &env) != 0)
        return false;

    // Split at the first equals sign only: "A=b=c" sets A to "b=c".
    for (auto& line : juce::StringArray::fromLines (env))
        if (line.containsChar ('='))
            setenv (line.upToFirstOccurrenceOf ("=", false, false).toRawUTF8(),
                    line.fromFirstOccurrenceOf ("=", false, false).toRawUTF8(), 1);

    return true;
}

PrivatePulseServer::~PrivatePulseServer()
{
    if (directory == juce::File())
        return;

    runToEnd ({ "/bin/sh", scriptFolder().getChildFile ("stop.sh").getFullPathName(), directory.getFullPathName() }, nullptr);
    directory.deleteRecursively();
}

juce::String PrivatePulseServer::getLog() const
{
    juce::String log;

    // A file that does not exist adds nothing, so one list serves both kinds of server.
    for (auto* name : { "pulse.log", "pipewire.log", "wireplumber.log", "pipewire-pulse.log" })
        log << directory.getChildFile (name).loadFileAsString();

    return log;
}

bool PrivatePulseServer::onPipeWire()
{
    return juce::SystemStats::getEnvironmentVariable ("VELMOR_TEST_SOUND_SERVER", {}).trim().equalsIgnoreCase ("pipewire");
}

juce::String PrivatePulseServer::pactl (const juce::StringArray& arguments, bool* succeeded)
{
    juce::StringArray all { "pactl" };
    all.addArray (arguments);
    juce::String output;
    auto ok = runToEnd (all, &output) == 0;

    if (succeeded != nullptr)
        *succeeded = ok;

    // Failure also gives an empty string; only succeeded tells it from a command that printed
    // nothing.
    return ok ? output : juce::String();
}
