#pragma once

#include <pulse/pulseaudio.h>

// Holds a threaded main loop's lock for a scope.
struct MainloopLock
{
    explicit MainloopLock (pa_threaded_mainloop* m) : mainloop (m) { pa_threaded_mainloop_lock (mainloop); }
    ~MainloopLock() { pa_threaded_mainloop_unlock (mainloop); }

    MainloopLock (const MainloopLock&) = delete;
    MainloopLock& operator= (const MainloopLock&) = delete;

    pa_threaded_mainloop* mainloop;
};

// Waits on a threaded main loop, locked by the caller, until done() holds or timeoutMs
// has passed; answers done(). A server that accepts the connection but never answers
// (stopped, hung, swamped) must not hold the calling thread (often the message thread)
// for the 30 s libpulse allows a reply: an alarm on the loop ends the wait.
template <typename Done>
bool waitOnMainloop (pa_threaded_mainloop* mainloop, int timeoutMs, Done&& done)
{
    if (done())
        return true;

    struct Alarm
    {
        pa_threaded_mainloop* mainloop;
        bool rang = false;
    } alarm { mainloop };

    auto* api = pa_threaded_mainloop_get_api (mainloop);
    timeval when {};
    auto* event = api->time_new (api, pa_timeval_add (pa_gettimeofday (&when), (pa_usec_t) timeoutMs * PA_USEC_PER_MSEC),
                                 [] (pa_mainloop_api*, pa_time_event*, const timeval*, void* userData)
                                 {
                                     auto* a = static_cast<Alarm*> (userData);
                                     a->rang = true;
                                     pa_threaded_mainloop_signal (a->mainloop, 0);
                                 },
                                 &alarm);

    while (! done() && ! alarm.rang)
        pa_threaded_mainloop_wait (mainloop);

    if (event != nullptr)
        api->time_free (event);

    return done();
}
