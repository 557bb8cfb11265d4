// LoadSettings and SaveSettings over real "plugin.ini" files in a fresh
// temporary folder.
#include "Settings.h"

#include "CallTable.h"
#include "LogSwitches.h"
#include "LogWindow.h"
#include "ProfileSection.h"

#include "ModuleState.h"
#include "ProfileFormat.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The comma and the space belong to the section name, so a load or save that cut the name at
// either would miss the section. The tests also spell it out literally where they search the
// file's lines.
const char *const DemoSection = "Morvix, in_Demo.dll";

// The 71 keys in the order of the file, with their defaults.
using KeyDefault = testhost::ProfileKey;
using testhost::ScreenDependent;
const auto &ExpectedKeys = testhost::ProfileKeys;

// Each test gets its own folder and starts without a file, so what one test saves cannot reach the
// next. Tests choose a section first, because SetUp leaves gProfile alone. TearDown runs before
// the members are destroyed, so the profile is already released when keepsModuleState goes.
class SettingsTest : public ::testing::Test {
protected:
    // Switches, placement, profile, window and records, given back.
    KeepsModuleState keepsModuleState;
    std::string folder;
    std::string iniPath;

    // A fatal failure here keeps the test body from running, so no test goes on to build paths
    // from an empty folder name.
    void SetUp() override
    {
        folder = testhost::CreateFreshFolder();
        ASSERT_FALSE(folder.empty());
        iniPath = folder + "\\plugin.ini";
    }

    void TearDown() override
    {
        // The fixture owns whatever UseSection put here; deleting null does nothing, which covers
        // tests that never chose a section. The pointer is cleared so that nothing reaches the
        // freed object afterwards.
        delete gProfile;
        gProfile = nullptr;
        testhost::RemoveFolder(folder);
    }

    // Stands in for a new run of the plug-in: the file stays as it is, and the next load or save
    // goes through the new section. The switches and LogWindowPlacement keep their values, so a
    // test must call LoadSettings to see what the section holds.
    void UseSection(const char *section, const std::string &path)
    {
        delete gProfile;
        gProfile = new ProfileSection(section, path.c_str());
    }
    void UseDemoSection() { UseSection(DemoSection, iniPath); }

    // Replaces the whole file. Binary mode keeps CR LF and zero bytes exactly as given, and the
    // length comes from size(), so a zero byte does not end the data. ASSERT_NE needs a function
    // that returns void.
    void WriteFileBytes(const std::string &bytes)
    {
        FILE *file = fopen(iniPath.c_str(), "wb");
        ASSERT_NE(nullptr, file);
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }

    // Gives an empty string for a missing file as well as for an empty one; tests that must tell
    // these apart ask for the file's attributes instead.
    std::string FileBytes()
    {
        std::string bytes;
        FILE *file = fopen(iniPath.c_str(), "rb");
        if (!file)
            return bytes;
        char chunk[4096];
        size_t got;
        // fread may return less than a full chunk at the end of the file, so just the bytes it
        // delivered are appended; zero ends the loop.
        while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
            bytes.append(chunk, got);
        fclose(file);
        return bytes;
    }

