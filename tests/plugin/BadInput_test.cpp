// Hostile calls through the real DLL and the test host: null pointers,
// texts far longer than a line, modules and players that leave slots
// empty, output calls before any Play, a log window destroyed from
// outside, and a plug-in whose path runs up to the 260-character limit.
// Texts that end nowhere before an unreadable page, passed by the player
// or left so by the slave, are read no further than the line can show.
// Each must end without a crash, an overrun or a hang, with a defined
// record.  (Null file names and titles of the ordinary calls, and a single
// empty slave slot, stand with the Input relay's own tests.)
#include "PluginTestSupport.h"
#include "TempFolder.h"

#include "MessageBoxWatcher.h"

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using testhost::Fakes;
using testhost::MessageBoxWatcher;

namespace {

// Every line with a value is formatted into a buffer of 512 bytes: a
// longer one is cut to its first 511 characters.
const size_t LongestLine = 511;

std::string Cut(const std::string &line)
{
    return line.substr(0, LongestLine);
}

// Texts of 5,000 and 100,000 characters, in writable buffers as the
// player passes them.
std::vector<char> LongText(size_t length, char letter)
{
    std::vector<char> text(length + 1, letter);
    text[length] = '\0';
    return text;
}

std::vector<char> gText5000 = LongText(5000, 'a');
std::vector<char> gText100000 = LongText(100000, 'b');
char gFile[] = "C:\\Music\\Hostile.scr";
// The player's title buffer, large enough for what a slave might write.
char gTitle[100100];
int gSpecNch, gWaveNch;

std::string Quoted(const char *name, const std::vector<char> &text)
{
    return std::string("   ") + name + " = \"" + text.data() + "\"";
}

// Writes a long title into the player's buffer, after the slave's own.
void WriteLongTitle(SlaveCall, void *context)
{
    strcpy(gTitle, static_cast<const char *>(context));
}

// Texts with no terminator up to a page that cannot be read: as long as
// the line can show of them after its own characters, and a whole page.
const size_t ShownOfFn = LongestLine - strlen("   fn = \"");
const size_t ShownOfFile = LongestLine - strlen("   file = \"");
const size_t ShownOfTitle = LongestLine - strlen("   title = \"");
UnterminatedText gGuardedFn(ShownOfFn, 'f');
UnterminatedText gGuardedFile(ShownOfFile, 'g');
UnterminatedText gGuardedTitle(ShownOfTitle, 't');
UnterminatedText gGuardedPageTitle(4096, 'p');

std::string CutLine(const char *name, size_t length, char letter)
{
    return Cut(std::string("   ") + name + " = \"" + std::string(length, letter));
}

// The slave leaves the player's title buffer unterminated: it fills the
// whole buffer, given as its end, with letters.
struct TitleFill {
    char *title;
    size_t length;
    char letter;
};

void FillTitle(SlaveCall, void *context)
{
    const TitleFill *fill = static_cast<const TitleFill *>(context);
    memset(fill->title, fill->letter, fill->length);
}

TitleFill gTitleFill = { gGuardedTitle.Text(), ShownOfTitle, 't' };
TitleFill gPageTitleFill = { gGuardedPageTitle.Text(), 4096, 'p' };

struct Scene {
    In_Module &module;   // the plug-in's, as the player calls it
    In_Module &slave;    // the slave's, whose callbacks and outMod lead into the relay
    SlaveScript &script;
};

struct HostileCase {
    const char *name;
    std::function<int(Scene &)> call;
    int result;                          // what the call must return (0 for none)
    std::vector<std::string> record;     // the lines it must add to the log
    const char *reaches;                 // the fake the call must reach, or null
};

void PrintTo(const HostileCase &row, std::ostream *out)
{
    *out << row.name;
}

const std::string InfoBoxHeader = "Input::InfoBox( char * file, HWND hwndParent )";
const std::string GetFileInfoHeader =
    "Input::GetFileInfo( char * file, char * title, int * length_in_ms )";
const std::string VSAGetModeHeader = "Core::VSAGetMode( int * specNch, int * waveNch )";
const std::string FileLine = "   file = \"C:\\Music\\Hostile.scr\"";

const HostileCase HostileCases[] = {
    // Null pointers, each in turn.
    { "InfoBoxNullFile", [](Scene &s) { return s.module.InfoBox(nullptr, nullptr); }, 0,
      { InfoBoxHeader, "   file = \"NULL\"", "result = 0", " " }, nullptr },
    { "GetFileInfoAllNull",
      [](Scene &s) { s.module.GetFileInfo(nullptr, nullptr, nullptr); return 0; }, 0,
      { GetFileInfoHeader, "   file = \"NULL\"", "   title = \"NULL\"", "   length_in_ms = -1",
        " " },
      nullptr },
    { "EQSetNullData", [](Scene &s) { s.module.EQSet(1, nullptr, 5); return 0; }, 0,
      { "Input::EQSet( int on, char data[ 10 ], int preamp )", "   on = 1", "   data: NULL",
        "   preamp = 5", " " },
      nullptr },
    { "VSAGetModeBothNull", [](Scene &s) { return s.slave.VSAGetMode(nullptr, nullptr); }, 0,
      { VSAGetModeHeader, "   *specNch = -1", "   *waveNch = -1", "result = 0", " " },
      "Core::VSAGetMode" },
    { "VSAGetModeNullSpecNch",
      [](Scene &s) {
          Fakes().answers.VSAGetModeWaveNch = 2;
          return s.slave.VSAGetMode(nullptr, &gWaveNch);
      },
      0, { VSAGetModeHeader, "   *specNch = -1", "   *waveNch = 2", "result = 0", " " },
      "Core::VSAGetMode" },
    { "VSAGetModeNullWaveNch",
      [](Scene &s) {
          Fakes().answers.VSAGetModeSpecNch = 3;
          return s.slave.VSAGetMode(&gSpecNch, nullptr);
      },
      0, { VSAGetModeHeader, "   *specNch = 3", "   *waveNch = -1", "result = 0", " " },
      "Core::VSAGetMode" },
    { "SAAddPCMDataNull", [](Scene &s) { s.slave.SAAddPCMData(nullptr, 2, 16, 100); return 0; },
      0,
      { "Core::SAAddPCMData( void * PCMData, int nch, int bps, int timestamp )",
        "   PCMData = ...", "   nch = 2", "   bps = 16", "   timestamp = 100", " " },
      "Core::SAAddPCMData" },
    { "VSAAddPCMDataNull",
      [](Scene &s) { s.slave.VSAAddPCMData(nullptr, 2, 16, 100); return 0; }, 0,
      { "Core::VSAAddPCMData( void * PCMData, int nch, int bps, int timestamp )",
        "   PCMData = ...", "   nch = 2", "   bps = 16", "   timestamp = 100", " " },
      "Core::VSAAddPCMData" },
    { "SAAddNull", [](Scene &s) { s.slave.SAAdd(nullptr, 100, 1); return 0; }, 0,
      { "Core::SAAdd( void * data, int timestamp, int csa )", "   data = ...",
        "   timestamp = 100", "   csa = 1", " " },
      "Core::SAAdd" },
    { "VSAAddNull", [](Scene &s) { s.slave.VSAAdd(nullptr, 100); return 0; }, 0,
      { "Core::VSAAdd( void * data, int timestamp )", "   data = ...", "   timestamp = 100",
        " " },
      "Core::VSAAdd" },
    { "DspDoSamplesNull",
      [](Scene &s) { return s.slave.dsp_dosamples(nullptr, 576, 16, 2, 44100); }, 0,
      { "Core::dsp_dosamples( short int * samples, int numsamples, int bps, int nch, int srate )",
        "   samples = ...", "   numsamples = 576", "   bps = 16", "   nch = 2",
        "   srate = 44100", "result = 0", " " },
      "Core::dsp_dosamples" },
    { "OutputWriteNull", [](Scene &s) { return s.slave.outMod->Write(nullptr, 0); }, 0,
      { "Output::Write( char * data, int size )", "   data = ...", "   size = 0", "result = 0",
        " " },
      "Output::Write" },

    // Texts far longer than a line: the line is cut, the call gets the text.
    { "PlayName5000", [](Scene &s) { return s.module.Play(gText5000.data()); }, 0,
      { "Input::Play( char * fn )", Cut(Quoted("fn", gText5000)), "result = 0", " " },
      nullptr },
    { "PlayName100000", [](Scene &s) { return s.module.Play(gText100000.data()); }, 0,
      { "Input::Play( char * fn )", Cut(Quoted("fn", gText100000)), "result = 0", " " },
      nullptr },
    { "IsOurFileName100000", [](Scene &s) { return s.module.IsOurFile(gText100000.data()); }, 0,
      { "Input::IsOurFile( char * fn )", Cut(Quoted("fn", gText100000)), "result = 0", " " },
      nullptr },
    { "InfoBoxFile100000",
      [](Scene &s) { return s.module.InfoBox(gText100000.data(), nullptr); }, 0,
      { InfoBoxHeader, Cut(Quoted("file", gText100000)), "result = 0", " " }, nullptr },
    { "GetFileInfoFile100000",
      [](Scene &s) { s.module.GetFileInfo(gText100000.data(), gTitle, nullptr); return 0; }, 0,
      { GetFileInfoHeader, Cut(Quoted("file", gText100000)), "   title = \"\"",
        "   length_in_ms = -1", " " },
      nullptr },
    { "GetFileInfoTitle5000",
      [](Scene &s) {
          s.script.hooks[SlaveCallIndex(SlaveCall::GetFileInfo)] = WriteLongTitle;
          s.script.hookContexts[SlaveCallIndex(SlaveCall::GetFileInfo)] = gText5000.data();
          s.module.GetFileInfo(gFile, gTitle, nullptr);
          return 0;
      },
      0,
      { GetFileInfoHeader, FileLine, Cut(Quoted("title", gText5000)), "   length_in_ms = -1",
        " " },
      nullptr },
    { "GetFileInfoTitle100000",
      [](Scene &s) {
          s.script.hooks[SlaveCallIndex(SlaveCall::GetFileInfo)] = WriteLongTitle;
          s.script.hookContexts[SlaveCallIndex(SlaveCall::GetFileInfo)] = gText100000.data();
          s.module.GetFileInfo(gFile, gTitle, nullptr);
          return 0;
      },
      0,
      { GetFileInfoHeader, FileLine, Cut(Quoted("title", gText100000)),
        "   length_in_ms = -1", " " },
      nullptr },

    // Texts that end nowhere, up to an unreadable page: the line shows what
    // it can and nothing past it is read.
    { "PlayNameUnterminated", [](Scene &s) { return s.module.Play(gGuardedFn.Text()); }, 0,
      { "Input::Play( char * fn )", CutLine("fn", ShownOfFn, 'f'), "result = 0", " " }, nullptr },
    { "IsOurFileNameUnterminated",
      [](Scene &s) { return s.module.IsOurFile(gGuardedFn.Text()); }, 0,
      { "Input::IsOurFile( char * fn )", CutLine("fn", ShownOfFn, 'f'), "result = 0", " " },
      nullptr },
    { "InfoBoxFileUnterminated",
      [](Scene &s) { return s.module.InfoBox(gGuardedFile.Text(), nullptr); }, 0,
      { InfoBoxHeader, CutLine("file", ShownOfFile, 'g'), "result = 0", " " }, nullptr },
    { "GetFileInfoFileUnterminated",
      [](Scene &s) { s.module.GetFileInfo(gGuardedFile.Text(), gTitle, nullptr); return 0; }, 0,
      { GetFileInfoHeader, CutLine("file", ShownOfFile, 'g'), "   title = \"\"",
        "   length_in_ms = -1", " " },
      nullptr },
    { "GetFileInfoTitleUnterminated",
      [](Scene &s) {
          s.script.hooks[SlaveCallIndex(SlaveCall::GetFileInfo)] = FillTitle;
          s.script.hookContexts[SlaveCallIndex(SlaveCall::GetFileInfo)] = &gTitleFill;
          s.module.GetFileInfo(gFile, gGuardedTitle.Text(), nullptr);
          return 0;
      },
      0,
      { GetFileInfoHeader, FileLine, CutLine("title", ShownOfTitle, 't'), "   length_in_ms = -1",
        " " },
      nullptr },
    { "GetFileInfoTitleUnterminatedPage",
      [](Scene &s) {
          s.script.hooks[SlaveCallIndex(SlaveCall::GetFileInfo)] = FillTitle;
          s.script.hookContexts[SlaveCallIndex(SlaveCall::GetFileInfo)] = &gPageTitleFill;
          s.module.GetFileInfo(gFile, gGuardedPageTitle.Text(), nullptr);
          return 0;
      },
      0,
      { GetFileInfoHeader, FileLine, CutLine("title", 4096, 'p'), "   length_in_ms = -1", " " },
      nullptr },
};

class HostileCall : public ::testing::TestWithParam<HostileCase> {};

} // namespace

