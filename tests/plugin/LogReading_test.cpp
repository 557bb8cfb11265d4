// The log as a developer reads it, through the real DLL: which thread
// wrote a line and its milliseconds (two switches in the settings menu,
// kept in plugin.ini), saving and clearing the log from the menu, the
// reader's place that lines arriving leave alone, and the find box.
#include "PluginTestSupport.h"
#include "ReaderActions.h"

#include "DialogDriver.h"
#include "MenuDriver.h"
#include "Utf8Text.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using testhost::StripTimePrefix;

namespace {


bool IsDigits(const std::string &text, size_t at, size_t count)
{
    if (text.size() < at + count)
        return false;
    for (size_t i = at; i < at + count; i++) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

// An item's prefix taken apart: "HH:MM:SS", or "HH:MM:SS.mmm" with
// milliseconds, three blanks, then with threads the mark and three blanks.
struct Prefix {
    bool valid = false;
    std::string time;
    std::string thread;
    std::string text;
};

Prefix SplitPrefix(const std::string &item, bool milliseconds, bool threads)
{
    Prefix prefix;
    size_t timeLength = milliseconds ? 12 : 8;
    if (!testhost::HasTimePrefix(item.substr(0, 8) + "   ") ||
        (milliseconds && (item.size() < 12 || item[8] != '.' || !IsDigits(item, 9, 3))) ||
        item.compare(timeLength, 3, "   ") != 0)
        return prefix;
    prefix.time = item.substr(0, timeLength);
    size_t rest = timeLength + 3;
    if (threads) {
        // The mark, padded to the width of "main" at least, then three
        // blanks.
        size_t end = item.find(' ', rest);
        if (end == std::string::npos)
            return prefix;
        prefix.thread = item.substr(rest, end - rest);
        size_t width = std::max<size_t>(prefix.thread.size(), 4);
        if (item.compare(rest + prefix.thread.size(), width - prefix.thread.size() + 3,
                         std::string(width - prefix.thread.size() + 3, ' ')) != 0)
            return prefix;
        rest += width + 3;
    }
    prefix.text = item.substr(rest);
    prefix.valid = true;
    return prefix;
}

// The mark of every line whose text is `text`, in list order.
std::vector<std::string> MarksOfLines(const std::vector<std::string> &items, const std::string &text,
                                      bool milliseconds = false)
{
    std::vector<std::string> marks;
    for (const std::string &item : items) {
        Prefix prefix = SplitPrefix(item, milliseconds, true);
        if (prefix.valid && prefix.text == text)
            marks.push_back(prefix.thread);
    }
    return marks;
}

// A key posted to a control of the find box, as the keyboard would put it
// into the queue, and the messages handled.
void PostKeyTo(HWND control, WPARAM key, BYTE modifier = 0)
{
    WithKeyHeld(modifier, [&] {
        PostMessageW(control, WM_KEYDOWN, key, 1);
        testhost::PumpMessages();
    });
}

std::string ClipboardText()
{
    if (!OpenClipboard(nullptr))
        return "<no clipboard>";
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    std::string text =
        data ? testhost::Utf8FromWide(static_cast<const wchar_t *>(GlobalLock(data))) : "<no text>";
    if (data)
        GlobalUnlock(data);
    CloseClipboard();
    return text;
}

// The log file's rows, without the zeros it is grown by while open.
std::string FileBytes(const std::string &path)
{
    return FileBytesAt(path);
}

std::string JoinedRows(const std::vector<std::string> &lines)
{
    std::string rows;
    for (const std::string &line : lines)
        rows += line + "\r\n";
    return rows;
}

std::string IniPath(const PluginHost &host)
{
    return host.Folder() + "plugin.ini";
}

int StoredValue(const PluginHost &host, const char *key)
{
    std::string section = "Morvix, " + host.PluginName();
    return static_cast<int>(GetPrivateProfileIntA(section.c_str(), key, -12345, IniPath(host).c_str()));
}


} // namespace

// ---- Which thread ----

TEST(LogReading, ThreadMarksNameTheMainThreadAndNumberTheOthersInTheOrderTheyFirstWrote)
{
    PluginHost host;
    Decoder first, second;
    WriteSwitch(host, "bShowThread", true);
    ASSERT_TRUE(StartedWithWrites(host, &first));
    second.out = first.out;
    first.writes = 3;
    ASSERT_TRUE(Decode(&first));
    second.first = 2000;
    second.writes = 3;
    ASSERT_TRUE(Decode(&second));
    // A third thread, after the second has ended: the next number.
    first.first = 3000;
    first.writes = 1;
    ASSERT_TRUE(Decode(&first));
    host.Module()->SetVolume(77);
    // The banner, Init, seven Write records and SetVolume's.
    ASSERT_TRUE(PumpUntilLineCount(host, 6 + 2 + 7 * 5 + 3));

    std::vector<std::string> items = LogItemsOnly(host);
    for (const std::string &item : items)
        ASSERT_TRUE(SplitPrefix(item, false, true).valid) << item;
    EXPECT_EQ(MarksOfLines(items, BannerLines[0]), std::vector<std::string>{ "main" });
    EXPECT_EQ(MarksOfLines(items, "Input::Init()"), std::vector<std::string>{ "main" });
    EXPECT_EQ(MarksOfLines(items, "   size = 1000"), std::vector<std::string>{ "T1" });
    EXPECT_EQ(MarksOfLines(items, "   size = 1002"), std::vector<std::string>{ "T1" });
    EXPECT_EQ(MarksOfLines(items, "   size = 2000"), std::vector<std::string>{ "T2" });
    EXPECT_EQ(MarksOfLines(items, "   size = 2002"), std::vector<std::string>{ "T2" });
    EXPECT_EQ(MarksOfLines(items, "   size = 3000"), std::vector<std::string>{ "T3" });
    EXPECT_EQ(MarksOfLines(items, "   volume = 77"), std::vector<std::string>{ "main" });
    // Every line of a Write record carries its writer's mark.
    EXPECT_EQ(MarksOfLines(items, "Output::Write( char * data, int size )"),
              (std::vector<std::string>{ "T1", "T1", "T1", "T2", "T2", "T2", "T3" }));
}

// Two decoders and the player's thread write at once: each line carries
// its own writer's mark, and the milliseconds never step back.
TEST(LogReading, MillisecondPrefixesNeverStepBackDownTheList)
{
    PluginHost host;
    Decoder first, second;
    WriteSwitch(host, "bShowThread", true);
    WriteSwitch(host, "bShowMilliseconds", true);
    ASSERT_TRUE(StartedWithWrites(host, &first));
    HWND log = host.LogWindow();
    ASSERT_NE(log, nullptr);
    ShowWindow(log, SW_HIDE);
    second.out = first.out;
    first.writes = 400;
    second.first = 5000;
    second.writes = 400;
    StartDecoder(&first);
    StartDecoder(&second);
    for (int i = 0; i < 200; i++)
        host.Module()->SetPan(i);
    ASSERT_TRUE(EndDecoder(&first));
    ASSERT_TRUE(EndDecoder(&second));
    host.Module()->SetVolume(12);
    ASSERT_TRUE(PumpUntilLineCount(host, 6 + 2 + 800 * 5 + 200 * 3 + 3));

    std::vector<std::string> items = LogItemsOnly(host);
    ASSERT_GT(items.size(), 800u * 5u);
    std::string previous;
    std::vector<std::string> marks;
    // Each decoder's size lines carry one mark, its own.
    std::string decoderMarks[2];
    for (size_t i = 0; i < items.size(); i++) {
        Prefix prefix = SplitPrefix(items[i], true, true);
        ASSERT_TRUE(prefix.valid) << "item " << i << ": " << items[i];
        ASSERT_GE(prefix.time, previous) << "item " << i << " steps back";
        previous = prefix.time;
        if (std::find(marks.begin(), marks.end(), prefix.thread) == marks.end())
            marks.push_back(prefix.thread);
        if (prefix.text.compare(0, 10, "   size = ") == 0) {
            std::string &mark = decoderMarks[atoi(prefix.text.c_str() + 10) >= 5000 ? 1 : 0];
            if (mark.empty())
                mark = prefix.thread;
            EXPECT_EQ(prefix.thread, mark) << items[i];
        }
        if (prefix.text.compare(0, 9, "   pan = ") == 0) {
            EXPECT_EQ(prefix.thread, "main") << items[i];
        }
    }
    std::sort(marks.begin(), marks.end());
    EXPECT_EQ(marks, (std::vector<std::string>{ "T1", "T2", "main" }));
    EXPECT_NE(decoderMarks[0], decoderMarks[1]);
}

// The two switches in the menu, at its root after the groups: each takes
// effect with the next line, and off, a line is exactly as before.
TEST(LogReading, TheMenuSwitchesTheMarksOnAndOff)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    HWND log = host.LogWindow();
    EXPECT_FALSE(MenuItemChecked(log, "Show thread"));
    EXPECT_FALSE(MenuItemChecked(log, "Show milliseconds"));

