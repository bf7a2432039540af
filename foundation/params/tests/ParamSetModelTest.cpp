/*
 * Checks how a parameter set behaves in use: who hears a change, when and on which thread, how one
 * set is copied into another, and how the index calls find their values. Changes are made through
 * the set or the processor, and TestProcessor keeps what its listener received in heard. Notices
 * are queued, so a test that expects them runs MessageLoop::flush before it looks. In a freshly
 * built set id and position are the same number, and tests rely on that until one changes the ids.
 */
#include "CParamSet.h"
#include "MessageLoop.h"
#include "MessageThread.h"
#include "ParameterTables.h"
#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    // The ids in the order heard. Comparing the whole list also fails on a surplus or repeated
    // notice.
    std::vector<int> heardIds (const TestProcessor& p)
    {
        std::vector<int> ids;
        for (auto& h : p.heard)
            ids.push_back (h.id);
        return ids;
    }
}

TEST (ParamSetModel, ListenerHearsAChangeByIdOnTheMessageThread)
{
    TestProcessor processor (eqParameterTable);
    auto& set = *processor.getParameterSet();

    set.values[8]->setValue (3.0);
    EXPECT_TRUE (processor.heard.empty()) << "values notify asynchronously";
    ASSERT_TRUE (MessageLoop::flush());
    ASSERT_EQ (heardIds (processor), std::vector<int> { 8 });
    EXPECT_EQ (processor.heard[0].value, juce::var (3.0));

    // Several assignments before delivery give one notification with the latest value.
    processor.heard.clear();
    set.values[3]->setValue (1.0);
    set.values[3]->setValue (2.0);
    ASSERT_TRUE (MessageLoop::flush());
    ASSERT_EQ (heardIds (processor), std::vector<int> { 3 });
    EXPECT_EQ (processor.heard[0].value, juce::var (2.0));
}

// A set read as a whole is followed at once, every value with its current var, before the
// notices arrive; the notices still come and find the same values.
TEST (ParamSetModel, FollowingTheSetHearsEveryValueAtOnce)
{
    TestProcessor processor (eqParameterTable);
    auto& set = *processor.getParameterSet();
    // Delivers and forgets anything still queued from building the set, so that what follows comes
    // from this test alone.
    ASSERT_TRUE (MessageLoop::flush());
    processor.heard.clear();

    // Deliberately not flushed: the notice for this change must still be pending when the set is
    // followed.
    set.values[3]->setValue (6.0);
    processor.followParameterSet();

    ASSERT_EQ ((int) processor.heard.size(), set.size());
    for (int k = 0; k < set.size(); ++k)
    {
        EXPECT_EQ (processor.heard[(size_t) k].id, set.values[k]->id);
        EXPECT_TRUE (processor.heard[(size_t) k].value.equalsWithSameType (set.values[k]->getValue())) << k;
    }

    // The list is emptied so that what arrives next can only be the pending notice for position 3.
    processor.heard.clear();
    ASSERT_TRUE (MessageLoop::flush());
    ASSERT_EQ (heardIds (processor), std::vector<int> { set.values[3]->id });
    EXPECT_EQ (processor.heard[0].value, juce::var (6.0));

    processor.dropParameterSet();
    processor.heard.clear();
    processor.followParameterSet();
    EXPECT_TRUE (processor.heard.empty()) << "without a set there is nothing to follow";
}

TEST (ParamSetModel, EqualValueOfTheSameTypeNotifiesNobody)
{
    TestProcessor processor (eqParameterTable);
    auto& filter1 = *processor.getParameterSet()->values[5];
    // Position 5 is Filter1, whose default is int 1. Without that starting point the next
    // assignment would be a real change.
    ASSERT_TRUE (filter1.getValue().equalsWithSameType (1));

    filter1 = 1;
    ASSERT_TRUE (MessageLoop::flush());
    EXPECT_TRUE (processor.heard.empty());

    filter1 = 1.0;
    ASSERT_TRUE (MessageLoop::flush());
    EXPECT_EQ (heardIds (processor), std::vector<int> { 5 }) << "the type differs";
}