TEST_P(HostileCall, EndsWithItsRecord)
{
    const HostileCase &row = GetParam();
    PluginHost host;
    SwitchOnFrequentCalls(host);
    ASSERT_TRUE(Started(host));
    ShowWindow(host.LogWindow(), SW_HIDE);
    char track[] = "C:\\Music\\Track.scr";
    ASSERT_EQ(host.Module()->Play(track), 0);   // takes up the output plug-in
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    Scene scene = { *host.Module(), *script->module, *script };
    gTitle[0] = '\0';
    size_t mark = host.LogLines().size();

    EXPECT_EQ(row.call(scene), row.result);

    std::vector<std::string> added = LinesFrom(host.LogLines(), mark);
    EXPECT_EQ(added, row.record);
    for (const std::string &line : added)
        EXPECT_LE(line.size(), LongestLine);
    if (row.reaches != nullptr) {
        EXPECT_EQ(Fakes().CallsNamed(row.reaches).size(), 1u) << "the call reached the player";
    }
}

INSTANTIATE_TEST_SUITE_P(BadInput, HostileCall, ::testing::ValuesIn(HostileCases),
                         [](const ::testing::TestParamInfo<HostileCase> &info) {
                             return std::string(info.param.name);
                         });

namespace {

// Every output call of the slave, through its outMod, with the results
// added up; the four slots the relay does not offer are called too.
int CallEveryOutputSlot(Out_Module *out)
{
    static char data[2304];
    int sum = out->Open(44100, 2, 16, -1, -1);
    sum += out->Write(data, sizeof data);
    sum += out->CanWrite();
    sum += out->IsPlaying();
    sum += out->Pause(1);
    out->SetVolume(200);
    out->SetPan(-20);
    out->Flush(1000);
    sum += out->GetOutputTime();
    sum += out->GetWrittenTime();
    out->Close();
    out->Config(nullptr);
    out->About(nullptr);
    out->Init();
    out->Quit();
    return sum;
}

const std::vector<std::string> OutputHeaders = {
    "Output::Open( int sr, int nch, int bps, int bufferlenms, int prebufferms )",
    "Output::Write( char * data, int size )",
    "Output::CanWrite()",
    "Output::IsPlaying()",
    "Output::Pause( int new_state )",
    "Output::SetVolume( int v )",
    "Output::SetPan( int p )",
    "Output::Flush( int pos )",
    "Output::GetOutputTime()",
    "Output::GetWrittenTime()",
    "Output::Close()",
};

// Every callback of the slave into the player, with the results added up.
int CallEveryCoreSlot(In_Module &slave)
{
    static short samples[2304];
    int specNch = 0, waveNch = 0;
    slave.SAVSAInit(10, 44100);
    slave.SAAddPCMData(samples, 2, 16, 0);
    int sum = slave.SAGetMode();
    slave.SAAdd(samples, 0, 1);
    slave.VSAAddPCMData(samples, 2, 16, 0);
    sum += slave.VSAGetMode(&specNch, &waveNch);
    slave.VSAAdd(samples, 0);
    slave.VSASetInfo(44100, 2);
    sum += slave.dsp_isactive();
    sum += slave.dsp_dosamples(samples, 576, 16, 2, 44100);
    slave.SetInfo(128, 44, 1, 1);
    slave.SAVSADeInit();
    return sum;
}

const std::vector<std::string> CoreHeaders = {
    "Core::SAVSAInit( int maxlatency_in_ms, int srate )",
    "Core::SAAddPCMData( void * PCMData, int nch, int bps, int timestamp )",
    "Core::SAGetMode()",
    "Core::SAAdd( void * data, int timestamp, int csa )",
    "Core::VSAAddPCMData( void * PCMData, int nch, int bps, int timestamp )",
    "Core::VSAGetMode( int * specNch, int * waveNch )",
    "Core::VSAAdd( void * data, int timestamp )",
    "Core::VSASetInfo( int srate, int nch )",
    "Core::dsp_isactive()",
    "Core::dsp_dosamples( short int * samples, int numsamples, int bps, int nch, int srate )",
    "Core::SetInfo( int bitrate, int srate, int stereo, int synched )",
    "Core::SAVSADeInit()",
};

// The result lines among the lines.
std::vector<std::string> Results(const std::vector<std::string> &lines)
{
    std::vector<std::string> results;
    for (const std::string &line : lines) {
        if (line.compare(0, 9, "result = ") == 0)
            results.push_back(line);
    }
    return results;
}

} // namespace

