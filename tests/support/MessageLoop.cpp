#include "MessageLoop.h"

#include <atomic>
#include <memory>

namespace MessageLoop
{
bool runUntil (const std::function<bool()>& condition, int timeoutMs, int sliceMs)
{
    auto* messageManager = juce::MessageManager::getInstance();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        messageManager->runDispatchLoopUntil (sliceMs);
    }

    return true;
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    return runUntil (condition, timeoutMs, 50);
}

void runFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    flush();
}

bool flush (int timeoutMs)
{
    // A marker posted now arrives after everything posted before it; a few rounds also
    // deliver what those messages posted (a Value's asynchronous notification, say).
    for (int round = 0; round < 3; ++round)
    {
        auto delivered = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([delivered] { *delivered = true; });

        if (! runUntil ([delivered] { return delivered->load(); }, timeoutMs, 5))
            return false;
    }

    return true;
}
}
