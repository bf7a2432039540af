/*
 * Assigns a value directly where the calling thread may do so, and otherwise hands the assignment
 * to the message thread.
 */
#include "MessageThread.h"

void assignOnMessageThread (juce::Value& value, const juce::var& newValue)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    // The null test comes first because the other two call through the pointer.
    if (messageManager == nullptr
         || messageManager->isThisTheMessageThread()
         || messageManager->currentThreadHasLockedMessageManager())
    {
        value.setValue (newValue);
        return;
    }

    juce::MessageManager::callAsync ([target = juce::Value (value), newValue]() mutable
    {
        target.setValue (newValue);
    });
}
