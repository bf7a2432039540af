#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmor::remote
{
// The eight sections of a status answer, in the order the service declares them.
enum class StatusSection
{
    settings,
    equalizer,
    zyr,
    ac,
    ooyh,
    playback,
    library,
    disconnect
};

constexpr size_t statusSectionCount = 8;

// The key under which a section travels in a status answer.
const char* statusSectionKey (StatusSection section);

// One key of a section and its value as JSON text.
using StatusEntry = std::pair<std::string, std::string>;

// The status that one remote has not received yet. A section is JSON null until a key is
// written into it, then an object of the keys written since the last answer; every answer
// leaves all eight sections empty objects.
class StatusSections
{
public:
    using Value = std::shared_ptr<const std::string>;   // shared by every remote's copy
    using Object = std::map<std::string, Value>;

    void set (StatusSection section, const std::string& key, Value value);
    void replace (StatusSection section, const Object& object);
    void makeEmpty (StatusSection section);

    // Every section an empty object, nothing changed: the state after an answer.
    void reset();

    bool hasChanged() const noexcept { return changed; }
    void markChanged() noexcept { changed = true; }

    // The answer's body: an object of the eight sections, members sorted by key.
    std::string toJson() const;

private:
    std::array<std::optional<Object>, statusSectionCount> sections;
    bool changed = false;
};

// Holds the status sections between the setters and the remotes' long polls.
//
// Every write goes to each confirmed remote's inbox and to the status gathered since the
// last answer (which a remote confirmed later starts from), marks them changed and answers
// the parked polls at once. A poll that finds its inbox changed is answered at once;
// otherwise it is parked, at most one per remote and a bounded number in all, until a
// write, its deadline (then answered "not modified"), or a release. An answer takes the
// inbox's content and resets it in one step under one lock, so no write is lost.
//
// Waiters are called without any lock held, on the thread that caused the answer: the
// writer's, the poller's, the releaser's, or the store's own timer thread.
class StatusStore
{
public:
    using Reply = std::optional<StatusSections>;   // empty: nothing changed before the deadline
    using Waiter = std::function<void (Reply)>;

    enum class PollStart
    {
        answered,   // the waiter has been called
        parked,     // the waiter will be called later
        busy,       // too many polls are parked; the waiter is not called
        unknown     // no inbox for this token; the waiter is not called
    };

    StatusStore();
    ~StatusStore();

    StatusStore (const StatusStore&) = delete;
    StatusStore& operator= (const StatusStore&) = delete;

    // Stores the keys in one hold of the lock; a later write of a key replaces it.
    void write (StatusSection section, const std::vector<StatusEntry>& entries);
    void write (StatusSection section, const std::string& key, std::string json);

    // Replaces a whole section everywhere (a disconnect notice).
    void replaceSection (StatusSection section, const std::vector<StatusEntry>& entries);

    // Empties one section of the status gathered since the last answer, without marking a change.
    void emptyGatheredSection (StatusSection section);

    // A confirmed remote's inbox starts as a copy of the status gathered since the last answer.
    bool openInbox (const std::string& token);
    // Removes the inbox; a poll parked on it is answered with what it holds.
    void closeInbox (const std::string& token);
    bool hasInbox (const std::string& token) const;

    PollStart poll (const std::string& token, Waiter waiter);

    // Answers every parked poll now with what its inbox holds; until resume(), polls are
    // answered at once. Used while the service shuts down.
    void releaseAll();
    void resume();

    void setPollTimeout (std::chrono::milliseconds timeout);
    void setMaxParkedPolls (size_t limit);
    size_t parkedPolls() const;

private:
    using Clock = std::chrono::steady_clock;

    struct Inbox
    {
        StatusSections sections;
        Waiter waiter;
        Clock::time_point deadline;
    };

    using Delivery = std::vector<std::pair<Waiter, Reply>>;

    void writeLocked (StatusSection section, const std::vector<StatusEntry>& entries, bool wholeSection, Delivery& due);
    StatusSections takeLocked (Inbox& inbox);
    void unparkLocked (Inbox& inbox, Reply reply, Delivery& due);
    static void deliver (Delivery& due);
    void runTimer();

    mutable std::mutex mutex;
    std::map<std::string, Inbox> inboxes;
    StatusSections gathered;
    size_t parked = 0;
    size_t maxParked = 256;
    std::chrono::milliseconds pollTimeout { 1000 };
    bool releasing = false;

    std::condition_variable timerWake;
    Clock::time_point timerTarget = Clock::time_point::max();
    bool stopping = false;
    std::thread timer;
};
} // namespace velmor::remote
