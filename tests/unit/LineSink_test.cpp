#include "CallRecord.h"
#include "LineSink.h"
#include "LogTestWindow.h"
#include "ModuleState.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

class LineSink : public ::testing::Test {
    KeepsModuleState keepsModuleState;
};

TEST_F(LineSink, LinesGoAboveTheBlankItemBehindTheTimeOfDay)
{
    ASSERT_TRUE(OpenHiddenLogWindow());
    EXPECT_EQ(ReadListBox(LogWindowHandle), std::vector<std::string>{ "" });

    EXPECT_EQ(AddLogLine("first"), 1);
    EXPECT_EQ(AddLogLine(""), 1);
    EXPECT_EQ(AddLogLine(" "), 1);
    EXPECT_EQ(AddLogLine("tab\there\r\nbreak"), 1);
    EXPECT_EQ(AddLogLine(nullptr), 1);

    CatchUpLog();
    std::vector<std::string> items = ReadListBox(LogWindowHandle);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(LogLineCount, 5u);
    for (int i = 0; i < 5; i++)
        EXPECT_TRUE(testhost::HasTimePrefix(items[i])) << items[i];
    EXPECT_EQ(items[0].substr(11), "first");
    EXPECT_EQ(items[1].size(), 11u);               // the prefix alone
    EXPECT_EQ(items[2].substr(8), "    ");          // three blanks and the one of the text
    EXPECT_EQ(items[3].substr(11), "tab\there\r\nbreak");
    EXPECT_EQ(items[4].size(), 11u);               // a null text is an empty line
    EXPECT_EQ(items[5], "");
}

TEST_F(LineSink, ALongTextIsKeptWhole)
{
    ASSERT_TRUE(OpenHiddenLogWindow());
    // Far longer than a log line usually is, so that cutting the text at some buffer's size would
    // show in the comparison.
    std::string text(5000, 'x');
    AddLogLine(text.c_str());
    EXPECT_EQ(LogTexts(LogWindowHandle), std::vector<std::string>{ text });
}

// The log file gets a line's UTF-8 as it stands, and the list the same
// characters.
TEST_F(LineSink, TheFileTakesTheUtf8BytesAsTheyAre)
{
    ASSERT_TRUE(OpenHiddenLogWindow());
    std::string folder = testhost::CreateFreshFolder();
    ASSERT_FALSE(folder.empty());
    std::string path = folder + "\\utf8.log";
    char message[FileMessageSize];
    ASSERT_TRUE(OpenLineSinkFile(path.c_str(), message, sizeof message)) << message;
    const std::string text = u8"title = \"\u65E5\u672C \U0001F600\"";
    AddLogLine(text.c_str());
    CloseLineSinkFile();

    std::string bytes;
    FILE *file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char chunk[256];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, got);
    fclose(file);
    testhost::RemoveFolder(folder);
    // The file's own first row, then the line.
    size_t start = bytes.find("\r\n");
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(bytes.substr(11, 12), "Log started ") << bytes;
    bytes = bytes.substr(start + 2);
    ASSERT_EQ(bytes.size(), 11 + text.size() + 2);
    EXPECT_EQ(bytes.substr(11), text + "\r\n");
    EXPECT_EQ(LogTexts(LogWindowHandle), std::vector<std::string>{ text });
}

// A selection and a scroll made by messages are no place of the reader's
// (ReaderPlace.h): the next line selects itself and scrolls into view.
TEST_F(LineSink, NewLineSelectsItselfAndScrollsIntoView)
{
    ASSERT_TRUE(CreateLogWindow(GetModuleHandleA(nullptr), "LogTest"));
    for (int i = 0; i < 40; i++)
        AddLogLine("line");
    CatchUpLog();
    SendMessageA(LogWindowHandle, LB_SETSEL, TRUE, 0);
    SendMessageA(LogWindowHandle, LB_SETSEL, TRUE, 1);
    SendMessageA(LogWindowHandle, LB_SETTOPINDEX, 0, 0);

    AddLogLine("newest");
    CatchUpLog();
    EXPECT_EQ(SendMessageA(LogWindowHandle, LB_GETSELCOUNT, 0, 0), 1);
    EXPECT_GT(SendMessageA(LogWindowHandle, LB_GETSEL, 40, 0), 0);
    EXPECT_GT(SendMessageA(LogWindowHandle, LB_GETTOPINDEX, 0, 0), 0);
    RECT item, client;
    SendMessageA(LogWindowHandle, LB_GETITEMRECT, 41, (LPARAM)&item);
    GetClientRect(LogWindowHandle, &client);
    EXPECT_LE(item.bottom, client.bottom) << "the blank item below the newest line is in view";
}