    ASSERT_TRUE(testhost::ChooseRootItem(log, Cursor, "Show thread"));
    ASSERT_TRUE(testhost::ChooseRootItem(log, Cursor, "Show milliseconds"));
    EXPECT_TRUE(MenuItemChecked(log, "Show thread"));
    EXPECT_TRUE(MenuItemChecked(log, "Show milliseconds"));
    host.Module()->SetPan(5);
    Prefix on = SplitPrefix(LogItemsOnly(host).back(), true, true);
    EXPECT_TRUE(on.valid);
    EXPECT_EQ(on.thread, "main");
    EXPECT_EQ(on.text, " ");

    ASSERT_TRUE(testhost::ChooseRootItem(log, Cursor, "Show thread"));
    ASSERT_TRUE(testhost::ChooseRootItem(log, Cursor, "Show milliseconds"));
    EXPECT_FALSE(MenuItemChecked(log, "Show thread"));
    host.Module()->SetPan(6);
    std::vector<std::string> items = LogItemsOnly(host);
    EXPECT_TRUE(testhost::HasTimePrefix(items.back()));
    EXPECT_EQ(items.back().size(), 12u) << "the prefix and the closing blank, as before: " << items.back();
    EXPECT_EQ(StripTimePrefix(items[items.size() - 2]), "   pan = 6");
}

