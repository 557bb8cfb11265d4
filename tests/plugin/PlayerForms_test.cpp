// Every form of input module the player accepts, through the built DLL:
// the eight versions load and the relay takes the slave's, every other
// version is refused; the Unicode module's four calls pass their wide
// texts on untouched and log them as themselves, in the window, the file
// and on the clipboard; an Init with a result hands the player's service
// over, and one that fails ends the run and leaves nothing behind.
#include "PluginTestSupport.h"

#include "MessageBoxWatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const int Unicode = IN_MODULE_UNICODE_BITS;
const int InitResult = IN_MODULE_INIT_RESULT_BITS;

struct VersionCase {
    const char *name;
    int version;
    bool accepted;
};

const VersionCase Versions[] = {
    { "Plain", 0x100, true },
    { "WideDescription", 0x101, true },
    { "Unicode", Unicode | 0x100, true },
    { "UnicodeWideDescription", Unicode | 0x101, true },
    { "InitResult", InitResult | 0x100, true },
    { "InitResultWideDescription", InitResult | 0x101, true },
    { "UnicodeInitResult", Unicode | InitResult | 0x100, true },
    { "UnicodeInitResultWideDescription", Unicode | InitResult | 0x101, true },
    { "FF", 0xFF, false },
    { "Base102", 0x102, false },
    { "UnicodeBase102", Unicode | 0x102, false },
    { "Zero", 0, false },
    { "Base200", 0x200, false },
    { "PartOfTheUnicodeBits", 0x01000100, false },
    { "PartOfTheInitResultBits", 0x10000100, false },
    { "OtherHighBits", 0x00100100, false },
    { "AllBits", -1, false },
};

class ModuleVersion : public ::testing::TestWithParam<VersionCase> {};

// The player treats the relay as it would the slave, so it has the
// slave's version; a version the player would refuse the relay refuses as
// it always did: the slave freed, no message, no module, no window.
TEST_P(ModuleVersion, IsAcceptedAsThePlayerAcceptsIt)
{
    const VersionCase &row = GetParam();
    testhost::MessageBoxWatcher watcher("Slave plugin error");
    PluginHost host;
    In_Module *module = nullptr;
    {
        PreloadedSlave preloaded(host);
        ASSERT_NE(preloaded.Script(), nullptr);
        preloaded.Script()->moduleVersion = row.version;
        module = host.Load();
    }
    EXPECT_TRUE(watcher.Seen().empty());
    if (!row.accepted) {
        EXPECT_EQ(module, nullptr);
        EXPECT_EQ(host.SlaveModule(), nullptr) << "the slave was freed";
        EXPECT_EQ(host.LogWindow(), nullptr);
        return;
    }
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->version, row.version);
    EXPECT_NE(host.SlaveModule(), nullptr);
    EXPECT_NE(host.LogWindow(), nullptr);
    for (int call = 0; call < SlaveCallCount; call++) {
        void *function = reinterpret_cast<void **>(module)[SlotOfSlaveCall(static_cast<SlaveCall>(call))];
        EXPECT_TRUE(InsideModule(function, host.PluginModule())) << SlaveCallName(static_cast<SlaveCall>(call));
    }
    host.Connect();
    EXPECT_EQ(host.Init(), 0);
    ASSERT_NE(ScriptOf(host), nullptr);
    EXPECT_TRUE(ScriptOf(host)->initRan);
    host.Quit();
    EXPECT_EQ(host.SlaveModule(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Versions, ModuleVersion, ::testing::ValuesIn(Versions),
                         [](const ::testing::TestParamInfo<VersionCase> &info) {
                             return std::string(info.param.name);
                         });

// Universal character names, so that the source's encoding does not
// matter: a Japanese track, an emoji as a surrogate pair, and a text with
// a surrogate that has no partner.
const wchar_t JapaneseTrack[] = L"C:\\\u97F3\u697D\\\u65E5\u672C\u306E\u66F2.scr";
const char JapaneseTrackUtf8[] = u8"C:\\\u97F3\u697D\\\u65E5\u672C\u306E\u66F2.scr";
const wchar_t EmojiFile[] = L"C:\\Music\\\U0001F3B5 tune.scr";
const char EmojiFileUtf8[] = u8"C:\\Music\\\U0001F3B5 tune.scr";
const wchar_t UnpairedTitle[] = L"\u65E5\u672C \xD83D end";
const char UnpairedTitleShown[] = u8"\u65E5\u672C \uFFFD end";

// A Unicode slave, started, with its log in a file beside it.
class UnicodeModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteProfileText(host, "LogFile", "unicode.log");
        PreloadedSlave preloaded(host);
        ASSERT_NE(preloaded.Script(), nullptr);
        preloaded.Script()->moduleVersion = Unicode | 0x100;
        ASSERT_TRUE(Started(host));
        script = ScriptOf(host);
        ASSERT_NE(script, nullptr);
        firstCall = KeptSlaveCalls(script);
        firstLine = host.LogLines().size();
    }

    // The lines written since SetUp.
    std::vector<std::string> NewLines() const { return LinesFrom(host.LogLines(), firstLine); }

    PluginHost host;
    SlaveScript *script = nullptr;
    int firstCall = 0;
    size_t firstLine = 0;
};

