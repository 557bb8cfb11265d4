// The exports the player looks up by name after the entry, through the
// real DLL: a name is found exactly when the slave exports it; before the
// entry, after a refused one and after Quit a call answers "not handled"
// and reaches no slave; every call passes its arguments and its result
// unchanged and writes its record; readers on several threads at once
// each get their own data, their lines in order.
#include "PluginTestSupport.h"

#include "MessagePump.h"
#include "SamplePlayer.h"
#include "ToneSignal.h"

#include <cstdio>
#include <cwchar>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Turns a pointer into the integer form the slave's script stores arguments in, so that an
// expected row can compare addresses and plain numbers in one vector.
intptr_t Value(const void *pointer)
{
    return reinterpret_cast<intptr_t>(pointer);
}

// The way back from Value for window handles: the tests pass made-up numbers such as 4660, which
// are only compared and logged here and need not name a real window.
HWND Handle(intptr_t value)
{
    return reinterpret_cast<HWND>(value);
}

// Fetches the script through which a test sets the slave's answers and reads the calls it
// received. The result is null both when no slave is loaded and when the slave has no
// GetExportScript, so callers check it before use.
ExportScript *ExportScriptIn(HMODULE slave)
{
    if (slave == nullptr)
        return nullptr;
    // The step through void * keeps compilers from warning about a cast between unrelated function
    // types.
    GetExportScriptFunction get = reinterpret_cast<GetExportScriptFunction>(
        reinterpret_cast<void *>(GetProcAddress(slave, "GetExportScript")));
    return get != nullptr ? get() : nullptr;
}

// The 15 functions as GetProcAddress finds them in a module, null where
// it finds none.
struct Exports {
    // Indexed by the integer value of ExportCall. It is a snapshot: a lookup made later can find
    // other names, which is why the tests build a new Exports after each change of state and
    // compare it with the earlier one.
    FARPROC functions[ExportCallCount];

    // A null module gives a table of nulls instead of a lookup in the running program, which is
    // what GetProcAddress would do with a null handle.
    explicit Exports(HMODULE module)
    {
        for (int i = 0; i < ExportCallCount; i++)
            functions[i] = module ? GetProcAddress(module, ExportCallName(ExportCall(i))) : nullptr;
    }
    // Nothing checks that Function fits the call, so the caller must name the matching type; a
    // wrong one would pass the arguments wrongly. A missing function comes back as null, so ask
    // Has first where the name may be absent.
    template <typename Function>
    Function Get(ExportCall call) const
    {
        return reinterpret_cast<Function>(reinterpret_cast<void *>(functions[int(call)]));
    }
    bool Has(ExportCall call) const { return functions[int(call)] != nullptr; }
};

// What the calls of the tests pass.
const char gFn[] = "C:\\Music\\Blue in Green.scr";
// The wide file name spells the same text as the narrow one, so the rows of both forms can expect
// the same FnLine in the record.
const wchar_t gFnW[] = L"C:\\Music\\Blue in Green.scr";
const char gArtist[] = "artist";
const char gTitleValue[] = "So What";
const wchar_t gTitleValueW[] = L"So What";
// The buffers and numbers from here on are globals because the rows of ExportCases hold their
// addresses as expected arguments while the rows' lambdas pass them later; both must mean the same
// object.
char gDest[64];
wchar_t gDestW[64];
wchar_t gName[32];
int gSize, gBps, gNch, gSrate, gKill;
char gData[4096];

// Calls every export of the table once with ordinary arguments and gives
// their results; a function the table lacks is not called (its result
// reads 0).
std::vector<intptr_t> CallEach(const Exports &e)
{
    std::vector<intptr_t> results;
    // A missing function still adds a 0, so each result keeps its place. The calls below must
    // follow the order of ExportCall, because the tests compare this vector with ones they fill by
    // counting from 0 to ExportCallCount.
    auto add = [&](ExportCall call, const std::function<intptr_t()> &invoke) {
        results.push_back(e.Has(call) ? invoke() : 0);
    };
    add(ExportCall::GetExtendedFileInfo, [&] {
        return e.Get<GetExtendedFileInfoFunction>(ExportCall::GetExtendedFileInfo)(gFn, gArtist, gDest, 64);
    });
    add(ExportCall::GetExtendedFileInfoW, [&] {
        return e.Get<GetExtendedFileInfoWFunction>(ExportCall::GetExtendedFileInfoW)(gFnW, gArtist, gDestW, 64);
    });
    add(ExportCall::SetExtendedFileInfo, [&] {
        return e.Get<SetExtendedFileInfoFunction>(ExportCall::SetExtendedFileInfo)(gFn, gArtist, gTitleValue);
    });
    add(ExportCall::SetExtendedFileInfoW, [&] {
        return e.Get<SetExtendedFileInfoWFunction>(ExportCall::SetExtendedFileInfoW)(gFnW, gArtist, gTitleValueW);
    });
    add(ExportCall::WriteExtendedFileInfo,
        [&] { return e.Get<WriteExtendedFileInfoFunction>(ExportCall::WriteExtendedFileInfo)(); });
    // The lambda captures the loop's variable by reference, which is sound because add invokes it
    // before the loop moves on.
    for (ExportCall open : { ExportCall::Open, ExportCall::OpenFloat }) {
        add(open, [&] { return e.Get<ExtendedReadOpenFunction>(open)(gFn, &gSize, &gBps, &gNch, &gSrate); });
    }
    for (ExportCall open : { ExportCall::OpenW, ExportCall::OpenWFloat }) {
        add(open, [&] { return e.Get<ExtendedReadOpenWFunction>(open)(gFnW, &gSize, &gBps, &gNch, &gSrate); });
    }
    add(ExportCall::GetData, [&] {
        return e.Get<ExtendedReadGetDataFunction>(ExportCall::GetData)(1, gData, sizeof gData, &gKill);
    });
    add(ExportCall::SetTime,
        [&] { return e.Get<ExtendedReadSetTimeFunction>(ExportCall::SetTime)(1, 1000); });
    // Close returns nothing, so the lambda supplies a 0. This is why the tests expect 0 at its
    // place even when the slave has the function and answers 7 elsewhere.
    add(ExportCall::Close, [&] {
        e.Get<ExtendedReadCloseFunction>(ExportCall::Close)(1);
        return 0;
    });
    add(ExportCall::UseUnifiedFileInfoDlg,
        [&] { return e.Get<UseUnifiedFileInfoDlgFunction>(ExportCall::UseUnifiedFileInfoDlg)(gFnW); });
    // The pane function returns a window handle, which Value turns into a number so that it fits
    // the list of results.
    add(ExportCall::AddUnifiedFileInfoPane, [&] {
        return Value(e.Get<AddUnifiedFileInfoPaneFunction>(ExportCall::AddUnifiedFileInfoPane)(
            0, gFnW, nullptr, gName, 32));
    });
    add(ExportCall::UninstallPlugin, [&] {
        return e.Get<UninstallPluginFunction>(ExportCall::UninstallPlugin)(nullptr, nullptr, 0);
    });
    return results;
}