// Switching the marks and the milliseconds on shows every line the window
// holds in the new form, each with its own milliseconds and its thread's
// number, which the thread had from its first line although the marks
// were off then; the reader's selection and view stay.  Off again, the
// lines are exactly as they were.
TEST(LogReading, ThePrefixSwitchesShowEveryHeldLineInTheNewForm)
{
    PluginHost host;
    Decoder first, second;
    ASSERT_TRUE(StartedWithWrites(host, &first));
    second.out = first.out;
    HWND log = host.LogWindow();
    first.writes = 10;
    ASSERT_TRUE(Decode(&first));
    ASSERT_TRUE(PumpUntilLineCount(host, 6 + 2 + 10 * 5));
    SendMessageA(log, WM_VSCROLL, SB_TOP, 0);
    ClickItem(log, 3);
    std::vector<std::string> plain = LogItemsOnly(host);
    int top = TopIndex(log);

    ASSERT_TRUE(testhost::ChooseRootItem(log, Cursor, "Show thread"));
    ASSERT_TRUE(testhost::ChooseRootItem(log, Cursor, "Show milliseconds"));
    std::vector<std::string> marked = LogItemsOnly(host);
    ASSERT_EQ(marked.size(), plain.size());
    std::string previousTime;
    for (size_t i = 0; i < marked.size(); i++) {
        SCOPED_TRACE(marked[i]);
        Prefix prefix = SplitPrefix(marked[i], true, true);
        ASSERT_TRUE(prefix.valid);
        EXPECT_EQ(prefix.time.substr(0, 8), plain[i].substr(0, 8));
        EXPECT_EQ(prefix.text, StripTimePrefix(plain[i]));
        EXPECT_LE(previousTime, prefix.time) << "the milliseconds stepped back";
        previousTime = prefix.time;
        bool decoders = prefix.text.compare(0, 8, "Output::") == 0 || prefix.text.compare(0, 6, "   siz") == 0;
        if (decoders)
            EXPECT_EQ(prefix.thread, "T1");
    }
    EXPECT_EQ(MarksOfLines(marked, "Output::Write( char * data, int size )", true),
              std::vector<std::string>(10, "T1"));
    EXPECT_EQ(TopIndex(log), top);
    EXPECT_EQ(SelectedCount(log), 1);
    EXPECT_TRUE(Selected(log, 3));

    // A second decoding thread is the second number.
    second.writes = 1;
    ASSERT_TRUE(Decode(&second));
    ASSERT_TRUE(PumpUntilLineCount(host, plain.size() + 5));
    std::vector<std::string> marks = MarksOfLines(LogItemsOnly(host), "Output::Write( char * data, int size )", true);
    ASSERT_EQ(marks.size(), 11u);
    EXPECT_EQ(marks.back(), "T2");

    ASSERT_TRUE(testhost::ChooseRootItem(log, Cursor, "Show thread"));
    ASSERT_TRUE(testhost::ChooseRootItem(log, Cursor, "Show milliseconds"));
    std::vector<std::string> again = LogItemsOnly(host);
    ASSERT_EQ(again.size(), plain.size() + 5);
    EXPECT_EQ(std::vector<std::string>(again.begin(), again.begin() + plain.size()), plain);
    EXPECT_TRUE(testhost::HasTimePrefix(again.back()));
    EXPECT_TRUE(Selected(log, 3));
    EXPECT_EQ(TopIndex(log), top);
}

