// ProfileSection over real profile files in a fresh temporary folder.
#include "ProfileSection.h"

#include "TempFolder.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A fresh, empty folder under the temporary folder, removed with all its
// files at the end of the test.
class ProfileSectionTest : public ::testing::Test {
protected:
    std::string folder;
    // Only a path at first: the file appears with the first write, so a test that has written
    // nothing reads from a missing file.
    std::string iniPath;

    void SetUp() override
    {
        folder = testhost::CreateFreshFolder();
        // A failure here keeps the test body from running; with an empty folder the path below
        // would point to the root of the drive.
        ASSERT_FALSE(folder.empty());
        iniPath = folder + "\\test.ini";
    }

    void TearDown() override { testhost::RemoveFolder(folder); }

    void Store(const char *key, const char *text)
    {
        // Writes through the system and not through ProfileSection, so the class's reads are
        // checked against an independent writer. A failed ASSERT leaves only this helper, and the
        // test goes on.
        ASSERT_TRUE(WritePrivateProfileStringA("Test", key, text, iniPath.c_str()));
    }

    std::string Stored(const char *key)
    {
        char text[1024] = {};
        // "<absent>" tells a missing key from one stored with empty text. The longest text stored
        // in these tests has 327 characters, well within the buffer.
        GetPrivateProfileStringA("Test", key, "<absent>", text, sizeof text, iniPath.c_str());
        return text;
    }
};

struct ReadIntCase {
    const char *stored;   // null: the key is absent
    int defaultValue;
    int expected;
};

TEST_F(ProfileSectionTest, ReadIntReturnsTheStoredIntegerOrTheDefault)
{
    // A negative default must pass through as well as a positive one, and the last two rows are
    // the ends of the int range.
    const ReadIntCase cases[] = {
        { nullptr, 7, 7 },
        { nullptr, -3, -3 },
        { "-1", 7, -1 },
        { "0", 7, 0 },
        { "42", 7, 42 },
        { "-2147483648", 7, INT_MIN },
        { "2147483647", 7, INT_MAX },
    };
    // One object serves all the cases, so each read has to fetch the value again.
    ProfileSection profile("Test", iniPath.c_str());
    for (const ReadIntCase &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "absent");
        // Writing a null text deletes the key, which removes what an earlier case stored.
        if (c.stored)
            Store("key", c.stored);
        else
            WritePrivateProfileStringA("Test", "key", nullptr, iniPath.c_str());
        // No case expects 12345, so an output left untouched shows up as a failure.
        int value = 12345;
        EXPECT_TRUE(profile.ReadInt("key", &value, c.defaultValue));
        EXPECT_EQ(c.expected, value);
    }
}

TEST_F(ProfileSectionTest, ReadIntOfAMissingFileGivesTheDefault)
{
    // The joined path is a temporary that is gone after this statement, so the constructor has to
    // keep its own copy.
    ProfileSection profile("Test", (folder + "\\missing.ini").c_str());
    int value = 0;
    // Falling back to the default counts as success, even without a file.
    EXPECT_TRUE(profile.ReadInt("key", &value, 99));
    EXPECT_EQ(99, value);
}

struct WriteIntCase {
    int value;
    const char *text;
};

TEST_F(ProfileSectionTest, WriteIntStoresTheDecimalText)
{
    const WriteIntCase cases[] = {
        { INT_MIN, "-2147483648" },
        { -1, "-1" },
        { 0, "0" },
        { INT_MAX, "2147483647" },
    };
    ProfileSection profile("Test", iniPath.c_str());
    for (const WriteIntCase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(profile.WriteInt("key", c.value));
        // The text is checked first as the system sees it and then through ReadInt, so two
        // matching errors in WriteInt and ReadInt could not hide each other.
        EXPECT_EQ(c.text, Stored("key"));
        int value = 0;
        // The default 7 is not among the values written, so a read that fell back to it would fail
        // the comparison.
        profile.ReadInt("key", &value, 7);
        EXPECT_EQ(c.value, value);
    }
}

struct WriteDoubleCase {
    double value;
    const char *text;
};

TEST_F(ProfileSectionTest, WriteDoubleStoresSixteenDecimals)
{
    // The fractions are exact in binary, so their sixteen decimals end in plain zeros. 1e19 is
    // above the largest signed 64-bit integer, so the whole part cannot go through one. The digits
    // of -1e40 are the exact value of the nearest double, not a one followed by zeros.
    const WriteDoubleCase cases[] = {
        { 0.25, "0.2500000000000000" },
        { 0.5, "0.5000000000000000" },
        { -1.5, "-1.5000000000000000" },
        { 1e19, "10000000000000000000.0000000000000000" },
        // Longer than fifty characters: stored whole, not cut.
        { -1e40, "-10000000000000000303786028427003666890752.0000000000000000" },
    };
    ProfileSection profile("Test", iniPath.c_str());
    for (const WriteDoubleCase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(profile.WriteDouble("key", c.value));
        EXPECT_EQ(c.text, Stored("key"));
    }
}

