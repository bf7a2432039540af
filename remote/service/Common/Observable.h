#pragma once

#include <algorithm>
#include <cassert>
#include <mutex>
#include <vector>

namespace detail
{
// A registry of listeners of one interface. It keeps plain pointers and owns none: a
// subscriber keeps its listener alive while it is subscribed and while a firing that
// started before its cancellation may still reach it.
//
// Firing works on a copy of the list and checks each listener again just before calling
// it, holding no lock during the call: a listener cancelled during a firing is not called
// after its cancellation, one subscribed during a firing is first called by the next one,
// and a listener may subscribe or cancel (itself or others) from inside its own call.
template <typename Listener, typename Pointer = Listener*>
class ObservableBase
{
public:
    enum Result
    {
        notSubscribed = 1,      // cancel_subscription: nothing changed
        alreadySubscribed = 2,  // subscribe: nothing changed
        done = 4                // added or removed
    };

    int subscribe (Pointer p)
    {
        assert (p != nullptr);
        if (p == nullptr)
            return notSubscribed;

        std::lock_guard<std::recursive_mutex> lock (mutex);
        if (std::find (listeners.begin(), listeners.end(), p) != listeners.end())
            return alreadySubscribed;

        listeners.push_back (p);
        return done;
    }

    int cancel_subscription (Pointer p)
    {
        assert (p != nullptr);
        if (p == nullptr)
            return notSubscribed;

        std::lock_guard<std::recursive_mutex> lock (mutex);
        auto found = std::find (listeners.begin(), listeners.end(), p);
        if (found == listeners.end())
            return notSubscribed;

        listeners.erase (found);
        return done;
    }

    // Calls operation on every listener with the same argument references. An exception
    // thrown by a listener ends the firing and reaches the caller.
    template <typename... Params, typename... Args>
    void stable_fire (void (Listener::*operation) (Params...), Args&&... arguments)
    {
        std::vector<Pointer> snapshot;
        {
            std::lock_guard<std::recursive_mutex> lock (mutex);
            snapshot = listeners;
        }

        for (auto p : snapshot)
            if (isSubscribed (p))
                (p->*operation) (arguments...);
    }

    bool isSubscribed (Pointer p) const
    {
        std::lock_guard<std::recursive_mutex> lock (mutex);
        return p != nullptr && std::find (listeners.begin(), listeners.end(), p) != listeners.end();
    }

    size_t size() const
    {
        std::lock_guard<std::recursive_mutex> lock (mutex);
        return listeners.size();
    }

private:
    std::vector<Pointer> listeners;
    mutable std::recursive_mutex mutex;
};
} // namespace detail
