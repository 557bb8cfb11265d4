// The log file and the fault lines, through the real DLL: a plug-in that
// crashes the player leaves the log of its last calls and a line for the
// fault; the file follows the list line for line; a file that cannot be
// had costs nothing but a line in the window.
#include "ChildProcess.h"
#include "PluginTestSupport.h"
#include "TempFolder.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

using testhost::HasTimePrefix;
using testhost::StripTimePrefix;

namespace {

const DWORD PatienceMs = 60000;   // a bound against hanging, not a measure of speed
char gTrack[] = "C:\\Music\\File.scr";

std::vector<std::string> Stripped(const std::vector<std::string> &rows)
{
    std::vector<std::string> texts;
    for (const std::string &row : rows)
        texts.push_back(StripTimePrefix(row));
    return texts;
}

// The window's line about the log file, or "".
std::string LogFileLine(const PluginHost &host)
{
    for (const std::string &line : host.LogLines()) {
        if (line.compare(0, 9, "Log file ") == 0)
            return line;
    }
    return "";
}

} // namespace

// The file holds every line the list shows, prefix and all, in order.
TEST(LogFile, HoldsTheLinesAsTheListShowsThem)
{
    PluginHost host;
    SetLogFile(host, "relay.log");   // relative: in the plug-in's folder
    ASSERT_TRUE(Started(host));
    ASSERT_EQ(host.Module()->Play(gTrack), 0);
    host.Module()->Stop();
    std::vector<std::string> items = host.LogItems();
    items.pop_back();   // the blank item
    // The file's own row first, which says when the run began.
    std::vector<std::string> rows = FileRows(host.Folder() + "relay.log");
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(IsLogStartRow(StripTimePrefix(rows[0]))) << rows[0];
    EXPECT_EQ(LinesFrom(rows, 1), items);
    EXPECT_EQ(LogFileLine(host), "");
}

TEST(LogFile, WithoutTheKeyThereIsNoFile)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    host.Quit();
    std::vector<std::string> files;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((host.Folder() + "*").c_str(), &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.push_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{ "in_test.dll", "plugin.ini", "slave_in_test.dll" }));
    // The key is the user's: the relay never writes it.
    char value[16] = "";
    GetPrivateProfileStringA("Morvix, in_test.dll", "LogFile", "<absent>", value, sizeof value,
                             (host.Folder() + "plugin.ini").c_str());
    EXPECT_STREQ(value, "<absent>");
}

namespace {

// "HH:MM:SS" of a row's prefix, and of the time its date row gives.
std::string PrefixTime(const std::string &row)
{
    return row.substr(0, 8);
}

std::string StartRowTime(const std::string &text)
{
    return text.substr(std::string("Log started 2027-01-02 ").size(), 8);
}

// The UTC moment that a date row gives, in seconds since 1970: its local
// date and time less its offset.
long long StartRowUtcSecond(const std::string &text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, offsetHours = 0, offsetMinutes = 0;
    char sign = 0;
    if (sscanf(text.c_str(), "Log started %d-%d-%d %d:%d:%d UTC%c%d:%d", &year, &month, &day, &hour, &minute,
               &second, &sign, &offsetHours, &offsetMinutes) != 9)
        return -1;
    SYSTEMTIME local = {};
    local.wYear = (WORD)year;
    local.wMonth = (WORD)month;
    local.wDay = (WORD)day;
    local.wHour = (WORD)hour;
    local.wMinute = (WORD)minute;
    local.wSecond = (WORD)second;
    FILETIME asIfUtc;
    SystemTimeToFileTime(&local, &asIfUtc);
    ULARGE_INTEGER ticks;
    ticks.LowPart = asIfUtc.dwLowDateTime;
    ticks.HighPart = asIfUtc.dwHighDateTime;
    long long offset = (offsetHours * 60LL + offsetMinutes) * 60 * (sign == '-' ? -1 : 1);
    return (long long)(ticks.QuadPart / 10000000 - 11644473600ULL) - offset;
}

long long UtcSecondNow()
{
    return (long long)time(nullptr);
}

} // namespace

