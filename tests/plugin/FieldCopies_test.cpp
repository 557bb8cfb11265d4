// The fields that the slave may change and that the plug-in copies back
// into the module the player reads: is_seekable after most calls (before
// the forward in IsOurFile), FileExtensions after Config, and all four
// descriptive fields after Init.
#include "PluginTestSupport.h"

namespace {

// The calls after which the player sees the slave's is_seekable at once.
const SlaveCall CopiedAfter[] = {
    SlaveCall::Init, SlaveCall::GetFileInfo, SlaveCall::Play, SlaveCall::GetLength,
    SlaveCall::GetOutputTime, SlaveCall::SetOutputTime, SlaveCall::SetVolume, SlaveCall::SetPan,
    SlaveCall::EQSet,
};

// The calls that do not copy it.
const SlaveCall NotCopied[] = {
    SlaveCall::Config, SlaveCall::About, SlaveCall::InfoBox, SlaveCall::Pause,
    SlaveCall::UnPause, SlaveCall::IsPaused, SlaveCall::Stop,
};

std::string CallName(const ::testing::TestParamInfo<SlaveCall> &info)
{
    return SlaveCallName(info.param);
}

class SeekableCopiedAfter : public ::testing::TestWithParam<SlaveCall> {};
class SeekableNotCopied : public ::testing::TestWithParam<SlaveCall> {};

char gNewDescription[] = "Changed description";
char gNewExtensions[] = "NEW\0Changed file (*.NEW)\0";

// Changes the four descriptive fields of the slave's module.
void ChangeDescriptiveFields(SlaveCall, void *context)
{
    In_Module *slave = static_cast<SlaveScript *>(context)->module;
    slave->description = gNewDescription;
    slave->FileExtensions = gNewExtensions;
    slave->is_seekable = 0;
    slave->UsesOutputPlug = 0;
}

} // namespace

TEST_P(SeekableCopiedAfter, ReachesThePlayerAsTheCallReturns)
{
    PluginHost host;
    ASSERT_TRUE(Loaded(host));
    host.Connect();
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    if (GetParam() != SlaveCall::Init)
        host.Init();
    ASSERT_EQ(host.Module()->is_seekable, 1);
    script->seekableCall = GetParam();
    script->seekableValue = 0;

    CallThroughModule(*host.Module(), GetParam());

    EXPECT_EQ(host.Module()->is_seekable, 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, SeekableCopiedAfter, ::testing::ValuesIn(CopiedAfter), CallName);

TEST_P(SeekableNotCopied, ReachesThePlayerAtTheNextCopyingCall)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    script->seekableCall = GetParam();
    script->seekableValue = 0;

    CallThroughModule(*host.Module(), GetParam());
    EXPECT_EQ(host.Module()->is_seekable, 1);

    CallThroughModule(*host.Module(), SlaveCall::GetLength);
    EXPECT_EQ(host.Module()->is_seekable, 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, SeekableNotCopied, ::testing::ValuesIn(NotCopied), CallName);

TEST(SeekableInIsOurFile, IsCopiedBeforeTheSlaveRuns)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);

    // A change made during IsOurFile is not seen when it returns...
    script->seekableCall = SlaveCall::IsOurFile;
    script->seekableValue = 0;
    CallThroughModule(*host.Module(), SlaveCall::IsOurFile);
    EXPECT_EQ(host.Module()->is_seekable, 1);

    // ...but the next IsOurFile copies it before it forwards.
    script->seekableCall = SlaveCall::None;
    CallThroughModule(*host.Module(), SlaveCall::IsOurFile);
    EXPECT_EQ(host.Module()->is_seekable, 0);

    script->module->is_seekable = 5;
    CallThroughModule(*host.Module(), SlaveCall::IsOurFile);
    EXPECT_EQ(host.Module()->is_seekable, 5);
}

TEST(DescriptiveFields, InitCopiesAllFourAfterTheSlavesInit)
{
    PluginHost host;
    ASSERT_TRUE(Loaded(host));
    host.Connect();
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    script->hooks[SlaveCallIndex(SlaveCall::Init)] = ChangeDescriptiveFields;
    script->hookContexts[SlaveCallIndex(SlaveCall::Init)] = script;

    host.Init();

    In_Module *module = host.Module();
    EXPECT_EQ(module->description, gNewDescription);
    EXPECT_EQ(module->FileExtensions, gNewExtensions);
    EXPECT_EQ(module->is_seekable, 0);
    EXPECT_EQ(module->UsesOutputPlug, 0);
}

TEST(DescriptiveFields, ConfigCopiesTheFileExtensionsOnly)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    char *oldDescription = host.Module()->description;
    script->hooks[SlaveCallIndex(SlaveCall::Config)] = ChangeDescriptiveFields;
    script->hookContexts[SlaveCallIndex(SlaveCall::Config)] = script;

    CallThroughModule(*host.Module(), SlaveCall::Config);

    In_Module *module = host.Module();
    EXPECT_EQ(module->FileExtensions, gNewExtensions);
    EXPECT_EQ(module->description, oldDescription);
    EXPECT_EQ(module->is_seekable, 1);
    EXPECT_EQ(module->UsesOutputPlug, 1);
}

TEST(DescriptiveFields, AboutCopiesNothing)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    char *oldExtensions = host.Module()->FileExtensions;
    script->hooks[SlaveCallIndex(SlaveCall::About)] = ChangeDescriptiveFields;
    script->hookContexts[SlaveCallIndex(SlaveCall::About)] = script;

    CallThroughModule(*host.Module(), SlaveCall::About);

    EXPECT_EQ(host.Module()->FileExtensions, oldExtensions);
    EXPECT_EQ(host.Module()->is_seekable, 1);
}
