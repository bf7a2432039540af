/*
 * Registers a DNS-SD service with the daemon and reports the outcome to subscribed listeners.
 * Publishing opens a registration and starts one thread, which waits on the registration's socket;
 * the daemon's answer comes back through BonjourCallback to the notifier and on to the listeners.
 * Withdrawing raises a flag, joins the thread and only then frees the registration, so the thread
 * needs no lock to use it.
 */
#include "BonjourNotifier.h"

#include <VelmorPlayerSDK/VelmorRemoteSDK.h>

#include <dns_sd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <poll.h>

struct BonjourCallback
{
    static void DNSSD_API registered (DNSServiceRef, DNSServiceFlags, DNSServiceErrorType errorCode, const char* name,
                                      const char*, const char*, void* context)
    {
        static_cast<BonjourNotifier*> (context)->registered (errorCode, name);
    }
};

BonjourNotifier::~BonjourNotifier()
{
    withdrawService();
}

void BonjourNotifier::pubishService (int port)
{
    std::lock_guard<std::mutex> lock (mMutex);
    // One registration at a time: a second call is ignored until withdrawService clears the
    // reference.
    if (mReference != nullptr)
        return;

    mPort = port;
    DNSServiceRef reference = nullptr;
    // No name: the daemon uses the computer's name and renames on a conflict.
    const auto result = DNSServiceRegister (&reference, 0, 0, nullptr, "_velmorplayer._tcp.", "local.", nullptr,
                                            htons (static_cast<uint16_t> (port)), 0, nullptr,
                                            &BonjourCallback::registered, this);
    if (result != kDNSServiceErr_NoError)
    {
        log_str ("DNS-SD registration failed, error", static_cast<int> (result));
        try
        {
            mListeners.stable_fire (&IServiceNotifierListener::onServicePublishError);
        }
        catch (...)
        {
        }
        return;
    }

    mReference = reference;
    // Cleared before the thread starts, since a previous withdrawal leaves it true and the new
    // loop would end at once.
    mWithdrawing = false;
    mResults = std::thread ([this, reference] { processResults (reference, DNSServiceRefSockFD (reference)); });
}

void BonjourNotifier::withdrawService()
{
    std::lock_guard<std::mutex> lock (mMutex);
    if (mReference == nullptr)
        return;

    mWithdrawing = true;
    // The thread still uses the reference and its socket, so it must end before they are freed. A
    // listener must not call this from that thread, which would be joining itself.
    if (mResults.joinable())
        mResults.join();
    DNSServiceRefDeallocate (mReference);
    mReference = nullptr;
}

void BonjourNotifier::processResults (_DNSServiceRef_t* reference, int fd)
{
    while (! mWithdrawing)
    {
        pollfd ready { fd, POLLIN, 0 };
        // The 100 ms limit bounds how long an idle thread takes to notice a withdrawal; a timeout
        // (0) or an interrupted wait just loops.
        const int n = poll (&ready, 1, 100);
        if (n < 0 && errno != EINTR)
            return;
        if (n > 0 && (ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0
            && DNSServiceProcessResult (reference) != kDNSServiceErr_NoError)
        {
            registered (kDNSServiceErr_Unknown, nullptr);
            return;
        }
    }
}

void BonjourNotifier::registered (int errorCode, const char* name)
{
    if (mWithdrawing)
        return;

    try
    {
        if (errorCode == kDNSServiceErr_NoError)
        {
            log_str ("Service published successfully on port", mPort);
            log_str ("DNS-SD service name:", std::string (name != nullptr ? name : ""));
            mListeners.stable_fire (&IServiceNotifierListener::onServicePublishSuccess);
        }
        else
        {
            log_str ("DNS-SD registration failed, error", errorCode);
            mListeners.stable_fire (&IServiceNotifierListener::onServicePublishError);
        }
    }
    catch (...)
    {
        // A listener's failure must not end the notifier's thread abruptly.
    }
}
