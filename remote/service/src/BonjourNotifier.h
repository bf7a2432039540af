#pragma once

#include <Common/Observable.h>

#include <atomic>
#include <mutex>
#include <thread>

struct _DNSServiceRef_t;

// Told by the DNS-SD publisher how its registration went.
class IServiceNotifierListener
{
public:
    virtual void onServicePublishSuccess() = 0;
    virtual void onServicePublishError() = 0;

protected:
    ~IServiceNotifierListener() = default;
};

class IServiceNotifier
{
public:
    virtual void pubishService (int port) = 0;
    virtual int registerForNotification (IServiceNotifierListener* listener) = 0;
    virtual int unregisterFromNotification (IServiceNotifierListener* listener) = 0;
    // Ends the registration, if any; no listener is told anything afterwards.
    virtual void withdrawService() = 0;
    virtual ~IServiceNotifier() = default;
};

// Publishes the service as "_velmorplayer._tcp." in "local." under the computer's name.
// The registration's outcome arrives asynchronously: a thread of the notifier processes
// the daemon's answers and tells the listeners on that thread.
class BonjourNotifier : public IServiceNotifier
{
public:
    BonjourNotifier() = default;
    ~BonjourNotifier() override;

    void pubishService (int port) override;
    int registerForNotification (IServiceNotifierListener* l) override { return mListeners.subscribe (l); }
    int unregisterFromNotification (IServiceNotifierListener* l) override { return mListeners.cancel_subscription (l); }
    void withdrawService() override;

private:
    void processResults (_DNSServiceRef_t* reference, int fd);
    void registered (int errorCode, const char* name);

    detail::ObservableBase<IServiceNotifierListener> mListeners;
    std::mutex mMutex;   // serialises publishing and withdrawing
    _DNSServiceRef_t* mReference = nullptr;
    std::thread mResults;
    std::atomic<bool> mWithdrawing { false };
    int mPort = 0;

    friend struct BonjourCallback;
};