// Each run appends behind the last, and begins with its own row: the
// usual prefix (in the form the switches give, marks and milliseconds on
// in the third run), then the date, time and offset from UTC of the
// start.  The window has no such row.
TEST(LogFile, EachRunAppendsBehindTheLastBeginningWithItsDate)
{
    std::string folder = testhost::CreateFreshFolder();
    ASSERT_FALSE(folder.empty());
    std::string path = folder + "\\runs.log";
    const int Runs = 3;
    std::vector<std::string> firstWindowLines;
    long long before = UtcSecondNow();
    for (int run = 0; run < Runs; run++) {
        PluginHost host;
        SetLogFile(host, path);
        bool marks = run == Runs - 1;
        WriteSwitch(host, "bShowThread", marks);
        WriteSwitch(host, "bShowMilliseconds", marks);
        ASSERT_TRUE(Started(host));
        host.Module()->SetVolume(100 + run);
        if (run == 0)
            firstWindowLines = host.LogLines();
        host.Quit();
    }
    long long after = UtcSecondNow();
    EXPECT_TRUE(StartsWithBanner(firstWindowLines)) << "the window's banner stays as it is";

    std::vector<std::string> rows = FileRows(path);
    const std::vector<std::string> calls = { "Input::Init()", " ", "Input::SetVolume( int volume )",
                                             "   volume = 100", " ", "Input::Quit()", " " };
    size_t run = 1 + BannerLineCount + calls.size();
    ASSERT_EQ(rows.size(), Runs * run) << FileBytes(path);
    for (int r = 0; r < Runs; r++) {
        std::vector<std::string> these(rows.begin() + r * run, rows.begin() + (r + 1) * run);
        bool marks = r == Runs - 1;
        // "HH:MM:SS.mmm   main   " with the marks, else "HH:MM:SS   ".
        size_t prefix = marks ? 22 : 11;
        std::vector<std::string> texts;
        for (const std::string &row : these) {
            if (marks) {
                EXPECT_EQ(row.substr(8, 14), row.substr(8, 4) + "   main   ") << row;
            }
            texts.push_back(row.substr(prefix));
        }
        std::string start = texts[0];
        EXPECT_TRUE(IsLogStartRow(start)) << these[0];
        EXPECT_EQ(StartRowTime(start), PrefixTime(these[0])) << "the time of the row's own prefix";
        EXPECT_LE(PrefixTime(these[0]), PrefixTime(these[1])) << "right before the banner";
        long long moment = StartRowUtcSecond(start);
        EXPECT_GE(moment, before) << start;
        EXPECT_LE(moment, after) << start;
        texts.erase(texts.begin());
        EXPECT_TRUE(StartsWithBanner(texts)) << "run " << r;
        std::vector<std::string> expected = calls;
        expected[3] = "   volume = " + std::to_string(100 + r);
        EXPECT_EQ(LinesFrom(texts, BannerLineCount), expected);
    }
    testhost::RemoveFolder(folder);
}

// Players in other time zones, east and west of Greenwich, by half hours,
// with summer time: each run's row gives its own zone's date and time and
// offset, which name the same moment.
TEST(LogFile, TheDateRowGivesTheOffsetOfTheZone)
{
    std::string folder = testhost::CreateFreshFolder();
    ASSERT_FALSE(folder.empty());
    std::string path = folder + "\\zones.log";
    // The C runtime's form of a zone: its name and how far it is WEST of
    // UTC, and the name of its summer time where it has one (the US rules:
    // an hour less west from March to November).
    const char *const Zones[] = { "NST+3:30", "IST-5:30", "XYZ+11", "PST8PDT" };
    const char *const Offsets[] = { "UTC-03:30", "UTC+05:30", "UTC-11:00", "UTC-08:00 or UTC-07:00" };
    char oldZone[64] = "";
    DWORD hadZone = GetEnvironmentVariableA("TZ", oldZone, sizeof oldZone);
    long long before = UtcSecondNow();
    for (const char *zone : Zones) {
        SetEnvironmentVariableA("TZ", zone);
        HANDLE child = StartChild("child_player.exe", "write-log \"" + path + "\" in_test.dll 0 1 1", folder);
        SetEnvironmentVariableA("TZ", hadZone ? oldZone : nullptr);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(EndOfChild(child, PatienceMs), 0u) << zone;
    }
    long long after = UtcSecondNow();
    std::vector<std::string> starts;
    for (const std::string &row : FileRows(path)) {
        if (IsLogStartRow(StripTimePrefix(row))) {
            EXPECT_EQ(StartRowTime(StripTimePrefix(row)), PrefixTime(row)) << "the prefix is the zone's too";
            starts.push_back(StripTimePrefix(row));
        }
    }
    ASSERT_EQ(starts.size(), 4u) << FileBytes(path);
    for (size_t i = 0; i < starts.size(); i++) {
        // The summer time's offset is the one its local time was made with,
        // which the moment below checks.
        std::string offset = starts[i].substr(starts[i].size() - 9);
        EXPECT_NE(std::string(Offsets[i]).find(offset), std::string::npos) << starts[i];
        long long moment = StartRowUtcSecond(starts[i]);
        EXPECT_GE(moment, before) << starts[i];
        EXPECT_LE(moment, after) << starts[i];
    }
    testhost::RemoveFolder(folder);
}

// A file that cannot be had: one line in the window names it and says
// why, and the relay goes on as without the key.
struct Unopenable {
    const char *name;
    bool holdOpen;   // held open by the test without sharing; else a missing folder
};

class LogFileUnopenable : public ::testing::TestWithParam<Unopenable> {};