// Every export answers as a slave that handles it: any "not handled"
// then comes from the relay.
void AnswerEverything(ExportScript *script)
{
    // The number only has to differ from 0, the relay's "not handled". It can be set only once the
    // slave is loaded, since the script is found through the slave's module.
    for (intptr_t &result : script->results)
        result = 7;
}

// One build of the slave and the names it is meant to export. The mask is written by hand and
// checked against the slave itself, so a wrongly built slave fails on its own line and does not
// pass as a relay that agrees with it.
struct ExportSet {
    // Becomes the last part of the test's name, so it must be unique among the sets and hold only
    // letters, digits or underscores.
    const char *name;
    const char *slave;
    unsigned int exports;   // the slave's, one bit per ExportCall
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes; it must stay in the namespace of ExportSet.
void PrintTo(const ExportSet &set, std::ostream *out)
{
    *out << set.name;
}

// Holds no state of its own: each set gets a new host inside the test body.
class SlaveExportSet : public ::testing::TestWithParam<ExportSet> {};

} // namespace

// Before the entry every name is found and answers "not handled"; after
// it exactly the slave's names are, each answering as the slave does;
// after Quit every name is found again and answers "not handled".
TEST_P(SlaveExportSet, TheRelayListsANameExactlyWhenTheSlaveExportsIt)
{
    PluginHost host("in_test.dll", GetParam().slave);
    ASSERT_TRUE(host.SetupError().empty()) << host.SetupError();
    // The test takes its own reference to the relay before the entry runs. It makes the lookup
    // before the entry possible and keeps the relay's code mapped after Quit, when the old
    // function pointers are compared and called again.
    HMODULE relay = LoadLibraryA(host.PluginPath().c_str());
    ASSERT_NE(relay, nullptr);

    // Must be taken before Started, since these pointers stand for a player that looks the names
    // up too early and keeps them.
    Exports atLoad(relay);
    for (int i = 0; i < ExportCallCount; i++)
        EXPECT_TRUE(atLoad.functions[i] != nullptr) << ExportCallName(ExportCall(i)) << " at load";
    // With no slave behind them the functions must return 0 by themselves. The loop above has
    // shown that none is null, so these zeros come from real calls and not from CallEach's filler.
    EXPECT_EQ(CallEach(atLoad), std::vector<intptr_t>(ExportCallCount, 0));
    EXPECT_EQ(host.SlaveModule(), nullptr) << "no call loads the slave";

    ASSERT_TRUE(Started(host));
    ExportScript *script = ExportScriptIn(host.SlaveModule());
    ASSERT_NE(script, nullptr);
    // Without this a 0 from the slave could not be told from a 0 that the relay gives for a
    // function it does not pass on.
    AnswerEverything(script);
    Exports slave(host.SlaveModule());
    Exports afterEntry(relay);
    std::vector<intptr_t> expected;
    // Each name is checked in three steps: the slave against the mask, the relay against the
    // slave, and the relay's pointer against the one found at load. The same pass builds the
    // results that both CallEach comparisons below expect.
    for (int i = 0; i < ExportCallCount; i++) {
        SCOPED_TRACE(ExportCallName(ExportCall(i)));
        // Picks the bit of this export. With 0xA21, index 9 gives 0xA21 >> 9 = 5, whose lowest bit
        // is 1, so the function is expected; index 10 gives 2, whose lowest bit is 0, so it is
        // not.
        bool built = (GetParam().exports >> i) & 1;
        EXPECT_EQ(slave.Has(ExportCall(i)), built) << "the slave as built";
        EXPECT_EQ(afterEntry.Has(ExportCall(i)), slave.Has(ExportCall(i)));
        if (afterEntry.Has(ExportCall(i))) {
            EXPECT_EQ(afterEntry.functions[i], atLoad.functions[i]) << "the relay's own function";
        }
        // Close is left out because it has no result to carry the 7; CallEach reports 0 for it
        // either way.
        bool answers = built && ExportCall(i) != ExportCall::Close;
        expected.push_back(answers ? 7 : 0);
    }
    EXPECT_EQ(CallEach(afterEntry), expected);
    // What the lookup made before the entry found reaches the slave too,
    // where the slave has the function.
    EXPECT_EQ(CallEach(atLoad), expected);
    // The entry's own export stays.
    EXPECT_NE(GetProcAddress(relay, "winampGetInModule2"), nullptr);

    // The slave is gone after this, as the next line checks, so script and the pointers in slave
    // must not be used any more. Those in atLoad belong to the relay and stay valid until
    // FreeLibrary.
    host.Quit();
    EXPECT_EQ(host.SlaveModule(), nullptr);
    Exports afterQuit(relay);
    for (int i = 0; i < ExportCallCount; i++)
        EXPECT_EQ(afterQuit.functions[i], atLoad.functions[i]) << ExportCallName(ExportCall(i)) << " after Quit";
    EXPECT_EQ(CallEach(afterQuit), std::vector<intptr_t>(ExportCallCount, 0));
    FreeLibrary(relay);
}

// The masks count bits in the order CallEach makes its calls. 0xA21 has bits 0, 5, 9 and 11 set:
// GetExtendedFileInfo, Open, GetData and Close. 0x7FFF sets the lowest 15 bits, one for each
// export.
INSTANTIATE_TEST_SUITE_P(, SlaveExportSet,
                         ::testing::Values(ExportSet{ "Every", "slave_script.dll", 0x7FFF },
                                           ExportSet{ "None", "slave_noexports.dll", 0 },
                                           ExportSet{ "AnsiOnly", "slave_ansiexports.dll", 0xE75 },
                                           ExportSet{ "WideOnly", "slave_wideexports.dll", 0x3F9A },
                                           ExportSet{ "ReaderWithoutSetTime", "slave_noseek.dll", 0xA21 }),
                         [](const ::testing::TestParamInfo<ExportSet> &info) { return info.param.name; });

