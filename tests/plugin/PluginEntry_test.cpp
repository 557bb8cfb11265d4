// The plug-in's entry as the player meets it: the module it hands over,
// the slave it loads and wires, the log window with its banner, and the
// slaves it refuses.
#include "PluginTestSupport.h"

#include "MessageBoxWatcher.h"

#include <string>
#include <vector>

using testhost::HasTimePrefix;
using testhost::MessageBoxWatcher;
using testhost::StripTimePrefix;

namespace {

} // namespace

// Only Loaded is called here, so no Init record follows the banner and the log holds exactly what
// the plug-in's entry wrote.
TEST(PluginEntry, WritesTheBannerAboveTheBlankItem)
{
    PluginHost host;
    ASSERT_TRUE(Loaded(host));
    std::vector<std::string> items = host.LogItems();
    // This must stop the test on failure, because the loops and items[6] below index without a
    // bounds check.
    ASSERT_EQ(items.size(), 7u) << "six banner lines and the blank item";
    for (size_t i = 0; i < 6; i++)
        EXPECT_TRUE(HasTimePrefix(items[i])) << items[i];
    std::vector<std::string> lines;
    // StartsWithBanner compares whole lines exactly, except the second, which only has to be
    // non-empty, so the time prefixes must come off first.
    for (size_t i = 0; i < 6; i++)
        lines.push_back(StripTimePrefix(items[i]));
    EXPECT_TRUE(StartsWithBanner(lines));
    // The raw item is compared, so the blank item must have no time prefix either.
    EXPECT_EQ(items[6], "");
}

// Started goes on to Connect and Init, so the first record after the banner is Init's, and the two
// calls made here append theirs.
TEST(PluginEntry, BannerStaysFirstAndTheBlankItemLast)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    host.Module()->Pause();
    host.Module()->SetVolume(100);
    std::vector<std::string> lines = host.LogLines();
    EXPECT_TRUE(StartsWithBanner(lines));
    std::vector<std::string> items = host.LogItems();
    // The raw items outnumber the lines by the blank item alone: 6 banner lines and 7 record lines
    // make 13 lines, so 14 items.
    EXPECT_EQ(items.size(), lines.size() + 1);
    EXPECT_EQ(items.back(), "");
    // The whole rest of the log is compared, so an extra record would fail too. Each record closes
    // with a line holding one space, and an argument gets an indented line before it.
    EXPECT_EQ(LinesFrom(lines, BannerLineCount), (std::vector<std::string>{
        "Input::Init()", " ",
        "Input::Pause()", " ",
        "Input::SetVolume( int volume )", "   volume = 100", " " }));
}

TEST(PluginEntry, LogWindowIsATopLevelListBoxCaptionedWithTheFileNameAsSpelled)
{
    // The mixed case is deliberate: a caption that had been lower-cased would fail.
    PluginHost host("IN_Demo.DLL");
    ASSERT_TRUE(Loaded(host));
    HWND log = host.LogWindow();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(testhost::WindowCaption(log), "IN_Demo.DLL");
    char className[32] = "";
    GetClassNameA(log, className, sizeof className);
    EXPECT_STREQ(className, "ListBox");
    EXPECT_EQ(GetParent(log), nullptr);
    // GetParent reports an owner only for popup-style windows, so the owner is asked for
    // separately.
    EXPECT_EQ(GetWindow(log, GW_OWNER), nullptr);
}

TEST(PluginEntry, HandsOverItsModuleWithTheSlavesFields)
{
    PluginHost host;
    // The slave must be loaded before the plug-in loads it, so that the fields changed below are
    // already in place when the plug-in's entry reads them.
    PreloadedSlave preloaded(host);
    SlaveScript *script = preloaded.Script();
    ASSERT_NE(script, nullptr);
    In_Module *slave = script->module;
    // The scripted slave normally has 1 here, as the wiring test checks, so a 0 in the plug-in's
    // module can be told from a fixed default.
    slave->is_seekable = 0;
    slave->UsesOutputPlug = 0;

    ASSERT_TRUE(Loaded(host));
    In_Module *module = host.Module();
    EXPECT_EQ(module->version, 0x100);
    // Comparing char pointers compares addresses: the module must hand on the slave's own strings,
    // not copies with equal text.
    EXPECT_EQ(module->description, slave->description);
    EXPECT_EQ(module->FileExtensions, slave->FileExtensions);
    EXPECT_EQ(module->is_seekable, 0);
    EXPECT_EQ(module->UsesOutputPlug, 0);
    EXPECT_EQ(module->hDllInstance, host.PluginModule());
    EXPECT_TRUE(InsideModule(module, host.PluginModule()));

    // The player's slots are left to the player.
    EXPECT_EQ(module->hMainWindow, nullptr);
    EXPECT_EQ(module->SAVSAInit, nullptr);
    EXPECT_EQ(module->SAVSADeInit, nullptr);
    EXPECT_EQ(module->SAAddPCMData, nullptr);
    EXPECT_EQ(module->SAGetMode, nullptr);
    EXPECT_EQ(module->SAAdd, nullptr);
    EXPECT_EQ(module->VSAAddPCMData, nullptr);
    EXPECT_EQ(module->VSAGetMode, nullptr);
    EXPECT_EQ(module->VSAAdd, nullptr);
    EXPECT_EQ(module->VSASetInfo, nullptr);
    EXPECT_EQ(module->dsp_isactive, nullptr);
    EXPECT_EQ(module->dsp_dosamples, nullptr);
    EXPECT_EQ(module->SetInfo, nullptr);
    EXPECT_EQ(module->outMod, nullptr);

    // The plug-in's slots hold its own relay functions, not the slave's.
    for (int call = 0; call < SlaveCallCount; call++) {
        int slot = SlotOfSlaveCall(static_cast<SlaveCall>(call));
        // The module is read as an array of pointer-sized slots, so the index from SlotOfSlaveCall
        // counts from the start of the structure.
        void *function = reinterpret_cast<void **>(module)[slot];
        EXPECT_TRUE(InsideModule(function, host.PluginModule()))
            << SlaveCallName(static_cast<SlaveCall>(call));
    }
}