TEST (ParamSetModel, AValueReferringToAParameterCountsAsThatParameter)
{
    TestProcessor processor (eqParameterTable);
    juce::Value slider;
    // referTo makes the slider share the parameter's source, so assigning to either changes both.
    // Position 17 is Freq4: 5 * 3 + 2.
    slider.referTo (*processor.getParameterSet()->values[17]);

    slider = 440.0;
    ASSERT_TRUE (MessageLoop::flush());
    EXPECT_EQ (heardIds (processor), std::vector<int> { 17 });
    EXPECT_EQ (processor.getParameterSet()->values[17]->getValue(), juce::var (440.0));

    CParamSet ownerless;
    ownerless.values.add (new CParamValue (0, 0, 0, 0, {}, {}));
    ownerless.listenToValues();
    ownerless.values[0]->setValue (1);
    // The set has no owner to tell, so the queued notice has to be delivered without one.
    // Completing the flush is the check.
    EXPECT_TRUE (MessageLoop::flush());
}

TEST (ParamSetModel, CopyingSetsByPosition)
{
    TestProcessor live (eqParameterTable);
    auto& set = *live.getParameterSet();

    CParamSet small;
    small.name = "Two";
    small.category = "EQ Presets";
    small.processorName = "ParamSet";
    small.values.add (new CParamValue (0, 0, 0, 0, "Mute", "Mute"))->setValue (1);
    small.values.add (new CParamValue (1, 0, 0, 0, "Order1", "Order 1"))->setValue (1.0);

    // Two values are copied over the first two of 24. Mute goes from 0 to 1; Order1 already holds
    // 1.0, so its range changes but its var does not, and just id 0 is heard.
    set.copyFrom (&small);
    EXPECT_EQ (set.name, "Two");
    EXPECT_EQ (set.processorName, "ParamSet");
    EXPECT_EQ (set.values[0]->getValue(), juce::var (1));
    EXPECT_EQ (set.values[1]->maximum, 0.0) << "the range comes from the copied value";
    EXPECT_EQ (set.values[2]->maximum, 22000.0) << "values beyond the source's count keep theirs";
    ASSERT_TRUE (MessageLoop::flush());
    EXPECT_EQ (heardIds (live), std::vector<int> { 0 }) << "only the var that changed is heard";

    small.copyFrom (&set);
    EXPECT_EQ (small.size(), 2);
    EXPECT_EQ (small.values[1]->maximum, 0.0) << "a larger source copies only the names";
    EXPECT_EQ (small.name, "Two");
}

TEST (ParamSetModel, TwoProcessorsHaveSeparateSets)
{
    TestProcessor a (eqParameterTable), b (eqParameterTable);
    a.getParameterSet()->values[2]->setValue (100.0);
    EXPECT_EQ (b.getParameterSet()->values[2]->getValue(), juce::var (20.0));
    // Both sets were built from this one table, so an assignment in a set must not reach the
    // default stored there.
    EXPECT_TRUE (eqParameterTable[2].defaultValue.equalsWithSameType (20.0));
    ASSERT_TRUE (MessageLoop::flush());
    EXPECT_TRUE (b.heard.empty());
}

