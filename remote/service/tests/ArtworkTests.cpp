/*
 * Checks how artwork is sent to a remote: as base64 text, or in short form once the remote has
 * posted the text's digest. Each test writes a temporary file, fills the cache and asks for the
 * artwork. The order of calls matters, because the first match changes what later ones return.
 */
#include "ServiceTestSupport.h"

#include <Base64.h>
#include <Sha1.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace
{
std::string digestOf (const std::string& text)
{
    // A SHA-1 digest has 20 bytes, which makes 40 hex digits plus the closing zero.
    unsigned char digest[20];
    char hex[41];
    sha1::calc (text.data(), static_cast<int> (text.size()), digest);
    sha1::toHexString (digest, hex);
    return hex;
}

struct ArtworkFile
{
    explicit ArtworkFile (const std::string& bytes)
    {
        path = ::testing::TempDir() + "velmor-artwork-" + std::to_string (reinterpret_cast<uintptr_t> (this)) + ".png";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a test reads it.
        std::ofstream (path, std::ios::binary) << bytes;
    }
    ~ArtworkFile() { std::remove (path.c_str()); }
    std::string path;
};
} // namespace

TEST (ArtworkTest, CachedDigestsReplaceTheBase64Text)
{
    VelmorRestService service;
    // The length 23 is 22 characters plus the literal's closing zero, so the data includes a zero
    // byte.
    const std::string bytes ("\x89PNG\r\n\x1a\n artwork bytes", 23);
    ArtworkFile file (bytes);
    const auto base64 = velmor::remote::base64Encode (bytes.data(), bytes.size());

    EXPECT_TRUE (service.getArtwork ("").is_null());
    EXPECT_TRUE (service.getArtwork (file.path + ".missing").is_null());
    EXPECT_EQ (service.getArtwork (file.path).as_string(), base64) << "an empty cache sends the file";

    // The remote posts the digest twice and an unrelated number.
    service.refillArtworkCache (web::json::value::parse ("[\"" + digestOf (base64) + "\",\"" + digestOf (base64) + "\",42]"));
    EXPECT_EQ (service.getArtwork (file.path).as_string(), "") << "first match";
    // The digest was posted twice, yet only one call gets the empty text.
    EXPECT_EQ (service.getArtwork (file.path).as_string(), file.path) << "later matches name the last path";

    // A refill replaces the old digests, so an empty list brings back the full text.
    service.refillArtworkCache (web::json::value::parse ("[]"));
    EXPECT_EQ (service.getArtwork (file.path).as_string(), base64);

    EXPECT_THROW (service.refillArtworkCache (web::json::value::parse ("{\"a\":1}")), web::json::json_exception);
}

TEST (ArtworkTest, AnEmptyFileHasAnEmptyTextAndTheEmptyDigest)
{
    VelmorRestService service;
    ArtworkFile file ("");
    EXPECT_EQ (service.getArtwork (file.path).as_string(), "");

    std::string stored = "untouched";
    // A miss must leave the output argument alone.
    EXPECT_FALSE (service.containedInMap ("", file.path, stored));
    EXPECT_EQ (stored, "untouched");

    service.refillArtworkCache (web::json::value::parse ("[\"da39a3ee5e6b4b0d3255bfef95601890afd80709\"]"));
    EXPECT_TRUE (service.containedInMap ("", file.path, stored));
    EXPECT_EQ (stored, "");
}

TEST (ArtworkTest, ItemsInOneListMeetTheCacheInSerialisationOrder)
{
    VelmorRestService service;
    const std::string bytes = "cover";
    ArtworkFile file (bytes);
    // The digest is taken over the base64 text, not the file's bytes.
    service.refillArtworkCache (web::json::value::array ({ web::json::value::string (
        digestOf (velmor::remote::base64Encode (bytes.data(), bytes.size()))) }));

    auto* first = Track::getTrack ("1");
    auto* second = Track::getTrack ("2");
    first->setArtworkPath (file.path.c_str());
    second->setArtworkPath (file.path.c_str());
    const auto list = service.getTracks ({ first, second });
    EXPECT_EQ (list.at (0).at ("artwork").as_string(), "");
    EXPECT_EQ (list.at (1).at ("artwork").as_string(), file.path);
    // EXPECT checks don't end the test, so a mismatch above still reaches both releases.
    first->Release();
    second->Release();
}