// A slave whose module is all empty slots: the plug-in lives its whole
// life, Init to Quit, forwarding nothing and answering 0.
TEST(BadInput, ASlaveWithEveryFunctionSlotEmpty)
{
    PluginHost host;
    SwitchOnFrequentCalls(host);
    PreloadedSlave preloaded(host);
    SlaveScript *script = preloaded.Script();
    ASSERT_NE(script, nullptr);
    for (int call = 0; call < SlaveCallCount; call++) {
        script->nullSlots[call] = true;
        script->results[call] = 7;   // what the slave would answer, had it been called
    }
    ASSERT_TRUE(Started(host));
    int sum = 0;
    for (int call = 0; call < SlaveCallCount; call++) {
        SlaveCall c = static_cast<SlaveCall>(call);
        if (c != SlaveCall::Init && c != SlaveCall::Quit)
            sum += CallThroughModule(*host.Module(), c);
    }
    EXPECT_EQ(sum, 0) << "every call with a result returned 0";
    std::vector<std::string> lines = host.LogLines();
    std::vector<std::string> headers;
    size_t namedEmpty = 0;
    for (const std::string &header : HeaderLines(lines)) {
        const std::string named = " is empty in the slave's record";
        if (header.size() > named.size() && header.compare(header.size() - named.size(), named.size(), named) == 0)
            namedEmpty++;
        else if (header.find(" is empty in the slave's record") == std::string::npos)
            headers.push_back(header);
    }
    EXPECT_EQ(namedEmpty, static_cast<size_t>(SlaveCallCount)) << "each empty slot named once at the entry";
    EXPECT_EQ(headers.size(), static_cast<size_t>(SlaveCallCount - 1)) << "Init and 16 more";
    for (const std::string &result : Results(lines))
        EXPECT_EQ(result, "result = 0");
    host.Quit();
    EXPECT_EQ(script->callCount, 0) << "nothing reached the slave";
    EXPECT_EQ(host.LogWindow(), nullptr);
}

