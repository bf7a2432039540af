#pragma once

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>

// Including this header in a test program gives it JUCE's message manager for its whole
// run, deleted again at the end (so leak checks stay quiet). The test's main thread is the
// message thread; pump it with MessageLoop.
class JuceTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override    { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

inline ::testing::Environment* const juceTestEnvironment
    = ::testing::AddGlobalTestEnvironment (new JuceTestEnvironment);
