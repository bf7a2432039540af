#include "VelmorRestService.h"

#include <pplx/threadpool.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <thread>


namespace
{
// cpprestsdk's shared pool (it writes the status answers) must be sized before anything uses
// it; a few threads suffice, the pool's default of 40 was much slower under load.
void sizeThreadPool()
{
    static std::once_flag once;
    std::call_once (once, []
                    {
                        const size_t threads = std::clamp (std::thread::hardware_concurrency(), 2u, 8u);
                        try
                        {
                            crossplat::threadpool::initialize_with_threads (threads);
                        }
                        catch (const std::exception& e)
                        {
                            log_str ("HTTP thread pool already made elsewhere:", std::string (e.what()));
                        }
                        // Registered after the pool exists, so it runs before the pool is destroyed at exit.
                        std::atexit ([] { velmorRemoteService->shutdown(); });
                    });
}
} // namespace

VelmorRestService::VelmorRestService()
{
    mPort = mServicePort;
    mStatus.setMaxParkedPolls (maxParkedPolls);
#ifdef VELMOR_REMOTE_TEST_HOOKS
    // The test build lets the end-to-end tests wait seconds, not a minute, for the idle rule.
    if (const char* text = std::getenv ("VELMOR_TEST_PENDING_IDLE_SECONDS"))
        if (const long seconds = std::strtol (text, nullptr, 10); seconds > 0 && seconds < pendingRecordIdle.count())
            setPendingIdle (std::chrono::seconds (seconds));
#endif
    log_str ("Velmor Remote Service initiated. Version: " + getSDKVersionStr());
    mNotifier = std::make_shared<BonjourNotifier>();
    mNotifier->registerForNotification (this);
}

VelmorRestService::~VelmorRestService()
{
    shutdown();
    mNotifier->unregisterFromNotification (this);
}

void VelmorRestService::startListening()
{
    std::lock_guard<std::mutex> life (mLifeMutex);
    if (mTransport != nullptr)
        return;

    sizeThreadPool();
    const auto address = serviceBindAddress();
    const int first = mServicePort;

    mActivity.open();
    mEvents.start();
    mStatus.resume();

    // Requests never wait in the handler (polls are suspended, pairing events have their own
    // thread), so a few threads serve many remotes.
    const unsigned threads = std::clamp (std::thread::hardware_concurrency(), 2u, 4u);
    auto transport = std::make_unique<velmor::remote::MhdTransport> (
        [this] (const HttpRequest& request, HttpResponder respond) { handle (request, std::move (respond)); },
        [] (const std::string& line) { log_str (line); });
    transport->setTrustedAddresses (mTrustedAddresses);

    for (int port = first; port < first + 10; ++port)
    {
        mPort = port;
        log_str ("Try to bind with port: ", port);
        std::string error;
        if (transport->start (address, port, threads, error))
        {
            mTransport = std::move (transport);
            log_str ("HTTP listener bound on port", port);
            mNotifier->pubishService (port);
            return;
        }
        std::cout << "ERROR unable to bind HTTP listener: " << error << std::endl;
    }

    mPort = first + 10;
    mEvents.stop();
    log_str ("Unable to bind the HTTP listener on ports " + std::to_string (first) + " to " + std::to_string (first + 9));
    mRemoteListeners.stable_fire (&IVelmorRemoteServiceListener::onServicePublishFailed);
}

void VelmorRestService::shutdown()
{
    std::lock_guard<std::mutex> life (mLifeMutex);
    if (mTransport == nullptr)
        return;

    // Parked polls answer at once with what they hold (the transport resumes them), then no
    // new work reaches the application, and shutting down waits for what is under way.
    mStatus.releaseAll();
    mAnswers.waitIdleFor (std::chrono::seconds (2));
    mNotifier->withdrawService();
    mTransport->stop (std::chrono::seconds (2));
    mEvents.stop();
    mActivity.closeAndWait();
    mTransport.reset();
    log_str ("Velmor Remote Service stopped");
}

void VelmorRestService::onServicePublishSuccess()
{
    auto pass = mActivity.enter();
    if (! pass)
        return;
    int port = mPort;
    mRemoteListeners.stable_fire (&IVelmorRemoteServiceListener::onServicePublished, port);
}

void VelmorRestService::onServicePublishError()
{
    auto pass = mActivity.enter();
    if (! pass)
        return;
    mRemoteListeners.stable_fire (&IVelmorRemoteServiceListener::onServicePublishFailed);
}
