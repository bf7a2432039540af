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

// Not confirmed: pending (decoys too), or disconnected and owed a last status answer. Each
// such record holds its code, so each counts toward the list's limit.
bool VelmorRestService::isUnconfirmed (const ConnectionDataEx& record) const
{
    return ! record.authenticated;
}

// Drops the pending records that match, and collects the codes of those the application
// was told of, so that it hears they no longer wait.
template <typename Predicate>
void VelmorRestService::dropPending (Predicate&& match, std::vector<int>& withdrawn)
{
    dropUnconfirmed ([&] (const ConnectionDataEx& r) { return isPending (r) && match (r); }, withdrawn);
}

// Drops the unconfirmed records that match. A disconnected one loses its last answer (its
// phone is told at its next poll that its token is unknown).
template <typename Predicate>
void VelmorRestService::dropUnconfirmed (Predicate&& match, std::vector<int>& withdrawn)
{
    auto dropped = [&] (const std::shared_ptr<ConnectionDataEx>& r)
    {
        if (! isUnconfirmed (*r) || ! match (*r))
            return false;
        if (isPending (*r) && r->announced && ! r->decoy)
            withdrawn.push_back (r->code);
        if (r->disconnected)
            mStatus.closeInbox (r->token);
        return true;
    };
    mConnections.erase (std::remove_if (mConnections.begin(), mConnections.end(), dropped), mConnections.end());
}

// A pending record whose phone stopped asking (a waiting phone asks again every few
// seconds) is given away, so that neither the list nor the application's page keeps it.
void VelmorRestService::dropIdlePending (const ConnectionDataEx* keep, std::vector<int>& withdrawn)
{
    const auto now = std::chrono::steady_clock::now();
    const auto idle = pendingIdle();
    dropPending ([&] (const ConnectionDataEx& r) { return &r != keep && now - r.lastAsked >= idle; }, withdrawn);
}

// Makes room for a new pending record from this address: it replaces the address's own
// unconfirmed record, pending or disconnected, so one address never holds more than one.
// False when the list is full of unconfirmed records (those whose phones still ask, and
// disconnected ones not yet given their last answer).
bool VelmorRestService::makeRoomForUnconfirmed (const std::string& address, std::vector<int>& withdrawn)
{
    dropUnconfirmed ([&] (const ConnectionDataEx& r) { return address == r.address; }, withdrawn);

    const auto unconfirmed = static_cast<size_t> (std::count_if (mConnections.begin(), mConnections.end(),
                                                                 [this] (const auto& r) { return isUnconfirmed (*r); }));
    return unconfirmed < maxUnconfirmedConnections;
}

// Tells the application, in order with its requests (callers hold mConnectionMutex).
void VelmorRestService::postWithdrawals (std::vector<int> codes)
{
    if (codes.empty())
        return;

    const bool queued = mEvents.post ([this, codes]
                                      {
                                          auto pass = mActivity.enter();
                                          if (! pass)
                                              return;
                                          for (int code : codes)
                                              mRemoteListeners.stable_fire (&IVelmorRemoteServiceListener::onAuthenticationWithdrawn, code);
                                      });
    if (! queued)
        log_str ("Withdrawn pairing requests not reported:", static_cast<int> (codes.size()));
}

std::chrono::steady_clock::duration VelmorRestService::pendingIdle() const
{
    return std::chrono::steady_clock::duration (mPendingIdle.load());
}

void VelmorRestService::setPendingIdle (std::chrono::steady_clock::duration idle)
{
    mPendingIdle = idle.count();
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
    return record != nullptr && record->authenticated && ! record->disconnected;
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

    auto reply = web::json::value::object();
    int refusal = 0;
    {
        std::lock_guard<std::mutex> lock (mConnectionMutex);
        auto record = getConnection (*code);
        bool decoy = false;
        std::vector<int> withdrawn;

        if (record != nullptr && from != record->address)
        {
            decoy = true;
            record = getDecoy (*code, from);
            log_str ("Pairing code " + std::to_string (*code) + " belongs to another address; a decoy answers", from);
        }

        dropIdlePending (record.get(), withdrawn);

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
            else if (! makeRoomForUnconfirmed (from, withdrawn))
                refusal = 503;
            else
            {
                record = createConnection (*code, name, version, from);
                record->decoy = decoy;
                record->announced = decoy;
            }
        }

        // Posted under the lock, so that the application hears of a record's withdrawal
        // only after it heard of the record.
        postWithdrawals (std::move (withdrawn));

        if (refusal == 0)
        {
            record->lastAsked = std::chrono::steady_clock::now();
            if (! record->authenticated && ! record->announced)
                announce (*record);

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

    const auto text = reply.serialize();
    log_str ("Response:", std::to_string (text.size()) + " bytes");
    respond (velmor::remote::HttpResponse { 200, text, "application/json", {}, false });
}

// Asks the application to confirm a pairing on the event thread, so that however long the
// user takes, no HTTP thread waits and the remote has its answer at once. Callers hold
// mConnectionMutex.
void VelmorRestService::announce (ConnectionDataEx& record)
{
    ConnectionData data = record;
    record.announced = mEvents.post ([this, data]() mutable
                                     {
                                         auto pass = mActivity.enter();
                                         if (pass)
                                             mRemoteListeners.stable_fire (&IVelmorRemoteServiceListener::onAuthenticationRequest, data);
                                     });
    // When not queued it is asked again at the remote's next request.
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
        if (record == nullptr || record->disconnected)
            return;

        // A request that was never confirmed leaves at once, and its code is free: its phone
        // asking again makes a new record with a new token.
        if (! record->authenticated)
        {
            std::vector<int> withdrawn;
            const auto* gone = record.get();
            dropUnconfirmed ([gone] (const ConnectionDataEx& r) { return &r == gone; }, withdrawn);
            postWithdrawals (std::move (withdrawn));
            return;
        }

        wasConfirmed = true;
        record->disconnected = true;
        record->authenticated = false;

        // Now unconfirmed, it is its address's one unconfirmed record.
        std::vector<int> withdrawn;
        const auto* kept = record.get();
        const std::string address = record->address;
        dropUnconfirmed ([&] (const ConnectionDataEx& r) { return &r != kept && address == r.address; }, withdrawn);
        postWithdrawals (std::move (withdrawn));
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
        // A disconnected record is owed its last answer, not a new confirmation: its phone
        // pairs again by asking.
        if (auto record = getConnection (code); record != nullptr && ! record->disconnected)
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

void VelmorRestService::decline (int code)
{
    std::lock_guard<std::mutex> lock (mConnectionMutex);
    if (auto record = getConnection (code); record != nullptr && isPending (*record))
    {
        log_str ("Pairing declined for", code);
        removeItem (record);
    }
}

void VelmorRestService::printStatus()
{
    std::lock_guard<std::mutex> lock (mConnectionMutex);
    for (const auto& record : mConnections)
        std::cout << "Auth code: " << record->code << " Status: " << (record->authenticated ? 1 : 0)
                  << " Capabilities: " << record->capabilities << " Token: " << record->token << std::endl;
}