TEST(LogReading, TheSwitchesRoundTripThroughPluginIni)
{
    PluginHost first("in_Demo.dll");
    ASSERT_TRUE(Started(first));
    ASSERT_TRUE(testhost::ChooseRootItem(first.LogWindow(), Cursor, "Show milliseconds"));
    first.Quit();
    EXPECT_EQ(StoredValue(first, "bShowThread"), 0);
    EXPECT_EQ(StoredValue(first, "bShowMilliseconds"), 1);

    PluginHost second("in_Demo.dll");
    ASSERT_TRUE(CopyFileA(IniPath(first).c_str(), IniPath(second).c_str(), FALSE));
    ASSERT_TRUE(Started(second));
    EXPECT_TRUE(MenuItemChecked(second.LogWindow(), "Show milliseconds"));
    EXPECT_FALSE(MenuItemChecked(second.LogWindow(), "Show thread"));
    for (const std::string &item : LogItemsOnly(second))
        EXPECT_TRUE(SplitPrefix(item, true, false).valid) << item;
    second.Quit();

    // A section written before the two keys existed loads them off.
    PluginHost old("in_Demo.dll");
    WritePrivateProfileStringA("Morvix, in_Demo.dll", "bLogInput_Init", "1", IniPath(old).c_str());
    ASSERT_TRUE(Started(old));
    for (const std::string &item : LogItemsOnly(old))
        EXPECT_TRUE(SplitPrefix(item, false, false).valid) << item;
    EXPECT_FALSE(MenuItemChecked(old.LogWindow(), "Show milliseconds"));
}

// ---- Save and clear ----

TEST(LogReading, SaveWritesTheWindowsLinesByteForByte)
{
    PluginHost host;
    Decoder decoder;
    WriteSwitch(host, "bShowThread", true);
    ASSERT_TRUE(StartedWithWrites(host, &decoder));
    decoder.writes = 20;
    ASSERT_TRUE(Decode(&decoder));
    host.Module()->SetPan(1);
    ASSERT_TRUE(PumpUntilLineCount(host, 6 + 2 + 20 * 5 + 3));
    std::vector<std::string> lines = LogItemsOnly(host);
    std::string path = host.Folder() + "saved log.txt";

    testhost::OnDialog dialog(L"Save log as", [&](HWND box) { return testhost::SaveAs(box, testhost::WideFromUtf8(path)); });
    ASSERT_TRUE(testhost::ChooseRootItem(host.LogWindow(), Cursor, "Save log as..."));
    ASSERT_TRUE(dialog.Ran());
    EXPECT_EQ(FileBytes(path), JoinedRows(lines));
    EXPECT_GT(lines.size(), 6u + 20u * 5u);
}

// Every control character in a value is shown as an escape, so each line
// stays one row with its prefix: in the window, the log file, the
// clipboard and a saved file alike.
TEST(LogReading, ControlCharactersInAValueAreEscapedAndEveryLineStaysOneRow)
{
    PluginHost host;
    WritePrivateProfileStringA("Morvix, in_test.dll", "LogFile", "relay.log", IniPath(host).c_str());
    ASSERT_TRUE(Started(host));
    HWND log = host.LogWindow();
    // The slave's title holds every control character but the NUL that
    // ends it; the player's file name a tab and a line break.
    testhost::ControlCharacters all = testhost::EveryControlCharacter();
    std::string title = "Opus" + all.text + "\\done";
    std::string shown = "Opus" + all.shown + "\\done";
    strcpy(ScriptOf(host)->fileInfoTitle, title.c_str());
    char file[] = "C:\\Music\\one\ttwo\r\nthree.scr";
    char got[256] = "";
    int length = 0;
    host.Module()->GetFileInfo(file, got, &length);
    EXPECT_EQ(std::string(got), title) << "the title reaches the player unchanged";

    std::vector<std::string> lines = LogItemsOnly(host);
    std::vector<std::string> texts;
    for (const std::string &line : lines)
        texts.push_back(StripTimePrefix(line));
    const std::vector<std::string> record = {
        "Input::GetFileInfo( char * file, char * title, int * length_in_ms )",
        "   file = \"C:\\Music\\one\\ttwo\\r\\nthree.scr\"",
        "   title = \"" + shown + "\"",
        "   length_in_ms = 0",
        " ",
    };
    ASSERT_GE(texts.size(), record.size());
    EXPECT_EQ(LinesFrom(texts, texts.size() - record.size()), record);
    for (const std::string &line : lines) {
        EXPECT_TRUE(testhost::HasTimePrefix(line)) << line;
        EXPECT_EQ(std::count_if(line.begin(), line.end(),
                                [](char c) { return (c >= 0 && c < 0x20) || c == 0x7F; }),
                  0)
            << line;
    }

    // The file: its own first row, then exactly the window's lines, one
    // CRLF-ended row each, and no line break elsewhere.
    std::string bytes = FileBytes(host.Folder() + "relay.log");
    size_t firstRowEnd = bytes.find("\r\n");
    ASSERT_NE(firstRowEnd, std::string::npos);
    EXPECT_TRUE(IsLogStartRow(StripTimePrefix(bytes.substr(0, firstRowEnd))));
    EXPECT_EQ(bytes.substr(firstRowEnd + 2), JoinedRows(lines));

    PressKey(log, 'A', VK_CONTROL);
    PressKey(log, 'C', VK_CONTROL);
    EXPECT_EQ(ClipboardText(), JoinedRows(lines));

    std::string path = host.Folder() + "saved.txt";
    testhost::OnDialog dialog(L"Save log as", [&](HWND box) { return testhost::SaveAs(box, testhost::WideFromUtf8(path)); });
    ASSERT_TRUE(testhost::ChooseRootItem(log, Cursor, "Save log as..."));
    ASSERT_TRUE(dialog.Ran());
    EXPECT_EQ(FileBytes(path), JoinedRows(lines));
}