TEST_F(LineSink, KeepsTheNewestTenThousandLines)
{
    ASSERT_TRUE(OpenHiddenLogWindow());
    char text[32];
    for (int i = 1; i <= 10001; i++) {
        snprintf(text, sizeof text, "line %d", i);
        AddLogLine(text);
    }
    CatchUpLog();
    EXPECT_EQ(LogLineCount, 10000u);
    std::vector<std::string> items = ReadListBox(LogWindowHandle);
    ASSERT_EQ(items.size(), 10001u);
    EXPECT_EQ(items[0].substr(11), "line 2");
    EXPECT_EQ(items[9999].substr(11), "line 10001");
    EXPECT_EQ(items[10000], "");
    AddLogLine("one more");
    CatchUpLog();
    EXPECT_EQ(LogLineCount, 10000u);
    EXPECT_EQ(ReadListBox(LogWindowHandle)[0].substr(11), "line 3");
}

TEST_F(LineSink, NoWindowNoLine)
{
    EXPECT_EQ(AddLogLine("before"), 0);
    ASSERT_TRUE(OpenHiddenLogWindow());
    EXPECT_EQ(DestroyLogWindow(), 1);
    EXPECT_EQ(AddLogLine("after"), 0);
    EXPECT_EQ(LogLineCount, 0u);
    // The second call finds no window to destroy and says so with 0.
    EXPECT_EQ(DestroyLogWindow(), 0);
}

// Handed to the thread by pointer, not copied, so a job must outlive its writer.
struct WriterJob {
    int id;
    int lines;
};

// The writer's id and a running number in each text let a test tell a lost or misplaced line from
// the text alone.
DWORD WINAPI WriteNumberedLines(void *parameter)
{
    const WriterJob *job = (const WriterJob *)parameter;
    char text[64];
    for (int i = 0; i < job->lines; i++) {
        snprintf(text, sizeof text, "writer %d line %d", job->id, i);
        AddLogLine(text);
    }
    return 0;
}

// The slave's Stop waiting for its decoding thread while that thread
// writes lines: the writer must never wait for the window's thread.
TEST_F(LineSink, AWriterFinishesWhileTheWindowThreadWaitsForIt)
{
    ASSERT_TRUE(OpenHiddenLogWindow());
    AddLogLine("main");
    CatchUpLog();
    WriterJob job = { 1, 500 };
    HANDLE writer = CreateThread(nullptr, 0, WriteNumberedLines, &job, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(writer, 60000), WAIT_OBJECT_0) << "writer hung";
    CloseHandle(writer);
    EXPECT_EQ(LogLineCount, 1u) << "nothing reaches the list while the main thread waits";

    ASSERT_TRUE(PumpUntilLineCount(501));
    std::vector<std::string> texts = LogTexts(LogWindowHandle);
    EXPECT_EQ(texts[0], "main");
    for (int i = 0; i < 500; i++)
        EXPECT_EQ(texts[1 + i], "writer 1 line " + std::to_string(i));
    EXPECT_EQ(ReadListBox(LogWindowHandle).back(), "");
}

TEST_F(LineSink, ManyWritersKeepTheirOrderAndTheCount)
{
    ASSERT_TRUE(OpenHiddenLogWindow());
    const int Writers = 4, Lines = 2000;
    WriterJob jobs[Writers];
    HANDLE threads[Writers];
    for (int w = 0; w < Writers; w++) {
        // Each thread gets an element of its own; a single job reused in the loop could change
        // before a thread had read it.
        jobs[w] = { w, Lines };
        threads[w] = CreateThread(nullptr, 0, WriteNumberedLines, &jobs[w], 0, nullptr);
    }
    // The window's thread keeps handling messages while they write.
    while (WaitForMultipleObjects(Writers, threads, TRUE, 0) == WAIT_TIMEOUT) {
        // Returns on any message or after 10 ms, so the loop looks at the writers again even when
        // nothing arrives.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        PumpMessages();
    }
    for (HANDLE thread : threads)
        CloseHandle(thread);
    // 8000 lines stay below the list's limit of 10,000, so none may be missing.
    ASSERT_TRUE(PumpUntilLineCount(Writers * Lines));

    std::vector<std::string> texts = LogTexts(LogWindowHandle);
    // The number expected next from each writer. Lines of different writers may mix freely, but
    // those of one writer must come in sequence without a gap.
    int next[Writers] = {};
    for (const std::string &text : texts) {
        int w = -1, i = -1;
        ASSERT_EQ(sscanf(text.c_str(), "writer %d line %d", &w, &i), 2) << text;
        ASSERT_TRUE(w >= 0 && w < Writers);
        EXPECT_EQ(i, next[w]) << "writer " << w << " out of order";
        next[w] = i + 1;
    }
    for (int w = 0; w < Writers; w++)
        EXPECT_EQ(next[w], Lines);
    EXPECT_EQ((int)SendMessageA(LogWindowHandle, LB_GETCOUNT, 0, 0), Writers * Lines + 1);
}

