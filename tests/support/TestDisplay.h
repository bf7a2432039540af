#pragma once

#include "PrivateDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The private X server of a test program whose windows must be on a desktop of its own,
// started before its first test and named in DISPLAY (JUCE connects to X with the first
// window), and stopped after its last, once JUCE's shared objects are gone. A test file asks
// for it once, at namespace scope:
//     PrivateDisplay* const& desktop = TestDisplay::forAllTests();
// While the tests run, the reference holds the display; before and after, null.
namespace TestDisplay
{
    inline PrivateDisplay* const& forAllTests()
    {
        static PrivateDisplay* desktop = nullptr;

        struct Environment final : ::testing::Environment
        {
            void SetUp() override
            {
                desktop = new PrivateDisplay();
                if (desktop->display != nullptr)
                    setenv ("DISPLAY", desktop->name.toRawUTF8(), 1);
            }

            void TearDown() override
            {
                juce::DeletedAtShutdown::deleteAll();
                delete desktop;
                desktop = nullptr;
            }
        };

        [[maybe_unused]] static const auto* environment = ::testing::AddGlobalTestEnvironment (new Environment());
        return desktop;
    }
}
