// The Input relay through the real DLL, one row per call: the slave gets
// the same arguments, the player gets the slave's result unchanged, and
// the log gets the call's record, its first lines before the slave runs
// and the rest after it.
#include "PluginTestSupport.h"

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Writable arrays, since the module's calls take char * parameters. They are globals so that the
// table below can hold their addresses: the rows compare pointers, not just text, to show that the
// slave got the very buffer the player passed.
char gFile[] = "C:\\Music\\Take Five.scr";
char gTitle[512];
int gLength;
// Ten bands from one end of a signed char to the other. The cast is needed because 0x80 is 128,
// which braces would refuse to narrow; as a signed char it is -128, the first number in the
// expected data line.
char gBands[10] = { static_cast<char>(0x80), 0x7F, 0, 1, -1, 12, -12, 100, -100, 5 };

// Goes through intptr_t so that a negative value keeps its sign: Handle(-2) is a handle with the
// top bits set, which the record must show as -2.
HWND Handle(intptr_t value)
{
    return reinterpret_cast<HWND>(value);
}

// Turns a pointer into a number, so that pointers, handles and ints fit in one args list.
intptr_t Value(const void *pointer)
{
    return reinterpret_cast<intptr_t>(pointer);
}

// What the slave writes in GetFileInfo, and what the caller's buffers
// hold before it.
const char SlaveTitle[] = "Take Five";
// The rows spell this number out in their length_in_ms lines, as they do the title, so the two
// must change together.
const int SlaveLength = 324000;
const char UntouchedTitle[] = "untouched";
// Differs from the -1 logged for a null length pointer and from the slave's 324000, so a logged
// -99 can only be the caller's own value.
const int UntouchedLength = -99;

// One row drives all four tests below: invoke makes the call, args and slaveResult check the
// forward, and before and after check the log. A call without a result has its whole record in
// before, closing " " line included, and leaves after empty.
struct InputCase {
    const char *name;
    SlaveCall call;
    std::function<int(In_Module &)> invoke;   // the player's call; 0 for a call without result
    // At most three; the ones a row leaves out are expected to arrive as 0.
    std::vector<intptr_t> args;               // what the slave must receive
    // Must stay 0 for a call without result, since invoke returns 0 there and the two are
    // compared.
    int slaveResult;                          // what the slave answers
    // Read only by the test that leaves the profile alone; false for GetLength and GetOutputTime.
    bool defaultOn;                           // the call's switch is on by default
    std::vector<std::string> before;          // record lines written before the forward
    std::vector<std::string> after;           // and after it
};

// GoogleTest finds this by argument lookup and prints the row's name in failures in place of its
// raw bytes.
void PrintTo(const InputCase &row, std::ostream *out)
{
    *out << row.name;
}

// These strings must stay above the table: objects at namespace scope in one file are built in
// order of definition, and the rows copy them while being built.
const std::string GetFileInfoHeader =
    "Input::GetFileInfo( char * file, char * title, int * length_in_ms )";
const std::string FileLine = "   file = \"C:\\Music\\Take Five.scr\"";
// Same path under another label: the record names the parameter, which is fn in IsOurFile and Play
// but file in GetFileInfo and InfoBox.
const std::string FnLine = "   fn = \"C:\\Music\\Take Five.scr\"";

