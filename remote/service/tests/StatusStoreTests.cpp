/*
 * Drives the status store directly, playing both the writers of changes and the remotes that poll
 * for them. A remote needs an inbox first; its poll is then answered at once if changes wait
 * there, or parked until a write, the deadline, a newer poll of the same remote, a close or a
 * release ends it. Replies arrive through callbacks, possibly on another thread, so the tests
 * gather them under a lock and wait for a count. Long poll timeouts keep the deadline out of tests
 * about other causes; short ones let it happen.
 */
#include <StatusStore.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <set>
#include <thread>

using namespace velmor::remote;
using namespace std::chrono_literals;

namespace
{
// Collects the replies a store hands to its waiters, from whatever thread.
class Replies
{
public:
    // The callback points into this object, which must outlive any poll still parked. That is why
    // the tests declare their Replies before the store: locals are destroyed in reverse order, so
    // the store goes first.
    StatusStore::Waiter waiter()
    {
        return [this] (StatusStore::Reply reply)
        {
            std::lock_guard<std::mutex> lock (mutex);
            texts.push_back (reply ? reply->toJson() : "304");
            arrived.notify_all();
        };
    }

    // Waits (a generous bound; a failure shows as a wrong count, not as a hang) for n replies.
    std::vector<std::string> waitFor (size_t n)
    {
        std::unique_lock<std::mutex> lock (mutex);
        arrived.wait_for (lock, 20s, [&] { return texts.size() >= n; });
        // A copy of everything received so far in order of arrival, so back() is the newest reply.
        // It can hold more than n.
        return texts;
    }

    // Does not wait, so it can show that a callback has not been called.
    size_t count()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return texts.size();
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> texts;
};

// The whole answer with its eight sections in the order the store writes them. Pass "null" for
// others before the first answer; the default suits later ones.
std::string answer (const std::string& playback, const std::string& others = "{}")
{
    return "{\"ac\":" + others + ",\"disconnect\":" + others + ",\"equalizer\":" + others + ",\"library\":" + others
           + ",\"ooyh\":" + others + ",\"playback\":" + playback + ",\"settings\":" + others + ",\"zyr\":" + others + "}";
}
} // namespace

TEST (StatusStoreTest, OneRemoteSeesThePollProtocol)
{
    Replies replies;
    StatusStore store;
    store.setPollTimeout (30ms);

    EXPECT_EQ (store.poll ("nobody", replies.waiter()), StatusStore::PollStart::unknown);

    ASSERT_TRUE (store.openInbox ("A"));
    EXPECT_FALSE (store.openInbox ("A"));

    // Nothing written: the poll waits for its deadline and reports no change.
    EXPECT_EQ (store.poll ("A", replies.waiter()), StatusStore::PollStart::parked);
    EXPECT_EQ (replies.waitFor (1).back(), "304");

    // A change is answered at once; sections never written are null before the first answer.
    store.write (StatusSection::playback, "volumelevel", "40");
    EXPECT_EQ (store.poll ("A", replies.waiter()), StatusStore::PollStart::answered);
    EXPECT_EQ (replies.waitFor (2).back(), answer ("{\"volumelevel\":40}", "null"));

    // After an answer every section is an empty object and a later write of a key replaces it.
    store.write (StatusSection::playback, "volumelevel", "40");
    store.write (StatusSection::playback, "volumelevel", "55");
    store.write (StatusSection::playback, "mutestate", "true");
    EXPECT_EQ (store.poll ("A", replies.waiter()), StatusStore::PollStart::answered);
    EXPECT_EQ (replies.waitFor (3).back(), answer ("{\"mutestate\":true,\"volumelevel\":55}"));

    // The answer above took its changes out of the inbox, so the same remote has nothing to fetch
    // and parks again.
    EXPECT_EQ (store.poll ("A", replies.waiter()), StatusStore::PollStart::parked);
    EXPECT_EQ (replies.waitFor (4).back(), "304");
}

