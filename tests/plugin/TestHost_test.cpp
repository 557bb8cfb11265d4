// The test host's own promises that the plug-in tests build on: fakes
// that record calls from any thread, and the time-prefix helpers.
#include "PluginTestSupport.h"

#include <thread>
#include <vector>

using testhost::PlayerCall;
using testhost::Fakes;
using testhost::HasTimePrefix;
using testhost::StripTimePrefix;

// Four workers make 500 rounds of two calls each, so 4 * 500 * 2 = 4000 records are due, 2000 of
// them writes; a record lost between threads shows as a lower count.
TEST(TestHostFakes, RecordEveryCallFromManyThreadsWithItsThread)
{
    PluginHost host;
    In_Module module = {};
    // Has to come before the threads start: the module is all zero until then, and the workers
    // call through its dsp_dosamples and outMod.
    Fakes().Install(&module);
    Fakes().answers.dsp_dosamples = 7;
    const int threads = 4;
    const int callsPerThread = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
        // The module is captured by reference, so it must outlive the workers; t is copied because
        // the loop goes on changing it.
        workers.emplace_back([&module, t] {
            for (int i = 0; i < callsPerThread; i++) {
                EXPECT_EQ(module.dsp_dosamples(nullptr, i, 16, 2, 44100), 7);
                module.outMod->Write(nullptr, t);
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();

    std::vector<PlayerCall> calls = Fakes().Calls();
    ASSERT_EQ(calls.size(), static_cast<size_t>(threads * callsPerThread * 2));
    std::vector<PlayerCall> writes = Fakes().CallsNamed("Output::Write");
    ASSERT_EQ(writes.size(), static_cast<size_t>(threads * callsPerThread));
    for (const PlayerCall &write : writes) {
        ASSERT_EQ(write.args.size(), 2u);
        // Shows only that the record does not carry the test's own thread, not which worker made
        // the call.
        EXPECT_NE(write.threadId, GetCurrentThreadId());
    }
}

TEST(TestHostFakes, AreResetByEveryNewHost)
{
    {
        // This host's scope leaves a changed answer and a recorded call behind, so the checks
        // below cannot pass merely because nothing was ever set.
        PluginHost first;
        In_Module module = {};
        Fakes().Install(&module);
        Fakes().answers.SAGetMode = 3;
        module.SAVSADeInit();
    }
    PluginHost second;
    EXPECT_TRUE(Fakes().Calls().empty());
    EXPECT_EQ(Fakes().answers.SAGetMode, 0);
}

TEST(TestHostTimePrefix, AcceptsOnlyATimeOfDayAndThreeBlanks)
{
    EXPECT_TRUE(HasTimePrefix("00:00:00   "));
    EXPECT_TRUE(HasTimePrefix("23:59:59   Input::Init()"));
    EXPECT_FALSE(HasTimePrefix("24:00:00   x"));
    EXPECT_FALSE(HasTimePrefix("12:60:00   x"));
    EXPECT_FALSE(HasTimePrefix("12:00:00  x"));
    EXPECT_FALSE(HasTimePrefix("12-00-00   x"));
    EXPECT_FALSE(HasTimePrefix("Input::Init()"));
    EXPECT_EQ(StripTimePrefix("12:34:56   Input::Init()"), "Input::Init()");
    // Eight characters of time and three blanks go; the fourth blank is the line's own text and
    // stays.
    EXPECT_EQ(StripTimePrefix("12:34:56    "), " ");
    EXPECT_EQ(StripTimePrefix("short"), "short");
}