TEST(LogReading, ClearEmptiesTheListLeavesTheLogFileAndTheNextLineLandsFirst)
{
    PluginHost host;
    WritePrivateProfileStringA("Morvix, in_test.dll", "LogFile", "relay.log", IniPath(host).c_str());
    ASSERT_TRUE(Started(host));
    HWND log = host.LogWindow();
    host.Module()->SetVolume(1);
    std::string file = host.Folder() + "relay.log";
    std::string before = FileBytes(file);
    ASSERT_FALSE(before.empty());

    ASSERT_TRUE(testhost::ChooseRootItem(log, Cursor, "Clear log"));
    EXPECT_EQ(host.LogItems(), std::vector<std::string>{ "" });
    EXPECT_EQ(FileBytes(file), before);

    host.Module()->SetVolume(2);
    std::vector<std::string> items = host.LogItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(StripTimePrefix(items[0]), "Input::SetVolume( int volume )");
    EXPECT_EQ(StripTimePrefix(items[1]), "   volume = 2");
    EXPECT_EQ(items[3], "");
    EXPECT_TRUE(FollowsTheNewestLine(log));
    // The file goes on behind what it held.
    std::string after = FileBytes(file);
    EXPECT_EQ(after.compare(0, before.size(), before), 0);
    EXPECT_NE(after.find("   volume = 2\r\n", before.size()), std::string::npos);
}

// ---- The reader's place ----

TEST(LogReading, CtrlAThenLinesArrivingThenCtrlCCopiesEveryLineAndEndFollowsAgain)
{
    PluginHost host;
    Decoder decoder;
    ASSERT_TRUE(StartedWithWrites(host, &decoder));
    HWND log = host.LogWindow();
    decoder.writes = 30;
    ASSERT_TRUE(Decode(&decoder));
    ASSERT_TRUE(PumpUntilLineCount(host, 6 + 2 + 30 * 5));
    std::vector<std::string> selectedLines = LogItemsOnly(host);
    PressKey(log, 'A', VK_CONTROL);
    int top = TopIndex(log);

    decoder.first = 4000;
    ASSERT_TRUE(Decode(&decoder));
    host.Module()->SetVolume(3);
    ASSERT_TRUE(PumpUntilLineCount(host, 6 + 2 + 60 * 5 + 3));
    EXPECT_EQ(SelectedCount(log), static_cast<int>(selectedLines.size()));
    EXPECT_EQ(TopIndex(log), top) << "the view stays";
    PressKey(log, 'C', VK_CONTROL);
    EXPECT_EQ(ClipboardText(), JoinedRows(selectedLines));

    // End: the newest line is followed again, selected alone.
    PressKey(log, VK_END);
    EXPECT_TRUE(FollowsTheNewestLine(log));
    host.Module()->SetVolume(4);
    EXPECT_TRUE(FollowsTheNewestLine(log));
    std::vector<std::string> lines = LogItemsOnly(host);
    EXPECT_EQ(StripTimePrefix(lines[lines.size() - 2]), "   volume = 4");
}