// The first member becomes part of the test's name, so it must be unique and made of letters and
// digits. Extra rows for one call cover null pointers, negative numbers and a failing result; a
// null text is logged as "NULL" and a null length as -1.
const InputCase InputCases[] = {
    { "Config", SlaveCall::Config, [](In_Module &r) { r.Config(Handle(4660)); return 0; },
      { 4660 }, 0, true,
      { "Input::Config( HWND hwndParent )", "   hwndParent = 4660", " " }, {} },
    { "ConfigHandleAboveTwoToThe31", SlaveCall::Config,
      [](In_Module &r) { r.Config(Handle(-2)); return 0; },
      { -2 }, 0, true,
      { "Input::Config( HWND hwndParent )", "   hwndParent = -2", " " }, {} },
    { "About", SlaveCall::About, [](In_Module &r) { r.About(Handle(4660)); return 0; },
      { 4660 }, 0, true,
      { "Input::About( HWND hwndParent )", "   hwndParent = 4660", " " }, {} },
    { "GetFileInfo", SlaveCall::GetFileInfo,
      [](In_Module &r) { r.GetFileInfo(gFile, gTitle, &gLength); return 0; },
      { Value(gFile), Value(gTitle), Value(&gLength) }, 0, true,
      { GetFileInfoHeader, FileLine },
      { "   title = \"Take Five\"", "   length_in_ms = 324000", " " } },
    { "GetFileInfoNullFile", SlaveCall::GetFileInfo,
      [](In_Module &r) { r.GetFileInfo(nullptr, gTitle, &gLength); return 0; },
      { 0, Value(gTitle), Value(&gLength) }, 0, true,
      { GetFileInfoHeader, "   file = \"NULL\"" },
      { "   title = \"Take Five\"", "   length_in_ms = 324000", " " } },
    { "GetFileInfoNullTitle", SlaveCall::GetFileInfo,
      [](In_Module &r) { r.GetFileInfo(gFile, nullptr, &gLength); return 0; },
      { Value(gFile), 0, Value(&gLength) }, 0, true,
      { GetFileInfoHeader, FileLine },
      { "   title = \"NULL\"", "   length_in_ms = 324000", " " } },
    { "GetFileInfoNullLength", SlaveCall::GetFileInfo,
      [](In_Module &r) { r.GetFileInfo(gFile, gTitle, nullptr); return 0; },
      { Value(gFile), Value(gTitle), 0 }, 0, true,
      { GetFileInfoHeader, FileLine },
      { "   title = \"Take Five\"", "   length_in_ms = -1", " " } },
    { "InfoBox", SlaveCall::InfoBox, [](In_Module &r) { return r.InfoBox(gFile, Handle(4660)); },
      { Value(gFile), 4660 }, 3, true,
      { "Input::InfoBox( char * file, HWND hwndParent )", FileLine }, { "result = 3", " " } },
    { "IsOurFile", SlaveCall::IsOurFile, [](In_Module &r) { return r.IsOurFile(gFile); },
      { Value(gFile) }, 1, true,
      { "Input::IsOurFile( char * fn )", FnLine }, { "result = 1", " " } },
    { "IsOurFileNull", SlaveCall::IsOurFile, [](In_Module &r) { return r.IsOurFile(nullptr); },
      { 0 }, 0, true,
      { "Input::IsOurFile( char * fn )", "   fn = \"NULL\"" }, { "result = 0", " " } },
    { "Play", SlaveCall::Play, [](In_Module &r) { return r.Play(gFile); },
      { Value(gFile) }, 0, true,
      { "Input::Play( char * fn )", FnLine }, { "result = 0", " " } },
    { "PlayNull", SlaveCall::Play, [](In_Module &r) { return r.Play(nullptr); },
      { 0 }, 0, true,
      { "Input::Play( char * fn )", "   fn = \"NULL\"" }, { "result = 0", " " } },
    { "PlayFails", SlaveCall::Play, [](In_Module &r) { return r.Play(gFile); },
      { Value(gFile) }, -1, true,
      { "Input::Play( char * fn )", FnLine }, { "result = -1", " " } },
    { "Pause", SlaveCall::Pause, [](In_Module &r) { r.Pause(); return 0; },
      {}, 0, true, { "Input::Pause()", " " }, {} },
    { "UnPause", SlaveCall::UnPause, [](In_Module &r) { r.UnPause(); return 0; },
      {}, 0, true, { "Input::UnPause()", " " }, {} },
    { "IsPaused", SlaveCall::IsPaused, [](In_Module &r) { return r.IsPaused(); },
      {}, 1, true, { "Input::IsPaused()" }, { "result = 1", " " } },
    { "Stop", SlaveCall::Stop, [](In_Module &r) { r.Stop(); return 0; },
      {}, 0, true, { "Input::Stop()", " " }, {} },
    { "GetLength", SlaveCall::GetLength, [](In_Module &r) { return r.GetLength(); },
      {}, 324000, false, { "Input::GetLength()" }, { "result = 324000", " " } },
    { "GetOutputTime", SlaveCall::GetOutputTime, [](In_Module &r) { return r.GetOutputTime(); },
      {}, -1500, false, { "Input::GetOutputTime()" }, { "result = -1500", " " } },
    { "SetOutputTime", SlaveCall::SetOutputTime, [](In_Module &r) { r.SetOutputTime(60000); return 0; },
      { 60000 }, 0, true,
      { "Input::SetOutputTime( int time_in_ms )", "   time_in_ms = 60000", " " }, {} },
    { "SetOutputTimeNegative", SlaveCall::SetOutputTime,
      [](In_Module &r) { r.SetOutputTime(-5); return 0; },
      { -5 }, 0, true,
      { "Input::SetOutputTime( int time_in_ms )", "   time_in_ms = -5", " " }, {} },
    { "SetVolume", SlaveCall::SetVolume, [](In_Module &r) { r.SetVolume(255); return 0; },
      { 255 }, 0, true, { "Input::SetVolume( int volume )", "   volume = 255", " " }, {} },
    { "SetVolumeNegative", SlaveCall::SetVolume, [](In_Module &r) { r.SetVolume(-1); return 0; },
      { -1 }, 0, true, { "Input::SetVolume( int volume )", "   volume = -1", " " }, {} },
    { "SetPanLeft", SlaveCall::SetPan, [](In_Module &r) { r.SetPan(-127); return 0; },
      { -127 }, 0, true, { "Input::SetPan( int pan )", "   pan = -127", " " }, {} },
    { "SetPanRight", SlaveCall::SetPan, [](In_Module &r) { r.SetPan(127); return 0; },
      { 127 }, 0, true, { "Input::SetPan( int pan )", "   pan = 127", " " }, {} },
    { "EQSet", SlaveCall::EQSet, [](In_Module &r) { r.EQSet(1, gBands, -20); return 0; },
      { 1, Value(gBands), -20 }, 0, true,
      { "Input::EQSet( int on, char data[ 10 ], int preamp )", "   on = 1",
        "   data: [-128, 127, 0, 1, -1, 12, -12, 100, -100, 5]", "   preamp = -20", " " },
      {} },
    { "EQSetOff", SlaveCall::EQSet, [](In_Module &r) { r.EQSet(0, gBands, 63); return 0; },
      { 0, Value(gBands), 63 }, 0, true,
      { "Input::EQSet( int on, char data[ 10 ], int preamp )", "   on = 0",
        "   data: [-128, 127, 0, 1, -1, 12, -12, 100, -100, 5]", "   preamp = 63", " " },
      {} },
};