// A slave the entry refuses has no functions: no name is listed, and a
// function found before the entry answers "not handled".
TEST(ExportRelay, AfterARefusedEntryNoNameIsListedAndACallAnswersNotHandled)
{
    PluginHost host("in_test.dll", "slave_versionFF.dll");
    HMODULE relay = LoadLibraryA(host.PluginPath().c_str());
    ASSERT_NE(relay, nullptr);
    // This table is taken before the entry and the next one after it, because the lookup changes
    // between them: a name can be found while nothing is decided yet, but not once the slave has
    // been refused.
    Exports atLoad(relay);
    // A null module from the entry is the refusal itself; the checks below would mean nothing if
    // the slave had been accepted.
    ASSERT_EQ(host.Load(), nullptr);
    Exports afterEntry(relay);
    for (int i = 0; i < ExportCallCount; i++)
        EXPECT_FALSE(afterEntry.Has(ExportCall(i))) << ExportCallName(ExportCall(i));
    EXPECT_EQ(CallEach(atLoad), std::vector<intptr_t>(ExportCallCount, 0));
    // The entry's own name is not one of the relayed ones, so hiding those must leave it in place.
    EXPECT_NE(GetProcAddress(relay, "winampGetInModule2"), nullptr);
    FreeLibrary(relay);
}

