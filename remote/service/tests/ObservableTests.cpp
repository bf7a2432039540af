/*
 * Exercises the listener registry through a small interface and a recording listener: what
 * subscribing and cancelling return, the calling order, changes made from inside a callback,
 * exceptions, and use from several threads. A test subscribes recorders, fires a member function
 * pointer with its arguments, and reads the counts the recorders kept. The registry is given plain
 * pointers to recorders that live on the test's stack, so the threaded test joins its threads
 * before they go away.
 */
#include <Common/Observable.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

namespace
{
class Probe
{
public:
    virtual void onValue (int& value) = 0;
    virtual void onPair (int& code, bool& success) = 0;
    virtual void onNothing() = 0;

protected:
    // Protected and not virtual, so a listener can't be deleted through a Probe pointer.
    ~Probe() = default;
};

class Recorder : public Probe
{
public:
    void onValue (int& value) override
    {
        // The call is counted before the action runs, so an action that throws or changes the list
        // is still recorded.
        ++calls;
        last = value;
        if (action)
            action();
    }
    void onPair (int& code, bool& success) override
    {
        ++calls;
        // The sign carries the flag: 1234 with success false would be kept as -1234.
        last = success ? code : -code;
    }
    void onNothing() override { ++calls; }

    // Atomic because two threads may call the same recorder at once.
    std::atomic<int> calls { 0 };
    std::atomic<int> last { 0 };
    // Empty by default, and run by onValue alone.
    std::function<void()> action;
};

using Registry = detail::ObservableBase<Probe>;
} // namespace

TEST (ObservableTest, SubscribeAndCancelReportWhatChanged)
{
    Registry registry;
    Recorder a;

    // Cancelling an unknown pointer gives 1, a first subscription 4, a repeated one 2, and
    // cancelling a present pointer 4.
    EXPECT_EQ (registry.cancel_subscription (&a), 1);
    EXPECT_EQ (registry.subscribe (&a), 4);
    EXPECT_EQ (registry.subscribe (&a), 2);

    // The callbacks take references, so the arguments are named variables, not literals.
    int value = 7;
    registry.stable_fire (&Probe::onValue, value);
    EXPECT_EQ (a.calls, 1) << "a pointer subscribed twice is called once";
    EXPECT_EQ (a.last, 7);

    EXPECT_EQ (registry.cancel_subscription (&a), 4);
    EXPECT_EQ (registry.cancel_subscription (&a), 1);
    registry.stable_fire (&Probe::onValue, value);
    EXPECT_EQ (a.calls, 1);
}

TEST (ObservableTest, FiresEveryArgumentListInSubscriptionOrder)
{
    Registry registry;
    registry.stable_fire (&Probe::onNothing);   // an empty registry does nothing

    std::vector<int> order;
    Recorder a, b;
    a.action = [&] { order.push_back (1); };
    b.action = [&] { order.push_back (2); };
    // b goes in first, so its 2 must come before a's 1.
    registry.subscribe (&b);
    registry.subscribe (&a);

    int value = 3;
    registry.stable_fire (&Probe::onValue, value);
    EXPECT_EQ (order, (std::vector<int> { 2, 1 }));

    int code = 1234;
    bool success = true;
    registry.stable_fire (&Probe::onPair, code, success);
    EXPECT_EQ (a.last, 1234);
    registry.stable_fire (&Probe::onNothing);
    // One call for each of the three argument lists: one value, a pair, and none.
    EXPECT_EQ (a.calls, 3);
}

TEST (ObservableTest, ChangesDuringAFiringTakeEffectAsDocumented)
{
    Registry registry;
    Recorder first, second, third, late;
    registry.subscribe (&first);
    registry.subscribe (&second);
    registry.subscribe (&third);

    // The first listener cancels the second, subscribes a new one and cancels itself.
    first.action = [&]
    {
        registry.cancel_subscription (&second);
        registry.subscribe (&late);
        registry.cancel_subscription (&first);
    };

    int value = 1;
    registry.stable_fire (&Probe::onValue, value);
    EXPECT_EQ (first.calls, 1);
    EXPECT_EQ (second.calls, 0) << "cancelled before its turn";
    EXPECT_EQ (third.calls, 1);
    EXPECT_EQ (late.calls, 0) << "subscribed during the firing";

    // The list now holds third and late, so first stays at 1, third reaches 2 and late gets its
    // first call.
    registry.stable_fire (&Probe::onValue, value);
    EXPECT_EQ (first.calls, 1);
    EXPECT_EQ (third.calls, 2);
    EXPECT_EQ (late.calls, 1);
}

TEST (ObservableTest, AThrowingListenerEndsTheFiring)
{
    Registry registry;
    Recorder thrower, after;
    thrower.action = [] { throw std::runtime_error ("listener failed"); };
    registry.subscribe (&thrower);
    registry.subscribe (&after);

    int value = 0;
    // The exception passes out of stable_fire to the caller, and listeners later in the order are
    // not called.
    EXPECT_THROW (registry.stable_fire (&Probe::onValue, value), std::runtime_error);
    EXPECT_EQ (after.calls, 0);
}

TEST (ObservableTest, FiresFromTwoThreadsWhileAThirdChangesTheList)
{
    Registry registry;
    Recorder steady, flicker;
    registry.subscribe (&steady);

    constexpr int firings = 2000;
    std::atomic<bool> go { false };
    auto fire = [&]
    {
        // The threads spin until go is set, so their loops overlap instead of running one after
        // another.
        while (! go)
            std::this_thread::yield();
        for (int i = 0; i < firings; ++i)
        {
            // Each thread passes its own variable, since listeners receive it by reference.
            int value = i;
            registry.stable_fire (&Probe::onValue, value);
        }
    };

    std::thread one (fire), two (fire);
    std::thread churn ([&]
                       {
                           while (! go)
                               std::this_thread::yield();
                           for (int i = 0; i < firings; ++i)
                           {
                               registry.subscribe (&flicker);
                               registry.cancel_subscription (&flicker);
                           }
                       });
    go = true;
    one.join();
    two.join();
    churn.join();

    // steady stays subscribed throughout, so it gets exactly 2 * 2000 = 4000 calls. What flicker
    // gets depends on timing, but at most one call per firing.
    EXPECT_EQ (steady.calls, 2 * firings);
    EXPECT_LE (flicker.calls, 2 * firings);
    // The third thread cancels after each subscription, so only steady is left.
    EXPECT_EQ (registry.size(), 1u);
}