// A player that fills neither its callback slots nor outMod: the slave's
// callbacks and output calls reach nothing, answer 0 and are recorded.
TEST(BadInput, APlayerThatLeavesEverySlotEmpty)
{
    PluginHost host;
    SwitchOnFrequentCalls(host);
    ASSERT_TRUE(Loaded(host));
    host.Module()->hMainWindow = host.MainWindow();
    host.Module()->Init();
    char track[] = "C:\\Music\\Track.scr";
    ASSERT_EQ(host.Module()->Play(track), 0);
    In_Module &slave = *ScriptOf(host)->module;
    size_t mark = host.LogLines().size();

    EXPECT_EQ(CallEveryCoreSlot(slave), 0);
    EXPECT_EQ(CallEveryOutputSlot(slave.outMod), 0);

    std::vector<std::string> added = LinesFrom(host.LogLines(), mark);
    EXPECT_EQ(HeaderLines(added), Joined(CoreHeaders, OutputHeaders));
    for (const std::string &result : Results(added))
        EXPECT_EQ(result, "result = 0");
    EXPECT_TRUE(Fakes().Calls().empty()) << "the player's fakes were never installed";
    host.Quit();
}

// Output calls that come before the first Play find no output plug-in
// taken up yet: they answer 0 and are recorded; after Play they arrive.
TEST(BadInput, OutputCallsBeforeTheFirstPlay)
{
    PluginHost host;
    SwitchOnFrequentCalls(host);
    ASSERT_TRUE(Started(host));
    Out_Module *out = ScriptOf(host)->module->outMod;
    Fakes().answers.Write = 5;
    size_t mark = host.LogLines().size();

    EXPECT_EQ(CallEveryOutputSlot(out), 0);

    std::vector<std::string> added = LinesFrom(host.LogLines(), mark);
    EXPECT_EQ(HeaderLines(added), OutputHeaders);
    for (const std::string &result : Results(added))
        EXPECT_EQ(result, "result = 0");
    EXPECT_TRUE(Fakes().Calls().empty());

    char track[] = "C:\\Music\\Track.scr";
    ASSERT_EQ(host.Module()->Play(track), 0);
    char data[16] = "";
    EXPECT_EQ(out->Write(data, sizeof data), 5);
    EXPECT_EQ(Fakes().CallsNamed("Output::Write").size(), 1u);
}