TEST_F(UnicodeModule, PlayAndIsOurFilePassTheWideTextOnAndLogItAsItIs)
{
    script->results[SlaveCallIndex(SlaveCall::Play)] = -1;
    script->results[SlaveCallIndex(SlaveCall::IsOurFile)] = 1;
    In_Module *module = host.Module();
    EXPECT_EQ(module->IsOurFileW(JapaneseTrack), 1);
    EXPECT_EQ(module->PlayW(JapaneseTrack), -1);
    ASSERT_EQ(KeptSlaveCalls(script), firstCall + 2);
    EXPECT_EQ(script->calls[firstCall].args[0], reinterpret_cast<intptr_t>(JapaneseTrack))
        << "the slave gets the player's own text";
    EXPECT_EQ(script->calls[firstCall + 1].args[0], reinterpret_cast<intptr_t>(JapaneseTrack));
    const std::string fn = std::string("   fn = \"") + JapaneseTrackUtf8 + "\"";
    EXPECT_EQ(NewLines(), (std::vector<std::string>{ "Input::IsOurFile( wchar_t * fn )", fn, "result = 1", " ",
                                                     "Input::Play( wchar_t * fn )", fn, "result = -1", " " }));
}

TEST_F(UnicodeModule, GetFileInfoAndInfoBoxRoundTripEveryCharacter)
{
    wcscpy(script->fileInfoTitleW, UnpairedTitle);
    script->fileInfoLength = 4321;
    wchar_t title[2048];
    wmemset(title, L'x', 2048);
    int length = 0;
    host.Module()->GetFileInfoW(EmojiFile, title, &length);
    EXPECT_EQ(std::wstring(title), std::wstring(UnpairedTitle)) << "the title comes back unchanged";
    EXPECT_EQ(length, 4321);
    EXPECT_EQ(script->calls[firstCall].args[0], reinterpret_cast<intptr_t>(EmojiFile));
    EXPECT_EQ(script->calls[firstCall].args[1], reinterpret_cast<intptr_t>(title));
    EXPECT_EQ(host.Module()->InfoBoxW(nullptr, host.MainWindow()), 0);

    std::vector<std::string> expected = {
        "Input::GetFileInfo( wchar_t * file, wchar_t * title, int * length_in_ms )",
        std::string("   file = \"") + EmojiFileUtf8 + "\"",
        std::string("   title = \"") + UnpairedTitleShown + "\"",
        "   length_in_ms = 4321",
        " ",
        "Input::InfoBox( wchar_t * file, HWND hwndParent )",
        "   file = \"NULL\"",
        "result = 0",
        " ",
    };
    EXPECT_EQ(NewLines(), expected);
    // The file holds the same lines in UTF-8, and so does the clipboard.
    std::vector<std::string> rows = FileRowsAt(host.Folder() + "unicode.log");
    ASSERT_GE(rows.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(testhost::StripTimePrefix(rows[rows.size() - expected.size() + i]), expected[i]);
    std::vector<std::string> copied = CopiedLines(host.LogWindow());
    ASSERT_GE(copied.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(testhost::StripTimePrefix(copied[copied.size() - expected.size() + i]), expected[i]);
}

// One switch governs both forms of a call.
TEST(UnicodeForm, IsRecordedUnderItsCallsSwitch)
{
    PluginHost host;
    WriteSwitch(host, "bLogInput_Play", false);
    {
        PreloadedSlave preloaded(host);
        ASSERT_NE(preloaded.Script(), nullptr);
        preloaded.Script()->moduleVersion = Unicode | 0x100;
        ASSERT_TRUE(Started(host));
    }
    size_t before = host.LogLines().size();
    host.Module()->PlayW(JapaneseTrack);
    EXPECT_EQ(host.LogLines().size(), before);
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    ASSERT_GT(KeptSlaveCalls(script), 0);
    EXPECT_EQ(script->calls[KeptSlaveCalls(script) - 1].call, SlaveCall::Play);
}

// A module of base 0x101 has a wide description: the relay shows the
// slave's, and keeps a wide copy of it once the slave is gone.
TEST(WideDescription, IsShownAndKeptAfterQuitAsAWideText)
{
    static wchar_t description[] = L"Morvix \u30C6\u30B9\u30C8 slave \U0001F3B6";
    PluginHost host;
    {
        PreloadedSlave preloaded(host);
        ASSERT_NE(preloaded.Script(), nullptr);
        preloaded.Script()->moduleVersion = 0x101;
        preloaded.Script()->module->description = reinterpret_cast<char *>(description);
        ASSERT_TRUE(Started(host));
    }
    In_Module *module = host.Module();
    EXPECT_EQ(module->description, reinterpret_cast<char *>(description));
    host.Quit();
    ASSERT_NE(module->description, nullptr);
    EXPECT_NE(module->description, reinterpret_cast<char *>(description));
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t *>(module->description)), description);
}