    // The file's lines, each ended by CR LF.
    std::vector<std::string> FileLines()
    {
        std::string bytes = FileBytes();
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < bytes.size()) {
            // A final CR LF adds no empty line: for "a\r\nb\r\n" the start moves from 0 to 3 to 6,
            // which is the size, and the result is "a" and "b". An empty line in the middle is
            // kept as an empty string, so indices match the real line positions.
            size_t end = bytes.find("\r\n", start);
            // Text after the last CR LF still counts as a line, so an unfinished last line is not
            // lost.
            if (end == std::string::npos) {
                lines.push_back(bytes.substr(start));
                break;
            }
            lines.push_back(bytes.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }

    // The file begins with the earlier section's bytes, as they were, and
    // holds every key after them; its lines in `lines`.
    ::testing::AssertionResult KeptFirstAndCompleted(const std::string &earlier, std::vector<std::string> *lines)
    {
        std::string bytes = FileBytes();
        // A file shorter than `earlier` also fails here, since compare then sees fewer characters
        // and reports a difference. This is a comparison of bytes, so a change in order, spelling
        // or line ends shows up too.
        if (bytes.compare(0, earlier.size(), earlier) != 0)
            return ::testing::AssertionFailure() << "the earlier lines changed:\n" << bytes;
        *lines = FileLines();
        // One header and 71 keys make 72 lines. A key written a second time instead of being
        // updated would raise the count.
        if (lines->size() != 1u + testhost::ProfileKeyCount)
            return ::testing::AssertionFailure() << lines->size() << " lines";
        return ::testing::AssertionSuccess();
    }

    // Reads through the Windows profile call rather than LoadSettings, so a save is checked
    // independently of the load. 12345 comes back when the key is absent, and therefore must not
    // be used as a stored value in these tests. The call returns an unsigned value; the cast turns
    // a stored -5 back into -5.
    int Stored(const char *section, const char *key)
    {
        return (int)GetPrivateProfileIntA(section, key, 12345, iniPath.c_str());
    }
};

int ScreenWidth() { return GetSystemMetrics(SM_CXSCREEN); }
int ScreenHeight() { return GetSystemMetrics(SM_CYSCREEN); }

// Builds the lines at run time because two of them depend on the screen of the machine that runs
// the test.
std::vector<std::string> ExpectedDefaultLines(const char *section)
{
    std::vector<std::string> lines;
    lines.push_back(std::string("[") + section + "]");
    for (const KeyDefault &k : ExpectedKeys) {
        int value = k.value;
        // ScreenDependent marks a value the key table cannot hold as a constant. Any marked key
        // other than xNormalPosition is taken to be the vertical one, so another marked key would
        // need its own case here.
        if (value == ScreenDependent)
            value = std::string(k.key) == "xNormalPosition" ? (ScreenWidth() - 460) / 2
                                                            : (ScreenHeight() - 310) / 2;
        lines.push_back(std::string(k.key) + "=" + (k.text ? std::string(k.text) : std::to_string(value)));
    }
    return lines;
}

// Checks the state in memory without loading anything, so the caller must load first. EXPECT is
// used throughout, so one run reports each switch and value that differs.
void ExpectDefaults()
{
    for (int call = 0; call < CallCount; call++)
        EXPECT_EQ(testhost::SwitchKey(call).value != 0, SwitchOn(CallId(call)))
            << testhost::SwitchKey(call).key;
    EXPECT_EQ(1, LogWindowPlacement.iShowCmd);
    EXPECT_EQ(-1, LogWindowPlacement.xMaxPosition);
    EXPECT_EQ(-1, LogWindowPlacement.yMaxPosition);
    EXPECT_EQ((ScreenWidth() - 460) / 2, LogWindowPlacement.xNormalPosition);
    EXPECT_EQ((ScreenHeight() - 310) / 2, LogWindowPlacement.yNormalPosition);
    EXPECT_EQ(460, LogWindowPlacement.cxNormalPosition);
    EXPECT_EQ(310, LogWindowPlacement.cyNormalPosition);
}

TEST_F(SettingsTest, WithoutAProfileSectionNothingChanges)
{
    // Both values differ from what a load of the defaults would leave or are unlikely to match it:
    // InputConfig defaults to on yet must stay off, and x must stay 77. This tells "nothing done"
    // apart from "defaults applied".
    SetSwitch(InputPlay, true);
    LogWindowPlacement.xNormalPosition = 77;
    LoadSettings();
    EXPECT_TRUE(SwitchOn(InputPlay));
    EXPECT_FALSE(SwitchOn(InputConfig));
    EXPECT_EQ(77, LogWindowPlacement.xNormalPosition);
    SaveSettings();
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(iniPath.c_str()));
}

