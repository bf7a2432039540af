/*
 * Keeps status values by section and hands each inbox the changes it has not yet taken, with
 * toJson to turn them into text. A write goes into gathered and into each open inbox; an inbox
 * with a parked poll is answered at once, while the others keep their sections until they poll. A
 * timer thread answers polls whose deadline passes. The mutex guards this shared state, and
 * methods ending in Locked need it held. They only collect replies in a Delivery, which deliver
 * sends after the mutex is released, so a waiter may call the store again.
 */
#include "StatusStore.h"

#include <algorithm>

namespace velmor::remote
{
namespace
{
constexpr const char* sectionKeys[statusSectionCount] = { "settings", "equalizer", "zyr", "ac",
                                                          "ooyh", "playback", "library", "disconnect" };

void appendJsonString (std::string& out, const std::string& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (unsigned char c : text)
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += static_cast<char> (c);
        }
        else if (c < 0x20)
        {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
        else
        {
            out += static_cast<char> (c);
        }
    }
    out += '"';
}

// The sections' indices in the byte order of their keys, the order of the answer's members.
std::array<size_t, statusSectionCount> sectionsByKey()
{
    // For the keys above the result is 3, 7, 1, 6, 4, 5, 0, 2: "ac" first, "zyr" last.
    std::array<size_t, statusSectionCount> order {};
    for (size_t i = 0; i < statusSectionCount; ++i)
        order[i] = i;
    std::sort (order.begin(), order.end(), [] (size_t a, size_t b)
               { return std::string (sectionKeys[a]) < std::string (sectionKeys[b]); });
    return order;
}
} // namespace

const char* statusSectionKey (StatusSection section)
{
    return sectionKeys[static_cast<size_t> (section)];
}

void StatusSections::set (StatusSection section, const std::string& key, Value value)
{
    auto& object = sections[static_cast<size_t> (section)];
    if (! object)
        object.emplace();
    (*object)[key] = std::move (value);
    changed = true;
}

void StatusSections::replace (StatusSection section, const Object& object)
{
    sections[static_cast<size_t> (section)] = object;
    changed = true;
}

// Leaves changed alone, unlike set and replace: emptying a section is not by itself a reason to
// answer a poll.
void StatusSections::makeEmpty (StatusSection section)
{
    sections[static_cast<size_t> (section)].emplace();
}

// Sections become present but empty, which toJson writes as {} and not as null.
void StatusSections::reset()
{
    for (auto& object : sections)
        object.emplace();
    changed = false;
}

std::string StatusSections::toJson() const
{
    static const auto order = sectionsByKey();

    std::string out = "{";
    for (size_t n = 0; n < statusSectionCount; ++n)
    {
        const auto index = order[n];
        if (n > 0)
            out += ',';
        appendJsonString (out, sectionKeys[index]);
        out += ':';

        const auto& object = sections[index];
        if (! object)
        {
            out += "null";
            continue;
        }

        out += '{';
        bool first = true;
        for (const auto& [key, value] : *object)
        {
            if (! first)
                out += ',';
            first = false;
            appendJsonString (out, key);
            out += ':';
            // Written as it stands, without quoting or escaping, so each value must already be
            // JSON text and the pointer must not be null.
            out += *value;
        }
        out += '}';
    }
    out += '}';
    return out;
}

StatusStore::StatusStore() = default;

StatusStore::~StatusStore()
{
    Delivery due;
    {
        std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
        for (auto& [token, inbox] : inboxes)
            if (inbox.waiter)
                unparkLocked (inbox, takeLocked (inbox), due);
    }
    timerWake.notify_all();
    if (timer.joinable())
        timer.join();
    deliver (due);
}

void StatusStore::write (StatusSection section, const std::vector<StatusEntry>& entries)
{
    Delivery due;
    {
        std::lock_guard<std::mutex> lock (mutex);
        writeLocked (section, entries, false, due);
    }
    deliver (due);
}

void StatusStore::write (StatusSection section, const std::string& key, std::string json)
{
    write (section, std::vector<StatusEntry> { { key, std::move (json) } });
}

void StatusStore::replaceSection (StatusSection section, const std::vector<StatusEntry>& entries)
{
    Delivery due;
    {
        std::lock_guard<std::mutex> lock (mutex);
        writeLocked (section, entries, true, due);
    }
    deliver (due);
}

void StatusStore::writeLocked (StatusSection section, const std::vector<StatusEntry>& entries, bool wholeSection,
                               Delivery& due)
{
    StatusSections::Object values;
    // The text is allocated once and shared by gathered and the inboxes. If a key occurs twice in
    // entries, the last one wins.
    for (const auto& [key, json] : entries)
        values[key] = std::make_shared<const std::string> (json);

    auto apply = [&] (StatusSections& target)
    {
        if (wholeSection)
        {
            target.replace (section, values);
        }
        else
        {
            for (const auto& [key, value] : values)
                target.set (section, key, value);
            // Needed when entries is empty: no set runs then, yet the write still counts as a
            // change and answers parked polls.
            target.markChanged();
        }
    };

    apply (gathered);

    bool answered = false;
    for (auto& [token, inbox] : inboxes)
    {
        apply (inbox.sections);
        if (inbox.waiter)
        {
            unparkLocked (inbox, takeLocked (inbox), due);
            answered = true;
        }
    }

    if (answered)
        gathered.reset();
}