TEST(LogReading, AClickedLineAndTheViewStayWhileLinesArriveAndCtrlEndFollowsAgain)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    HWND log = host.LogWindow();
    for (int i = 0; i < 40; i++)
        host.Module()->SetPan(i);
    CaughtUp(host);
    // Scrolled up, a line clicked.
    SendMessageA(log, WM_VSCROLL, SB_TOP, 0);
    int top = TopIndex(log);
    ClickItem(log, top + 2);
    std::string clicked = host.LogItems()[top + 2];
    for (int i = 0; i < 10; i++)
        host.Module()->SetPan(100 + i);
    CaughtUp(host);
    EXPECT_EQ(TopIndex(log), top);
    EXPECT_EQ(SelectedCount(log), 1);
    EXPECT_TRUE(Selected(log, top + 2));
    EXPECT_EQ(host.LogItems()[top + 2], clicked);

    // A scroll back to the end follows again.
    SendMessageA(log, WM_VSCROLL, SB_BOTTOM, 0);
    host.Module()->SetPan(200);
    CaughtUp(host);
    EXPECT_TRUE(FollowsTheNewestLine(log));

    // Clicked again, then Ctrl+End.
    SendMessageA(log, WM_VSCROLL, SB_TOP, 0);
    ClickItem(log, TopIndex(log) + 1);
    host.Module()->SetPan(201);
    CaughtUp(host);
    EXPECT_FALSE(FollowsTheNewestLine(log));
    PressKey(log, VK_END, VK_CONTROL);
    host.Module()->SetPan(202);
    CaughtUp(host);
    EXPECT_TRUE(FollowsTheNewestLine(log));
}

// At the cap the reader's first line stays first in view while older lines
// go, and a selected line that the cap pushes out leaves the selection.
TEST(LogReading, AtTheCapTheViewHoldsAndAPushedOutLineLeavesTheSelection)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    HWND log = host.LogWindow();
    ASSERT_TRUE(FilledToTheCap(host));
    SendMessageA(log, WM_VSCROLL, SB_TOP, 0);
    for (int i = 0; i < 5; i++)
        SendMessageA(log, WM_VSCROLL, SB_LINEDOWN, 0);
    int top = TopIndex(log);
    ASSERT_EQ(top, 5);
    ClickItem(log, 6);
    std::string topLine = host.LogItems()[top];

    host.Module()->SetVolume(9);   // three lines: three oldest go
    CaughtUp(host);
    EXPECT_EQ(TopIndex(log), top - 3);
    EXPECT_EQ(host.LogItems()[top - 3], topLine);
    EXPECT_TRUE(Selected(log, 3));
    EXPECT_EQ(SelectedCount(log), 1);

    for (int i = 0; i < 3; i++)
        host.Module()->Pause();
    CaughtUp(host);
    EXPECT_EQ(SelectedCount(log), 0) << "the selected line was pushed out";
    EXPECT_EQ(TopIndex(log), 0);
    EXPECT_EQ(host.LogItems().size(), 10001u);
}

// ---- Find ----

struct FindBox {
    HWND box = nullptr;
    HWND text = nullptr;
};

FindBox OpenFind(HWND log)
{
    PressKey(log, 'F', VK_CONTROL);
    FindBox find;
    find.box = testhost::FindDialog(L"Find");
    if (find.box)
        find.text = GetDlgItem(find.box, 1001);
    return find;
}

std::string SelectedText(const PluginHost &host)
{
    HWND log = host.LogWindow();
    if (SelectedCount(log) != 1)
        return "<" + std::to_string(SelectedCount(log)) + " selected>";
    std::vector<std::string> items = host.LogItems();
    for (size_t i = 0; i < items.size(); i++) {
        if (Selected(log, static_cast<int>(i)))
            return StripTimePrefix(items[i]);
    }
    return "<none>";
}

// Is the selected line in view?
bool SelectionInView(HWND log)
{
    int caret = static_cast<int>(SendMessageA(log, LB_GETCARETINDEX, 0, 0));
    RECT item, client;
    SendMessageA(log, LB_GETITEMRECT, caret, reinterpret_cast<LPARAM>(&item));
    GetClientRect(log, &client);
    return Selected(log, caret) && item.top >= 0 && item.bottom <= client.bottom;
}