// A plug-in that could not tell its folder has no profile, yet records
// with the default switches.
TEST_F(SettingsTest, WithoutAProfileTheDefaultsCanBeLoaded)
{
    // InputGetLength defaults to off, so turning it on first proves that the defaults overwrite
    // the current switches rather than just filling in missing ones.
    SetSwitch(InputGetLength, true);
    LoadDefaultSettings();
    ExpectDefaults();
    SaveSettings();
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(iniPath.c_str()));
}

TEST_F(SettingsTest, AMissingFileGivesTheDefaults)
{
    UseDemoSection();
    LoadSettings();
    ExpectDefaults();
    // The total is counted separately because ExpectDefaults compares with the key table alone; a
    // default changed in both the table and the code would still show up here.
    int on = 0;
    for (int call = 0; call < CallCount; call++)
        on += SwitchOn(CallId(call)) ? 1 : 0;
    EXPECT_EQ(26 + 12 + 3, on);
}

TEST_F(SettingsTest, AFreshSaveWritesTheSeventyTwoLinesInOrder)
{
    UseDemoSection();
    LoadSettings();
    SaveSettings();
    // Comparing whole vectors checks the header, the order, the values and the number of lines at
    // once.
    EXPECT_EQ(ExpectedDefaultLines(DemoSection), FileLines());
}

TEST_F(SettingsTest, TheKeysAreTheCallTablesInItsOrder)
{
    // Fatal, because the loop below uses one index for both tables and needs them to be equally
    // long.
    ASSERT_EQ(testhost::SwitchKeyCount, (size_t)CallCount);
    for (int call = 0; call < CallCount; call++) {
        EXPECT_STREQ(testhost::SwitchKey(call).key, CallTable[call].key);
        EXPECT_EQ(testhost::SwitchKey(call).value != 0, CallTable[call].defaultOn) << CallTable[call].key;
    }
}

// A screen size and the top left corner expected for the window on it.
struct ScreenCase {
    int width, height;
    int x, y;
};

// Needs no fixture, since the screen size is passed in and the result is returned. For 1024 x 768
// the corner is (1024 - 460) / 2 = 282 and (768 - 310) / 2 = 229. For 399 x 300 the differences
// are -61 and -10, giving -30 and -5: integer division drops the half toward zero, where rounding
// down would give -31.
TEST(SettingsDefaultPlacement, CentresA460By310WindowTruncatingTowardZero)
{
    const ScreenCase cases[] = {
        { 1024, 768, 282, 229 },
        { 1280, 1024, 410, 357 },
        { 1920, 1080, 730, 385 },
        { 399, 300, -30, -5 },
        { 460, 310, 0, 0 },
        { 461, 311, 0, 0 },
        { 1, 1, -229, -154 },
    };
    for (const ScreenCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        LogWindowPlacementValues p = DefaultLogWindowPlacement(c.width, c.height);
        EXPECT_EQ(1, p.iShowCmd);
        EXPECT_EQ(-1, p.xMaxPosition);
        EXPECT_EQ(-1, p.yMaxPosition);
        EXPECT_EQ(c.x, p.xNormalPosition);
        EXPECT_EQ(c.y, p.yNormalPosition);
        EXPECT_EQ(460, p.cxNormalPosition);
        EXPECT_EQ(310, p.cyNormalPosition);
    }
}

// The text put in the file, the switch it must load as, and the number a following save must
// leave.
struct StoredSwitchCase {
    const char *stored;
    bool on;
    int savedBack;
};