namespace {

// One call through the relay: what the slave must receive, what it
// answers, and the call's whole record.
struct ExportCase {
    const char *name;
    // Says both which of the script's results is set before the call and which function the slave
    // must report as called.
    ExportCall call;
    // Makes the call on the table it is given, so the row can be built long before a relay is
    // loaded.
    std::function<intptr_t(const Exports &)> invoke;
    // Only as many values as the function has parameters; the test expects 0 in the slave's
    // remaining argument slots.
    std::vector<intptr_t> args;
    intptr_t slaveResult;
    // The lines in order, including the single blank that closes a record, so an extra or missing
    // line fails the comparison.
    std::vector<std::string> record;
};

// Keeps a failure's message to the row's name; the function object and the vectors would print as
// noise.
void PrintTo(const ExportCase &row, std::ostream *out)
{
    *out << row.name;
}

const std::string GetInfoHeader =
    "Export::winampGetExtendedFileInfo( const char * fn, const char * field, char * dest, size_t destlen )";
const std::string GetInfoWHeader =
    "Export::winampGetExtendedFileInfoW( const wchar_t * fn, const char * field, wchar_t * dest, size_t "
    "destlen )";
const std::string FnLine = "   fn = \"C:\\Music\\Blue in Green.scr\"";
// Shared by the plain and the float form of open, whose headers differ only in the function's name
// put in front.
const std::string OpenParameters = "( const char * fn, int * size, int * bps, int * nch, int * srate )";
const std::string OpenWParameters = "( const wchar_t * fn, int * size, int * bps, int * nch, int * srate )";
// These are the numbers LoggingHost::Start writes into the script's openFormat, so the two places
// must change together.
const std::vector<std::string> FormatLines = { "   *size = 88200", "   *bps = 16", "   *nch = 2",
                                               "   *srate = 44100" };
const std::string PaneHeader =
    "Export::winampAddUnifiedFileInfoPane( int n, const wchar_t * fn, HWND parent, wchar_t * name, "
    "size_t namelen )";

// Appends then to first. Nested calls build an open record from three parts: header and file name,
// the format lines, then the result and the closing blank.
std::vector<std::string> Lines(std::vector<std::string> first, const std::vector<std::string> &then)
{
    return Joined(std::move(first), then);
}

// Each row gives, in order, the test's name, the export, the call, the arguments the slave must
// see, the slave's answer and the record. A changed argument in a lambda needs the same change in
// the argument list and in the record.
std::vector<ExportCase> ExportCases()
{
    return {
        { "GetExtendedFileInfo", ExportCall::GetExtendedFileInfo,
          [](const Exports &e) {
              return e.Get<GetExtendedFileInfoFunction>(ExportCall::GetExtendedFileInfo)(gFn, gArtist, gDest, 64);
          },
          { Value(gFn), Value(gArtist), Value(gDest), 64 }, 1,
          { GetInfoHeader, FnLine, "   field = \"artist\"", "   destlen = 64", "   dest = \"Miles Davis\"",
            "result = 1", " " } },
        { "GetExtendedFileInfoNotHandled", ExportCall::GetExtendedFileInfo,
          [](const Exports &e) {
              // The same call as above with the answer 0: the buffer is then not the slave's to
              // describe, so the record shows dest as "..." and not as text.
              return e.Get<GetExtendedFileInfoFunction>(ExportCall::GetExtendedFileInfo)(gFn, gArtist, gDest, 64);
          },
          { Value(gFn), Value(gArtist), Value(gDest), 64 }, 0,
          { GetInfoHeader, FnLine, "   field = \"artist\"", "   destlen = 64", "   dest = ...", "result = 0",
            " " } },
        { "GetExtendedFileInfoCutToDestlen", ExportCall::GetExtendedFileInfo,
          [](const Exports &e) {
              // The size counts the terminator: of "Miles Davis" a buffer of 6 holds "Miles" and
              // the closing zero. The null field reaches the slave as 0 and is written as "NULL".
              return e.Get<GetExtendedFileInfoFunction>(ExportCall::GetExtendedFileInfo)(gFn, nullptr, gDest, 6);
          },
          { Value(gFn), 0, Value(gDest), 6 }, 1,
          { GetInfoHeader, FnLine, "   field = \"NULL\"", "   destlen = 6", "   dest = \"Miles\"", "result = 1",
            " " } },
        { "GetExtendedFileInfoW", ExportCall::GetExtendedFileInfoW,
          [](const Exports &e) {
              return e.Get<GetExtendedFileInfoWFunction>(ExportCall::GetExtendedFileInfoW)(gFnW, gArtist, gDestW, 64);
          },
          { Value(gFnW), Value(gArtist), Value(gDestW), 64 }, 1,
          { GetInfoWHeader, FnLine, "   field = \"artist\"", "   destlen = 64", "   dest = \"Miles Davis\"",
            "result = 1", " " } },
        { "GetExtendedFileInfoWNullFile", ExportCall::GetExtendedFileInfoW,
          [](const Exports &e) {
              // A null wide file name must be passed on as null and logged as "NULL" without being
              // read.
              return e.Get<GetExtendedFileInfoWFunction>(ExportCall::GetExtendedFileInfoW)(nullptr, gArtist, gDestW, 64);
          },
          { 0, Value(gArtist), Value(gDestW), 64 }, 0,
          { GetInfoWHeader, "   fn = \"NULL\"", "   field = \"artist\"", "   destlen = 64", "   dest = ...",
            "result = 0", " " } },
        { "SetExtendedFileInfo", ExportCall::SetExtendedFileInfo,
          [](const Exports &e) {
              return e.Get<SetExtendedFileInfoFunction>(ExportCall::SetExtendedFileInfo)(gFn, gArtist, gTitleValue);
          },
          { Value(gFn), Value(gArtist), Value(gTitleValue) }, 1,
          { "Export::winampSetExtendedFileInfo( const char * fn, const char * field, const char * value )", FnLine,
            "   field = \"artist\"", "   value = \"So What\"", "result = 1", " " } },
        { "SetExtendedFileInfoW", ExportCall::SetExtendedFileInfoW,
          [](const Exports &e) {
              return e.Get<SetExtendedFileInfoWFunction>(ExportCall::SetExtendedFileInfoW)(gFnW, gArtist, gTitleValueW);
          },
          { Value(gFnW), Value(gArtist), Value(gTitleValueW) }, 0,
          { "Export::winampSetExtendedFileInfoW( const wchar_t * fn, const char * field, const wchar_t * value )",
            FnLine, "   field = \"artist\"", "   value = \"So What\"", "result = 0", " " } },
        { "WriteExtendedFileInfo", ExportCall::WriteExtendedFileInfo,
          [](const Exports &e) {
              return e.Get<WriteExtendedFileInfoFunction>(ExportCall::WriteExtendedFileInfo)();
          },
          {}, 1, { "Export::winampWriteExtendedFileInfo()", "result = 1", " " } },
        { "Open", ExportCall::Open,
          [](const Exports &e) {
              return e.Get<ExtendedReadOpenFunction>(ExportCall::Open)(gFn, &gSize, &gBps, &gNch, &gSrate);
          },
          { Value(gFn), Value(&gSize), Value(&gBps), Value(&gNch), Value(&gSrate) }, 5,
          Lines({ "Export::winampGetExtendedRead_open" + OpenParameters, FnLine }, Lines(FormatLines, { "result = 5", " " })) },
        { "OpenFails", ExportCall::Open,
          [](const Exports &e) {
              // The null bps shows as -1 in the record, since there is no number to read. The
              // other three show the zeros the test body stores before the call, as the slave
              // fills in no format when it answers -1.
              return e.Get<ExtendedReadOpenFunction>(ExportCall::Open)(gFn, &gSize, nullptr, &gNch, &gSrate);
          },
          { Value(gFn), Value(&gSize), 0, Value(&gNch), Value(&gSrate) }, -1,
          { "Export::winampGetExtendedRead_open" + OpenParameters, FnLine, "   *size = 0", "   *bps = -1",
            "   *nch = 0", "   *srate = 0", "result = -1", " " } },
        { "OpenFloat", ExportCall::OpenFloat,
          [](const Exports &e) {
              return e.Get<ExtendedReadOpenFunction>(ExportCall::OpenFloat)(gFn, &gSize, &gBps, &gNch, &gSrate);
          },
          { Value(gFn), Value(&gSize), Value(&gBps), Value(&gNch), Value(&gSrate) }, 6,
          Lines({ "Export::winampGetExtendedRead_open_float" + OpenParameters, FnLine },
                Lines(FormatLines, { "result = 6", " " })) },
        { "OpenW", ExportCall::OpenW,
          [](const Exports &e) {
              return e.Get<ExtendedReadOpenWFunction>(ExportCall::OpenW)(gFnW, &gSize, &gBps, &gNch, &gSrate);
          },
          { Value(gFnW), Value(&gSize), Value(&gBps), Value(&gNch), Value(&gSrate) }, 7,
          Lines({ "Export::winampGetExtendedRead_openW" + OpenWParameters, FnLine },
                Lines(FormatLines, { "result = 7", " " })) },
        { "OpenWFloat", ExportCall::OpenWFloat,
          [](const Exports &e) {
              return e.Get<ExtendedReadOpenWFunction>(ExportCall::OpenWFloat)(gFnW, &gSize, &gBps, &gNch, &gSrate);
          },
          { Value(gFnW), Value(&gSize), Value(&gBps), Value(&gNch), Value(&gSrate) }, 8,
          Lines({ "Export::winampGetExtendedRead_openW_float" + OpenWParameters, FnLine },
                Lines(FormatLines, { "result = 8", " " })) },
        { "GetData", ExportCall::GetData,
          [](const Exports &e) {
              // The data itself is not logged, only "...", even when the call succeeds; the result
              // of 4096 is the full size of gData.
              return e.Get<ExtendedReadGetDataFunction>(ExportCall::GetData)(5, gData, sizeof gData, &gKill);
          },
          { 5, Value(gData), 4096, Value(&gKill) }, 4096,
          { "Export::winampGetExtendedRead_getData( intptr_t handle, char * dest, size_t len, int * killswitch )",
            "   handle = 5", "   dest = ...", "   len = 4096", "   *killswitch = 0", "result = 4096", " " } },
        { "GetDataError", ExportCall::GetData,
          [](const Exports &e) {
              // The length tests an unsigned value at its limit: in a 32-bit process 0xFFFFFFFF
              // kept as intptr_t compares equal to -1, while the record must print it unsigned as
              // 4294967295. The null killswitch is logged as -1.
              return e.Get<ExtendedReadGetDataFunction>(ExportCall::GetData)(-1, gData, 0xFFFFFFFFu, nullptr);
          },
          { -1, Value(gData), -1, 0 }, -1,
          { "Export::winampGetExtendedRead_getData( intptr_t handle, char * dest, size_t len, int * killswitch )",
            "   handle = -1", "   dest = ...", "   len = 4294967295", "   *killswitch = -1", "result = -1", " " } },
        { "SetTime", ExportCall::SetTime,
          [](const Exports &e) { return e.Get<ExtendedReadSetTimeFunction>(ExportCall::SetTime)(5, 60000); },
          { 5, 60000 }, 1,
          { "Export::winampGetExtendedRead_setTime( intptr_t handle, int time_in_ms )", "   handle = 5",
            "   time_in_ms = 60000", "result = 1", " " } },
        { "CloseMinusOne", ExportCall::Close,
          [](const Exports &e) {
              // The handle -1 is what a failed open returns, and it must reach the slave like
              // another. As the function returns nothing, its record has no result line.
              e.Get<ExtendedReadCloseFunction>(ExportCall::Close)(-1);
              return 0;
          },
          { -1 }, 0, { "Export::winampGetExtendedRead_close( intptr_t handle )", "   handle = -1", " " } },
        { "UseUnifiedFileInfoDlg", ExportCall::UseUnifiedFileInfoDlg,
          [](const Exports &e) {
              return e.Get<UseUnifiedFileInfoDlgFunction>(ExportCall::UseUnifiedFileInfoDlg)(gFnW);
          },
          { Value(gFnW) }, 2, { "Export::winampUseUnifiedFileInfoDlg( const wchar_t * fn )", FnLine, "result = 2", " " } },
        { "AddUnifiedFileInfoPane", ExportCall::AddUnifiedFileInfoPane,
          [](const Exports &e) {
              // The slave's answer 22136 comes back as a window handle, and the name in the record
              // is the "Tags" that LoggingHost::Start puts into the script.
              return Value(e.Get<AddUnifiedFileInfoPaneFunction>(ExportCall::AddUnifiedFileInfoPane)(
                  1, gFnW, Handle(4660), gName, 32));
          },
          { 1, Value(gFnW), 4660, Value(gName), 32 }, 22136,
          { PaneHeader, "   n = 1", FnLine, "   parent = 4660", "   namelen = 32", "   name = \"Tags\"",
            "result = 22136", " " } },
        { "AddUnifiedFileInfoPaneNoMore", ExportCall::AddUnifiedFileInfoPane,
          [](const Exports &e) {
              // The answer 0 is a null window, so the name buffer counts as not filled and shows
              // as "...".
              return Value(e.Get<AddUnifiedFileInfoPaneFunction>(ExportCall::AddUnifiedFileInfoPane)(
                  2, gFnW, Handle(4660), gName, 32));
          },
          { 2, Value(gFnW), 4660, Value(gName), 32 }, 0,
          { PaneHeader, "   n = 2", FnLine, "   parent = 4660", "   namelen = 32", "   name = ...",
            "result = 0", " " } },
        { "UninstallPluginOfAnotherInstance", ExportCall::UninstallPlugin,
          [](const Exports &e) {
              // The instance 4321 is not the relay's, so it must arrive as it is. The relay's own
              // instance is the one value that is replaced, which a separate test below covers.
              return e.Get<UninstallPluginFunction>(ExportCall::UninstallPlugin)(
                  reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(4321)), Handle(4660), 3);
          },
          { 4321, 4660, 3 }, 1,
          { "Export::winampUninstallPlugin( HINSTANCE hdll, HWND parent, int param )", "   hdll = 4321",
            "   parent = 4660", "   param = 3", "result = 1", " " } },
    };
}