// While the window's thread is stalled, only the newest lines that the
// list could ever show are kept waiting.
TEST_F(LineSink, WaitingLinesStayBoundedWhileTheWindowThreadIsStalled)
{
    ASSERT_TRUE(OpenHiddenLogWindow());
    WriterJob job = { 0, 25000 };
    HANDLE writer = CreateThread(nullptr, 0, WriteNumberedLines, &job, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(writer, 120000), WAIT_OBJECT_0);
    CloseHandle(writer);

    ASSERT_TRUE(PumpUntilLineCount(MaxLogLines));
    std::vector<std::string> texts = LogTexts(LogWindowHandle);
    EXPECT_EQ(texts.front(), "writer 0 line 15000");
    EXPECT_EQ(texts.back(), "writer 0 line 24999");
}

// A full queue behind a line of the window's own thread: that line waits
// its turn behind the others rather than hold the thread while 10,000 lines
// go in, and the list, full already, ends with the newest lines and that
// line, as if each had gone in by itself (the window starts the list
// afresh rather than deleting 10,000 lines one by one).
TEST_F(LineSink, AFullQueueBehindAMainThreadLineLeavesTheNewestLines)
{
    ASSERT_TRUE(OpenHiddenLogWindow());
    char text[32];
    for (unsigned int i = 0; i < MaxLogLines; i++) {
        snprintf(text, sizeof text, "old %u", i);
        AddLogLine(text);
    }
    WriterJob job = { 0, 12000 };
    HANDLE writer = CreateThread(nullptr, 0, WriteNumberedLines, &job, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(writer, 120000), WAIT_OBJECT_0);
    CloseHandle(writer);
    AddLogLine("main");
    ASSERT_TRUE(PumpUntilLastText("main"));
    EXPECT_EQ(LogLineCount, MaxLogLines);
    std::vector<std::string> items = testhost::ReadListBox(LogWindowHandle);
    ASSERT_EQ(items.size(), MaxLogLines + 1);
    EXPECT_EQ(items.back(), "");
    std::vector<std::string> texts = LogTexts(LogWindowHandle);
    EXPECT_EQ(texts.front(), "writer 0 line 2001");
    EXPECT_EQ(texts[MaxLogLines - 2], "writer 0 line 11999");
    EXPECT_EQ(texts.back(), "main");
    EXPECT_EQ(SendMessageA(LogWindowHandle, LB_GETSELCOUNT, 0, 0), 1);
    EXPECT_GT(SendMessageA(LogWindowHandle, LB_GETSEL, MaxLogLines - 1, 0), 0);
}

TEST_F(LineSink, LinesFromOtherThreadsAfterDestructionAreDropped)
{
    ASSERT_TRUE(OpenHiddenLogWindow());
    WriterJob job = { 2, 300 };
    HANDLE writer = CreateThread(nullptr, 0, WriteNumberedLines, &job, 0, nullptr);
    // Gives the writer a chance to be in the middle of its lines when the window goes. The checks
    // hold however many it has written by then.
    Sleep(1);
    EXPECT_EQ(DestroyLogWindow(), 1);
    ASSERT_EQ(WaitForSingleObject(writer, 60000), WAIT_OBJECT_0);
    CloseHandle(writer);
    // Whatever is still in the message queue must neither bring the window back nor fail for want
    // of one.
    PumpMessages();
    EXPECT_EQ(AddLogLine("late"), 0);
    EXPECT_EQ(LogWindowHandle, nullptr);
}

} // namespace

namespace {

// Local time in the same eight characters that a line's prefix starts with.
std::string TimeOfDay(time_t when)
{
    char text[16] = "";
    strftime(text, sizeof text, "%H:%M:%S", localtime(&when));
    return text;
}

// Writes one line per signal of the first event. The lowest signalled index is reported, so a line
// still due goes out before a stop is seen; the stop event or a minute without a signal ends the
// loop.
DWORD WINAPI WriteLinesOneByOne(void *parameter)
{
    HANDLE *events = (HANDLE *)parameter;   // [0]: a line may go, [1]: stop
    HANDLE both[2] = { events[0], events[1] };
    for (int i = 0; WaitForMultipleObjects(2, both, FALSE, 60000) == WAIT_OBJECT_0; i++)
        AddLogLine(("steady " + std::to_string(i)).c_str());
    return 0;
}

} // namespace

TEST_F(LineSink, ThePrefixIsTheTimeOfDayOfTheCall)
{
    ASSERT_TRUE(OpenHiddenLogWindow());
    for (int i = 0; i < 3; i++) {
        time_t before = time(nullptr);
        AddLogLine("now");
        time_t after = time(nullptr);
        CatchUpLog();
        std::string prefix = ReadListBox(LogWindowHandle)[i].substr(0, 8);
        EXPECT_TRUE(prefix == TimeOfDay(before) || prefix == TimeOfDay(after))
            << prefix << " is neither " << TimeOfDay(before) << " nor " << TimeOfDay(after);
        Sleep(400);
    }
}