// A key that is present but not numeric reads as 0, so "not a number" turns off even InputPlay,
// whose default is on; the default applies to an absent key. "-1" loads as on and is saved as 1,
// because a switch keeps just on or off.
TEST_F(SettingsTest, AnyStoredIntegerButZeroLoadsAsOnAndIsSavedAsOne)
{
    const StoredSwitchCase cases[] = {
        { "2", true, 1 },
        { "-1", true, 1 },
        { "5", true, 1 },
        { "1", true, 1 },
        { "0", false, 0 },
        { "not a number", false, 0 },
    };
    // The section stays the same for all cases; each case overwrites the two keys that the
    // previous save left.
    UseDemoSection();
    for (const StoredSwitchCase &c : cases) {
        SCOPED_TRACE(c.stored);
        // One switch that defaults to on, one that defaults to off.
        for (const char *key : { "bLogInput_Play", "bLogInput_GetLength" })
            ASSERT_TRUE(WritePrivateProfileStringA(DemoSection, key, c.stored, iniPath.c_str()));
        LoadSettings();
        EXPECT_EQ(c.on, SwitchOn(InputPlay));
        EXPECT_EQ(c.on, SwitchOn(InputGetLength));
        SaveSettings();
        EXPECT_EQ(c.savedBack, Stored(DemoSection, "bLogInput_Play"));
        EXPECT_EQ(c.savedBack, Stored(DemoSection, "bLogInput_GetLength"));
    }
}

TEST_F(SettingsTest, PlacementValuesLoadAndSaveAsStored)
{
    // The values include negatives, zero, a position far off any usual screen and the smallest
    // int, so a load that clamped or corrected them would fail.
    WriteFileBytes(std::string("[") + DemoSection + "]\r\n"
                   "iShowCmd=3\r\nxMaxPosition=-5\r\nyMaxPosition=0\r\n"
                   "xNormalPosition=-5\r\nyNormalPosition=100000\r\n"
                   "cxNormalPosition=0\r\ncyNormalPosition=-2147483648\r\n");
    UseDemoSection();
    LoadSettings();
    EXPECT_EQ(3, LogWindowPlacement.iShowCmd);
    EXPECT_EQ(-5, LogWindowPlacement.xMaxPosition);
    EXPECT_EQ(0, LogWindowPlacement.yMaxPosition);
    EXPECT_EQ(-5, LogWindowPlacement.xNormalPosition);
    EXPECT_EQ(100000, LogWindowPlacement.yNormalPosition);
    EXPECT_EQ(0, LogWindowPlacement.cxNormalPosition);
    // Written as a subtraction because 2147483648 does not fit in an int and the minus sign is
    // applied after the literal is read.
    EXPECT_EQ(-2147483647 - 1, LogWindowPlacement.cyNormalPosition);

    // Changing one value between load and save shows that the save writes memory, while the
    // untouched values return unchanged.
    LogWindowPlacement.xNormalPosition = 12;
    SaveSettings();
    EXPECT_EQ(3, Stored(DemoSection, "iShowCmd"));
    EXPECT_EQ(-5, Stored(DemoSection, "xMaxPosition"));
    EXPECT_EQ(12, Stored(DemoSection, "xNormalPosition"));
    EXPECT_EQ(-2147483647 - 1, Stored(DemoSection, "cyNormalPosition"));
}

TEST_F(SettingsTest, SaveWritesTheCurrentSwitchesAndPlacement)
{
    UseDemoSection();
    LoadSettings();
    SetSwitch(InputPlay, false);
    SetSwitch(OutputWrite, true);
    LogWindowPlacement.cxNormalPosition = 640;
    SaveSettings();
    EXPECT_EQ(0, Stored(DemoSection, "bLogInput_Play"));
    EXPECT_EQ(1, Stored(DemoSection, "bLogOutput_Write"));
    EXPECT_EQ(640, Stored(DemoSection, "cxNormalPosition"));

    // A second run reads back what the first one saved.
    SetSwitch(InputPlay, true);
    // Both switches now hold the opposite of what was saved, so the checks below pass only if the
    // load really reads the file.
    SetSwitch(OutputWrite, false);
    LoadSettings();
    EXPECT_FALSE(SwitchOn(InputPlay));
    EXPECT_TRUE(SwitchOn(OutputWrite));
    EXPECT_EQ(640, LogWindowPlacement.cxNormalPosition);
}