// Forward, back, wrapping past the end, case, and a text that is not there.
// A search wraps: past the last line it goes on from the first.
TEST(LogReading, FindGoesForwardAndBackWrapsAndSaysWhatItCannotFind)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    HWND log = host.LogWindow();
    for (int i = 0; i < 60; i++)
        host.Module()->SetVolume(i);
    CaughtUp(host);
    FindBox find = OpenFind(log);
    ASSERT_NE(find.box, nullptr);
    ASSERT_NE(find.text, nullptr);
    EXPECT_EQ(GetWindow(find.box, GW_OWNER), log);

    // While the window follows, the first search runs up from the newest
    // line, whatever the box's direction.
    SetWindowTextW(find.text, L"VOLUME = 1");
    PostKeyTo(find.text, VK_RETURN);
    EXPECT_EQ(SelectedText(host), "   volume = 19");
    EXPECT_TRUE(SelectionInView(log));
    EXPECT_EQ(testhost::ControlText(find.box, 1005), L"");
    EXPECT_EQ(testhost::WindowCaption(log), host.PluginName() + " - held, 0 new lines")
        << "the line found is a place of the reader's";
    // From the line found on, the box's direction: down, past the end, so
    // from the first line.
    PostKeyTo(find.text, VK_F3);
    EXPECT_EQ(SelectedText(host), "   volume = 1");
    EXPECT_EQ(testhost::ControlText(find.box, 1005), L"Passed the last line; found from the first.");
    PostKeyTo(find.text, VK_F3);
    EXPECT_EQ(SelectedText(host), "   volume = 10");
    EXPECT_EQ(testhost::ControlText(find.box, 1005), L"");
    PostKeyTo(find.text, VK_F3);
    EXPECT_EQ(SelectedText(host), "   volume = 11");
    PostKeyTo(find.text, VK_F3, VK_SHIFT);
    EXPECT_EQ(SelectedText(host), "   volume = 10");
    // F3 in the log window itself does the same.
    PressKey(log, VK_F3, VK_SHIFT);
    EXPECT_EQ(SelectedText(host), "   volume = 1");
    // Up from the first match: past the first line, so from the last.
    PressKey(log, VK_F3, VK_SHIFT);
    EXPECT_EQ(SelectedText(host), "   volume = 19");
    EXPECT_EQ(testhost::ControlText(find.box, 1005), L"Passed the first line; found from the last.");
    EXPECT_TRUE(SelectionInView(log));

    // The direction in the box: up.
    SendDlgItemMessageW(find.box, 1004, BM_SETCHECK, BST_UNCHECKED, 0);
    SendDlgItemMessageW(find.box, 1003, BM_SETCHECK, BST_CHECKED, 0);
    SetWindowTextW(find.text, L"volume = 5");
    PostKeyTo(find.text, VK_RETURN);
    EXPECT_EQ(SelectedText(host), "   volume = 5");

    // Match case: "VOLUME" is not there.
    SendDlgItemMessageW(find.box, 1002, BM_SETCHECK, BST_CHECKED, 0);
    SetWindowTextW(find.text, L"VOLUME = 3");
    std::string before = SelectedText(host);
    PostKeyTo(find.text, VK_RETURN);
    EXPECT_EQ(testhost::ControlText(find.box, 1005), L"Cannot find \"VOLUME = 3\".");
    EXPECT_EQ(SelectedText(host), before) << "the selection stays";

    // Escape closes the box; Ctrl+F brings it back with its text.
    PostKeyTo(find.text, VK_ESCAPE);
    EXPECT_EQ(testhost::FindDialog(L"Find"), nullptr);
    find = OpenFind(log);
    ASSERT_NE(find.box, nullptr);
    EXPECT_EQ(testhost::ControlText(find.box, 1001), L"VOLUME = 3");

    // F3 in the window with the box closed finds as well, and a text that
    // is not there opens the box to say so.
    SetWindowTextW(find.text, L"volume = 42");
    PostKeyTo(find.text, VK_ESCAPE);
    PressKey(log, VK_F3);
    EXPECT_EQ(SelectedText(host), "   volume = 42");
    EXPECT_EQ(testhost::FindDialog(L"Find"), nullptr);
    find = OpenFind(log);
    SetWindowTextW(find.text, L"no such line");
    PostKeyTo(find.text, VK_ESCAPE);
    PressKey(log, VK_F3);
    HWND reopened = testhost::FindDialog(L"Find");
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(testhost::ControlText(reopened, 1005), L"Cannot find \"no such line\".");
}

// Lines keep arriving while the box is open, and the line found stays
// selected and in view as they come.
TEST(LogReading, FindWorksWhileLinesArrive)
{
    PluginHost host;
    Decoder decoder;
    ASSERT_TRUE(StartedWithWrites(host, &decoder));
    HWND log = host.LogWindow();
    FindBox find = OpenFind(log);
    ASSERT_NE(find.box, nullptr);
    decoder.writes = 400;
    decoder.pauseMs = 1;
    StartDecoder(&decoder);
    testhost::PumpUntil([&] { return host.LogLines().size() > 6 + 2 + 50 * 5; }, PatienceMs);
    SetWindowTextW(find.text, L"size = 1020");
    PostKeyTo(find.text, VK_RETURN);
    EXPECT_EQ(SelectedText(host), "   size = 1020");
    int top = TopIndex(log);
    ASSERT_TRUE(EndDecoder(&decoder));
    ASSERT_TRUE(PumpUntilLineCount(host, 6 + 2 + 400 * 5));
    EXPECT_EQ(SelectedText(host), "   size = 1020");
    EXPECT_EQ(TopIndex(log), top);
    EXPECT_TRUE(SelectionInView(log));
    SetWindowTextW(find.text, L"size = 1399");
    PostKeyTo(find.text, VK_RETURN);
    EXPECT_EQ(SelectedText(host), "   size = 1399");
}