class ExportRelayCall : public ::testing::TestWithParam<ExportCase> {};

// A host with every switch on, whose slave answers as its script says.
struct LoggingHost {
    PluginHost host;
    ExportScript *script = nullptr;
    // Borrowed from the host without a reference of its own, so it is usable only while the host
    // keeps the plug-in loaded.
    HMODULE relay = nullptr;

    ::testing::AssertionResult Start()
    {
        if (!host.SetupError().empty())
            return ::testing::AssertionFailure() << host.SetupError();
        // Without the switches, the rows for the file information and GetData calls would have no
        // record to compare.
        SwitchOnFrequentCalls(host);
        ::testing::AssertionResult started = Started(host);
        if (!started)
            return started;
        relay = host.PluginModule();
        // Asked for only after the entry has succeeded, because no slave is loaded before it.
        script = ExportScriptIn(host.SlaveModule());
        if (script == nullptr)
            return ::testing::AssertionFailure() << "the slave has no export script";
        // The texts the slave hands out when it answers "handled"; the dest and name lines of the
        // expected records are taken from them.
        strcpy(script->fileInfo, "Miles Davis");
        wcscpy(script->fileInfoW, L"Miles Davis");
        wcscpy(script->paneName, L"Tags");
        // In the order of the open functions' parameters: size, bits per sample, channels, sample
        // rate.
        const int format[4] = { 88200, 16, 2, 44100 };
        memcpy(script->openFormat, format, sizeof format);
        return ::testing::AssertionSuccess();
    }
};

} // namespace

TEST_P(ExportRelayCall, PassesItsArgumentsAndResultUnchangedAndWritesItsRecord)
{
    const ExportCase &c = GetParam();
    LoggingHost logging;
    ASSERT_TRUE(logging.Start());
    // The rows share these globals when they run in one process, so values left by an earlier open
    // would show up in this row's record. OpenFails relies on the zeros.
    gSize = gNch = gSrate = gKill = 0;
    gBps = 0;
    logging.script->results[int(c.call)] = c.slaveResult;
    // The entry writes lines of its own, so the record is compared from this count on.
    size_t before = logging.host.LogLines().size();
    LONG callsBefore = logging.script->callCount;

    intptr_t result = c.invoke(Exports(logging.relay));

    EXPECT_EQ(result, c.slaveResult) << "the slave's result, unchanged";
    // Stops the test here on failure, because the next line reads the entry at callsBefore, which
    // exists only if the call reached the slave.
    ASSERT_EQ(logging.script->callCount, callsBefore + 1);
    const ExportCallRecord &received = logging.script->calls[callsBefore];
    EXPECT_EQ(received.call, c.call);
    std::vector<intptr_t> args(received.args, received.args + c.args.size());
    EXPECT_EQ(args, c.args);
    // For SetTime, with two arguments, this checks slots 2 to 4, so the relay adds nothing that
    // the player did not pass.
    for (size_t i = c.args.size(); i < 5; i++)
        EXPECT_EQ(received.args[i], 0) << "argument " << i;
    EXPECT_EQ(LinesFrom(logging.host.LogLines(), before), c.record);
}

INSTANTIATE_TEST_SUITE_P(, ExportRelayCall, ::testing::ValuesIn(ExportCases()),
                         [](const ::testing::TestParamInfo<ExportCase> &info) { return info.param.name; });