TEST (StatusStoreTest, AWriteAnswersTheParkedPollsOfEveryRemote)
{
    Replies a, b;
    StatusStore store;
    // Longer than the 20 seconds waitFor allows, so a reply that arrives in time came from the
    // write and not from the deadline.
    store.setPollTimeout (60s);
    store.openInbox ("A");
    store.openInbox ("B");

    EXPECT_EQ (store.poll ("A", a.waiter()), StatusStore::PollStart::parked);
    EXPECT_EQ (store.poll ("B", b.waiter()), StatusStore::PollStart::parked);
    EXPECT_EQ (store.parkedPolls(), 2u);

    // Both keys go in with one call and must reach the parked polls in one answer. "preset" is
    // given first but "id" comes first in the expected text: the order of writing does not matter.
    std::thread writer ([&] { store.write (StatusSection::zyr, { { "preset", "{\"id\":7,\"name\":\"A\"}" }, { "id", "7" } }); });
    writer.join();

    const auto expected = "{\"ac\":null,\"disconnect\":null,\"equalizer\":null,\"library\":null,\"ooyh\":null,"
                          "\"playback\":null,\"settings\":null,\"zyr\":{\"id\":7,\"preset\":{\"id\":7,\"name\":\"A\"}}}";
    EXPECT_EQ (a.waitFor (1).back(), expected);
    EXPECT_EQ (b.waitFor (1).back(), expected) << "each remote keeps its own copy of the changes";
    EXPECT_EQ (store.parkedPolls(), 0u);
}

TEST (StatusStoreTest, ALaterRemoteStartsFromWhatGatheredSinceTheLastAnswer)
{
    Replies a, b;
    StatusStore store;

    store.write (StatusSection::equalizer, "enabled", "true");   // before any remote is confirmed
    store.openInbox ("A");
    EXPECT_EQ (store.poll ("A", a.waiter()), StatusStore::PollStart::answered);
    EXPECT_NE (a.waitFor (1).back().find ("\"equalizer\":{\"enabled\":true}"), std::string::npos);

    // A's answer has cleared what was gathered, so B will start with this write alone: its
    // "equalizer" is {} and the earlier "enabled":true does not come back.
    store.write (StatusSection::ac, "enabled", "false");
    store.emptyGatheredSection (StatusSection::disconnect);   // never a change of its own
    store.openInbox ("B");
    EXPECT_EQ (store.poll ("B", b.waiter()), StatusStore::PollStart::answered);
    EXPECT_EQ (b.waitFor (1).back(),
               "{\"ac\":{\"enabled\":false},\"disconnect\":{},\"equalizer\":{},\"library\":{},\"ooyh\":{},"
               "\"playback\":{},\"settings\":{},\"zyr\":{}}");
}

TEST (StatusStoreTest, ADisconnectNoticeReplacesItsWholeSection)
{
    Replies a;
    StatusStore store;
    store.openInbox ("A");
    // Values are ready JSON text, so a string brings its own quotes: "\"t1\"" becomes "t1" in the
    // answer, while true stays bare.
    store.replaceSection (StatusSection::disconnect, { { "fromremote", "true" }, { "token", "\"t1\"" } });
    store.replaceSection (StatusSection::disconnect, { { "fromremote", "false" }, { "token", "\"t2\"" } });
    store.poll ("A", a.waiter());
    EXPECT_NE (a.waitFor (1).back().find ("\"disconnect\":{\"fromremote\":false,\"token\":\"t2\"}"), std::string::npos);
}