// A writer that logs steadily wakes the window's thread once, not once a
// line: the drain keeps looking while lines keep coming.
TEST_F(LineSink, ASteadyWriterPostsFewWakeUps)
{
    ASSERT_TRUE(OpenHiddenLogWindow());
    const unsigned int Lines = 40;
    // The first event resets itself, so one signal releases one line, and it starts signalled to
    // let the first line go. The second stays set once it is set.
    HANDLE events[2] = { CreateEventA(nullptr, FALSE, TRUE, nullptr),
                         CreateEventA(nullptr, TRUE, FALSE, nullptr) };
    HANDLE writer = CreateThread(nullptr, 0, WriteLinesOneByOne, events, 0, nullptr);
    int wakeUps = 0;
    unsigned int seen = 0;
    // The number of rounds is a bound against hanging, as each waits no more than about a
    // millisecond for a message.
    for (int round = 0; round < 60000 && seen < Lines; round++) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
        MSG message;
        // Takes the messages out by hand rather than through PumpMessages, so that wake-ups can be
        // counted before they are dispatched.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_LOG_WAKE)
                wakeUps++;
            DispatchMessageA(&message);
        }
        // Each line goes only once the one before it is in the list.
        if (LogLineCount > seen) {
            seen = LogLineCount;
            SetEvent(events[0]);
        }
    }
    // The writer waits on both events and reads the array on this stack, so it has to end before
    // the handles are closed.
    SetEvent(events[1]);
    WaitForSingleObject(writer, 60000);
    CloseHandle(writer);
    CloseHandle(events[0]);
    CloseHandle(events[1]);
    // Checked only after the cleanup, since a failed ASSERT leaves the test at once.
    ASSERT_GE(seen, Lines);
    // A writer that the scheduler keeps waiting past a timer tick costs one
    // more wake-up; half as many as lines leaves room for a busy machine.
    EXPECT_LT(wakeUps, (int)Lines / 2) << "one wake-up per line would be " << Lines;
}

namespace {

// The file's bytes as another process reads them now, through a handle of
// its own, and the zeros it has grown by ahead of its rows counted apart.
std::string BytesNowIn(const std::string &path, size_t *zeros)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (file != INVALID_HANDLE_VALUE && ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got)
        bytes.append(chunk, got);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    size_t rows = bytes.find_last_not_of('\0') + 1;
    *zeros = bytes.size() - rows;
    bytes.resize(rows);
    return bytes;
}

// The rows of one write, without their time prefixes.
std::vector<std::string> RowTexts(const std::string &write)
{
    std::vector<std::string> texts;
    size_t at = 0;
    for (size_t end; (end = write.find("\r\n", at)) != std::string::npos; at = end + 2)
        texts.push_back(write.substr(at, end - at).substr(11));
    if (at != write.size())
        texts.push_back("<not a whole row: " + write.substr(at) + ">");
    return texts;
}

} // namespace

// Each row is in the file, whole, when the hand-over that wrote it returns
// (before the call is forwarded), as another process reads the file; a
// fault handler's line too.  After the file is closed it holds exactly
// its rows.
TEST_F(LineSink, EveryRowIsInTheFileWhenItsHandOverReturns)
{
    ASSERT_TRUE(OpenHiddenLogWindow());
    std::string folder = testhost::CreateFreshFolder();
    ASSERT_FALSE(folder.empty());
    std::string path = folder + "\\halves.log";
    char message[FileMessageSize];
    ASSERT_TRUE(OpenLineSinkFile(path.c_str(), message, sizeof message)) << message;
    static char block[576];
    const intptr_t values[2] = { (intptr_t)block, 576 };
    size_t zeros = 0;
    WriteRecordStart(OutputWrite, values);
    std::vector<std::string> rows = RowTexts(BytesNowIn(path, &zeros));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 1, rows.end()),
              (std::vector<std::string>{ "Output::Write( char * data, int size )", "   data = ...", "   size = 576" }));
    WriteRecordEnd(OutputWrite, 576, values);
    AddLogLineWithLittleStack("a fault's line");
    std::string open = BytesNowIn(path, &zeros);
    rows = RowTexts(open);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 4, rows.end()),
              (std::vector<std::string>{ "result = 576", " ", "a fault's line" }));
    EXPECT_GT(zeros, 0u) << "the file grows ahead of its rows";

    CloseLineSinkFile();
    EXPECT_EQ(BytesNowIn(path, &zeros), open);
    EXPECT_EQ(zeros, 0u) << "closed, the file holds its rows and nothing else";
    testhost::RemoveFolder(folder);
}
