/*
 * Starts a program found on the PATH, watches it and ends it. The child is reaped in isRunning(),
 * through which waitForExit() and terminate() poll; reaping stores the exit code and sets
 * processId back to -1, which stands for no child.
 */
#include "Subprocess.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

bool Subprocess::start (const juce::StringArray& arguments)
{
    terminate();

    if (arguments.isEmpty())
        return false;

    SpawnArguments argv (arguments);
    exitCode = -1;
    return posix_spawnp (&processId, argv.program(), nullptr, nullptr, argv.list(), environ) == 0
        || (processId = -1, false);
}

bool Subprocess::isRunning()
{
    if (processId <= 0)
        return false;

    int status = 0;
    auto result = waitpid (processId, &status, WNOHANG);

    if (result == 0)
        return true;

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

    // A child that SIGTERM ended also gives -1 here, but by then isRunning() has reaped it and
    // cleared processId, so SIGKILL goes only to one that is still running.
    if (waitForExit (3000) == -1 && processId > 0)
    {
        kill (processId, SIGKILL);
        int status = 0;
        waitpid (processId, &status, 0);
        processId = -1;
    }
}
