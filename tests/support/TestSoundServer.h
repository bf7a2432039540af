#pragma once

#include "PrivateSoundServer.h"

#include <gtest/gtest.h>

// The private sound server of a test program that needs one, started before its first test
// and stopped after its last (by a GoogleTest environment). A test file asks for it once,
// at namespace scope, before anything else it sets up for the whole program:
//     PrivateSoundServer* const& server = TestSoundServer::forAllTests();
// While the tests run, the reference holds the server; before and after, null.
namespace TestSoundServer
{
    inline PrivateSoundServer* const& forAllTests()
    {
        static PrivateSoundServer* server = nullptr;

        struct Environment final : ::testing::Environment
        {
            void SetUp() override { server = new PrivateSoundServer(); }
            void TearDown() override
            {
                delete server;
                server = nullptr;
            }
        };

        [[maybe_unused]] static const auto* environment = ::testing::AddGlobalTestEnvironment (new Environment());
        return server;
    }
}
