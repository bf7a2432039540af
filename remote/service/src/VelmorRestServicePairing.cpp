#include "VelmorRestService.h"

#include <algorithm>
#include <cstring>
#include <iostream>

using namespace web::http;
using velmor::remote::BadRequest;
using velmor::remote::StatusEntry;

namespace
{
void copyCut (char (&field)[40], const std::string& text)
{
    const auto n = std::min (text.size(), sizeof (field) - 1);
    std::memcpy (field, text.data(), n);
    field[n] = 0;
}
} // namespace

std::shared_ptr<ConnectionDataEx> VelmorRestService::getConnection (int code)
{
    for (auto& record : mConnections)
        if (record->code == code)
            return record;
    return {};
}

std::shared_ptr<ConnectionDataEx> VelmorRestService::getConnection (const std::string& token)
{
    for (auto& record : mConnections)
        if (token == record->token)
            return record;
    return {};
}

bool VelmorRestService::hasConnection (const std::string& token)
{
    return getConnection (token) != nullptr;
}

std::shared_ptr<ConnectionDataEx> VelmorRestService::createConnection (int code, const std::string& name, int version)
{
    auto record = std::make_shared<ConnectionDataEx>();
    record->code = code;
    copyCut (record->name, name);
    record->version = version;
    copyCut (record->token, newUUID());
    mConnections.push_back (record);
    return record;
}

void VelmorRestService::removeItem (const std::shared_ptr<ConnectionDataEx>& record)
{
    mConnections.erase (std::remove (mConnections.begin(), mConnections.end(), record), mConnections.end());
}

// Records nobody has confirmed cost nothing to make, so their number is capped: the oldest
// gives way. Confirmed records, and disconnected ones still owed a last status answer, stay.
void VelmorRestService::makeRoomForUnconfirmed()
{
    auto unconfirmed = [this] (const std::shared_ptr<ConnectionDataEx>& r)
    { return ! r->authenticated && ! mStatus.hasInbox (r->token); };

    while (static_cast<size_t> (std::count_if (mConnections.begin(), mConnections.end(), unconfirmed))
           >= maxUnconfirmedConnections)
        mConnections.erase (std::find_if (mConnections.begin(), mConnections.end(), unconfirmed));
}

bool VelmorRestService::isConfirmed (const std::string& token)
{
    std::lock_guard<std::mutex> lock (mConnectionMutex);
    auto record = getConnection (token);
    return record != nullptr && record->authenticated;
}

void VelmorRestService::handleAuthenticate (http_request& request, const RequestAddress& address)
{
    const auto code = velmor::remote::parsePairingCode (address.text ("code"));
    if (! code)
        throw BadRequest ("a pairing code has one to four digits");

    std::shared_ptr<ConnectionDataEx> toAnnounce;
    auto reply = web::json::value::object();
    {
        std::lock_guard<std::mutex> lock (mConnectionMutex);
        auto record = getConnection (*code);

        if (record != nullptr && record->disconnected)
        {
            // Paired anew: the record keeps its token and waits for confirmation again.
            record->authenticated = false;
            record->disconnected = false;
            record->announced = false;
            mStatus.closeInbox (record->token);
            mStatus.emptyGatheredSection (StatusSection::disconnect);
        }
        else if (record == nullptr)
        {
            const auto name = address.has ("name") ? address.decoded ("name") : std::string();
            const auto version = address.has ("version") ? address.number ("version") : 0;
            makeRoomForUnconfirmed();
            record = createConnection (*code, name, version);
        }

        if (! record->authenticated && ! record->announced)
        {
            record->announced = true;
            toAnnounce = record;
        }

        // The remote learns that it waits (authstatus false) and asks again later.
        reply["token"] = web::json::value::string (record->token);
        reply["authstatus"] = web::json::value::boolean (record->authenticated);
        reply["disconnected"] = web::json::value::boolean (record->disconnected);
        if (record->authenticated)
        {
            reply["name"] = web::json::value::string (getHostName());
            reply["product"] = web::json::value::string (record->product);
            reply["capabilities"] = web::json::value::number (record->capabilities);
        }
    }

    if (toAnnounce != nullptr)
        announce (toAnnounce);

    const auto text = reply.serialize();
    log_str ("Response:", std::to_string (text.size()) + " bytes");
    request.reply (status_codes::OK, text, "application/json").then ([] (pplx::task<void> t)
                                                                     {
                                                                         try { t.get(); } catch (...) {}
                                                                     });
}