TEST(PluginEntry, WiresTheSlaveToItsOutputAndItsOwnInstance)
{
    PluginHost host;
    ASSERT_TRUE(Loaded(host));
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    In_Module *slave = script->module;
    EXPECT_EQ(script->entryCalls, 1);
    EXPECT_EQ(slave->hDllInstance, host.SlaveModule());
    ASSERT_NE(slave->outMod, nullptr);
    // The slave must get an output module that lies in the plug-in's image, not the player's own,
    // so that its output calls pass through the plug-in.
    EXPECT_NE(slave->outMod, host.OutModule());
    EXPECT_TRUE(InsideModule(slave->outMod, host.PluginModule()));
    EXPECT_EQ(slave->outMod->version, 0x10);
    // Nothing else of the slave's module is touched at load.
    EXPECT_EQ(slave->hMainWindow, nullptr);
    EXPECT_EQ(slave->SAVSAInit, nullptr);
    EXPECT_EQ(slave->SetInfo, nullptr);
    EXPECT_EQ(slave->is_seekable, 1);
    EXPECT_EQ(KeptSlaveCalls(script), 0) << "no input call before the player makes one";
}

// A slave that loads but does not qualify is freed again, silently.
class RefusedSlave : public ::testing::TestWithParam<const char *> {};

TEST_P(RefusedSlave, IsFreedWithoutAMessageAndNoModuleIsHandedOver)
{
    // The watcher has to exist before Load, so that a box shown during the load is noticed.
    MessageBoxWatcher watcher("Slave plugin error");
    PluginHost host("in_test.dll", GetParam());
    // Load is expected to return null here, so a failed setup must be ruled out first or it would
    // pass for a refusal.
    ASSERT_EQ(host.SetupError(), "");
    EXPECT_EQ(host.Load(), nullptr);
    EXPECT_NE(host.PluginModule(), nullptr) << "the plug-in itself loaded";
    EXPECT_EQ(host.SlaveModule(), nullptr) << "the slave was freed";
    EXPECT_EQ(host.LogWindow(), nullptr);
    EXPECT_TRUE(watcher.Seen().empty());
}

INSTANTIATE_TEST_SUITE_P(Slaves, RefusedSlave,
                         ::testing::Values("slave_versionFF.dll",
                                           "slave_nullmodule.dll", "slave_noentry.dll"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             std::string name = info.param;
                             // Cuts the 6 characters of "slave_" and the 4 of ".dll":
                             // "slave_versionFF.dll" has 19, so 9 are kept from index 6, giving
                             // "versionFF". GoogleTest does not accept a dot in a test name.
                             return name.substr(6, name.size() - 10);
                         });

TEST(PluginEntry, MissingSlaveIsReportedWithItsLowerCasedName)
{
    MessageBoxWatcher watcher("Slave plugin error");
    PluginHost host("IN_Demo.DLL", "");
    ASSERT_EQ(host.SetupError(), "");
    EXPECT_EQ(host.Load(), nullptr);
    EXPECT_NE(host.PluginModule(), nullptr) << "the plug-in itself loaded";
    EXPECT_EQ(host.LogWindow(), nullptr);
    std::vector<testhost::SeenMessageBox> boxes = watcher.Seen();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Slave plugin could not be loaded:\n    slave_in_demo.dll  \n\n"
              "NOTE:\tRenaming the master file also affects  \n\tthe expected filename of the slave.");
    EXPECT_EQ(boxes[0].owner, nullptr);
}