// A decoder's format information holds line breaks (an Opus decoder's
// does): the dest line shows them escaped, one row, in both forms.
TEST(ExportRelay, FileInformationWithLineBreaksStaysOneLine)
{
    LoggingHost logging;
    ASSERT_TRUE(logging.Start());
    strcpy(logging.script->fileInfo, "Opus\nBitrate: 96 kbps\r\nChannels:\t2");
    wcscpy(logging.script->fileInfoW, L"Opus\nBitrate: 96 kbps\r\nChannels:\t2");
    logging.script->results[int(ExportCall::GetExtendedFileInfo)] = 1;
    logging.script->results[int(ExportCall::GetExtendedFileInfoW)] = 1;
    Exports relay(logging.relay);
    char field[] = "formatinformation";
    size_t before = logging.host.LogLines().size();
    ASSERT_EQ(relay.Get<GetExtendedFileInfoFunction>(ExportCall::GetExtendedFileInfo)(gFn, field, gDest, 64), 1);
    EXPECT_STREQ(gDest, "Opus\nBitrate: 96 kbps\r\nChannels:\t2") << "the player gets the text unchanged";
    ASSERT_EQ(relay.Get<GetExtendedFileInfoWFunction>(ExportCall::GetExtendedFileInfoW)(gFnW, field, gDestW, 64), 1);
    const std::string dest = "   dest = \"Opus\\nBitrate: 96 kbps\\r\\nChannels:\\t2\"";
    std::vector<std::string> lines = LinesFrom(logging.host.LogLines(), before);
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[4], dest);
    EXPECT_EQ(lines[11], dest);
}

// As the entry hands the slave its own instance in hDllInstance, the
// slave's uninstall gets its own instance for the relay's.
TEST(ExportRelay, UninstallPassesTheSlavesInstanceForTheRelays)
{
    LoggingHost logging;
    ASSERT_TRUE(logging.Start());
    logging.script->results[int(ExportCall::UninstallPlugin)] = 1;
    Exports relay(logging.relay);
    int result = relay.Get<UninstallPluginFunction>(ExportCall::UninstallPlugin)(
        reinterpret_cast<HINSTANCE>(logging.relay), Handle(4660), 0);
    EXPECT_EQ(result, 1);
    // The count starts at 0 in a newly loaded slave, so 1 also shows that the entry itself calls
    // none of these exports.
    ASSERT_EQ(logging.script->callCount, 1);
    EXPECT_EQ(logging.script->calls[0].args[0], Value(logging.host.SlaveModule()));
    EXPECT_EQ(logging.script->calls[0].args[1], 4660);
    std::vector<std::string> lines = logging.host.LogLines();
    // The record has six lines: header, hdll, parent, param, result and the closing blank. Its
    // second line is therefore the fifth from the end, and the check keeps the unsigned
    // subtraction below from wrapping round.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[lines.size() - 5], "   hdll = " + std::to_string((int)Value(logging.relay)))
        << "the record shows what the player passed";
}

// A filled buffer is read no further than its size: a slave that says
// "handled" but leaves a buffer of size 0 alone shows an empty text, not
// what lies in the buffer or beyond it.
TEST(ExportRelay, AFilledBufferIsReadNoFurtherThanItsSize)
{
    LoggingHost logging;
    ASSERT_TRUE(logging.Start());
    logging.script->results[int(ExportCall::GetExtendedFileInfo)] = 1;
    logging.script->results[int(ExportCall::GetExtendedFileInfoW)] = 1;
    // Neither text has a terminator, so a reader that looked for one would run through the whole
    // buffer and past its end. The 16 bytes of the second make 8 wide characters.
    UnterminatedText narrow(8, 'x');
    UnterminatedText wide(16, 'y');
    ASSERT_NE(narrow.Text(), nullptr);
    ASSERT_NE(wide.Text(), nullptr);
    Exports relay(logging.relay);
    // The size of 0 leaves no room even for a terminator, so the relay has to take the text as
    // empty without looking at the first character.
    EXPECT_EQ(relay.Get<GetExtendedFileInfoFunction>(ExportCall::GetExtendedFileInfo)(gFn, gArtist,
                                                                                     narrow.Text(), 0),
              1);
    EXPECT_EQ(relay.Get<GetExtendedFileInfoWFunction>(ExportCall::GetExtendedFileInfoW)(
                  gFnW, gArtist, reinterpret_cast<wchar_t *>(wide.Text()), 0),
              1);
    std::vector<std::string> lines = logging.host.LogLines();
    std::vector<std::string> dests;
    for (const std::string &line : lines) {
        // An rfind that may only start at position 0 is a test for a prefix.
        if (line.rfind("   dest = ", 0) == 0)
            dests.push_back(line);
    }
    EXPECT_EQ(dests, std::vector<std::string>({ "   dest = \"\"", "   dest = \"\"" }));
}

// The switches of the frequent calls are off by default: a library scan
// asks many fields a file, a conversion reads thousands of blocks.
TEST(ExportRelay, TheFrequentCallsWriteNoRecordByDefault)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    ExportScript *script = ExportScriptIn(host.SlaveModule());
    ASSERT_NE(script, nullptr);
    AnswerEverything(script);
    // Counted after the entry, so that only the records of CallEach are looked at.
    size_t before = host.LogLines().size();
    Exports relay(host.PluginModule());
    CallEach(relay);
    std::vector<std::string> headers = HeaderLines(LinesFrom(host.LogLines(), before));
    std::vector<std::string> names;
    // Cuts the parameter list off: "Export::winampGetExtendedRead_open( const char * fn, ..."
    // becomes "Export::winampGetExtendedRead_open".
    for (const std::string &header : headers)
        names.push_back(header.substr(0, header.find('(')));
    std::vector<std::string> expected;
    for (int i = 0; i < ExportCallCount; i++) {
        ExportCall call = ExportCall(i);
        // Three of the 15 calls are left out, so 12 headers are expected, in the order of
        // ExportCall, which is also the order CallEach makes the calls in.
        if (call != ExportCall::GetExtendedFileInfo && call != ExportCall::GetExtendedFileInfoW &&
            call != ExportCall::GetData)
            expected.push_back(std::string("Export::") + ExportCallName(call));
    }
    EXPECT_EQ(names, expected);
}

