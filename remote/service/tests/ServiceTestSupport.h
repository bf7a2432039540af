#pragma once

#include "VelmorRestService.h"

#include <future>

// Takes the status answer a confirmed remote would receive now ("304" when nothing changed).
inline std::string takeStatus (VelmorRestService& service, const std::string& token = "test-remote")
{
    auto& store = service.statusStore();
    store.openInbox (token);
    auto promise = std::make_shared<std::promise<std::string>>();
    auto answer = promise->get_future();
    store.poll (token, [promise] (velmor::remote::StatusStore::Reply reply) { promise->set_value (reply ? reply->toJson() : "304"); });
    return answer.get();
}

// The member of one section in a status answer, as JSON text.
inline std::string sectionOf (const std::string& answer, const std::string& section)
{
    const auto value = web::json::value::parse (answer);
    return value.at (section).serialize();
}