TEST_F(SettingsTest, AnExistingFileKeepsItsOtherSectionsAndLines)
{
    // The same key name stands in [Other] with the value 7, so a load or save that ignored section
    // limits would be noticed.
    WriteFileBytes("[Other]\r\nbLogInput_Play=7\r\nname=value\r\n"
                   "[Morvix, in_Demo.dll]\r\nbLogInput_Play=1\r\nextra=kept\r\n"
                   "cyNormalPosition=5\r\n"
                   "[Last]\r\nx=y\r\n");
    UseDemoSection();
    LoadSettings();
    EXPECT_EQ(5, LogWindowPlacement.cyNormalPosition);
    SetSwitch(InputPlay, false);
    SaveSettings();

    std::vector<std::string> lines = FileLines();
    // A lower bound that keeps the fixed indices below in range: three lines of [Other], two of
    // [Last] and the 71 keys. The section's header and its extra key come on top.
    ASSERT_GE(lines.size(), 5u + testhost::ProfileKeyCount);
    // The other sections are as they were.
    EXPECT_EQ("[Other]", lines[0]);
    EXPECT_EQ("bLogInput_Play=7", lines[1]);
    EXPECT_EQ("name=value", lines[2]);
    EXPECT_EQ("x=y", lines.back());
    EXPECT_EQ("[Last]", lines[lines.size() - 2]);
    // The section keeps its own foreign key; each of the 71 keys stands in
    // it once, a key already present where it stood.
    size_t header = 0;
    while (header < lines.size() && lines[header] != "[Morvix, in_Demo.dll]")
        header++;
    ASSERT_LT(header, lines.size());
    EXPECT_EQ("bLogInput_Play=0", lines[header + 1]);
    EXPECT_EQ("extra=kept", lines[header + 2]);
    EXPECT_EQ("cyNormalPosition=5", lines[header + 3]);
    for (const KeyDefault &k : ExpectedKeys) {
        // The comparison includes the "=", so a key whose name merely begins with this one is not
        // counted. The range starts after the section's header, which leaves out the key of the
        // same name in [Other], and stops before the two lines of [Last].
        int count = 0;
        for (size_t i = header + 1; i < lines.size() - 2; i++)
            count += lines[i].compare(0, strlen(k.key) + 1, std::string(k.key) + "=") == 0;
        EXPECT_EQ(1, count) << k.key;
    }
    EXPECT_EQ(7, Stored("Other", "bLogInput_Play"));
}

TEST_F(SettingsTest, TwoPluginsInOneFileKeepTheirOwnSections)
{
    // Section A is saved with values that differ from the defaults, so when B is loaded, anything
    // left over from A in memory would show.
    UseSection("Morvix, in_A.dll", iniPath);
    LoadSettings();
    SetSwitch(InputPlay, false);
    SetSwitch(ExportwinampGetExtendedRead_getData, true);
    LogWindowPlacement.xNormalPosition = 11;
    SaveSettings();

    UseSection("Morvix, in_B.dll", iniPath);
    LoadSettings();
    EXPECT_TRUE(SwitchOn(InputPlay));
    EXPECT_FALSE(SwitchOn(ExportwinampGetExtendedRead_getData));
    EXPECT_EQ((ScreenWidth() - 460) / 2, LogWindowPlacement.xNormalPosition);
    LogWindowPlacement.xNormalPosition = 22;
    SaveSettings();

    // Going back to A after B's save proves that neither save touched the other's section.
    UseSection("Morvix, in_A.dll", iniPath);
    LoadSettings();
    EXPECT_FALSE(SwitchOn(InputPlay));
    EXPECT_TRUE(SwitchOn(ExportwinampGetExtendedRead_getData));
    EXPECT_EQ(11, LogWindowPlacement.xNormalPosition);
    EXPECT_EQ(22, Stored("Morvix, in_B.dll", "xNormalPosition"));
    EXPECT_EQ(1, Stored("Morvix, in_B.dll", "bLogInput_Play"));
}