// Readers on several threads at once while the player's thread runs its
// messages: each gets its own data back, nothing waits for the window's
// thread, and each thread's records stand in its own order.
TEST(ExportRelay, SeveralReadersAtOnceEachKeepTheirOwnDataAndOrder)
{
    LoggingHost logging;
    ASSERT_TRUE(logging.Start());
    const int Readers = 4;
    const int Blocks = 100;
    // Gives each handle its own amount of data, for instance 300 bytes for handle 3. A result that
    // belongs to another reader then shows by its length as well as by its bytes.
    for (int handle = 1; handle <= Readers; handle++)
        logging.script->dataOfHandle[handle] = 100 * handle;
    ExtendedReadGetDataFunction getData =
        Exports(logging.relay).Get<ExtendedReadGetDataFunction>(ExportCall::GetData);
    size_t before = logging.host.LogLines().size();

    // One slot for each handle, with slot 0 unused. A thread writes only to its own slot and the
    // vector never grows, so no lock is needed.
    std::vector<int> wrong(Readers + 1, 0);
    std::vector<HANDLE> done;
    std::vector<std::thread> readers;
    for (int handle = 1; handle <= Readers; handle++) {
        // A manual-reset event stays set once its reader is done; an automatic one would be reset
        // by a successful wait.
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        done.push_back(event);
        // The handle and the event are copied because the loop's variables change or end while the
        // thread runs. The rest is taken by reference and outlives the threads, which are joined
        // below.
        readers.emplace_back([&, handle, event] {
            char block[1024];
            for (int k = 0; k < Blocks; k++) {
                // The length tells the reader and the block apart in the log.
                memset(block, 0, sizeof block);
                // The length is a label and not the size of the block: reader 3 at its block 42
                // passes 30042. The data expected is at most 400 bytes, which fits the 1024.
                intptr_t got = getData(handle, block, (size_t)(10000 * handle + k), nullptr);
                bool right = got == 100 * handle;
                // The bytes are looked at only when the length was right, so a wrong count cannot
                // lead the loop past the block.
                for (intptr_t i = 0; right && i < got; i++)
                    right = block[i] == (char)handle;
                wrong[handle] += right ? 0 : 1;
            }
            SetEvent(event);
        });
    }
    // The player's thread goes on with its messages meanwhile.
    DWORD start = GetTickCount();
    bool finished = false;
    // The unsigned difference stays right even if the tick count wraps round during the wait.
    while (!finished && GetTickCount() - start < 60000) {
        // Asks without waiting whether the readers have all finished, so that this thread can go
        // on to its messages.
        finished = WaitForMultipleObjects((DWORD)done.size(), done.data(), TRUE, 0) == WAIT_OBJECT_0;
        if (!finished) {
            // Sleeps until a message arrives, but no longer than 10 ms. The readers' events are
            // not among the things waited for, so the short limit is what brings the loop back to
            // ask for them.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            testhost::PumpMessages();
        }
    }
    // Joining comes before the ASSERT below, since leaving the test with a joinable thread would
    // end the whole program.
    for (std::thread &reader : readers)
        reader.join();
    for (HANDLE event : done)
        CloseHandle(event);
    ASSERT_TRUE(finished) << "the readers did not finish within a minute";
    EXPECT_EQ(wrong, std::vector<int>(Readers + 1, 0));
    EXPECT_EQ(logging.script->callCount, Readers * Blocks);

    // The readers' lines reach the list at the window's visits.
    std::vector<std::string> lines;
    // The calls are over, but the records may still be on their way, so messages are pumped until
    // the 400 headers are there or a minute has passed.
    testhost::PumpUntil(
        [&] {
            lines = LinesFrom(logging.host.LogLines(), before);
            return HeaderLines(lines).size() >= (size_t)(Readers * Blocks);
        },
        60000);
    EXPECT_EQ(HeaderLines(lines).size(), (size_t)(Readers * Blocks));
    std::vector<std::vector<int>> lengths(Readers + 1);
    for (const std::string &line : lines) {
        int length = 0;
        // Takes the label apart again: 30042 goes to reader 3 as block 42. Other lines, such as
        // those for handle or dest, do not match the pattern.
        if (sscanf(line.c_str(), "   len = %d", &length) == 1)
            lengths[length / 10000].push_back(length % 10000);
    }
    for (int handle = 1; handle <= Readers; handle++) {
        std::vector<int> inOrder;
        for (int k = 0; k < Blocks; k++)
            inOrder.push_back(k);
        // Comparing with 0 to 99 in sequence catches a lost, doubled or swapped record of this
        // reader. The order between different readers is left open.
        EXPECT_EQ(lengths[handle], inOrder) << "reader " << handle;
    }
}

namespace {

// The tone track read whole through an extended read: its samples, or
// empty when it does not open or a block fails.
std::vector<short> ReadWhole(const Exports &relay, const char *track, int *size)
{
    int bps = 0, nch = 0, srate = 0;
    *size = 0;
    intptr_t handle = relay.Get<ExtendedReadOpenFunction>(ExportCall::Open)(track, size, &bps, &nch, &srate);
    // Both 0, "not handled", and -1, a failed open, count as no handle. The format must be 16-bit
    // stereo because the blocks below are taken as interleaved shorts.
    if (handle == 0 || handle == -1 || bps != 16 || nch != 2 || srate != 44100)
        return {};
    std::vector<short> samples;
    short block[1000];
    int killswitch = 0;
    intptr_t got;
    // The function counts in bytes and the vector in samples, hence got / 2: a full block of 2000
    // bytes adds 1000 samples, or 500 frames.
    while ((got = relay.Get<ExtendedReadGetDataFunction>(ExportCall::GetData)(
                handle, reinterpret_cast<char *>(block), sizeof block, &killswitch)) > 0)
        samples.insert(samples.end(), block, block + got / 2);
    relay.Get<ExtendedReadCloseFunction>(ExportCall::Close)(handle);
    // The loop ends at 0 for the end of the track or below 0 for an error, and an error throws
    // away what was read so that a partial track cannot pass for a whole one.
    return got == 0 ? samples : std::vector<short>();
}

// The expected samples, counted in frames from first, with the two channels side by side as the
// decoder delivers them; 100 frames give 200 samples.
std::vector<short> Tone(int frequency, int first, int frames)
{
    std::vector<short> samples;
    for (int frame = first; frame < first + frames; frame++) {
        for (int channel = 0; channel < 2; channel++)
            samples.push_back(ToneSample(frequency, frame, channel));
    }
    return samples;
}

} // namespace