TEST_F(ProfileSectionTest, WriteDoubleOfTheLargestDoubleStoresItsWholeText)
{
    ProfileSection profile("Test", iniPath.c_str());
    EXPECT_TRUE(profile.WriteDouble("key", -1.7976931348623157e308));
    std::string text = Stored("key");
    // A sign, 309 digits, the point and sixteen zeros.
    EXPECT_EQ(327u, text.size());
    // Eighteen characters are the sign and the 17 significant digits.
    EXPECT_EQ("-17976931348623157", text.substr(0, 18));
    // The sign takes index 0 and the digits 1 to 309, so the point stands at 310.
    EXPECT_EQ(".0000000000000000", text.substr(310));
}

TEST_F(ProfileSectionTest, DoublesWrittenReadBackAsThemselves)
{
    // All of these are whole numbers or short binary fractions, so sixteen decimals hold them
    // exactly and the comparison needs no tolerance. A value such as 1e-20 would not do here: it
    // would be stored as zeros.
    const double values[] = { 0.25, -0.75, 3.0, 1e18, 1e19, -1e40, 1e300, -1.7976931348623157e308 };
    ProfileSection profile("Test", iniPath.c_str());
    for (double written : values) {
        SCOPED_TRACE(written);
        ASSERT_TRUE(profile.WriteDouble("key", written));
        double read = 0;
        EXPECT_TRUE(profile.ReadDouble("key", &read, 0.0));
        EXPECT_EQ(written, read);
    }
}

struct ReadDoubleCase {
    const char *stored;   // null: the key is absent
    double defaultValue;
    // What ReadDouble returns, which is separate from whether the text was a number.
    bool result;
    double expected;      // the output, which starts as 7.5
};

TEST_F(ProfileSectionTest, ReadDoubleParsesTheStoredTextOrTheDefault)
{
    // An absent key gives the default, but a key stored empty gives false and leaves the output at
    // 7.5, not at 0.25. Parsing stops at the first character that does not belong to a number:
    // "3.25 and more" gives 3.25, and "abc" gives 0 and still counts as success.
    const ReadDoubleCase cases[] = {
        { nullptr, 0.25, true, 0.25 },
        { nullptr, -1e40, true, -1e40 },
        { "", 0.25, false, 7.5 },
        { "1.5", 0.25, true, 1.5 },
        { "-2", 0.25, true, -2.0 },
        { "3.25 and more", 0.25, true, 3.25 },
        { "abc", 0.25, true, 0.0 },
    };
    ProfileSection profile("Test", iniPath.c_str());
    for (const ReadDoubleCase &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "absent");
        if (c.stored)
            Store("key", c.stored);
        else
            WritePrivateProfileStringA("Test", "key", nullptr, iniPath.c_str());
        double value = 7.5;
        EXPECT_EQ(c.result, profile.ReadDouble("key", &value, c.defaultValue));
        EXPECT_EQ(c.expected, value);
    }
}

TEST_F(ProfileSectionTest, StringsAreStoredAndReadAsTheyStand)
{
    ProfileSection profile("Test", iniPath.c_str());
    EXPECT_TRUE(profile.WriteString("key", "some text"));
    EXPECT_EQ("some text", Stored("key"));
    char buffer[32];
    EXPECT_TRUE(profile.ReadString("key", buffer, "default", sizeof buffer));
    EXPECT_STREQ("some text", buffer);
}

struct ReadStringCase {
    const char *stored;   // null: the key is absent
    const char *defaultValue;
    // Counts the terminating zero, so a size of 4 leaves room for three characters.
    int bufferSize;
    // False when the resulting text is empty, whether it was stored that way or came from the
    // default.
    bool result;
    const char *expected;
};