TEST_P(LogFileUnopenable, SaysSoInOneLineAndTheRelayGoesOn)
{
    PluginHost host;
    std::string path = host.Folder() + (GetParam().holdOpen ? "held.log" : "no such folder\\x.log");
    HANDLE held = INVALID_HANDLE_VALUE;
    if (GetParam().holdOpen) {
        held = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    SetLogFile(host, path);
    ASSERT_TRUE(Started(host));
    ASSERT_EQ(host.Module()->Play(gTrack), 0);
    std::vector<std::string> lines = host.LogLines();
    ASSERT_GE(lines.size(), BannerLineCount + 1);
    EXPECT_TRUE(StartsWithBanner(lines));
    std::string line = lines[BannerLineCount];
    EXPECT_EQ(line.compare(0, 11 + path.size(), "Log file \"" + path + "\""), 0) << line;
    EXPECT_NE(line.find("could not be opened: "), std::string::npos) << line;
    EXPECT_NE(line.find("(error "), std::string::npos) << line;
    EXPECT_EQ(LinesFrom(lines, 7),
              (std::vector<std::string>{ "Input::Init()", " ", "Input::Play( char * fn )",
                                         "   fn = \"C:\\Music\\File.scr\"", "result = 0", " " }));
    if (held != INVALID_HANDLE_VALUE)
        CloseHandle(held);
}

INSTANTIATE_TEST_SUITE_P(, LogFileUnopenable,
                         ::testing::Values(Unopenable{ "HeldOpenWithoutSharing", true },
                                           Unopenable{ "FolderMissing", false }),
                         [](const ::testing::TestParamInfo<Unopenable> &info) { return info.param.name; });

// A drive with no folder ("C:relay.log") names the drive's current folder,
// whatever the process has made that: refused with a line, as a path that
// names a folder is, and nothing is written there.
TEST(LogFile, ADriveRelativePathIsRefusedWithALine)
{
    PluginHost host;
    SetLogFile(host, "C:morvix_drive_relative.log");
    ASSERT_TRUE(Started(host));
    std::vector<std::string> lines = host.LogLines();
    ASSERT_GE(lines.size(), BannerLineCount + 1);
    EXPECT_EQ(lines[BannerLineCount],
              "Log file \"C:morvix_drive_relative.log\" could not be opened: a drive without a folder names no "
              "folder of its own; give a full path, or one from the plug-in's folder; the log goes on in this "
              "window only");
    host.Quit();
    EXPECT_EQ(GetFileAttributesA("C:\\morvix_drive_relative.log"), INVALID_FILE_ATTRIBUTES);
}

namespace {

// A file that the log must not go into, named in the settings.
struct NotALogFile {
    const char *name;
    const char *setting;   // relative to the plug-in's folder
    const char *reason;
};

class LogFileRefused : public ::testing::TestWithParam<NotALogFile> {};

} // namespace

// The slave, the relay itself, or any file that begins with "MZ": one line
// in the window names it and the reason, the file is left as it was, and
// the relay goes on without a file.
TEST_P(LogFileRefused, SaysSoInOneLineAndLeavesTheFileAlone)
{
    PluginHost host;
    ASSERT_TRUE(CopyFileA((testhost::ProgramFolder() + "slave_noentry.dll").c_str(),
                          (host.Folder() + "image.log").c_str(), FALSE));
    std::string path = host.Folder() + GetParam().setting;
    std::string before = FileBytes(path);
    SetLogFile(host, GetParam().setting);
    ASSERT_TRUE(Started(host));
    ASSERT_EQ(host.Module()->Play(gTrack), 0);
    host.Module()->Stop();
    std::vector<std::string> lines = host.LogLines();
    ASSERT_GE(lines.size(), BannerLineCount + 1);
    EXPECT_EQ(lines[BannerLineCount], "Log file \"" + path + "\" was refused: " + GetParam().reason +
                                          "; the log goes on in this window only");
    EXPECT_EQ(LinesFrom(lines, BannerLineCount + 1),
              (std::vector<std::string>{ "Input::Init()", " ", "Input::Play( char * fn )",
                                         "   fn = \"C:\\Music\\File.scr\"", "result = 0", " ",
                                         "Input::Stop()", " " }));
    host.Quit();
    host.Unload();
    EXPECT_TRUE(FileBytes(path) == before) << "the file was changed";
}

INSTANTIATE_TEST_SUITE_P(
    , LogFileRefused,
    ::testing::Values(NotALogFile{ "TheSlave", "slave_in_test.dll", "it is a module loaded in this process" },
                      NotALogFile{ "TheRelayItself", "in_test.dll", "it is a module loaded in this process" },
                      NotALogFile{ "AnImageNotLoaded", "image.log",
                                   "it is an executable image (it begins with \"MZ\")" }),
    [](const ::testing::TestParamInfo<NotALogFile> &info) { return info.param.name; });

namespace {

// The folder's path with its every backslash a forward slash.
std::string WithForwardSlashes(std::string path)
{
    for (char &c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

// The folder's short name, where the system gives one.
std::string ShortName(const std::string &path)
{
    char shortPath[MAX_PATH] = "";
    DWORD length = GetShortPathNameA(path.c_str(), shortPath, sizeof shortPath);
    return length && length < sizeof shortPath ? std::string(shortPath) : path;
}

// The folder `folder` (...\parent\name\) with its last name in its short
// form.  Only that one: Wine makes a short name from a hash of the long
// one, and among the many test folders side by side in the temporary
// folder two now and then have the same short name, which then finds the
// other one.
std::string WithShortLastName(const std::string &folder)
{
    std::string path = folder.substr(0, folder.size() - 1);
    std::string shortPath = ShortName(path);
    return path.substr(0, path.rfind('\\')) + shortPath.substr(shortPath.rfind('\\')) + "\\";
}

// The settings' own folder in the test's fresh folder: a long name alone
// in its folder.
const char SettingsFolder[] = "Relay settings folder";

} // namespace

// The profile that holds the settings, however the setting spells it, is
// refused as a module is: one line in the window names it and says why,
// and no row of the log goes into it.
TEST(LogFile, TheSettingsFileIsRefusedHoweverItIsSpelt)
{
    struct Spelling {
        const char *name;
        std::string (*setting)(const std::string &folder);
    };
    const Spelling spellings[] = {
        { "relative", [](const std::string &) { return std::string("plugin.ini"); } },
        { "other case", [](const std::string &) { return std::string("PlugIn.INI"); } },
        { "a detour", [](const std::string &) { return std::string(".\\no such folder\\..\\plugin.ini"); } },
        { "full", [](const std::string &folder) { return folder + "plugin.ini"; } },
        { "forward slashes", [](const std::string &folder) { return WithForwardSlashes(folder) + "plugin.ini"; } },
        { "short name", [](const std::string &folder) { return WithShortLastName(folder) + "PLUGIN.INI"; } },
    };
    for (const Spelling &spelling : spellings) {
        SCOPED_TRACE(spelling.name);
        PluginHost host("in_test.dll", "slave_script.dll", "in_morvix.dll", SettingsFolder);
        std::string setting = spelling.setting(host.Folder());
        SetLogFile(host, setting);
        std::string profile = host.Folder() + "plugin.ini";
        std::string before = FileBytes(profile);
        ASSERT_TRUE(Started(host));
        ASSERT_EQ(host.Module()->Play(gTrack), 0);
        host.Module()->Stop();
        std::vector<std::string> lines = host.LogLines();
        ASSERT_GE(lines.size(), BannerLineCount + 1);
        const std::string reason =
            "\" was refused: it is the relay's settings file (plugin.ini); the log goes on in this window only";
        std::string line = lines[BannerLineCount];
        EXPECT_EQ(line.compare(0, 10, "Log file \""), 0) << line;
        ASSERT_GE(line.size(), reason.size()) << line;
        EXPECT_EQ(line.substr(line.size() - reason.size()), reason) << line;
        EXPECT_EQ(LinesFrom(lines, BannerLineCount + 1),
                  (std::vector<std::string>{ "Input::Init()", " ", "Input::Play( char * fn )",
                                             "   fn = \"C:\\Music\\File.scr\"", "result = 0", " ",
                                             "Input::Stop()", " " }));
        EXPECT_TRUE(FileBytes(profile) == before) << "a row went into the profile";
        host.Quit();
        // Quit saves the settings as always, and only them.
        for (const std::string &row : FileRows(profile)) {
            EXPECT_TRUE(row.front() == '[' || row.find('=') != std::string::npos) << row;
            EXPECT_FALSE(HasTimePrefix(row)) << row;
        }
        char value[MAX_PATH] = "";
        GetPrivateProfileStringA(("Morvix, " + host.PluginName()).c_str(), "LogFile", "", value, sizeof value,
                                 profile.c_str());
        EXPECT_EQ(value, setting) << "the key stays as the user wrote it";
    }
}

// A file of that name in another folder is no profile of this relay's.
TEST(LogFile, APluginIniElsewhereIsAFileLikeAnyOther)
{
    std::string folder = testhost::CreateFreshFolder();
    ASSERT_FALSE(folder.empty());
    PluginHost host;
    SetLogFile(host, folder + "\\plugin.ini");
    ASSERT_TRUE(Started(host));
    EXPECT_EQ(LogFileLine(host), "");
    host.Quit();
    std::vector<std::string> rows = FileRows(folder + "\\plugin.ini");
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(IsLogStartRow(StripTimePrefix(rows[0]))) << rows[0];
    testhost::RemoveFolder(folder);
}

namespace {

struct FileWriter {
    Out_Module *out;
    int id;
};

DWORD WINAPI WritePans(void *context)
{
    const FileWriter *writer = static_cast<const FileWriter *>(context);
    for (int i = 0; i < 500; i++)
        writer->out->SetPan(writer->id * 10000 + i);
    return 0;
}

} // namespace

// Four threads at once: the file holds exactly the lines that went
// through the sink, whole, in the list's order, each thread's in its own.
TEST(LogFile, FourThreadsLinesAreAllThereWholeAndInOrder)
{
    PluginHost host;
    SetLogFile(host, "threads.log");
    ASSERT_TRUE(Started(host));
    ShowWindow(host.LogWindow(), SW_HIDE);
    ASSERT_EQ(host.Module()->Play(gTrack), 0);
    Out_Module *out = ScriptOf(host)->module->outMod;
    FileWriter writers[4];
    HANDLE threads[4];
    for (int w = 0; w < 4; w++) {
        writers[w] = { out, w };
        threads[w] = CreateThread(nullptr, 0, WritePans, &writers[w], 0, nullptr);
    }
    while (WaitForMultipleObjects(4, threads, TRUE, 0) == WAIT_TIMEOUT) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        testhost::PumpMessages();
    }
    for (HANDLE thread : threads)
        CloseHandle(thread);
    host.Module()->Stop();
    // The file has every line by now; the list, once the window has
    // taken the lines that Stop's record waits behind.
    std::vector<std::string> rows = WithoutStartRows(FileRows(host.Folder() + "threads.log"));
    std::vector<std::string> items;
    testhost::PumpUntil(
        [&] {
            items = host.LogItems();
            items.pop_back();
            return items.size() >= rows.size();
        },
        60000);
    ASSERT_EQ(rows.size(), items.size());
    EXPECT_EQ(rows, items);
    int next[4] = {};
    for (const std::string &row : rows) {
        ASSERT_TRUE(HasTimePrefix(row)) << row;
        int value = -1;
        if (sscanf(StripTimePrefix(row).c_str(), "   p = %d", &value) == 1) {
            int w = value / 10000;
            ASSERT_TRUE(w >= 0 && w < 4) << row;
            ASSERT_EQ(value % 10000, next[w]++) << "writer " << w << " out of order";
        }
    }
    for (int w = 0; w < 4; w++)
        EXPECT_EQ(next[w], 500);
}

namespace {

// Runs crash_player.exe with its temporary files in `folder`; its exit
// code, or 0xFFFFFFFF when it could not be run or did not end in time.
DWORD RunCrashingPlayer(const std::string &folder, const std::string &logFile, const std::string &track)
{
    return RunChild("crash_player.exe", "in_crash.dll \"" + logFile + "\" \"" + track + "\"", folder,
                    PatienceMs);
}

// True when `lines` is `a` and `b` interleaved, each in its own order.
bool IsInterleaving(const std::vector<std::string> &lines, const std::vector<std::string> &a,
                    const std::vector<std::string> &b)
{
    if (lines.size() != a.size() + b.size())
        return false;
    // can[i][j]: the first i + j lines are the first i of a and j of b.
    std::vector<std::vector<bool>> can(a.size() + 1, std::vector<bool>(b.size() + 1, false));
    can[0][0] = true;
    for (size_t i = 0; i <= a.size(); i++) {
        for (size_t j = 0; j <= b.size(); j++) {
            if (i && can[i - 1][j] && lines[i + j - 1] == a[i - 1])
                can[i][j] = true;
            if (j && can[i][j - 1] && lines[i + j - 1] == b[j - 1])
                can[i][j] = true;
        }
    }
    return can[a.size()][b.size()];
}

// The size of a DLL's image, read from its file.
DWORD ImageSize(const std::string &path)
{
    HMODULE image = LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (!image)
        return 0;
    const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(image);
    const IMAGE_NT_HEADERS *nt =
        reinterpret_cast<const IMAGE_NT_HEADERS *>(reinterpret_cast<const char *>(image) + dos->e_lfanew);
    DWORD size = nt->OptionalHeader.SizeOfImage;
    FreeLibrary(image);
    return size;
}

struct Crash {
    const char *name;
    const char *track;
};

class CrashingSlave : public ::testing::TestWithParam<Crash> {};

} // namespace

// The slave writes through a bad pointer, on the player's thread inside
// Play or on its own decoding thread, and the player dies of it.  The file
// then holds everything up to the fault, and the fault's line.
TEST_P(CrashingSlave, TheFileKeepsTheLastCallsAndTheFault)
{
    std::string folder = testhost::CreateFreshFolder();
    ASSERT_FALSE(folder.empty());
    std::string logFile = folder + "\\crash.log";
    DWORD code = RunCrashingPlayer(folder, logFile, GetParam().track);
    EXPECT_EQ(code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)) << "the child's exit code";

    std::vector<std::string> rows = FileRows(logFile);
    for (const std::string &row : rows)
        ASSERT_TRUE(HasTimePrefix(row)) << row;
    std::vector<std::string> texts = Stripped(rows);
    ASSERT_GE(texts.size(), 1 + BannerLineCount + 2 + 2 + 6 + 8 + 5 + 1) << FileBytes(logFile);
    EXPECT_TRUE(IsLogStartRow(texts[0])) << texts[0];
    texts.erase(texts.begin());
    EXPECT_TRUE(StartsWithBanner(texts));
    std::vector<std::string> calls = LinesFrom(texts, BannerLineCount);
    // The fault's line: the last line inside Play, where the player's
    // thread never gets back from the slave; on the decoding thread the
    // player's thread may still write the end of Play's record after it.
    size_t faultIndex = calls.size();
    for (size_t i = 0; i < calls.size(); i++) {
        if (calls[i].compare(0, 10, "exception ") == 0)
            faultIndex = i;
    }
    ASSERT_LT(faultIndex, calls.size()) << ::testing::PrintToString(calls);
    std::string fault = calls[faultIndex];
    calls.erase(calls.begin() + static_cast<long>(faultIndex));
    std::string track = std::string("   fn = \"") + GetParam().track + "\"";
    std::vector<std::string> player = { "Input::Init()", " ", "Input::Play( char * fn )", track };
    std::vector<std::string> decoder;
    for (const char *line : {
             "Core::SetInfo( int bitrate, int srate, int stereo, int synched )", "   bitrate = 128",
             "   srate = 44", "   stereo = 2", "   synched = 1", " ",
             "Output::Open( int sr, int nch, int bps, int bufferlenms, int prebufferms )", "   sr = 44100",
             "   nch = 2", "   bps = 16", "   bufferlenms = -1", "   prebufferms = -1", "result = 0", " ",
             "Output::Write( char * data, int size )", "   data = ...", "   size = 576", "result = 0", " " })
        decoder.push_back(line);
    // Inside Play, the player's thread never gets back from the slave: its
    // lines come first and Play has no result.  On the decoding thread the
    // two threads' lines may interleave, each in its own order, and Play
    // returns.
    bool onThread = std::string(GetParam().track).find("thread") != std::string::npos;
    if (onThread) {
        player.push_back("result = 0");
        player.push_back(" ");
        EXPECT_TRUE(IsInterleaving(calls, player, decoder)) << ::testing::PrintToString(calls);
        EXPECT_GE(faultIndex, player.size() - 2 + decoder.size()) << "the fault comes after the decoder's lines";
    } else {
        EXPECT_EQ(calls, Joined(player, decoder));
        EXPECT_EQ(faultIndex, calls.size()) << "the fault's line comes last";
    }

    unsigned long offset = 0, thread = 0, address = 0;
    char end = 0;
    ASSERT_EQ(sscanf(fault.c_str(),
                     "exception 0xC0000005 (access violation) at slave_in_crash.dll+0x%lx, thread %lu, "
                     "writing 0x%8lx%c",
                     &offset, &thread, &address, &end), 3)
        << fault;
    EXPECT_NE(address, 0ul) << "the reserved page the slave wrote to";
    DWORD size = ImageSize(testhost::ProgramFolder() + "slave_crash.dll");
    EXPECT_GT(offset, 0ul);
    EXPECT_LT(offset, static_cast<unsigned long>(size)) << "an offset inside the slave";
    testhost::RemoveFolder(folder);
}

// The player reads a file through the extended read on a thread of its
// own, and the slave's getData faults: the file holds the open's record,
// getData's first lines and the fault's line.
TEST(CrashingSlaveExport, AFaultInsideAnExtendedReadIsLogged)
{
    std::string folder = testhost::CreateFreshFolder();
    ASSERT_FALSE(folder.empty());
    std::string logFile = folder + "\\crash.log";
    const char track[] = "C:\\Music\\converted.extended.crash";
    DWORD code = RunCrashingPlayer(folder, logFile, track);
    EXPECT_EQ(code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)) << "the child's exit code";

    std::vector<std::string> texts = Stripped(WithoutStartRows(FileRows(logFile)));
    ASSERT_GE(texts.size(), BannerLineCount + 2 + 8 + 5 + 1) << FileBytes(logFile);
    EXPECT_TRUE(StartsWithBanner(texts));
    std::vector<std::string> calls = LinesFrom(texts, BannerLineCount);
    calls.pop_back();   // the fault's line
    const std::vector<std::string> expected = {
        "Input::Init()", " ",
        "Export::winampGetExtendedRead_open( const char * fn, int * size, int * bps, int * nch, int * srate )",
        std::string("   fn = \"") + track + "\"", "   *size = 176400", "   *bps = 16", "   *nch = 2",
        "   *srate = 44100", "result = 1", " ",
        "Export::winampGetExtendedRead_getData( intptr_t handle, char * dest, size_t len, int * killswitch )",
        "   handle = 1", "   dest = ...", "   len = 576", "   *killswitch = 0",
    };
    EXPECT_EQ(calls, expected);
    unsigned long offset = 0, thread = 0;
    ASSERT_EQ(sscanf(texts.back().c_str(),
                     "exception 0xC0000005 (access violation) at slave_in_crash.dll+0x%lx, thread %lu, writing",
                     &offset, &thread),
              2)
        << texts.back();
    EXPECT_LT(offset, static_cast<unsigned long>(ImageSize(testhost::ProgramFolder() + "slave_crash.dll")));
    testhost::RemoveFolder(folder);
}

