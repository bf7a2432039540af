#include "VelmorRestService.h"

#include <pplx/threadpool.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <thread>

using namespace web::http;
using web::http::experimental::listener::http_listener;

namespace
{
// cpprestsdk's shared pool must be sized before anything uses it. Requests never wait in
// the library (status polls are parked, pairing events have their own thread), so a few
// threads serve many remotes; the pool's default of 40 was much slower under load.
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
    if (mListener != nullptr)
        return;

    sizeThreadPool();
    const auto address = serviceBindAddress();
    const int first = mServicePort;

    mActivity.open();
    mEvents.start();
    mStatus.resume();

    for (int port = first; port < first + 10; ++port)
    {
        mPort = port;
        log_str ("Try to bind with port: ", port);
        try
        {
            web::uri_builder builder ("http://" + address);
            builder.set_port (port);
            auto listener = std::make_shared<http_listener> (builder.to_uri());
            listener->support (methods::GET, [this] (http_request r) { handle_get (std::move (r)); });
            listener->support (methods::POST, [this] (http_request r) { handle_post (std::move (r)); });
            listener->support (methods::PUT, [this] (http_request r) { handle_put (std::move (r)); });
            listener->support (methods::DEL, [this] (http_request r) { handle_delete (std::move (r)); });

            listener->open().wait();

            mListener = listener;
            log_str ("HTTP listener bound on port", port);
            mNotifier->pubishService (port);
            return;
        }
        catch (const http_exception& e)
        {
            std::cout << "ERROR http_exception unable to bind HTTP listener" << e.what() << std::endl;
        }
        catch (const std::exception& e)
        {
            std::cout << "ERROR std::exception unable to bind HTTP listener" << e.what() << std::endl;
        }
        catch (...)
        {
            std::cout << "ERROR  unable to bind HTTP listener" << std::endl;
        }
    }

    mPort = first + 10;
    mEvents.stop();
    log_str ("Unable to bind the HTTP listener on ports " + std::to_string (first) + " to " + std::to_string (first + 9));
    mRemoteListeners.stable_fire (&IVelmorRemoteServiceListener::onServicePublishFailed);
}

void VelmorRestService::shutdown()
{
    std::lock_guard<std::mutex> life (mLifeMutex);
    if (mListener == nullptr)
        return;

    // Parked polls answer at once with what they hold, then no new work reaches the
    // application, and shutting down waits for what is under way.
    mStatus.releaseAll();
    mAnswers.waitIdleFor (std::chrono::seconds (2));
    mNotifier->withdrawService();
    try
    {
        mListener->close().wait();
    }
    catch (const std::exception& e)
    {
        log_str ("Closing the HTTP listener failed:", std::string (e.what()));
    }
    mEvents.stop();
    mActivity.closeAndWait();
    mListener.reset();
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