TEST_F(ProfileSectionTest, ReadStringGivesTheStoredTextOrTheDefaultCutToTheBuffer)
{
    // Cutting works alike for both sources: "fallback" in 4 bytes becomes "fal" and "stored" in 3
    // becomes "st". In the last row the key exists with empty text, so "fallback" is not used.
    const ReadStringCase cases[] = {
        { nullptr, "", 32, false, "" },
        { nullptr, "fallback", 32, true, "fallback" },
        { nullptr, "fallback", 4, true, "fal" },
        { "stored", "fallback", 32, true, "stored" },
        { "stored", "fallback", 3, true, "st" },
        { "", "fallback", 32, false, "" },
    };
    ProfileSection profile("Test", iniPath.c_str());
    for (const ReadStringCase &c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "absent") + " / " + c.defaultValue);
        if (c.stored)
            Store("key", c.stored);
        else
            WritePrivateProfileStringA("Test", "key", nullptr, iniPath.c_str());
        char buffer[32];
        // No expected text has an x in it, so a buffer left unwritten or without its terminator
        // would not compare equal.
        memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(c.result, profile.ReadString("key", buffer, c.defaultValue, c.bufferSize));
        EXPECT_STREQ(c.expected, buffer);
    }
}

TEST_F(ProfileSectionTest, WritesFailInAFolderThatDoesNotExist)
{
    // The system creates a missing profile file but not a missing folder, so every write has to
    // fail and say so.
    ProfileSection profile("Test", (folder + "\\no such folder\\test.ini").c_str());
    EXPECT_FALSE(profile.WriteInt("key", 1));
    EXPECT_FALSE(profile.WriteDouble("key", 1.0));
    EXPECT_FALSE(profile.WriteString("key", "text"));
}

TEST_F(ProfileSectionTest, EveryReadSeesTheFileAsItIsNow)
{
    ProfileSection profile("Test", iniPath.c_str());
    int value = 0;
    profile.ReadInt("key", &value, 7);
    EXPECT_EQ(7, value);
    // Changes the file behind the object's back; a value remembered from the first read would
    // still give 7.
    Store("key", "8");
    profile.ReadInt("key", &value, 7);
    EXPECT_EQ(8, value);
}

// A file in a folder named in another script is found by its wide name,
// and its text is the same as the narrow functions write.
TEST_F(ProfileSectionTest, AFileInAFolderOfAnotherScriptIsReadAndWritten)
{
    // Few ANSI code pages contain these characters, so the folder is created and opened by its
    // wide name.
    std::wstring wideFolder = testhost::WideFromUtf8(folder) + L"\\\u65E5\u672C";
    ASSERT_TRUE(CreateDirectoryW(wideFolder.c_str(), nullptr));
    std::wstring widePath = wideFolder + L"\\test.ini";
    {
        ProfileSection profile(L"Test", widePath.c_str());
        ASSERT_TRUE(profile.HasTexts());
        EXPECT_TRUE(profile.WriteInt("number", -7));
        EXPECT_TRUE(profile.WriteString("text", "plain"));
        int number = 0;
        profile.ReadInt("number", &number, 0);
        EXPECT_EQ(number, -7);
        wchar_t wide[32] = L"";
        // The 32 counts wchar_t elements, not bytes; the narrow reads can pass sizeof because a
        // char is one byte.
        EXPECT_TRUE(profile.ReadString("text", wide, L"", 32));
        EXPECT_EQ(std::wstring(wide), L"plain");
        // An absent key with an empty default gives false, as in the narrow form.
        EXPECT_FALSE(profile.ReadString("absent", wide, L"", 32));
    }
    // The same values in the same order as above, so the two files can be compared byte for byte.
    ProfileSection narrow("Test", iniPath.c_str());
    EXPECT_TRUE(narrow.WriteInt("number", -7));
    EXPECT_TRUE(narrow.WriteString("text", "plain"));
    // Binary mode keeps the carriage returns, which text mode would drop from both files before
    // the comparison.
    FILE *wideFile = _wfopen(widePath.c_str(), L"rb");
    FILE *narrowFile = fopen(iniPath.c_str(), "rb");
    ASSERT_NE(wideFile, nullptr);
    ASSERT_NE(narrowFile, nullptr);
    char wideBytes[256] = {};
    char narrowBytes[256] = {};
    size_t wideLength = fread(wideBytes, 1, sizeof wideBytes, wideFile);
    size_t narrowLength = fread(narrowBytes, 1, sizeof narrowBytes, narrowFile);
    fclose(wideFile);
    fclose(narrowFile);
    EXPECT_EQ(std::string(wideBytes, wideLength), std::string(narrowBytes, narrowLength));
    // The literal text also rules out two files that are equal but both empty or both wrong. It is
    // 31 bytes long, so the 256-byte buffers hold the whole file.
    EXPECT_EQ(std::string(narrowBytes, narrowLength), "[Test]\r\nnumber=-7\r\ntext=plain\r\n");
}