// Asks the application to confirm a pairing on the event thread, so that however long the
// user takes, no HTTP thread waits and the remote has its answer at once.
void VelmorRestService::announce (std::shared_ptr<ConnectionDataEx> record)
{
    ConnectionData data;
    {
        std::lock_guard<std::mutex> lock (mConnectionMutex);
        data = *record;
    }

    const bool queued = mEvents.post ([this, data]() mutable
                                      {
                                          auto pass = mActivity.enter();
                                          if (pass)
                                              mRemoteListeners.stable_fire (&IVelmorRemoteServiceListener::onAuthenticationRequest, data);
                                      });
    if (! queued)
    {
        std::lock_guard<std::mutex> lock (mConnectionMutex);
        record->announced = false;   // asked again at the remote's next request
    }
}

void VelmorRestService::handleDisconnectRequest (http_request& request, const RequestAddress& address)
{
    if (address.has ("code"))
    {
        const auto code = velmor::remote::parsePairingCode (address.text ("code"));
        if (! code)
            throw BadRequest ("a pairing code has one to four digits");
        disconnect (*code, true);
    }
    request.reply (status_codes::OK).then ([] (pplx::task<void> t) { try { t.get(); } catch (...) {} });
}

void VelmorRestService::disconnect (int code, bool fromremote)
{
    log_str ("Calling disconnect for ", code);

    bool wasConfirmed = false;
    {
        std::lock_guard<std::mutex> lock (mConnectionMutex);
        auto record = getConnection (code);
        if (record == nullptr)
            return;

        wasConfirmed = record->authenticated;
        record->disconnected = true;
        record->authenticated = false;

        // Every remote learns which token was dropped; the dropped one gets its last answer.
        mStatus.replaceSection (StatusSection::disconnect,
                                std::vector<StatusEntry> { { "token", web::json::value::string (record->token).serialize() },
                                                           { "fromremote", fromremote ? "true" : "false" } });
    }

    if (wasConfirmed)
        mRemoteListeners.stable_fire (&IVelmorRemoteServiceListener::onDisconnect, code);
}

void VelmorRestService::disconnect (int code)
{
    std::vector<std::shared_ptr<ConnectionDataEx>> records;
    {
        std::lock_guard<std::mutex> lock (mConnectionMutex);
        records = mConnections;
    }

    if (code != 0)
    {
        for (auto& record : records)
        {
            bool confirmed;
            {
                std::lock_guard<std::mutex> lock (mConnectionMutex);
                confirmed = record->authenticated;
            }
            if (confirmed)
            {
                disconnect (code, false);
                return;
            }
        }
        return;
    }

    for (auto& record : records)
    {
        int recordCode = 0;
        bool confirmed;
        {
            std::lock_guard<std::mutex> lock (mConnectionMutex);
            confirmed = record->authenticated;
            recordCode = record->code;
        }
        if (confirmed)
            disconnect (recordCode, false);
    }
}

void VelmorRestService::authenticate (int code, const char* product, Capabilities& capabilities)
{
    bool found = false;
    {
        std::lock_guard<std::mutex> lock (mConnectionMutex);
        if (auto record = getConnection (code))
        {
            copyCut (record->product, textOf (product));
            record->authenticated = true;
            record->capabilities = capabilities.value;
            mStatus.openInbox (record->token);
            found = true;
        }
    }

    bool success = found;
    mRemoteListeners.stable_fire (&IVelmorRemoteServiceListener::onAuthenticationResult, code, success);
}

void VelmorRestService::printStatus()
{
    std::lock_guard<std::mutex> lock (mConnectionMutex);
    for (const auto& record : mConnections)
        std::cout << "Auth code: " << record->code << " Status: " << (record->authenticated ? 1 : 0)
                  << " Capabilities: " << record->capabilities << " Token: " << record->token << std::endl;
}