TEST (StatusStoreTest, ParkedPollsAreBoundedAndOnePerRemote)
{
    Replies first, second, third, again;
    StatusStore store;
    store.setPollTimeout (60s);
    store.setMaxParkedPolls (2);
    for (auto token : { "A", "B", "C" })
        store.openInbox (token);

    EXPECT_EQ (store.poll ("A", first.waiter()), StatusStore::PollStart::parked);
    EXPECT_EQ (store.poll ("B", second.waiter()), StatusStore::PollStart::parked);
    EXPECT_EQ (store.poll ("C", third.waiter()), StatusStore::PollStart::busy);
    // A refused poll's callback is not called; the caller learns of it from the return value
    // alone.
    EXPECT_EQ (third.count(), 0u);

    // A's second poll takes the place of its first, which gives way with "not modified".
    EXPECT_EQ (store.poll ("A", again.waiter()), StatusStore::PollStart::parked);
    EXPECT_EQ (first.waitFor (1).back(), "304");
    // Still 2: the replacement was let in at the full limit because it took over A's own place.
    EXPECT_EQ (store.parkedPolls(), 2u);

    // Closing an inbox answers its parked poll; releasing answers the rest at once.
    store.closeInbox ("B");
    EXPECT_EQ (second.waitFor (1).size(), 1u);
    EXPECT_FALSE (store.hasInbox ("B"));

    store.releaseAll();
    EXPECT_EQ (again.waitFor (1).size(), 1u);
    EXPECT_EQ (store.parkedPolls(), 0u);
    EXPECT_EQ (store.poll ("C", third.waiter()), StatusStore::PollStart::answered) << "no parking while released";
    store.resume();
    // This poll is still parked when the test ends, so the store is destroyed with a waiter
    // outstanding.
    EXPECT_EQ (store.poll ("C", third.waiter()), StatusStore::PollStart::parked);
}

TEST (StatusStoreTest, NoWriteIsLostBetweenConcurrentWritersAndPolls)
{
    StatusStore store;
    store.setPollTimeout (5ms);
    store.openInbox ("A");

    constexpr int writes = 400;
    std::atomic<bool> writing { true };
    std::mutex seenMutex;
    std::set<std::string> seen;

    std::thread writer ([&]
                        {
                            // Each write has its own key, k0 to k399, so none can replace another
                            // and a lost one shows as a missing key.
                            for (int i = 0; i < writes; ++i)
                                store.write (StatusSection::library, "k" + std::to_string (i), std::to_string (i));
                            writing = false;
                        });

    auto collect = [&] (StatusStore::Reply reply)
    {
        if (! reply)
            return;
        const auto text = reply->toJson();
        std::lock_guard<std::mutex> lock (seenMutex);
        // Starts at the opening quote of each key and cuts up to the closing one: for "k12" with
        // at = 0 the next quote is at 4, which gives 3 characters, k12. No section name begins
        // with k, so only written keys match.
        for (size_t at = text.find ("\"k"); at != std::string::npos; at = text.find ("\"k", at + 1))
            seen.insert (text.substr (at + 1, text.find ('"', at + 1) - at - 1));
    };

    // One poll from start to reply. The callback uses this call's locals by reference, so it must
    // not return before the reply is in.
    auto drain = [&]
    {
        std::atomic<bool> done { false };
        std::mutex m;
        std::condition_variable cv;
        store.poll ("A", [&] (StatusStore::Reply reply)
                    {
                        // Comes before done is set, so the keys are in seen by the time drain
                        // returns.
                        collect (std::move (reply));
                        std::lock_guard<std::mutex> lock (m);
                        done = true;
                        cv.notify_all();
                    });
        // Locked only after poll has returned: a callback that runs inside poll takes m on this
        // same thread and would deadlock if it were already held.
        std::unique_lock<std::mutex> lock (m);
        cv.wait (lock, [&] { return done.load(); });
    };

    while (writing)
        drain();
    writer.join();
    // The loop can end with the last writes still in the inbox. After the join no more can come,
    // and one answer carries all that is left; if nothing is, the poll ends at its 5 ms deadline.
    drain();

    std::lock_guard<std::mutex> lock (seenMutex);
    EXPECT_EQ (seen.size(), size_t (writes));
}

TEST (StatusStoreTest, KeysAreEscapedAsJsonText)
{
    StatusSections sections;
    sections.reset();
    sections.set (StatusSection::settings, "a\"b\\c\n", std::make_shared<const std::string> ("1"));
    EXPECT_NE (sections.toJson().find ("\"settings\":{\"a\\\"b\\\\c\\u000a\":1}"), std::string::npos);
}