void StatusStore::emptyGatheredSection (StatusSection section)
{
    std::lock_guard<std::mutex> lock (mutex);
    gathered.makeEmpty (section);
}

bool StatusStore::openInbox (const std::string& token)
{
    std::lock_guard<std::mutex> lock (mutex);
    if (inboxes.count (token) != 0)
        return false;

    // The copy includes the changed flag, so a first poll is answered at once if something was
    // written since gathered was last reset.
    inboxes[token].sections = gathered;
    return true;
}

void StatusStore::closeInbox (const std::string& token)
{
    Delivery due;
    {
        std::lock_guard<std::mutex> lock (mutex);
        auto found = inboxes.find (token);
        if (found == inboxes.end())
            return;

        // Erasing the inbox with its waiter inside would leave that poll unanswered and still
        // counted in parked.
        if (found->second.waiter)
            unparkLocked (found->second, takeLocked (found->second), due);
        inboxes.erase (found);
    }
    deliver (due);
}

bool StatusStore::hasInbox (const std::string& token) const
{
    std::lock_guard<std::mutex> lock (mutex);
    return inboxes.count (token) != 0;
}

// For unknown and busy the new waiter is never called. For answered it has run on this thread
// before poll returns; for parked another thread may call it even before the result is returned.
StatusStore::PollStart StatusStore::poll (const std::string& token, Waiter waiter)
{
    Delivery due;
    PollStart result = PollStart::parked;
    {
        std::lock_guard<std::mutex> lock (mutex);
        auto found = inboxes.find (token);
        if (found == inboxes.end())
            return PollStart::unknown;

        auto& inbox = found->second;

        // Done before the limit is checked, so a remote that polls again takes its own place back:
        // with maxParked 1, parked falls to 0 and the new poll can park.
        if (inbox.waiter)
        {
            // A remote polls again (its earlier connection may be gone): the older poll
            // gives way with "not modified".
            unparkLocked (inbox, std::nullopt, due);
        }

        if (inbox.sections.hasChanged() || releasing || stopping)
        {
            due.emplace_back (std::move (waiter), takeLocked (inbox));
            result = PollStart::answered;
        }
        else if (parked >= maxParked)
        {
            result = PollStart::busy;
        }
        else
        {
            inbox.waiter = std::move (waiter);
            inbox.deadline = Clock::now() + pollTimeout;
            ++parked;

            if (! timer.joinable())
                timer = std::thread ([this] { runTimer(); });
            // The timer must rescan early only for an earlier deadline: asleep until second 10, it
            // needs waking for 8 but not for 12, which it finds on its next pass.
            if (inbox.deadline < timerTarget)
                timerWake.notify_one();
        }
    }
    deliver (due);
    return result;
}

void StatusStore::releaseAll()
{
    Delivery due;
    {
        std::lock_guard<std::mutex> lock (mutex);
        // Until resume, new polls are answered at once even when nothing changed, so none can park
        // behind this sweep.
        releasing = true;
        for (auto& [token, inbox] : inboxes)
            if (inbox.waiter)
                unparkLocked (inbox, takeLocked (inbox), due);
    }
    deliver (due);
}

void StatusStore::resume()
{
    std::lock_guard<std::mutex> lock (mutex);
    releasing = false;
}

void StatusStore::setPollTimeout (std::chrono::milliseconds timeout)
{
    std::lock_guard<std::mutex> lock (mutex);
    pollTimeout = timeout;
}

void StatusStore::setMaxParkedPolls (size_t limit)
{
    std::lock_guard<std::mutex> lock (mutex);
    maxParked = limit;
}

size_t StatusStore::parkedPolls() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return parked;
}

StatusSections StatusStore::takeLocked (Inbox& inbox)
{
    StatusSections taken;
    // After the swap the inbox holds this reset object: empty sections, not absent ones, and no
    // change flagged. gathered starts afresh too, so an inbox opened next does not get what was
    // just taken.
    taken.reset();
    std::swap (taken, inbox.sections);
    gathered.reset();
    return taken;
}

void StatusStore::unparkLocked (Inbox& inbox, Reply reply, Delivery& due)
{
    due.emplace_back (std::move (inbox.waiter), std::move (reply));
    inbox.waiter = nullptr;
    --parked;
}

void StatusStore::deliver (Delivery& due)
{
    for (auto& [waiter, reply] : due)
    {
        try
        {
            waiter (std::move (reply));
        }
        catch (...)
        {
            // A waiter answers a request; its failure must not keep the others from theirs.
        }
    }
}

void StatusStore::runTimer()
{
    std::unique_lock<std::mutex> lock (mutex);
    while (! stopping)
    {
        const auto now = Clock::now();
        Delivery due;
        auto next = Clock::time_point::max();

        for (auto& [token, inbox] : inboxes)
        {
            if (! inbox.waiter)
                continue;

            if (inbox.deadline <= now)
                unparkLocked (inbox, inbox.sections.hasChanged() ? Reply (takeLocked (inbox)) : std::nullopt, due);
            else
                next = std::min (next, inbox.deadline);
        }

        if (! due.empty())
        {
            lock.unlock();
            deliver (due);
            lock.lock();
            continue;
        }

        // The mutex is held from the scan to the wait, so no poll can park unseen in between.
        timerTarget = next;
        if (next == Clock::time_point::max())
            timerWake.wait (lock);
        else
            timerWake.wait_until (lock, next);
        timerTarget = Clock::time_point::max();
    }
}
} // namespace velmor::remote
