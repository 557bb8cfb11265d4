// The log file and the fault lines, through the real DLL: a plug-in that
// crashes the player leaves the log of its last calls and a line for the
// fault; the file follows the list line for line; a file that cannot be
// had costs nothing but a line in the window.
#include "ChildProcess.h"
#include "PluginTestSupport.h"
#include "TempFolder.h"

#include <algorithm>
#include <cstdio>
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
    EXPECT_EQ(FileRows(host.Folder() + "relay.log"), items);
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

TEST(LogFile, ASecondRunAppendsBehindTheFirst)
{
    std::string folder = testhost::CreateFreshFolder();
    ASSERT_FALSE(folder.empty());
    std::string path = folder + "\\runs.log";
    for (int run = 0; run < 2; run++) {
        PluginHost host;
        SetLogFile(host, path);
        ASSERT_TRUE(Started(host));
        host.Module()->SetVolume(100 + run);
        host.Quit();
    }
    std::vector<std::string> texts = Stripped(FileRows(path));
    const std::vector<std::string> calls = { "Input::Init()", " ", "Input::SetVolume( int volume )",
                                             "   volume = 100", " ", "Input::Quit()", " " };
    size_t run = BannerLineCount + calls.size();
    ASSERT_EQ(texts.size(), 2 * run);
    std::vector<std::string> second = LinesFrom(texts, run);
    texts.resize(run);
    EXPECT_TRUE(StartsWithBanner(texts));
    EXPECT_EQ(LinesFrom(texts, BannerLineCount), calls);
    EXPECT_TRUE(StartsWithBanner(second)) << "the second run's banner marks where it begins";
    std::vector<std::string> secondCalls = calls;
    secondCalls[3] = "   volume = 101";
    EXPECT_EQ(LinesFrom(second, BannerLineCount), secondCalls);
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
    std::vector<std::string> rows = FileRows(host.Folder() + "threads.log");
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
    ASSERT_GE(texts.size(), BannerLineCount + 2 + 2 + 6 + 8 + 5 + 1) << FileBytes(logFile);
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

    std::vector<std::string> texts = Stripped(FileRows(logFile));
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

// Every row of a file that `writers` threads filled with SharedRecords
// Write records each, writer w writing the sizes w * 100000 + 0, 1, ...:
// each row whole (a line the relay writes, behind its time prefix), every
// record there, and each writer's sizes in its order.
void ExpectEveryRowWholeAndInOrder(const std::vector<std::string> &rows, int writers)
{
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
            ASSERT_TRUE(w >= 0 && w < writers) << row;
            ASSERT_EQ(size % 100000, next[w]) << "writer " << w << " out of order or a row lost";
            next[w]++;
            continue;
        }
        headers += text == "Output::Write( char * data, int size )";
        data += text == "   data = ...";
        if (std::find(others.begin(), others.end(), text) == others.end() &&
            text.compare(0, 8, "https://") != 0 && unknown++ < 5)
            ADD_FAILURE() << "a row the relay never writes: \"" << row << "\"";
    }
    EXPECT_EQ(unknown, 0);
    for (int w = 0; w < writers; w++)
        EXPECT_EQ(next[w], SharedRecords) << "writer " << w;
    EXPECT_EQ(headers, writers * SharedRecords);
    EXPECT_EQ(data, writers * SharedRecords);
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
    ExpectEveryRowWholeAndInOrder(FileRows(path), 4);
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
    ExpectEveryRowWholeAndInOrder(FileRows(path), 4);
    testhost::RemoveFolder(folder);
}
