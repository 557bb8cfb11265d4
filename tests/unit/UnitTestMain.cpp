// The unit tests' program.  All tests run in this one process, so after
// each test a listener checks that the test gave back the module-level
// state it found (ModuleState.h): a test that leaves a window open or a
// switch flipped fails itself, by name, instead of the tests after it.
// The state is then put back, so that one such failure stays one.
#include "ModuleState.h"

#include <gtest/gtest.h>

namespace {

class ModuleStateCheck : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo &) override { before = TakeModuleState(); }

    void OnTestEnd(const ::testing::TestInfo &) override
    {
        for (const std::string &change : ChangesSince(before))
            ADD_FAILURE() << "the test did not give back " << change;
        GiveBack(before);
    }

private:
    ModuleState before = {};
};

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ModuleStateCheck);
    return RUN_ALL_TESTS();
}
