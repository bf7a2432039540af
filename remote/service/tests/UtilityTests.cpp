/*
 * Pins the exact results that callers of the service's small helpers rely on, from text conversion
 * and log output to factories and number parsing.
 */
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <regex>

#include "RequestAddress.h"

TEST (UtilityTest, TextHelpers)
{
    EXPECT_TRUE (toBool ("true"));
    EXPECT_TRUE (toBool ("1"));
    EXPECT_FALSE (toBool ("TRUE"));
    EXPECT_FALSE (toBool (""));
    EXPECT_FALSE (toBool ("yes"));

    std::string s = "a-b-c";
    EXPECT_EQ (strreplace (s, "-", " "), "a b c");
    // The argument itself is edited as well as returned.
    EXPECT_EQ (s, "a b c");
    s = "aaa";
    EXPECT_EQ (strreplace (s, "a", "aa"), "aaaaaa") << "inserted text is not searched again";
    s = "mac.localnet";
    // The match may sit anywhere, not just at the end.
    EXPECT_EQ (strreplace (s, ".local", ""), "macnet");
    s = "abc";
    EXPECT_EQ (strreplace (s, "", "x"), "abc");
}

TEST (UtilityTest, IdentityOfTheLibrary)
{
    EXPECT_EQ (getSDKVersionStr(), "0.4.81");
    EXPECT_EQ (getSDKVersionInt(), 4081);

    const auto a = newUUID();
    // regex_match must cover the whole text, so braces or upper-case digits fail; the fixed 4 and
    // [89ab] mark a random UUID.
    EXPECT_TRUE (std::regex_match (a, std::regex ("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))) << a;
    EXPECT_NE (a, newUUID());

    const auto host = getHostName();
    EXPECT_EQ (host.find (".local"), std::string::npos);
    EXPECT_EQ (host.find ('-'), std::string::npos);

    EXPECT_NE (VelmorRemoteSDK::getVelmorService(), nullptr);
    EXPECT_EQ (VelmorRemoteSDK::getVelmorService(), velmorRemoteService.get());
    EXPECT_EQ (mServicePort, 35698);
    EXPECT_EQ (ZIP_THRESHOLD, 104857600);
}

TEST (UtilityTest, LogLinesJoinTheirPartsWithOneBlank)
{
    testing::internal::CaptureStdout();
    // The first part already ends in a blank, so the joining blank makes two before the 7.
    log_str ("Calling disconnect for ", 7);
    log_str ("text", std::string ("other"));
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "Calling disconnect for  7\ntext other\n");
}

TEST (UtilityTest, FactoriesFixTheSources)
{
    auto* track = Track::getTrack ("t");
    auto* mood = Mood::getMood ("m");
    auto* genre = Genre::getGenre ("g");
    // static_cast checks nothing at run time, so this relies on the factory returning a TrackImpl.
    EXPECT_EQ (static_cast<TrackImpl*> (track)->mSource, 0);
    EXPECT_EQ (static_cast<MoodImpl*> (mood)->mSource, 3);
    EXPECT_EQ (static_cast<GenreImpl*> (genre)->mSource, 0) << "a genre's source is initialised";
    // EXPECT failures do not end the test, so these releases still run.
    track->Release();
    mood->Release();
    genre->Release();
}

TEST (UtilityTest, RequestNumbersAndPairingCodes)
{
    using velmor::remote::parseNumber;
    using velmor::remote::parsePairingCode;

    EXPECT_EQ (parseNumber ("40"), 40);
    EXPECT_EQ (parseNumber ("  -7x"), -7) << "leading blanks, a sign, digits up to the first other character";
    EXPECT_EQ (parseNumber ("+2147483647"), 2147483647);
    // 2147483648 does not fit an int, so the minimum is written as a subtraction.
    EXPECT_EQ (parseNumber ("-2147483648"), -2147483647 - 1);
    for (const char* bad : { "", "abc", "-", " ", "2147483648", "-2147483649", "99999999999999999999" })
        EXPECT_FALSE (parseNumber (bad).has_value()) << bad;

    // Leading zeros do not mean octal, which would give 34.
    EXPECT_EQ (parsePairingCode ("0042"), 42);
    EXPECT_EQ (parsePairingCode ("9999"), 9999);
    EXPECT_EQ (parsePairingCode ("7"), 7);
    // Unlike parseNumber, blanks, signs and trailing characters are refused here.
    for (const char* bad : { "", "12345", "-1", "+12", " 12", "12a", "1.5" })
        EXPECT_FALSE (parsePairingCode (bad).has_value()) << bad;
}