namespace {

DWORD WINAPI QuitOnThisThread(void *context)
{
    static_cast<In_Module *>(context)->Quit();
    return 0;
}

RECT WindowRect(HWND window)
{
    RECT rect = {};
    GetWindowRect(window, &rect);
    return rect;
}

bool Overlap(const RECT &a, const RECT &b)
{
    RECT both;
    return IntersectRect(&both, &a, &b) != 0;
}

bool OnScreen(const RECT &rect)
{
    return rect.left >= 0 && rect.top >= 0 && rect.right <= GetSystemMetrics(SM_CXSCREEN) &&
           rect.bottom <= GetSystemMetrics(SM_CYSCREEN);
}

} // namespace

// The find box open when the player quits the plug-in, on the window's
// thread or on another, and unloads it: the box goes with the window, and
// nothing of the plug-in's runs for it afterwards.
TEST(LogReading, AFindBoxOpenAtQuitGoesWithTheWindow)
{
    for (bool otherThread : { false, true }) {
        SCOPED_TRACE(otherThread ? "Quit on another thread" : "Quit on the window's thread");
        PluginHost host;
        ASSERT_TRUE(Started(host));
        HWND log = host.LogWindow();
        FindBox find = OpenFind(log);
        ASSERT_NE(find.box, nullptr);
        SetWindowTextW(find.text, L"Init");
        if (otherThread) {
            HANDLE quitter = CreateThread(nullptr, 0, QuitOnThisThread, host.Module(), 0, nullptr);
            ASSERT_EQ(WaitForSingleObject(quitter, PatienceMs), WAIT_OBJECT_0);
            CloseHandle(quitter);
        } else {
            host.Quit();
        }
        host.Unload();
        testhost::PumpFor(200);
        if (IsWindow(find.box)) {
            // Keys and a close, as a user would send them.
            PostMessageW(find.text, WM_KEYDOWN, VK_RETURN, 1);
            PostMessageW(find.box, WM_CLOSE, 0, 0);
            testhost::PumpFor(100);
        }
        EXPECT_FALSE(IsWindow(find.box)) << "the find box outlived the plug-in";
        EXPECT_FALSE(IsWindow(log));
    }
}

// The find box opens beside the log window where the screen has room: to
// its right, else to its left, else below it; over it only when the
// window fills the screen.  Once the reader has moved it, it opens where
// they put it.
TEST(LogReading, TheFindBoxOpensBesideTheWindowAndKeepsThePlaceTheReaderGaveIt)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    HWND log = host.LogWindow();
    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    struct Case {
        const char *where;
        int x, y;
        bool (*placed)(const RECT &box, const RECT &log);
    };
    const Case cases[] = {
        { "room on the right", 0, 100, [](const RECT &box, const RECT &log) { return box.left >= log.right; } },
        { "room on the left only", screenWidth - 460, 100,
          [](const RECT &box, const RECT &log) { return box.right <= log.left; } },
        { "room below only", (screenWidth - 460) / 2, 0,
          [](const RECT &box, const RECT &log) { return box.top >= log.bottom; } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        SetWindowPos(log, nullptr, c.x, c.y, 460, 310, SWP_NOZORDER | SWP_NOACTIVATE);
        FindBox find = OpenFind(log);
        ASSERT_NE(find.box, nullptr);
        RECT box = WindowRect(find.box), window = WindowRect(log);
        EXPECT_FALSE(Overlap(box, window));
        EXPECT_TRUE(c.placed(box, window));
        EXPECT_TRUE(OnScreen(box));
        PostKeyTo(find.text, VK_ESCAPE);
        ASSERT_EQ(testhost::FindDialog(L"Find"), nullptr);
    }

    ShowWindow(log, SW_MAXIMIZE);
    FindBox find = OpenFind(log);
    ASSERT_NE(find.box, nullptr);
    EXPECT_TRUE(Overlap(WindowRect(find.box), WindowRect(log))) << "no room beside a maximised window";
    EXPECT_TRUE(OnScreen(WindowRect(find.box)));

    // The reader moves it; it stays there, wherever the window goes.
    SetWindowPos(find.box, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    PostKeyTo(find.text, VK_ESCAPE);
    ShowWindow(log, SW_RESTORE);
    SetWindowPos(log, nullptr, 300, 300, 460, 310, SWP_NOZORDER | SWP_NOACTIVATE);
    find = OpenFind(log);
    ASSERT_NE(find.box, nullptr);
    RECT box = WindowRect(find.box);
    EXPECT_EQ(box.left, 40);
    EXPECT_EQ(box.top, 50);
}
