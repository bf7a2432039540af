/*
 * Records what the code under test asks of dialogs and application services, and lets a test play
 * the user. A dialog call appends its request, callback included, to the list for its kind and
 * returns at once without calling back. The answer helpers take from the front of a list, so
 * requests of one kind are answered in the order they were made. Settings live in a map guarded by
 * a mutex, while saving and engine creation just count their calls. A FakeAppServices installs
 * itself when built, so it must exist before code looks up AppServices::get().
 */
#include "FakeAppServices.h"

void FakeDialogs::showAlert (const juce::String& title, const juce::String& message, std::function<void()> onClose)
{
    alerts.push_back ({ title, message, std::move (onClose) });
}

void FakeDialogs::confirm (const juce::String& title, const juce::String& message, std::function<void (bool)> onResult)
{
    confirmations.push_back ({ title, message, std::move (onResult) });
}

void FakeDialogs::chooseFileToOpen (const juce::String& title, const juce::File& start, const juce::String& patterns, std::function<void (const juce::File&)> onChosen)
{
    // The false becomes FileRequest::save. Open and save requests share one list, so chooseFile
    // answers whichever came first.
    fileRequests.push_back ({ title, start, patterns, false, std::move (onChosen) });
}

void FakeDialogs::chooseFileToSave (const juce::String& title, const juce::File& start, const juce::String& patterns, std::function<void (const juce::File&)> onChosen)
{
    fileRequests.push_back ({ title, start, patterns, true, std::move (onChosen) });
}

void FakeDialogs::showMenu (const juce::PopupMenu& menu, std::function<void (int)> onResult)
{
    menus.push_back ({ menu, std::move (onResult) });
}

void FakeDialogs::askToSaveChanges (const juce::String& title, const juce::String& message, std::function<void (SaveChoice)> onResult)
{
    saveQuestions.push_back ({ title, message, std::move (onResult) });
}

namespace
{
    // Takes the oldest request out before calling back, so a callback may ask again.
    template <typename Request, typename Call>
    bool answerOldest (std::vector<Request>& pending, Call&& call)
    {
        if (pending.empty())
            return false;

        // Moved out rather than referenced: a callback that asks again appends to this same
        // vector, which may reallocate and leave a reference dangling.
        auto request = std::move (pending.front());
        pending.erase (pending.begin());
        call (request);
        return true;
    }
}

bool FakeDialogs::closeAlert()
{
    // A request made without a callback still counts as answered: it is removed and the result is
    // true.
    return answerOldest (alerts, [] (Alert& a) { if (a.onClose) a.onClose(); });
}

bool FakeDialogs::answerConfirmation (bool ok)
{
    return answerOldest (confirmations, [ok] (Confirmation& c) { if (c.onResult) c.onResult (ok); });
}

bool FakeDialogs::chooseFile (const juce::File& chosen)
{
    return answerOldest (fileRequests, [&chosen] (FileRequest& r) { if (r.onChosen) r.onChosen (chosen); });
}

bool FakeDialogs::chooseMenuItem (int result)
{
    return answerOldest (menus, [result] (MenuRequest& m) { if (m.onResult) m.onResult (result); });
}

bool FakeDialogs::answerSaveQuestion (SaveChoice choice)
{
    return answerOldest (saveQuestions, [choice] (SaveQuestion& q) { if (q.onResult) q.onResult (choice); });
}

void FakeDialogs::clear()
{
    // Pending requests are dropped unanswered; their callbacks are destroyed without being called.
    saveQuestions.clear();
    alerts.clear();
    confirmations.clear();
    fileRequests.clear();
    menus.clear();
}

FakeAppServices::FakeAppServices (juce::File settingsFolder)
    : folder (std::move (settingsFolder))
{
    AppServices::install (this);
}

FakeAppServices::~FakeAppServices()
{
    // A later instance may have replaced this one, and that one must stay installed.
    if (AppServices::get() == this)
        AppServices::install (nullptr);
}

juce::var FakeAppServices::getSetting (const juce::String& key, const juce::var& defaultValue)
{
    // The result is copied out before the guard is released. A missing key yields the default
    // without storing it.
    const std::lock_guard<std::mutex> guard (lock);
    auto found = settings.find (key);
    return found != settings.end() ? found->second : defaultValue;
}

void FakeAppServices::setSetting (const juce::String& key, const juce::var& value)
{
    const std::lock_guard<std::mutex> guard (lock);
    settings[key] = value;
}

bool FakeAppServices::hasSetting (const juce::String& key) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return settings.count (key) != 0;
}

std::map<juce::String, juce::String> FakeAppServices::settingsAsText() const
{
    const std::lock_guard<std::mutex> guard (lock);
    std::map<juce::String, juce::String> texts;

    // The var's type is lost here: int 1 and the string "1" both read "1".
    for (auto& [key, value] : settings)
        texts[key] = value.toString();

    return texts;
}

void FakeAppServices::saveSettingsIfNeeded()
{
    ++saveRequests;
}

bool FakeAppServices::createZyrEngine()
{
    // Counted before answering, so refused attempts show up too.
    ++zyrEngineRequests;
    return zyrEngineCreatable;
}