// The sample tone plug-in behind the relay, read as a format converter
// reads it while the player plays a track: its file information, and its
// samples through the extended read, on several threads at once, each
// track its own.
TEST(ExportRelay, TheToneDecodesThroughTheRelaysExtendedReadWhileItPlays)
{
    PluginHost host("in_tone.dll", "in_tone.dll");
    ASSERT_TRUE(host.SetupError().empty()) << host.SetupError();
    // The sample tone plug-in stands as the slave, and what the player plays goes through the
    // sample player with played.wav beside the host's other files.
    In_Module *module = sampleplayer::LoadWithSamplePlayer(host, host.Folder() + "played.wav");
    ASSERT_NE(module, nullptr);
    module->Init();
    // A writable array, because Play takes a char pointer that is not const.
    char playing[] = "C:\\Music\\880hz_2000ms.tone";
    ASSERT_EQ(module->Play(playing), 0);
    Exports relay(host.PluginModule());
    EXPECT_TRUE(relay.Has(ExportCall::GetExtendedFileInfo));
    EXPECT_FALSE(relay.Has(ExportCall::GetExtendedFileInfoW)) << "the tone plug-in is an ANSI one";
    EXPECT_TRUE(relay.Has(ExportCall::SetTime));

    char length[32] = "";
    EXPECT_EQ(relay.Get<GetExtendedFileInfoFunction>(ExportCall::GetExtendedFileInfo)(
                  "C:\\Music\\440hz_250ms.tone", "length", length, sizeof length),
              1);
    EXPECT_STREQ(length, "250");
    // A file that is not a tone gets 0, so the plug-in's "not handled" passes through the relay
    // too.
    EXPECT_EQ(relay.Get<GetExtendedFileInfoFunction>(ExportCall::GetExtendedFileInfo)(
                  "C:\\Music\\song.mp3", "length", length, sizeof length),
              0);

    const int frequencies[] = { 440, 523, 1000 };
    // Both vectors get their full size before the threads start. Each thread then fills only its
    // own element, and nothing moves in memory under another.
    std::vector<std::vector<short>> read(3);
    std::vector<int> sizes(3, 0);
    std::vector<std::thread> readers;
    LONG running = 3;
    for (int i = 0; i < 3; i++) {
        readers.emplace_back([&, i] {
            std::string track = "C:\\Music\\" + std::to_string(frequencies[i]) + "hz_300ms.tone";
            read[i] = ReadWhole(relay, track.c_str(), &sizes[i]);
            InterlockedDecrement(&running);
        });
    }
    // The player's thread runs its messages meanwhile, as it does while
    // the decoding thread plays.
    DWORD start = GetTickCount();
    // Exchanging 0 for 0 changes nothing and is used as an atomic read of the counter the readers
    // lower.
    while (InterlockedCompareExchange(&running, 0, 0) != 0 && GetTickCount() - start < 60000) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        testhost::PumpMessages();
    }
    for (std::thread &reader : readers)
        reader.join();
    // Stop comes after the readers have been joined, so the extended reads are made without the
    // player having been told to stop.
    module->Stop();
    // 44100 * 300 / 1000 = 13230 frames; multiplying first keeps the integer division exact. At
    // two channels of two bytes the size below is 52920 bytes.
    const int frames = 44100 * 300 / 1000;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(sizes[i], frames * 4);
        EXPECT_TRUE(read[i] == Tone(frequencies[i], 0, frames)) << frequencies[i] << " Hz";
    }

    // Seeking, which the player offers only with _setTime.
    int size = 0, bps = 0, nch = 0, srate = 0;
    intptr_t handle = relay.Get<ExtendedReadOpenFunction>(ExportCall::Open)("C:\\Music\\440hz_300ms.tone",
                                                                           &size, &bps, &nch, &srate);
    ASSERT_NE(handle, 0);
    // A seek to 100 ms lands on frame 44100 * 100 / 1000 = 4410, which is where the expected tone
    // below begins.
    EXPECT_EQ(relay.Get<ExtendedReadSetTimeFunction>(ExportCall::SetTime)(handle, 100), 1);
    // 200 samples are 100 stereo frames, or 400 bytes, so one call is expected to fill the block
    // from the new position.
    short block[200];
    int killswitch = 0;
    EXPECT_EQ(relay.Get<ExtendedReadGetDataFunction>(ExportCall::GetData)(
                  handle, reinterpret_cast<char *>(block), sizeof block, &killswitch),
              (intptr_t)sizeof block);
    EXPECT_TRUE(std::vector<short>(block, block + 200) == Tone(440, 4410, 100));
    relay.Get<ExtendedReadCloseFunction>(ExportCall::Close)(handle);
}

// The wide forms' texts show as themselves, in the log's UTF-8: a name in
// another script and a character outside the first plane, from the player
// and from the slave.
TEST(ExportRelay, WideTextsShowAsThemselves)
{
    LoggingHost logging;
    ASSERT_TRUE(logging.Start());
    logging.script->results[int(ExportCall::GetExtendedFileInfoW)] = 1;
    // On Windows the last character takes two wide units, so the text needs 6 + 2 + 1 = 9 of the
    // 16 places in dest.
    wcscpy(logging.script->fileInfoW, L"Miles \U0001F3BA");
    const wchar_t fn[] = L"C:\\Music\\\u65E5\u672C.scr";
    wchar_t dest[16];
    Exports relay(logging.relay);
    size_t before = logging.host.LogLines().size();
    EXPECT_EQ(relay.Get<GetExtendedFileInfoWFunction>(ExportCall::GetExtendedFileInfoW)(fn, gArtist, dest, 16), 1);
    EXPECT_EQ(std::wstring(dest), L"Miles \U0001F3BA");
    // The UTF-8 is spelled out in bytes, so the check does not depend on the source file's
    // encoding: three bytes for each of the two characters in the file name, four for the one
    // outside the first plane. A hex escape runs on over following hex digits, so keep what comes
    // after one in mind when changing the text.
    const std::vector<std::string> expected = {
        GetInfoWHeader, "   fn = \"C:\\Music\\\xE6\x97\xA5\xE6\x9C\xAC.scr\"", "   field = \"artist\"",
        "   destlen = 16", "   dest = \"Miles \xF0\x9F\x8E\xBA\"", "result = 1", " ",
    };
    EXPECT_EQ(LinesFrom(logging.host.LogLines(), before), expected);
}