INSTANTIATE_TEST_SUITE_P(, CrashingSlave,
                         ::testing::Values(Crash{ "InsidePlay", "C:\\Music\\player.crash" },
                                           Crash{ "OnItsDecodingThread", "C:\\Music\\decoder.thread.crash" }),
                         [](const ::testing::TestParamInfo<Crash> &info) { return info.param.name; });

namespace {

struct Ending {
    const char *name;
    const char *track;
    DWORD code;   // the child's exit code; 0: not checked (it differs between systems)
};

class CrashThenNextRun : public ::testing::TestWithParam<Ending> {};

// The rows of the Write record that the crashing slave's Play makes last.
const std::vector<std::string> WriteRecord = { "Output::Write( char * data, int size )", "   data = ...",
                                               "   size = 576", "result = 0", " " };

} // namespace

// The player ends right after a record, by TerminateProcess, a fault or a
// stack overflow: the record's rows are in the file, whole.  The file may
// then end in zeros (it grows ahead of its rows); the next run cuts them
// off and goes on right behind the last row, and after its normal end the
// file holds exactly its rows.
TEST_P(CrashThenNextRun, TheRecordIsKeptAndTheNextRunGoesOnBehindItsLastRow)
{
    std::string folder = testhost::CreateFreshFolder();
    ASSERT_FALSE(folder.empty());
    std::string logFile = folder + "\\ended.log";
    DWORD code = RunCrashingPlayer(folder, logFile, GetParam().track);
    if (GetParam().code)
        EXPECT_EQ(code, GetParam().code) << std::hex << "the child's exit code 0x" << code;
    else
        EXPECT_NE(code, 0xFFFFFFFFu) << "the child did not end";
    std::string kept = FileBytes(logFile);
    ASSERT_GE(kept.size(), 2u);
    EXPECT_GT(RawFileBytesAt(logFile).size(), kept.size()) << "the crash left the zeros ahead of the rows";
    EXPECT_EQ(kept.substr(kept.size() - 2), "\r\n") << "the last row is whole";
    std::vector<std::string> texts = Stripped(FileRows(logFile));
    auto record = std::search(texts.begin(), texts.end(), WriteRecord.begin(), WriteRecord.end());
    EXPECT_NE(record, texts.end()) << ::testing::PrintToString(texts);

    {
        PluginHost host;
        SetLogFile(host, logFile);
        ASSERT_TRUE(Started(host));
        host.Module()->SetVolume(7);
        host.Quit();
    }
    std::string after = RawFileBytesAt(logFile);
    EXPECT_EQ(after.compare(0, kept.size(), kept), 0) << "the rows of before stay as they were";
    EXPECT_EQ(after.find('\0'), std::string::npos) << "no zeros once the next run has ended";
    std::vector<std::string> next = RowsOf(after.substr(kept.size()));
    ASSERT_FALSE(next.empty());
    EXPECT_TRUE(IsLogStartRow(StripTimePrefix(next[0]))) << next[0];
    bool volume = false;
    for (const std::string &row : next) {
        EXPECT_TRUE(HasTimePrefix(row)) << row;
        volume = volume || StripTimePrefix(row) == "   volume = 7";
    }
    EXPECT_TRUE(volume) << ::testing::PrintToString(next);
    testhost::RemoveFolder(folder);
}