TEST_F(SettingsTest, AFileThatLacksKeysIsCompleted)
{
    WriteFileBytes(std::string("[") + DemoSection + "]\r\n"
                   "bLogInput_Play=0\r\nbLogOutput_Write=1\r\nyNormalPosition=9\r\n");
    UseDemoSection();
    LoadSettings();
    EXPECT_FALSE(SwitchOn(InputPlay));
    EXPECT_TRUE(SwitchOn(OutputWrite));
    EXPECT_TRUE(SwitchOn(InputConfig));
    EXPECT_EQ(9, LogWindowPlacement.yNormalPosition);
    SaveSettings();

    std::vector<std::string> lines = FileLines();
    EXPECT_EQ(1u + testhost::ProfileKeyCount, lines.size());
    // A result of 12345 would mean that the save left the key out. Keys with a text default are
    // passed over, since Stored reads integers.
    for (const KeyDefault &k : ExpectedKeys) {
        if (!k.text)
            EXPECT_NE(12345, Stored(DemoSection, k.key)) << k.key;
    }
    EXPECT_EQ(0, Stored(DemoSection, "bLogInput_Play"));
    EXPECT_EQ(1, Stored(DemoSection, "bLogOutput_Write"));
    EXPECT_EQ(9, Stored(DemoSection, "yNormalPosition"));
    EXPECT_EQ(1, Stored(DemoSection, "bLogInput_Config"));
}

// A section as an earlier relay wrote it: the header and the first
// `count` keys, every value turned from its default so that each is seen
// to be read (a switch the other way, a placement value its own index).
std::string SectionOfTheFirstKeys(const char *section, size_t count)
{
    std::string bytes = std::string("[") + section + "]\r\n";
    for (size_t i = 0; i < count; i++) {
        const KeyDefault &k = ExpectedKeys[i];
        // Placement keys sit between the earlier switches and the later keys, at indices 41 to 47,
        // so iShowCmd gets 41 and cyNormalPosition 47. For every other key a default of 1 is
        // written as 0, and 0 as 1.
        bool placement = i >= testhost::EarlierSwitchKeyCount &&
                         i < testhost::EarlierSwitchKeyCount + testhost::PlacementKeyCount;
        int value = placement ? (int)i : !k.value;
        bytes += std::string(k.key) + "=" + std::to_string(value) + "\r\n";
    }
    return bytes;
}

// As a relay without the Export calls wrote it: its 49 lines.
std::string SectionOfEarlierRelease(const char *section)
{
    return SectionOfTheFirstKeys(section, testhost::EarlierSwitchKeyCount + testhost::PlacementKeyCount);
}

TEST_F(SettingsTest, ASectionWithoutTheExportKeysLoadsThemAtTheirDefaults)
{
    WriteFileBytes(SectionOfEarlierRelease(DemoSection));
    UseDemoSection();
    LoadSettings();
    // Calls that the section names must come out inverted, while those it lacks must have their
    // defaults. A load that ignored the file, or one that treated missing keys as off, would fail.
    for (int call = 0; call < CallCount; call++) {
        bool byDefault = testhost::SwitchKey(call).value != 0;
        bool earlier = call < (int)testhost::EarlierSwitchKeyCount;
        EXPECT_EQ(earlier ? !byDefault : byDefault, SwitchOn(CallId(call))) << CallTable[call].key;
    }
    EXPECT_EQ(41, LogWindowPlacement.iShowCmd);
    EXPECT_EQ(47, LogWindowPlacement.cyNormalPosition);
}

TEST_F(SettingsTest, ASaveKeepsTheEarlierFortyNineLinesFirstAndAddsTheExportKeysAfterThem)
{
    std::string earlier = SectionOfEarlierRelease(DemoSection);
    WriteFileBytes(earlier);
    UseDemoSection();
    LoadSettings();
    // Set away from what the load gave, so the added lines must carry the current switches and not
    // the defaults.
    SetSwitch(ExportwinampGetExtendedRead_getData, true);
    SetSwitch(ExportwinampUninstallPlugin, false);
    SaveSettings();

    std::vector<std::string> lines;
    ASSERT_TRUE(KeptFirstAndCompleted(earlier, &lines));
    for (int i = 0; i < ExportCount; i++) {
        CallId call = CallId(FirstExportCall + i);
        EXPECT_EQ(std::string(CallTable[call].key) + "=" + (SwitchOn(call) ? "1" : "0"), lines[49 + i]);
    }
    EXPECT_EQ("bLogExport_winampGetExtendedRead_getData=1", lines[49 + 9]);
    EXPECT_EQ("bLogExport_winampUninstallPlugin=0", lines[63]);
}

