#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <string>
#include <vector>

// A child process started without a shell, known by its process id.
class Subprocess
{
public:
    Subprocess() = default;
    explicit Subprocess (const juce::StringArray& arguments) { start (arguments); }
    ~Subprocess() { terminate(); }

    bool start (const juce::StringArray& arguments);
    bool isRunning();
    // Waits for the exit; answers the exit code, or -1 after the timeout or a signal.
    int waitForExit (int timeoutMs);
    // SIGTERM, then SIGKILL when it lingers; waits for it.
    void terminate();
    pid_t pid() const noexcept { return processId; }

private:
    pid_t processId = -1;
    int exitCode = -1;
    JUCE_DECLARE_NON_COPYABLE (Subprocess)
};

// An argument list as posix_spawn takes it: the strings and the null-ended array of
// pointers into them.
class SpawnArguments
{
public:
    explicit SpawnArguments (const juce::StringArray& arguments)
    {
        for (auto& a : arguments)
            strings.push_back (a.toStdString());

        for (auto& s : strings)
            pointers.push_back (s.data());

        pointers.push_back (nullptr);
    }

    SpawnArguments (const SpawnArguments&) = delete;
    SpawnArguments& operator= (const SpawnArguments&) = delete;

    const char* program() const { return pointers.front(); }
    char* const* list() const { return pointers.data(); }

private:
    std::vector<std::string> strings;
    std::vector<char*> pointers;
};