INSTANTIATE_TEST_SUITE_P(, CrashThenNextRun,
                         ::testing::Values(Ending{ "TerminateProcess", "C:\\Music\\player.terminate.crash", 0x7E57 },
                                           Ending{ "AFault", "C:\\Music\\player.crash",
                                                   static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION) },
                                           Ending{ "AStackOverflow", "C:\\Music\\overflow.crash", 0 }),
                         [](const ::testing::TestParamInfo<Ending> &info) { return info.param.name; });

namespace {

const int SharedRecords = 3000;

struct RecordWriter {
    Out_Module *out;
    int writer;
};

char gBlock[576];

DWORD WINAPI WriteSizedRecords(void *context)
{
    const RecordWriter *writer = static_cast<const RecordWriter *>(context);
    for (int i = 0; i < SharedRecords; i++)
        writer->out->Write(gBlock, writer->writer * 100000 + i);
    return 0;
}

// The Write records of each writer in a file that `writers` threads
// filled in `runs` runs, writer w writing the sizes w * 100000 + 0, 1,
// ...: each row whole (a line the relay writes, behind its time prefix),
// each run's own first row there, and each writer's sizes in its order,
// none left out.
std::vector<int> RecordsOfEachWriter(const std::vector<std::string> &rows, int writers, int runs)
{
    int starts = 0;
    for (const std::string &row : rows)
        starts += IsLogStartRow(StripTimePrefix(row));
    EXPECT_EQ(starts, runs) << "each run's own first row";
    const std::vector<std::string> others = {
        "Morvix Winamp Plugin 2.0", "Right-click for settings",
        "=================================================", " ", "Input::Init()",
        "Input::Play( char * fn )", "   fn = \"C:\\Music\\File.scr\"", "result = 0", "Input::Stop()",
        "Input::Quit()", "Output::Write( char * data, int size )", "   data = ...",
    };
    std::vector<int> next(writers, 0);
    int headers = 0, data = 0, unknown = 0;
    for (const std::string &row : rows) {
        std::string text = HasTimePrefix(row) ? StripTimePrefix(row) : "<no prefix>" + row;
        int size = -1;
        char end = 0;
        if (sscanf(text.c_str(), "   size = %d%c", &size, &end) == 1 && text == "   size = " + std::to_string(size)) {
            int w = size / 100000;
            if (w < 0 || w >= writers || size % 100000 != next[w]) {
                ADD_FAILURE() << "writer " << w << " out of order or a row lost: \"" << row << "\"";
                return next;
            }
            next[w]++;
            continue;
        }
        headers += text == "Output::Write( char * data, int size )";
        data += text == "   data = ...";
        if (std::find(others.begin(), others.end(), text) == others.end() &&
            text.compare(0, 8, "https://") != 0 && !IsLogStartRow(text) && unknown++ < 5)
            ADD_FAILURE() << "a row the relay never writes: \"" << row << "\"";
    }
    EXPECT_EQ(unknown, 0);
    int records = 0;
    for (int count : next)
        records += count;
    EXPECT_EQ(headers, records);
    EXPECT_EQ(data, records);
    return next;
}

// The same for writers that wrote SharedRecords records each.
void ExpectEveryRowWholeAndInOrder(const std::vector<std::string> &rows, int writers, int runs)
{
    std::vector<int> records = RecordsOfEachWriter(rows, writers, runs);
    for (int w = 0; w < writers; w++)
        EXPECT_EQ(records[w], SharedRecords) << "writer " << w;
}

} // namespace