TEST_F(SettingsTest, ASectionWithoutTheMessageKeysLoadsThemOnAndASaveAddsThemAfterItsLines)
{
    // As a relay without the Message group wrote it: its 66 lines.
    std::string earlier = SectionOfTheFirstKeys(DemoSection, testhost::ProfileKeyCount - testhost::LaterKeyCount -
                                                                   testhost::MessageKeyCount);
    WriteFileBytes(earlier);
    UseDemoSection();
    // Turned off before the load, so finding them on afterwards proves that the load set them
    // although the section does not name them.
    for (int i = 0; i < CallsInGroup[GroupMessage]; i++)
        SetSwitch(CallId(FirstMessageCall + i), false);
    LoadSettings();
    for (int call = 0; call < CallCount; call++) {
        bool byDefault = testhost::SwitchKey(call).value != 0;
        // The Message calls are the last in the call order, so a single comparison separates them.
        // The Export calls are in this section and are expected inverted, like the earlier ones.
        bool message = call >= FirstMessageCall;
        EXPECT_EQ(message ? byDefault : !byDefault, SwitchOn(CallId(call))) << CallTable[call].key;
    }
    EXPECT_TRUE(PrefixSwitchOn(PrefixThread));
    EXPECT_TRUE(SwitchOn(MessageEndOfTrack));

    // Turned off between two neighbours that stay on, so a line that took the value of the key
    // beside it would be seen.
    SetSwitch(MessageIpc, false);
    SaveSettings();
    std::vector<std::string> lines;
    ASSERT_TRUE(KeptFirstAndCompleted(earlier, &lines));
    EXPECT_EQ("bLogMessage_EndOfTrack=1", lines[66]);
    EXPECT_EQ("bLogMessage_Ipc=0", lines[67]);
    EXPECT_EQ("bLogMessage_Other=1", lines[68]);
}

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Unsigned
// arithmetic wraps by definition, and the byte is taken from bit 16 upwards because the low bits
// of such a generator repeat quickly.
std::string Garbage(size_t size)
{
    std::string bytes(size, '\0');
    unsigned int seed = 12345;
    for (char &c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = (char)(seed >> 16);
    }
    return bytes;
}

// The content is a std::string because garbage can contain zero bytes, which would end a plain C
// string early.
struct BadFileCase {
    const char *name;
    std::string bytes;
};

// Each case replaces the whole file. The large ones are 4 << 20 = 4194304 bytes, one of them
// without a single line break, so neither size nor line length may disturb the load or the save.
TEST_F(SettingsTest, AFileWithoutTheSectionGivesTheDefaultsAndTakesTheSave)
{
    const BadFileCase cases[] = {
        { "empty", "" },
        { "binary garbage", Garbage(4096) },
        { "several MB of garbage", Garbage(4 << 20) },
        { "several MB on one line", std::string(4 << 20, 'x') },
    };
    for (const BadFileCase &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(c.bytes);
        UseDemoSection();
        // Each switch is set opposite to its default, so the load has to restore all of them and
        // cannot pass on values left from the previous case.
        for (int call = 0; call < CallCount; call++)
            SetSwitch(CallId(call), !testhost::SwitchKey(call).value);
        LoadSettings();
        ExpectDefaults();

        SetSwitch(InputPlay, false);
        LogWindowPlacement.cyNormalPosition = 333;
        SaveSettings();
        // Flipped in memory after the save, so the reload has to find the new section in the file.
        SetSwitch(InputPlay, true);
        LoadSettings();
        EXPECT_FALSE(SwitchOn(InputPlay));
        EXPECT_EQ(333, LogWindowPlacement.cyNormalPosition);
    }
}