namespace {

DWORD WINAPI WriteFromAnotherThread(void *context)
{
    static char data[2304];
    Out_Module *out = static_cast<Out_Module *>(context);
    for (int i = 0; i < 1000; i++)
        out->Write(data, sizeof data);
    return 0;
}

int ReadPlacementValue(const PluginHost &host, const char *key)
{
    std::string section = "Morvix, " + host.PluginName();
    return static_cast<int>(GetPrivateProfileIntA(section.c_str(), key, -12345,
                                                  (host.Folder() + "plugin.ini").c_str()));
}

} // namespace

// The log window destroyed by someone else: calls go on, from every
// thread, without a window; Quit keeps the placement that was loaded.
TEST(BadInput, TheLogWindowDestroyedFromOutside)
{
    PluginHost host;
    WriteSwitch(host, "bLogOutput_Write", true);
    const char *const keys[] = { "xNormalPosition", "yNormalPosition", "cxNormalPosition",
                                 "cyNormalPosition" };
    const int values[] = { 123, 45, 401, 302 };
    std::string section = "Morvix, " + host.PluginName();
    for (int i = 0; i < 4; i++) {
        WritePrivateProfileStringA(section.c_str(), keys[i], std::to_string(values[i]).c_str(),
                                   (host.Folder() + "plugin.ini").c_str());
    }
    ASSERT_TRUE(Started(host));
    HWND log = host.LogWindow();
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(DestroyWindow(log));
    EXPECT_EQ(host.LogWindow(), nullptr);

    char track[] = "C:\\Music\\Track.scr";
    EXPECT_EQ(host.Module()->Play(track), 0);
    HANDLE writer = CreateThread(nullptr, 0, WriteFromAnotherThread,
                                 ScriptOf(host)->module->outMod, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(writer, 60000), WAIT_OBJECT_0);
    CloseHandle(writer);
    host.Module()->Stop();
    testhost::PumpMessages();
    EXPECT_EQ(Fakes().CallsNamed("Output::Write").size(), 1000u);
    EXPECT_EQ(ScriptOf(host)->calls[KeptSlaveCalls(ScriptOf(host)) - 1].call, SlaveCall::Stop);
    host.Quit();

    for (int i = 0; i < 4; i++)
        EXPECT_EQ(ReadPlacementValue(host, keys[i]), values[i]) << keys[i];
}