// Two copies of the relay in one player, both logging into one file, two
// threads each writing flat out.
TEST(LogFile, TwoCopiesShareOneFileWithEveryRowWhole)
{
    std::string folder = testhost::CreateFreshFolder();
    ASSERT_FALSE(folder.empty());
    std::string path = folder + "\\shared.log";
    PluginHost one("in_One.dll");
    PluginHost two("in_Two.dll");
    PluginHost *hosts[2] = { &one, &two };
    for (PluginHost *host : hosts) {
        SetLogFile(*host, path);
        WriteSwitch(*host, "bLogOutput_Write", true);
        ASSERT_TRUE(Started(*host));
        ShowWindow(host->LogWindow(), SW_HIDE);
    }
    RecordWriter writers[4];
    HANDLE threads[4];
    for (int w = 0; w < 4; w++) {
        writers[w] = { ScriptOf(*hosts[w / 2])->module->outMod, w };
        threads[w] = CreateThread(nullptr, 0, WriteSizedRecords, &writers[w], 0, nullptr);
    }
    DWORD start = GetTickCount();
    while (WaitForMultipleObjects(4, threads, TRUE, 0) == WAIT_TIMEOUT && GetTickCount() - start < PatienceMs) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        testhost::PumpMessages();
    }
    for (HANDLE thread : threads)
        CloseHandle(thread);
    two.Quit();
    one.Quit();
    ExpectEveryRowWholeAndInOrder(FileRows(path), 4, 2);
    EXPECT_EQ(RawFileBytesAt(path).find('\0'), std::string::npos) << "the last to close cut the file to its rows";
    testhost::RemoveFolder(folder);
}