class InitWithResult : public ::testing::Test {
protected:
    // Loads a slave whose Init returns `result`; the slave stays loaded
    // while `keep` holds it.
    In_Module *LoadWithInitResult(int result, bool keep)
    {
        kept.reset(new PreloadedSlave(host));
        SlaveScript *preloaded = kept->Script();
        if (preloaded == nullptr)
            return nullptr;
        preloaded->moduleVersion = InitResult | 0x100;
        preloaded->results[SlaveCallIndex(SlaveCall::Init)] = result;
        script = preloaded;
        In_Module *module = host.Load();
        if (!keep) {
            kept.reset();
            script = ScriptOf(host);
        }
        return module;
    }

    PluginHost host;
    std::unique_ptr<PreloadedSlave> kept;
    SlaveScript *script = nullptr;
};

TEST_F(InitWithResult, TheServiceReachesTheSlaveBeforeItsInitAndTheResultIsLogged)
{
    ASSERT_NE(LoadWithInitResult(0, false), nullptr);
    host.Connect();
    EXPECT_EQ(host.Module()->service, host.ServiceGiven());
    EXPECT_EQ(host.Init(), 0);
    ASSERT_NE(script, nullptr);
    ASSERT_TRUE(script->initRan);
    EXPECT_EQ(script->moduleAtInit.service, host.ServiceGiven());
    std::vector<std::string> lines = host.LogLines();
    EXPECT_EQ(LinesFrom(lines, lines.size() - 3), (std::vector<std::string>{ "Input::Init()", "result = 0", " " }));
    EXPECT_NE(host.LogWindow(), nullptr);
    EXPECT_NE(host.SlaveModule(), nullptr);
}

// A failed Init: the result reaches the player, the slave is not quit but
// freed, the window goes, nothing is saved, and the log file keeps the
// record of the failure.
TEST_F(InitWithResult, AFailureEndsTheRunWithoutQuitAndSavesNothing)
{
    WriteProfileText(host, "LogFile", "init.log");
    std::string profileBefore = FileBytesAt(host.Folder() + "plugin.ini");
    ASSERT_NE(LoadWithInitResult(1, true), nullptr);
    host.Connect();
    EXPECT_EQ(host.Init(), 1);
    ASSERT_TRUE(script->initRan);
    EXPECT_EQ(SlaveCallsFrom(script, 0), std::vector<SlaveCall>{ SlaveCall::Init }) << "no Quit";
    EXPECT_EQ(host.LogWindow(), nullptr);
    kept.reset();
    EXPECT_EQ(host.SlaveModule(), nullptr) << "the slave was freed";
    host.Unload();
    EXPECT_EQ(FileBytesAt(host.Folder() + "plugin.ini"), profileBefore);
    std::vector<std::string> rows = FileRowsAt(host.Folder() + "init.log");
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(testhost::StripTimePrefix(rows[rows.size() - 3]), "Input::Init()");
    EXPECT_EQ(testhost::StripTimePrefix(rows[rows.size() - 2]), "result = 1");
    EXPECT_EQ(testhost::StripTimePrefix(rows[rows.size() - 1]), " ");
}

} // namespace
