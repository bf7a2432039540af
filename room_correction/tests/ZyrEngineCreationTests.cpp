/*
 * Checks how createZyrEngine reports and publishes an engine, using the scripted FakeEngine in
 * place of the real one. The fixture's create() captures stderr, so each test compares the exact
 * log text as well as the returned flag. Results are then read from the process-wide handle and
 * context and from the processor's own getters. Those globals outlive a test, so the fixture
 * clears them before and after.
 */
#include "FakeEngine.h"
#include "TavikZyrAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{

struct EngineCreation : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    // Declared before the processor: the API table's functions dereference FakeEngine::current(),
    // so the fake must exist first and be destroyed last.
    FakeEngine fake;
    TavikZyrAudioProcessor processor { FakeEngine::api() };

    EngineCreation()
    {
        zyrEngineHandle = nullptr;
        zyrEngineContext = nullptr;
    }
    ~EngineCreation() override
    {
        zyrEngineHandle = nullptr;
        zyrEngineContext = nullptr;
    }

    std::string create (TavikZyrAudioProcessor* target, bool* result = nullptr)
    {
        ::testing::internal::CaptureStderr();
        const bool created = createZyrEngine (target, FakeEngine::api());
        if (result != nullptr)
            *result = created;
        return ::testing::internal::GetCapturedStderr();
    }
};

} // namespace

TEST_F (EngineCreation, PublishesTheEngineOnSuccess)
{
    for (int code : { int (DAP_OK), int (DAP_FLAG_NO_REALTIME) })
    {
        // A handle left from the first pass would make the second create() refuse with "Invalid
        // Handle".
        zyrEngineHandle = nullptr;
        processor.adoptEngine (nullptr);
        fake.createResult = code;
        bool created = false;
        EXPECT_EQ (create (&processor, &created), "Set ZyrProcessor Valid - create OK\n") << code;
        EXPECT_TRUE (created);
        EXPECT_EQ (zyrEngineHandle.load(), FakeEngine::handle());
        EXPECT_EQ (processor.getEngineHandle(), FakeEngine::handle());
        EXPECT_EQ (processor.getEngineContext(), fake.context);
        EXPECT_EQ (zyrEngineContext.load(), fake.context);
    }
    // The processor tells the new engine its sample rate at once.
    ASSERT_FALSE (fake.sampleRates.empty());
    EXPECT_EQ (fake.sampleRates.back(), 44100);
}

TEST_F (EngineCreation, FailureLeavesNoHalfWrittenHandle)
{
    fake.createResult = DAP_FLAG_NO_REALTIME | 1;   // 17: not a success, whatever bit 0x10 says
    bool created = true;
    EXPECT_EQ (create (&processor, &created), "Set ZyrProcessor Invalid: 17\n");
    EXPECT_FALSE (created);
    // The fake wrote 0x5678 through its handle argument before returning 17, so null here shows
    // that value was not published.
    EXPECT_EQ (zyrEngineHandle.load(), nullptr);
    EXPECT_EQ (processor.getEngineHandle(), nullptr);
}

TEST_F (EngineCreation, AnExistingEngineIsNotCreatedTwice)
{
    zyrEngineHandle = FakeEngine::handle();
    EXPECT_EQ (create (&processor), "Set ZyrProcessor Invalid Handle\n");
    EXPECT_EQ (fake.creates, 0);
}

TEST_F (EngineCreation, NoProcessorOrNoContextCreatesNothingAndSaysNothing)
{
    bool created = true;
    EXPECT_EQ (create (nullptr, &created), "");
    EXPECT_FALSE (created);

    // With a valid processor, only the null context can now stop creation.
    fake.context = nullptr;
    EXPECT_EQ (create (&processor, &created), "");
    EXPECT_FALSE (created);
    // Counts both calls above, since nothing resets the fake between them.
    EXPECT_EQ (fake.creates, 0);
    EXPECT_EQ (zyrEngineContext.load(), nullptr);
}
