// The PulseAudio device asks for its audio thread's real-time scheduling where the request may
// wait: on a system bus whose RealtimeKit is stopped (SIGSTOP), so a question to it gets no
// answer until D-Bus gives up. The test program asks as a desktop user's program does: it
// gives up its own means to real-time scheduling (CAP_SYS_NICE, and real-time and nice
// limits of 0) before the device opens, so RealtimeKit is the only way left.

#include "PrivateSystemBus.h"
#include "MessageLoop.h"
#include "PrivateSoundServer.h"
#include "PulseAudioIODeviceType.h"
#include "TestSoundServer.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>

namespace
{
    PrivateSoundServer* const& server = TestSoundServer::forAllTests();

    // Drops the capabilities that grant real-time scheduling and raised priorities (and the
    // raising of limits) from this thread and all it starts after.
    bool dropRealtimeMeans()
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct data[2] {};

        if (syscall (SYS_capget, &header, data) != 0)
            return false;

        for (auto capability : { CAP_SYS_NICE, CAP_SYS_RESOURCE })
        {
            auto& sets = data[capability / 32];
            const auto bit = 1u << (capability % 32);
            sets.effective &= ~bit;
            sets.permitted &= ~bit;
            sets.inheritable &= ~bit;
        }

        rlimit none { 0, 0 };
        return syscall (SYS_capset, &header, data) == 0 && setrlimit (RLIMIT_RTPRIO, &none) == 0 && setrlimit (RLIMIT_NICE, &none) == 0;
    }
}

// A message posted to the message thread just before the device opens runs before the
// real-time request returns: the request neither holds up the opening nor the message thread.
TEST (PulseRealtimeRequest, AStoppedRealtimeKitHoldsUpNeitherTheOpeningNorTheMessageThread)
{
    if (const auto missing = PrivateSystemBus::missing(); ! missing.empty())
    {
        if (geteuid() != 0)
            GTEST_SKIP() << missing;

        FAIL() << missing;
    }

    ASSERT_TRUE (server != nullptr && server->isRunning()) << (server ? server->getLog() : "");

    PrivateSystemBus bus;
    ASSERT_TRUE (bus.isRunning()) << "the private system bus did not start";
    const auto rtkit = bus.startRealtimeKit();
    ASSERT_GT (rtkit, 0) << "rtkit-daemon did not come up";
    ASSERT_EQ (kill (rtkit, SIGSTOP), 0);
    setenv ("DBUS_SYSTEM_BUS_ADDRESS", bus.getAddress().c_str(), 1);
    ASSERT_TRUE (dropRealtimeMeans());

    PulseAudioIODeviceType type;
    type.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> created (type.createDevice (PrivateSoundServer::outputDescription, "TavikStream"));
    auto* device = dynamic_cast<PulseAudioIODevice*> (created.get());
    ASSERT_NE (device, nullptr);

    bool ran = false;
    int schedulingWhenRun = -2;
    juce::MessageManager::callAsync ([&] { ran = true; schedulingWhenRun = device->getRealtimeScheduling(); });

    ASSERT_EQ (device->open (juce::BigInteger (3), juce::BigInteger (3), 48000.0, 512), "");
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return ran; }, 60000));
    EXPECT_EQ (schedulingWhenRun, -1) << "the message ran only once the request had returned";

    // The request returns once D-Bus gives up on the stopped daemon; the thread stays as it was.
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return device->getRealtimeScheduling() != -1; }, 60000));
    EXPECT_EQ (device->getRealtimeScheduling(), 0);

    device->close();
    unsetenv ("DBUS_SYSTEM_BUS_ADDRESS");
}