// Two players, each a process of its own with one copy and two threads
// writing flat out, into one file.
TEST(LogFile, TwoProcessesShareOneFileWithEveryRowWhole)
{
    std::string folder = testhost::CreateFreshFolder();
    ASSERT_FALSE(folder.empty());
    std::string path = folder + "\\shared.log";
    HANDLE children[2];
    for (int c = 0; c < 2; c++) {
        children[c] = StartChild("child_player.exe",
                                 "write-log \"" + path + "\" in_test.dll " + std::to_string(2 * c) + " 2 " +
                                     std::to_string(SharedRecords),
                                 folder);
        ASSERT_NE(children[c], nullptr);
    }
    for (HANDLE child : children)
        EXPECT_EQ(EndOfChild(child, PatienceMs), 0u) << "a child's exit code";
    ExpectEveryRowWholeAndInOrder(FileRows(path), 4, 2);
    EXPECT_EQ(RawFileBytesAt(path).find('\0'), std::string::npos) << "the last to close cut the file to its rows";
    testhost::RemoveFolder(folder);
}

namespace {

const int FlatOutWriters = 6;
const DWORD FlatOutMs = 1000;

struct TimedWriter {
    Out_Module *out;
    int writer;
    DWORD until;
    int records;
};

void WriteUntil(TimedWriter *writer)
{
    while ((LONG)(GetTickCount() - writer->until) < 0 && writer->records < 99999)
        writer->out->Write(gBlock, writer->writer * 100000 + writer->records++);
}

DWORD WINAPI WriteUntilThread(void *context)
{
    WriteUntil(static_cast<TimedWriter *>(context));
    return 0;
}

} // namespace