TEST (ParamSetModel, AssignmentsFromOtherThreadsArePostedToTheMessageThread)
{
    TestProcessor processor (eqParameterTable);
    auto& gain = *processor.getParameterSet()->values[3];

    std::thread worker ([&] { for (int k = 1; k <= 100; ++k) assignOnMessageThread (gain, (double) k); });
    worker.join();
    // This thread is the message thread and has not run its loop since the worker started, so the
    // posted assignments cannot have been carried out yet.
    EXPECT_EQ (gain.getValue(), juce::var (0.0)) << "nothing is assigned off the message thread";

    ASSERT_TRUE (MessageLoop::flush());
    // The last value posted wins, which needs the assignments to run in the order they were
    // posted.
    EXPECT_EQ (gain.getValue(), juce::var (100.0));
    // The number of notices is left open, since assignments close together may share one. The last
    // must carry the final value.
    ASSERT_FALSE (processor.heard.empty());
    EXPECT_EQ (processor.heard.back().value, juce::var (100.0));

    // On the message thread the assignment happens at once.
    assignOnMessageThread (gain, 7.0);
    EXPECT_EQ (gain.getValue(), juce::var (7.0));

    // A value that is gone before the posted assignment arrives is no fault.
    auto doomed = std::make_unique<TestProcessor> (eqParameterTable);
    // Joined before the reset, so the assignment is already queued when its target is destroyed
    // and the flush then meets it.
    std::thread ([&] { doomed->setParameterById (3, 2.0f); }).join();
    doomed.reset();
    EXPECT_TRUE (MessageLoop::flush());
}

TEST (ParamSetModel, IndexCallsTakeNamesByPositionAndValuesById)
{
    TestProcessor processor (remoteParameterTable);
    auto& set = *processor.getParameterSet();
    // Ids are moved away from the positions so that a call using the wrong one gives a different
    // answer.
    set.values[0]->id = 7;
    set.values[1]->id = 3;
    set.values[0]->setValue (0.25);

    EXPECT_EQ (processor.getParameterCount(), 2);
    EXPECT_EQ (processor.getParameterNameAt (0), "Done Scanning");
    EXPECT_EQ (processor.getParameterNameAt (-1), "");
    EXPECT_EQ (processor.getParameterNameAt (2), "");
    // Position 0 exists but no value has the id 0 any more, so the answers are 0 and an empty
    // text.
    EXPECT_EQ (processor.getParameterById (0), 0.0f);
    EXPECT_EQ (processor.getParameterById (7), 0.25f);
    EXPECT_EQ (processor.getParameterTextById (7), "0.25");
    EXPECT_EQ (processor.getParameterTextById (0), "");

    // Of two values with one Id, reads see the last and writes reach both.
    set.values[0]->id = 3;
    set.values[1]->setValue (true);
    // The first value still holds 0.25, so 1 can only come from the second.
    EXPECT_EQ (processor.getParameterById (3), 1.0f);
    EXPECT_EQ (processor.getParameterTextById (3), "1");
    processor.setParameterById (3, 0.1f);
    // 0.1f has no exact binary form; widened to double it is 0.10000000149011612, not 0.1. The
    // stored var is a double although the call takes a float.
    EXPECT_TRUE (set.values[0]->getValue().equalsWithSameType (0.10000000149011612));
    EXPECT_TRUE (set.values[1]->getValue().equalsWithSameType (0.10000000149011612));

    // JUCE's own index calls answer the same.
    juce::AudioProcessor& host = processor;
    // JUCE marks its index-based parameter calls as deprecated; the warning is silenced for this
    // block alone.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    EXPECT_EQ (host.getNumParameters(), 2);
    EXPECT_EQ (host.getParameterName (1), "Remote Calling");
    // 0.5 is exact as a float, so its text has no widening digits.
    host.setParameter (3, 0.5f);
    EXPECT_EQ (host.getParameter (3), 0.5f);
    EXPECT_EQ (host.getParameterText (3), "0.5");
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    processor.dropParameterSet();
    EXPECT_EQ (processor.getParameterCount(), 0);
    EXPECT_EQ (processor.getParameterNameAt (0), "");
    EXPECT_EQ (processor.getParameterById (3), 0.0f);
    EXPECT_EQ (processor.getParameterTextById (3), "");
    // Nothing to compare afterwards: writing without a set must simply return.
    processor.setParameterById (3, 1.0f);
}
