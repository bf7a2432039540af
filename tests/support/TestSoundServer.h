#pragma once

#include "PrivatePulseServer.h"

#include <gtest/gtest.h>

// The private sound server of a test program that needs one, started before its first test
// and stopped after its last (by a GoogleTest environment). A test file asks for it once,
// at namespace scope, before anything else it sets up for the whole program:
//     PrivatePulseServer* const& server = TestSoundServer::forAllTests();
// While the tests run, the reference holds the server; before and after, null.
namespace TestSoundServer
{
    inline PrivatePulseServer* const& forAllTests()
    {
        static PrivatePulseServer* server = nullptr;

        struct Environment final : ::testing::Environment
        {
            void SetUp() override { server = new PrivatePulseServer(); }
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