namespace {

// A copy of the plug-in and its slave in a folder nested so deep under the
// temporary folder that the plug-in's full path has the given length.
class DeepInstall {
public:
    DeepInstall(size_t pathLength, const std::string &name) : name_(name)
    {
        // A fresh folder of this process's own: one left behind by an earlier
        // process of the same number (one that was ended) is passed over.
        folder_ = testhost::CreateFreshFolder();
        if (folder_.empty()) {
            error_ = "cannot create a folder under the temporary folder";
            return;
        }
        folders_.push_back(folder_);
        folder_ += "\\";
        if (pathLength < folder_.size() + name.size() + 2) {
            error_ = "the temporary folder is too long for this path";
            return;
        }
        // Components of 99 letters and a backslash, the last one shorter.
        size_t remaining = pathLength - name.size() - folder_.size();
        while (remaining > 0) {
            size_t component = remaining > 120 ? 100 : remaining;
            folder_ += std::string(component - 1, 'd') + "\\";
            remaining -= component;
            if (!MakeFolder())
                return;
        }
        std::string program = testhost::ProgramFolder();
        if (!CopyFileA((program + "in_morvix.dll").c_str(), PluginPath().c_str(), FALSE))
            error_ = "cannot copy the plug-in to a path of " + std::to_string(pathLength);
        slaveCopied_ = CopyFileA((program + "slave_script.dll").c_str(), SlavePath().c_str(), FALSE) != 0;
    }
    ~DeepInstall()
    {
        DeleteFileA(SlavePath().c_str());
        DeleteFileA(PluginPath().c_str());
        DeleteFileA((folder_ + "plugin.ini").c_str());
        for (size_t i = folders_.size(); i > 0; i--)
            RemoveDirectoryA(folders_[i - 1].c_str());
    }
    DeepInstall(const DeepInstall &) = delete;
    DeepInstall &operator=(const DeepInstall &) = delete;

