#include "VelmorRestService.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <set>

using velmor::remote::BadRequest;
using velmor::remote::StatusEntry;

namespace
{
template <size_t size>
void copyCut (char (&field)[size], const std::string& text)
{
    const auto n = std::min (text.size(), sizeof (field) - 1);
    std::memcpy (field, text.data(), n);
    field[n] = 0;
}
} // namespace

std::shared_ptr<ConnectionDataEx> VelmorRestService::getConnection (int code)
{
    for (auto& record : mConnections)
        if (record->code == code && ! record->decoy)
            return record;
    return {};
}

std::shared_ptr<ConnectionDataEx> VelmorRestService::getDecoy (int code, const std::string& address)
{
    for (auto& record : mConnections)
        if (record->code == code && record->decoy && address == record->address)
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

std::shared_ptr<ConnectionDataEx> VelmorRestService::createConnection (int code, const std::string& name, int version,
                                                                     const std::string& address)
{
    auto record = std::make_shared<ConnectionDataEx>();
    record->code = code;
    copyCut (record->name, velmor::remote::sanitiseName (name, sizeof (record->name) - 1));
    record->version = version;
    copyCut (record->address, address);
    copyCut (record->token, newUUID());
    mConnections.push_back (record);
    return record;
}

void VelmorRestService::removeItem (const std::shared_ptr<ConnectionDataEx>& record)
{
    mConnections.erase (std::remove (mConnections.begin(), mConnections.end(), record), mConnections.end());
}

// Waiting for the application's confirmation. Confirmed records, and disconnected ones still
// owed a last status answer, are not.
bool VelmorRestService::isPending (const ConnectionDataEx& record) const
{
    return ! record.authenticated && ! record.disconnected && ! mStatus.hasInbox (record.token);
}

// Makes room for a new pending record from this address: it replaces the address's own
// pending record, so one address never holds more than one. When the list is full, the
// record whose phone stopped asking longest ago gives way, never one that still asks;
// false when there is none.
bool VelmorRestService::makeRoomForUnconfirmed (const std::string& address)
{
    mConnections.erase (std::remove_if (mConnections.begin(), mConnections.end(),
                                        [&] (const std::shared_ptr<ConnectionDataEx>& r)
                                        { return isPending (*r) && address == r->address; }),
                        mConnections.end());

    const auto pending = static_cast<size_t> (std::count_if (mConnections.begin(), mConnections.end(),
                                                             [this] (const auto& r) { return isPending (*r); }));
    if (pending < maxUnconfirmedConnections)
        return true;

    std::shared_ptr<ConnectionDataEx> quietest;
    for (const auto& r : mConnections)
        if (isPending (*r) && (quietest == nullptr || r->lastAsked < quietest->lastAsked))
            quietest = r;
    if (quietest == nullptr || std::chrono::steady_clock::now() - quietest->lastAsked < pendingRecordIdle)
        return false;
    removeItem (quietest);
    return true;
}

void VelmorRestService::refreshTrustedAddresses()
{
    std::set<std::string> addresses;
    for (const auto& record : mConnections)
        if (record->authenticated && ! record->disconnected)
            addresses.insert (record->address);
    mTrustedAddresses->assign (std::move (addresses));
}

bool VelmorRestService::isConfirmed (const std::string& token)
{
    std::lock_guard<std::mutex> lock (mConnectionMutex);
    auto record = getConnection (token);
    return record != nullptr && record->authenticated;
}

// A pairing record belongs to the address that made it: only that address learns its token.
// A token, once a phone has it, is accepted from anywhere (phones change address). Another
// address asking with a code that is taken gets a decoy, answered as a new record would be:
// the answers tell nobody which codes are in use.
void VelmorRestService::handleAuthenticate (const HttpRequest& request, const HttpResponder& respond,
                                            const RequestAddress& address)
{
    const auto code = velmor::remote::parsePairingCode (address.text ("code"));
    if (! code)
        throw BadRequest ("a pairing code has one to four digits");
    const auto& from = request.peer;

    std::shared_ptr<ConnectionDataEx> toAnnounce;
    auto reply = web::json::value::object();
    int refusal = 0;
    {
        std::lock_guard<std::mutex> lock (mConnectionMutex);
        auto record = getConnection (*code);
        bool decoy = false;

        if (record != nullptr && from != record->address)
        {
            decoy = true;
            record = getDecoy (*code, from);
            log_str ("Pairing code " + std::to_string (*code) + " belongs to another address; a decoy answers", from);
        }

        if (record != nullptr && record->disconnected)
        {
            // Paired anew: the record keeps its token and waits for confirmation again.
            record->authenticated = false;
            record->disconnected = false;
            record->announced = false;
            mStatus.closeInbox (record->token);
            mStatus.emptyGatheredSection (StatusSection::disconnect);
            refreshTrustedAddresses();
        }
        else if (record == nullptr)
        {
            const auto name = address.has ("name") ? address.decoded ("name") : std::string();
            const auto version = address.has ("version") ? address.number ("version") : 0;
            if (! mPairingRate.admit (from))
                refusal = 429;
            else if (! makeRoomForUnconfirmed (from))
                refusal = 503;
            else
            {
                record = createConnection (*code, name, version, from);
                record->decoy = decoy;
                record->announced = decoy;
            }
        }

        if (refusal == 0)
        {
            record->lastAsked = std::chrono::steady_clock::now();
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
    }

    if (refusal != 0)
    {
        auto response = velmor::remote::HttpResponse::empty (refusal);
        response.headers.emplace_back ("Retry-After", "1");
        return respond (std::move (response));
    }

    if (toAnnounce != nullptr)
        announce (toAnnounce);

    const auto text = reply.serialize();
    log_str ("Response:", std::to_string (text.size()) + " bytes");
    respond (velmor::remote::HttpResponse { 200, text, "application/json", {}, false });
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

// A remote unpairs itself: by its code from the address that paired it, or with its token.
void VelmorRestService::handleDisconnectRequest (const HttpRequest& request, const HttpResponder& respond,
                                                 const RequestAddress& address)
{
    if (address.has ("code"))
    {
        const auto code = velmor::remote::parsePairingCode (address.text ("code"));
        if (! code)
            throw BadRequest ("a pairing code has one to four digits");

        bool allowed = true;
        {
            std::lock_guard<std::mutex> lock (mConnectionMutex);
            if (auto record = getConnection (*code))
                allowed = request.peer == record->address
                          || (address.has ("token") && address.text ("token") == record->token);
        }
        // Answered as an unknown code is, so that nobody learns which codes are in use.
        if (! allowed)
        {
            log_str ("Disconnect of " + std::to_string (*code) + " refused for", request.peer);
            return respond (200);
        }
        disconnect (*code, true);
    }
    respond (200);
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
        refreshTrustedAddresses();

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
            refreshTrustedAddresses();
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