TEST_F(SettingsTest, AHugeFileIsReadAndKeptWhole)
{
    // About 5 MB of another section ahead of the plug-in's own.
    std::string bytes = "[Other]\r\n";
    for (int i = 0; i < 200000; i++)
        bytes += "key" + std::to_string(i) + "=some value\r\n";
    // The plug-in's section comes last, so the load must search past all of the preceding lines to
    // find it.
    bytes += std::string("[") + DemoSection + "]\r\nbLogInput_Play=0\r\nxNormalPosition=-5\r\n";
    WriteFileBytes(bytes);
    UseDemoSection();
    LoadSettings();
    EXPECT_FALSE(SwitchOn(InputPlay));
    EXPECT_EQ(-5, LogWindowPlacement.xNormalPosition);

    SetSwitch(InputPlay, true);
    SaveSettings();
    EXPECT_EQ(1, Stored(DemoSection, "bLogInput_Play"));
    std::vector<std::string> lines = FileLines();
    // Two headers, 200000 foreign keys and the 71 keys make 200073 lines. With [Other] at index 0,
    // key0 stands at 1 and key199999 at 200000.
    ASSERT_EQ(1u + 200000u + 1u + testhost::ProfileKeyCount, lines.size());
    EXPECT_EQ("key0=some value", lines[1]);
    EXPECT_EQ("key199999=some value", lines[200000]);
}

TEST_F(SettingsTest, AFolderThatDoesNotExistGivesTheDefaultsAndASaveCreatesNothing)
{
    // Lies below the fresh, empty folder, so it cannot exist beforehand, and the attribute check
    // at the end speaks for this save alone.
    std::string missing = folder + "\\no such folder";
    UseSection(DemoSection, missing + "\\plugin.ini");
    LoadSettings();
    ExpectDefaults();
    SaveSettings();
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(missing.c_str()));
}

TEST_F(SettingsTest, AFileHeldOpenByAnotherProgramLosesNothing)
{
    std::string original = std::string("[Other]\r\na=1\r\n[") + DemoSection + "]\r\nbLogInput_Play=0\r\n";
    WriteFileBytes(original);
    // No sharing: nobody else can read or write the file meanwhile.
    HANDLE held = CreateFileA(iniPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    UseDemoSection();
    // The file stores InputPlay as 0, but it cannot be opened now, so the load must give the
    // default, which is on.
    LoadSettings();
    ExpectDefaults();
    SetSwitch(InputPlay, false);
    SaveSettings();
    // The handle must be closed before the bytes are compared, because the exclusive open would
    // make FileBytes fail and return an empty string.
    CloseHandle(held);
    EXPECT_EQ(original, FileBytes());
}

TEST_F(SettingsTest, AReadOnlyFileIsReadAndASaveLosesNothingElse)
{
    std::string original = std::string("[Other]\r\na=1\r\n[") + DemoSection +
                           "]\r\nbLogInput_Play=0\r\nxNormalPosition=-5\r\n";
    WriteFileBytes(original);
    ASSERT_TRUE(SetFileAttributesA(iniPath.c_str(), FILE_ATTRIBUTE_READONLY));
    UseDemoSection();
    LoadSettings();
    EXPECT_FALSE(SwitchOn(InputPlay));
    EXPECT_EQ(-5, LogWindowPlacement.xNormalPosition);
    // Nothing is changed between load and save, so the values expected below are the same whether
    // or not the write succeeds.
    SaveSettings();
    // Whether the system lets the save through or refuses it, the other
    // section and the section's own values survive.
    EXPECT_EQ(1, Stored("Other", "a"));
    EXPECT_EQ(0, Stored(DemoSection, "bLogInput_Play"));
    EXPECT_EQ(-5, Stored(DemoSection, "xNormalPosition"));
}

} // namespace
