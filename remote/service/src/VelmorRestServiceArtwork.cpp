/*
 * Turns an artwork file into a JSON value: null when the path is empty or the file won't open,
 * otherwise its Base64 text or the entry cached under that text's digest. A lookup that misses
 * adds no key; refillArtworkCache replaces the whole set. One mutex guards the map in both.
 */
#include "VelmorRestService.h"

#include <Base64.h>
#include <Sha1.h>

#include <fstream>
#include <iterator>

using web::json::value;

value VelmorRestService::getArtwork (const std::string& path)
{
    if (path.empty())
        return value::null();

    std::ifstream file (path, std::ios::binary);
    if (! file)
    {
        log_str ("ERROR: artwork not found at path ");
        return value::null();
    }

    const std::vector<char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    const auto base64 = velmor::remote::base64Encode (bytes.data(), bytes.size());

    std::string stored;
    return value::string (containedInMap (base64, path, stored) ? stored : base64);
}

bool VelmorRestService::containedInMap (const std::string& data, const std::string& path, std::string& stored)
{
    std::lock_guard<std::mutex> lock (mArtworkMutex);

    // The digest covers the Base64 text, not the raw image. Its 20 bytes become 40 hex digits plus
    // a terminator, hence 41.
    unsigned char digest[20];
    char key[41];
    sha1::calc (data.data(), static_cast<int> (data.size()), digest);
    sha1::toHexString (digest, key);

    auto found = mArtworkCache.find (key);
    if (found == mArtworkCache.end())
        return false;

    stored = found->second;
    found->second = path;
    return true;
}

void VelmorRestService::refillArtworkCache (const value& keys)
{
    // Throws when the value is not an array, before the map is cleared, so such input leaves the
    // old entries in place.
    const auto& elements = keys.as_array();

    std::lock_guard<std::mutex> lock (mArtworkMutex);
    mArtworkCache.clear();
    for (const auto& element : elements)
    {
        auto key = element.serialize();
        key.erase (std::remove (key.begin(), key.end(), '"'), key.end());
        mArtworkCache.emplace (std::move (key), std::string());
    }
}