// The log as it stood while the slave ran its call.
struct LogAtCall {
    const PluginHost *host;
    // First the whole log, then cut by RunRow to the lines the call itself added.
    std::vector<std::string> lines;
    // Tells a hook that never ran from one that ran and found no lines.
    bool called;
};

void CaptureLog(SlaveCall, void *context)
{
    LogAtCall *seen = static_cast<LogAtCall *>(context);
    seen->lines = seen->host->LogLines();
    seen->called = true;
}

// The buffers are shared by all rows, so each run must reset them or it would see what an earlier
// one left.
void ResetCallersBuffers()
{
    strcpy(gTitle, UntouchedTitle);
    gLength = UntouchedLength;
}

// The slave keeps a pointer to seen, which must therefore outlive the call. The title and length
// are set for every row, though only GetFileInfo uses them.
void ScriptSlave(SlaveScript *script, const InputCase &row, LogAtCall *seen)
{
    int call = SlaveCallIndex(row.call);
    script->results[call] = row.slaveResult;
    strcpy(script->fileInfoTitle, SlaveTitle);
    script->fileInfoLength = SlaveLength;
    script->hooks[call] = CaptureLog;
    script->hookContexts[call] = seen;
}

void ExpectForwardedOnce(const SlaveScript *script, int callsBefore, const InputCase &row)
{
    // Guards the read below: with 5 calls before and 6 now, the new record is calls[5]. A failure
    // here leaves only this function, and RunRow goes on.
    ASSERT_EQ(script->callCount, callsBefore + 1) << "the slave got the call exactly once";
    const SlaveCallRecord &received = script->calls[callsBefore];
    EXPECT_EQ(received.call, row.call);
    for (size_t i = 0; i < 3; i++) {
        intptr_t expected = i < row.args.size() ? row.args[i] : 0;
        EXPECT_EQ(received.args[i], expected) << "argument " << i + 1;
    }
    // The pointer was compared above; this compares the ten bytes the slave saw through it.
    if (row.call == SlaveCall::EQSet) {
        EXPECT_EQ(memcmp(received.eqBands, gBands, sizeof gBands), 0);
    }
}

// Writes every Input switch into the profile before the plug-in loads.
void WriteInputSwitches(const PluginHost &host, bool on)
{
    for (int call = 0; call < SlaveCallCount; call++)
        WriteSwitch(host, InputSwitchKey(static_cast<SlaveCall>(call)), on);
}

// RunRow returns void because the ASSERT macros need that, so its results go out through pointers.
class InputRelay : public ::testing::TestWithParam<InputCase> {
protected:
    // Starts the host, makes the row's call and checks the forward;
    // returns the lines the call added and, through seen, the lines that
    // stood in the log while the slave ran.
    void RunRow(PluginHost &host, LogAtCall *seen, std::vector<std::string> *added)
    {
        const InputCase &row = GetParam();
        ASSERT_TRUE(Started(host));
        SlaveScript *script = ScriptOf(host);
        ASSERT_NE(script, nullptr);
        *seen = LogAtCall{ &host, {}, false };
        ScriptSlave(script, row, seen);
        ResetCallersBuffers();
        // Taken after the start, whose banner and Init record would otherwise count as lines of
        // this call.
        size_t mark = host.LogLines().size();
        int callsBefore = script->callCount;

        int result = row.invoke(*host.Module());

        EXPECT_EQ(result, row.slaveResult);
        ExpectForwardedOnce(script, callsBefore, row);
        ASSERT_TRUE(seen->called);
        // The snapshot holds the log from its beginning, so it is cut at the same mark as the
        // final log.
        seen->lines = LinesFrom(seen->lines, mark);
        *added = LinesFrom(host.LogLines(), mark);
    }
};

} // namespace