TEST_F(ProfileSectionTest, GetFileNameCopiesThePathAndFillsTheRestWithZeros)
{
    ProfileSection profile("Test", "C:\\Folder\\file.ini");
    char buffer[32];
    memset(buffer, 'x', sizeof buffer);
    profile.GetFileName(buffer, sizeof buffer);
    EXPECT_STREQ("C:\\Folder\\file.ini", buffer);
    // The path fills indexes 0 to 17, so everything from 18 to 31 has to be zero and none of the
    // x's may be left.
    for (size_t i = strlen("C:\\Folder\\file.ini"); i < sizeof buffer; i++)
        EXPECT_EQ('\0', buffer[i]) << "at " << i;
}

struct CutCase {
    // Includes the terminator: 19 holds all 18 characters, 18 loses the last one, and 1 leaves
    // room for the terminator alone.
    int bufferSize;
    const char *expected;
};

TEST_F(ProfileSectionTest, GetFileNameCutsALongPathAndStillTerminatesIt)
{
    // The path is 18 characters long.
    const CutCase cases[] = {
        { 19, "C:\\Folder\\file.ini" },
        { 18, "C:\\Folder\\file.in" },
        { 5, "C:\\F" },
        { 1, "" },
    };
    ProfileSection profile("Test", "C:\\Folder\\file.ini");
    for (const CutCase &c : cases) {
        SCOPED_TRACE(c.bufferSize);
        // Larger than the largest size tried, so the byte just past the given size can be looked
        // at within the array.
        char buffer[32];
        memset(buffer, 'x', sizeof buffer);
        profile.GetFileName(buffer, c.bufferSize);
        EXPECT_STREQ(c.expected, buffer);
        // Nothing is written past the size given.
        EXPECT_EQ('x', buffer[c.bufferSize]);
    }
}

TEST_F(ProfileSectionTest, TheCallerMayReleaseItsTextsAfterConstruction)
{
    char *section = _strdup("Test");
    char *path = _strdup(iniPath.c_str());
    ProfileSection profile(section, path);
    // Overwritten before being freed, because freed memory can keep its old contents for a while
    // and would hide a pointer the object had kept. The write below then has to reach the right
    // section and file.
    memset(section, 'z', strlen(section));
    memset(path, 'z', strlen(path));
    free(section);
    free(path);
    EXPECT_TRUE(profile.WriteInt("key", 5));
    EXPECT_EQ("5", Stored("key"));
}

// The module-derived constructors, on copies of a DLL from beside the test
// program, loaded under the names the cases need.
class ProfileSectionModuleTest : public ProfileSectionTest {
protected:
    // Null whenever no DLL is loaded; TearDown relies on this to know whether there is one to
    // free.
    HMODULE module = nullptr;

    void TearDown() override
    {
        // Freed before the folder is removed, since Windows does not delete the file of a DLL that
        // is still loaded.
        if (module)
            FreeLibrary(module);
        ProfileSectionTest::TearDown();
    }

    static std::string SomeDllBesideTheProgram()
    {
        char exe[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, exe, MAX_PATH);
        std::string dir = exe;
        // Keeps the last backslash, so a file name can be appended directly: "C:\t\x.exe" becomes
        // "C:\t\".
        dir.erase(dir.rfind('\\') + 1);
        WIN32_FIND_DATAA entry;
        // The search serves as a test for existence. If the named DLL is not there, the first DLL
        // found takes its place, as only a loadable file is needed.
        HANDLE search = FindFirstFileA((dir + "in_morvix.dll").c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE)
            search = FindFirstFileA((dir + "*.dll").c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE)
            return "";
        FindClose(search);
        return dir + entry.cFileName;
    }

    // Copies the DLL to folder\relativePath and loads it by loadPath (a
    // trailing dot stops the loader from adding ".dll" to a name without
    // one).
    void LoadCopy(const std::string &relativePath, const std::string &loadPath)
    {
        std::string source = SomeDllBesideTheProgram();
        ASSERT_FALSE(source.empty()) << "no DLL beside the test program";
        // FALSE allows an existing copy to be replaced.
        ASSERT_TRUE(CopyFileA(source.c_str(), (folder + "\\" + relativePath).c_str(), FALSE));
        // Stays null if the load fails. The ASSERTs here end only this function, so callers have
        // to check module before they use it.
        module = LoadLibraryA(loadPath.c_str());
        ASSERT_NE(nullptr, module) << loadPath << " error " << GetLastError();
    }

    std::string LongFolder()
    {
        char longForm[MAX_PATH] = {};
        // The temporary folder may be given in its short form with a tilde, while the profile path
        // is expected in the long form, so expectations are built from this.
        GetLongPathNameA(folder.c_str(), longForm, MAX_PATH);
        return longForm;
    }

