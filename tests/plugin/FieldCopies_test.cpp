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

// Which of the four descriptive fields a call copies back from the slave.
struct DescriptiveCopy {
    SlaveCall call;
    bool description;
    bool fileExtensions;
    bool isSeekable;
    bool usesOutputPlug;
};

void PrintTo(const DescriptiveCopy &copy, std::ostream *out)
{
    *out << SlaveCallName(copy.call);
}

const DescriptiveCopy DescriptiveCopies[] = {
    // Init copies all four, after the slave's Init.
    { SlaveCall::Init, true, true, true, true },
    { SlaveCall::Config, false, true, false, false },
    { SlaveCall::About, false, false, false, false },
};

class DescriptiveFields : public ::testing::TestWithParam<DescriptiveCopy> {};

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

TEST_P(DescriptiveFields, ReachThePlayerWhereTheCallCopiesThem)
{
    const DescriptiveCopy &copy = GetParam();
    PluginHost host;
    ASSERT_TRUE(Loaded(host));
    host.Connect();
    if (copy.call != SlaveCall::Init)
        host.Init();
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    In_Module *module = host.Module();
    char *oldDescription = module->description;
    char *oldExtensions = module->FileExtensions;
    script->hooks[SlaveCallIndex(copy.call)] = ChangeDescriptiveFields;
    script->hookContexts[SlaveCallIndex(copy.call)] = script;

    CallThroughModule(*module, copy.call);

    EXPECT_EQ(module->description, copy.description ? gNewDescription : oldDescription);
    EXPECT_EQ(module->FileExtensions, copy.fileExtensions ? gNewExtensions : oldExtensions);
    EXPECT_EQ(module->is_seekable, copy.isSeekable ? 0 : 1);
    EXPECT_EQ(module->UsesOutputPlug, copy.usesOutputPlug ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Calls, DescriptiveFields, ::testing::ValuesIn(DescriptiveCopies),
                         [](const ::testing::TestParamInfo<DescriptiveCopy> &info) {
                             return std::string(SlaveCallName(info.param.call));
                         });