// Six writers flat out, the player's thread among them: every row whole,
// each writer's in its order, and none starved by the others: each gets
// at least a fifth of the mean number of records into the file.
TEST(LogFile, SixWritersFlatOutEachGetTheirShare)
{
    PluginHost host;
    SetLogFile(host, "flatout.log");
    WriteSwitch(host, "bLogOutput_Write", true);
    ASSERT_TRUE(Started(host));
    ShowWindow(host.LogWindow(), SW_HIDE);
    Out_Module *out = ScriptOf(host)->module->outMod;
    DWORD until = GetTickCount() + FlatOutMs;
    TimedWriter writers[FlatOutWriters];
    HANDLE threads[FlatOutWriters - 1];
    for (int w = 0; w < FlatOutWriters; w++)
        writers[w] = { out, w, until, 0 };
    for (int w = 1; w < FlatOutWriters; w++)
        threads[w - 1] = CreateThread(nullptr, 0, WriteUntilThread, &writers[w], 0, nullptr);
    WriteUntil(&writers[0]);
    WaitForMultipleObjects(FlatOutWriters - 1, threads, TRUE, PatienceMs);
    for (HANDLE thread : threads)
        CloseHandle(thread);
    host.Quit();

    std::vector<int> records = RecordsOfEachWriter(FileRows(host.Folder() + "flatout.log"), FlatOutWriters, 1);
    double mean = 0;
    for (const TimedWriter &writer : writers)
        mean += writer.records / (double)FlatOutWriters;
    for (int w = 0; w < FlatOutWriters; w++) {
        EXPECT_EQ(records[w], writers[w].records) << "writer " << w << ": a record not in the file";
        EXPECT_GE(writers[w].records, mean / 5) << "writer " << w << " starved; the mean is " << mean;
    }
}