    const std::string &Error() const { return error_; }
    const std::string &Folder() const { return folder_; }
    std::string PluginPath() const { return folder_ + name_; }
    std::string SlavePath() const { return folder_ + "slave_" + name_; }
    bool SlaveCopied() const { return slaveCopied_; }

private:
    bool MakeFolder()
    {
        if (!CreateDirectoryA(folder_.c_str(), nullptr)) {
            error_ = "cannot create a folder of " + std::to_string(folder_.size()) + " characters";
            return false;
        }
        folders_.push_back(folder_);
        return true;
    }

    std::string name_;
    std::string folder_;
    std::string error_;
    std::vector<std::string> folders_;
    bool slaveCopied_ = false;
};

enum LongPathOutcome { Works, Refused, EitherWay };

struct LongPathCase {
    const char *name;
    size_t pathLength;
    const char *fileName;
    LongPathOutcome outcome;
};

void PrintTo(const LongPathCase &row, std::ostream *out)
{
    *out << row.name;
}

// The module path is read into 253 characters, so that the slave's path,
// six longer, still fits 260: a path of 252 is read whole, one of 254 or
// more is cut short (and the slave's name with it).  At 253 it depends on
// whether the platform keeps the last character or the terminator.
const LongPathCase LongPathCases[] = {
    { "Path200", 200, "in_test.dll", Works },
    { "Path252", 252, "in_test.dll", Works },
    { "Path253", 253, "in_test.dll", EitherWay },
    { "Path254", 254, "in_test.dll", Refused },
    { "Path259", 259, "in_test.dll", Refused },
    // A three-letter name: the folder is as long as it can be while the
    // profile's path still fits, and then one longer.
    { "ShortName252", 252, "a.x", Works },
    { "ShortName253", 253, "a.x", EitherWay },
};

class LongPath : public ::testing::TestWithParam<LongPathCase> {};

} // namespace