TEST_P(InputRelay, ForwardsAndWritesItsRecordAtTheDefaultSwitches)
{
    const InputCase &row = GetParam();
    PluginHost host;
    LogAtCall seen;
    std::vector<std::string> added;
    RunRow(host, &seen, &added);
    // An ASSERT that fails in RunRow ends only RunRow; without this check the test would go on
    // with unfilled results.
    if (HasFatalFailure())
        return;
    if (row.defaultOn) {
        EXPECT_EQ(seen.lines, row.before) << "the lines that stood before the slave ran";
        EXPECT_EQ(added, Joined(row.before, row.after));
    } else {
        // The forward is still checked in RunRow, so a silent call is known to have reached the
        // slave.
        EXPECT_EQ(added, std::vector<std::string>{}) << "the switch is off by default";
    }
    // The call is tested first because rows such as Pause have no args[1] to read. In GetFileInfo
    // that argument is the title, and the null-title row has no buffer to compare.
    if (row.call == SlaveCall::GetFileInfo && row.args[1] != 0) {
        EXPECT_STREQ(gTitle, SlaveTitle) << "the slave wrote into the player's buffer";
    }
}

// The only test here that sees the records of GetLength and GetOutputTime while their slave
// answers, so it compares the lines without looking at defaultOn.
TEST_P(InputRelay, WithItsSwitchOnWritesItsRecord)
{
    const InputCase &row = GetParam();
    PluginHost host;
    WriteInputSwitches(host, true);
    LogAtCall seen;
    std::vector<std::string> added;
    RunRow(host, &seen, &added);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(seen.lines, row.before) << "the lines that stood before the slave ran";
    EXPECT_EQ(added, Joined(row.before, row.after));
}

// The snapshot is not compared: if nothing was added by the end, only the forward, checked in
// RunRow, is left to prove.
TEST_P(InputRelay, WithItsSwitchOffForwardsAndWritesNothing)
{
    PluginHost host;
    WriteInputSwitches(host, false);
    LogAtCall seen;
    std::vector<std::string> added;
    RunRow(host, &seen, &added);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(added, std::vector<std::string>{});
}

// A slave whose module leaves the slot null is not called: the call
// returns 0, the player's buffers stay as they were, and the record is
// written as for any call, with a line that says the slot is empty (after
// the record, for one that closes before the forward).
TEST_P(InputRelay, WithTheSlavesSlotNullReturnsZeroAndWritesItsRecord)
{
    const InputCase &row = GetParam();
    PluginHost host;
    WriteInputSwitches(host, true);
    PreloadedSlave preloaded(host);
    SlaveScript *script = preloaded.Script();
    ASSERT_NE(script, nullptr);
    script->nullSlots[SlaveCallIndex(row.call)] = true;
    ASSERT_TRUE(Started(host));
    ASSERT_EQ(reinterpret_cast<void **>(script->module)[SlotOfSlaveCall(row.call)], nullptr);
    ResetCallersBuffers();
    size_t mark = host.LogLines().size();
    int callsBefore = script->callCount;

    EXPECT_EQ(row.invoke(*host.Module()), 0);

    EXPECT_EQ(script->callCount, callsBefore) << "nothing reached the slave";
    std::vector<std::string> withTheEmptySlot = row.before;
    if (row.after.empty()) {
        std::string name = row.before[0].substr(0, row.before[0].find('('));
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        withTheEmptySlot.push_back(name + " is empty in the slave's record: not called");
        withTheEmptySlot.push_back(" ");
    } else {
        withTheEmptySlot.push_back("   (empty in the slave's record: not called)");
    }
    std::vector<std::string> expected;
    for (std::string line : Joined(withTheEmptySlot, row.after)) {
        if (line.compare(0, 9, "result = ") == 0)
            line = "result = 0";
        else if (line == "   title = \"Take Five\"")
            line = "   title = \"untouched\"";
        else if (line == "   length_in_ms = 324000")
            line = "   length_in_ms = -99";
        expected.push_back(line);
    }
    EXPECT_EQ(LinesFrom(host.LogLines(), mark), expected);
    EXPECT_STREQ(gTitle, UntouchedTitle);
    EXPECT_EQ(gLength, UntouchedLength);
}

// Runs each row through all four tests, named after the row, as in Calls/InputRelay with PlayFails
// at the end.
INSTANTIATE_TEST_SUITE_P(Calls, InputRelay, ::testing::ValuesIn(InputCases),
                         [](const ::testing::TestParamInfo<InputCase> &info) {
                             return std::string(info.param.name);
                         });
