#include "RealtimeScheduling.h"

#include <dlfcn.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdint>
#include <type_traits>

namespace
{
    // The few libdbus entry points RealtimeKit needs, loaded at run time: a system without
    // libdbus (or without a system bus) simply gets no real-time scheduling from it.
    struct DBusErrorStorage
    {
        const char* name;
        const char* message;
        unsigned int bits;
        void* padding;
        char spare[64];   // room beyond the structure as libdbus declares it
    };

    struct DBus
    {
        using Connection = void;
        using Message = void;

        void (*errorInit) (DBusErrorStorage*) = nullptr;
        void (*errorFree) (DBusErrorStorage*) = nullptr;
        unsigned (*errorIsSet) (const DBusErrorStorage*) = nullptr;
        Connection* (*busGetPrivate) (int, DBusErrorStorage*) = nullptr;
        void (*setExitOnDisconnect) (Connection*, unsigned) = nullptr;
        void (*connectionClose) (Connection*) = nullptr;
        void (*connectionUnref) (Connection*) = nullptr;
        Message* (*newMethodCall) (const char*, const char*, const char*, const char*) = nullptr;
        unsigned (*appendArgs) (Message*, int, ...) = nullptr;
        Message* (*sendWithReplyAndBlock) (Connection*, Message*, int, DBusErrorStorage*) = nullptr;
        void (*messageUnref) (Message*) = nullptr;

        static constexpr int systemBus = 1;
        static constexpr int typeInvalid = 0, typeInt32 = 'i', typeUint32 = 'u', typeUint64 = 't';

        bool load()
        {
            auto* library = dlopen ("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);

            if (library == nullptr)
                return false;

            auto get = [library] (auto& function, const char* name)
            {
                function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (dlsym (library, name));
                return function != nullptr;
            };

            // Left loaded: libdbus keeps global state of its own.
            return get (errorInit, "dbus_error_init") && get (errorFree, "dbus_error_free")
                && get (errorIsSet, "dbus_error_is_set") && get (busGetPrivate, "dbus_bus_get_private")
                && get (setExitOnDisconnect, "dbus_connection_set_exit_on_disconnect")
                && get (connectionClose, "dbus_connection_close") && get (connectionUnref, "dbus_connection_unref")
                && get (newMethodCall, "dbus_message_new_method_call") && get (appendArgs, "dbus_message_append_args")
                && get (sendWithReplyAndBlock, "dbus_connection_send_with_reply_and_block")
                && get (messageUnref, "dbus_message_unref");
        }
    };

    // One call to RealtimeKit; true when it answered without an error. silent is set when no
    // answer came within the wait, so a second question is not asked of a daemon that hangs.
    bool askRealtimeKit (const char* method, uint64_t thread, int type, int32_t value, bool& silent)
    {
        static DBus dbus;
        static const bool loaded = dbus.load();

        if (! loaded)
            return false;

        DBusErrorStorage error {};
        dbus.errorInit (&error);
        auto* connection = dbus.busGetPrivate (DBus::systemBus, &error);

        if (connection == nullptr)
        {
            dbus.errorFree (&error);
            return false;
        }

        dbus.setExitOnDisconnect (connection, 0);
        bool ok = false;

        if (auto* message = dbus.newMethodCall ("org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
                                                "org.freedesktop.RealtimeKit1", method))
        {
            auto unsignedValue = (uint32_t) value;
            auto signedValue = value;
            bool appended = type == DBus::typeUint32
                                ? dbus.appendArgs (message, DBus::typeUint64, &thread, DBus::typeUint32, &unsignedValue, DBus::typeInvalid) != 0
                                : dbus.appendArgs (message, DBus::typeUint64, &thread, DBus::typeInt32, &signedValue, DBus::typeInvalid) != 0;

            if (appended)
            {
                // RealtimeKit asks polkit before it answers: on a busy machine that takes a while.
                if (auto* reply = dbus.sendWithReplyAndBlock (connection, message, 3000, &error))
                {
                    ok = dbus.errorIsSet (&error) == 0;
                    dbus.messageUnref (reply);
                }
                else
                {
                    silent = error.name != nullptr && std::strcmp (error.name, "org.freedesktop.DBus.Error.NoReply") == 0;
                }
            }

            dbus.messageUnref (message);
        }

        dbus.errorFree (&error);
        dbus.connectionClose (connection);
        dbus.connectionUnref (connection);
        return ok;
    }