TEST_P(LongPath, LoadsTheSlaveOrRefusesWithTheMessage)
{
    const LongPathCase &row = GetParam();
    DeepInstall install(row.pathLength, row.fileName);
    if (!install.Error().empty())
        GTEST_SKIP() << "this platform cannot set the case up: " << install.Error();
    ASSERT_EQ(install.PluginPath().size(), row.pathLength);

    MessageBoxWatcher watcher("Slave plugin error");
    HMODULE plugin = LoadLibraryA(install.PluginPath().c_str());
    ASSERT_NE(plugin, nullptr);
    GetInModuleFunction entry = reinterpret_cast<GetInModuleFunction>(
        reinterpret_cast<void *>(GetProcAddress(plugin, "winampGetInModule2")));
    ASSERT_NE(entry, nullptr);
    In_Module *module = entry();
    bool worked = module != nullptr;
    if (worked) {
        EXPECT_NE(GetModuleHandleA(install.SlavePath().c_str()), nullptr) << "the slave is loaded";
        module->Init();
        module->Quit();
    }
    FreeLibrary(plugin);

    size_t boxes = watcher.Seen().size();
    if (row.outcome == Works) {
        EXPECT_TRUE(worked);
    } else if (row.outcome == Refused) {
        EXPECT_FALSE(worked);
    }
    EXPECT_EQ(boxes, worked ? 0u : 1u) << "a refusal shows the one message, a success none";
    if (worked && install.Folder().size() + strlen("plugin.ini") <= MAX_PATH - 1) {
        EXPECT_NE(GetFileAttributesA((install.Folder() + "plugin.ini").c_str()),
                  INVALID_FILE_ATTRIBUTES) << "the settings were saved beside the plug-in";
    }
    RecordProperty("outcome", worked ? "works" : "refused");
}

INSTANTIATE_TEST_SUITE_P(BadInput, LongPath, ::testing::ValuesIn(LongPathCases),
                         [](const ::testing::TestParamInfo<LongPathCase> &info) {
                             return std::string(info.param.name);
                         });

// A module path spelt with forward slashes, the nearest thing to a path
// without a backslash: if the loader hands it back so, the plug-in finds
// no folder and refuses with its message; if it hands back backslashes,
// the plug-in works as usual.  Either way nothing crashes.
TEST(BadInput, AModulePathWithoutBackslashes)
{
    PluginHost host;
    ASSERT_EQ(host.SetupError(), "");
    std::string slashed = host.PluginPath();
    for (char &c : slashed) {
        if (c == '\\')
            c = '/';
    }
    MessageBoxWatcher watcher("Slave plugin error");
    HMODULE plugin = LoadLibraryA(slashed.c_str());
    ASSERT_NE(plugin, nullptr);
    char path[MAX_PATH] = "";
    GetModuleFileNameA(plugin, path, sizeof path);
    bool backslashed = strchr(path, '\\') != nullptr;
    GetInModuleFunction entry = reinterpret_cast<GetInModuleFunction>(
        reinterpret_cast<void *>(GetProcAddress(plugin, "winampGetInModule2")));
    ASSERT_NE(entry, nullptr);
    In_Module *module = entry();
    if (module != nullptr) {
        module->Init();
        module->Quit();
    }
    FreeLibrary(plugin);
    RecordProperty("module_path", path);
    EXPECT_EQ(module != nullptr, backslashed) << path;
    EXPECT_EQ(watcher.Seen().size(), backslashed ? 0u : 1u);
}