    static std::string FileNameOf(ProfileSection &profile)
    {
        char buffer[MAX_PATH + 1] = {};
        profile.GetFileName(buffer, sizeof buffer);
        return buffer;
    }
};

struct ModuleNameCase {
    const char *fileName;     // the copy's name in the folder
    const char *loadName;     // the name it is loaded by
    const char *profileName;  // the expected profile file's name
};

TEST_F(ProfileSectionModuleTest, TheProfileIsTheModulesOwnFileWithTheExtensionIni)
{
    // The part from the last dot on is replaced, so "a.b.dll" keeps its first dot and gives
    // "a.b.ini". A file name without a dot leaves ".ini" alone.
    const ModuleNameCase cases[] = {
        { "in_Demo.dll", "in_Demo.dll", "in_Demo.ini" },
        { "a.b.dll", "a.b.dll", "a.b.ini" },
        { "Demo", "Demo.", ".ini" },
    };
    for (const ModuleNameCase &c : cases) {
        SCOPED_TRACE(c.fileName);
        LoadCopy(c.fileName, folder + "\\" + c.loadName);
        if (!module)
            continue;
        ProfileSection profile("Section", module);
        EXPECT_EQ(LongFolder() + "\\" + c.profileName, FileNameOf(profile));
        FreeLibrary(module);
        // Cleared so that TearDown does not free the same module again, and so that a failed load
        // in the next round is noticed.
        module = nullptr;
    }
}

TEST_F(ProfileSectionModuleTest, AShortModulePathGivesTheLongFormOfFolderAndName)
{
    // Both names are too long for the 8.3 form and contain spaces, so the short path differs in
    // the folder as well as in the file.
    std::string longFolder = folder + "\\A long folder name";
    ASSERT_TRUE(CreateDirectoryA(longFolder.c_str(), nullptr));
    std::string longPath = longFolder + "\\A long module name.dll";
    ASSERT_TRUE(CopyFileA(SomeDllBesideTheProgram().c_str(), longPath.c_str(), FALSE));
    char shortPath[MAX_PATH] = {};
    ASSERT_NE(0u, GetShortPathNameA(longPath.c_str(), shortPath, MAX_PATH));
    // Needs a volume that keeps short names; elsewhere the long path comes back and the test stops
    // here.
    ASSERT_EQ(nullptr, strstr(shortPath, "A long"));

    module = LoadLibraryA(shortPath);
    ASSERT_NE(nullptr, module);
    char loadedAs[MAX_PATH] = {};
    GetModuleFileNameA(module, loadedAs, MAX_PATH);
    // The loader has to report the path as it was given. If it reported the long one, the check
    // below would pass without any conversion by ProfileSection.
    ASSERT_EQ(nullptr, strstr(loadedAs, "A long")) << "the module path should be the short one";

    ProfileSection profile("Section", module);
    EXPECT_EQ(LongFolder() + "\\A long folder name\\A long module name.ini", FileNameOf(profile));
}

TEST_F(ProfileSectionModuleTest, TheOneArgumentFormUsesTheSectionConfig)
{
    LoadCopy("in_Demo.dll", folder + "\\in_Demo.dll");
    ASSERT_NE(nullptr, module);
    ProfileSection profile(module);
    std::string path = FileNameOf(profile);
    EXPECT_EQ(LongFolder() + "\\in_Demo.ini", path);

    EXPECT_TRUE(profile.WriteInt("key", 17));
    // Read by the system from a section named outright, so a value written to some other section
    // would come back as 0.
    EXPECT_EQ(17u, GetPrivateProfileIntA("Config", "key", 0, path.c_str()));
    int value = 0;
    profile.ReadInt("key", &value, 0);
    EXPECT_EQ(17, value);
}

TEST_F(ProfileSectionModuleTest, TheSectionIsTheOneGiven)
{
    LoadCopy("in_Demo.dll", folder + "\\in_Demo.dll");
    ASSERT_NE(nullptr, module);
    // A section name with a comma and a space has to be used whole, as it stands.
    ProfileSection profile("Morvix, in_Demo.dll", module);
    std::string path = FileNameOf(profile);
    EXPECT_TRUE(profile.WriteInt("key", 3));
    EXPECT_EQ(3u, GetPrivateProfileIntA("Morvix, in_Demo.dll", "key", 0, path.c_str()));
    // The default 0 shows that nothing went to the section the one-argument form uses.
    EXPECT_EQ(0u, GetPrivateProfileIntA("Config", "key", 0, path.c_str()));
}

} // namespace