    // When RealtimeKit last let a question go unanswered (the steady clock's count), process-wide.
    std::atomic<std::chrono::steady_clock::rep> unansweredAt { std::chrono::steady_clock::time_point::min().time_since_epoch().count() };

    bool mayAskRealtimeKit (std::chrono::steady_clock::time_point now)
    {
        const auto last = std::chrono::steady_clock::time_point (std::chrono::steady_clock::duration (unansweredAt.load()));
        return last == std::chrono::steady_clock::time_point::min() || now - last >= RealtimeScheduling::askAgainAfter || now < last;
    }

    bool setFifo (pid_t thread, int priority)
    {
        sched_param parameter {};
        parameter.sched_priority = priority;
        return sched_setscheduler (thread, SCHED_FIFO | SCHED_RESET_ON_FORK, &parameter) == 0;
    }
}

bool RealtimeScheduling::isRealtime (pid_t thread)
{
    auto policy = sched_getscheduler (thread);
    return policy >= 0 && ((policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO || (policy & ~SCHED_RESET_ON_FORK) == SCHED_RR);
}

RealtimeScheduling::Outcome RealtimeScheduling::raise (pid_t thread, int priority, std::chrono::steady_clock::time_point now)
{
    if (thread <= 0)
        return Outcome::unchanged;

    if (isRealtime (thread) || setFifo (thread, priority))
        return Outcome::realtime;

    // The limits may grant a lower priority, or allow raising the soft limit.
    rlimit limit {};

    if (getrlimit (RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_max > 0)
    {
        auto granted = (int) std::min<rlim_t> (limit.rlim_max, (rlim_t) priority);

        if (limit.rlim_cur < (rlim_t) granted)
        {
            limit.rlim_cur = (rlim_t) granted;
            setrlimit (RLIMIT_RTPRIO, &limit);
        }

        if (setFifo (thread, granted))
            return Outcome::realtime;
    }

    // RealtimeKit hands out real-time scheduling only to processes that limit a real-time
    // thread's CPU time without sleeping (its default ceiling is 200 ms); an audio thread
    // sleeps every few milliseconds.
    rlimit rtTime {};

    if (getrlimit (RLIMIT_RTTIME, &rtTime) == 0)
    {
        constexpr rlim_t ceiling = 200000;   // microseconds

        if (rtTime.rlim_max == RLIM_INFINITY || rtTime.rlim_max > ceiling)
        {
            rtTime.rlim_cur = rtTime.rlim_max = ceiling;
            setrlimit (RLIMIT_RTTIME, &rtTime);
        }
    }

    // A RealtimeKit that let the last question go unanswered is not asked again for a while.
    bool silent = ! mayAskRealtimeKit (now);

    if (! silent)
    {
        const auto granted = askRealtimeKit ("MakeThreadRealtime", (uint64_t) thread, 'u', priority, silent);
        unansweredAt = (silent ? now : std::chrono::steady_clock::time_point::min()).time_since_epoch().count();

        if (granted && isRealtime (thread))
            return Outcome::realtime;
    }

    // At least ahead of ordinary threads: the nice level desktop sound servers use.
    constexpr int niceLevel = -11;

    if (setpriority (PRIO_PROCESS, (id_t) thread, niceLevel) == 0)
        return Outcome::highPriority;

    if (! silent)
    {
        if (askRealtimeKit ("MakeThreadHighPriority", (uint64_t) thread, 'i', niceLevel, silent))
            return Outcome::highPriority;

        if (silent)
            unansweredAt = now.time_since_epoch().count();
    }

    return Outcome::unchanged;
}

const char* RealtimeScheduling::describe (Outcome outcome, pid_t thread)
{
    switch (outcome)
    {
        case Outcome::realtime:
            return (sched_getscheduler (thread) & ~SCHED_RESET_ON_FORK) == SCHED_RR ? "real-time (SCHED_RR)"
                                                                                     : "real-time (SCHED_FIFO)";
        case Outcome::highPriority: return "raised priority (nice -11), no real-time scheduling";
        case Outcome::unchanged: break;
    }

    return "ordinary priority: neither real-time scheduling nor a raised priority was granted";
}
