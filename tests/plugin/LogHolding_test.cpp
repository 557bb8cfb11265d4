// A full log the reader can hold still, through the real DLL: Pause (the
// menu item and the Pause key) stops the list while the log file goes on
// getting every line; at the 10,000-line cap the reader's caret, anchor,
// selection and view stay on their lines as the oldest lines go; the
// caption says where the window stands.
#include "PluginTestSupport.h"
#include "ReaderActions.h"

#include <string>
#include <vector>

using testhost::PumpFor;
using testhost::StripTimePrefix;

namespace {

std::vector<int> SelectedIndexes(HWND log)
{
    std::vector<int> indexes;
    int count = static_cast<int>(SendMessageA(log, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; i++) {
        if (Selected(log, i))
            indexes.push_back(i);
    }
    return indexes;
}

int Caret(HWND log) { return static_cast<int>(SendMessageA(log, LB_GETCARETINDEX, 0, 0)); }
int Anchor(HWND log) { return static_cast<int>(SendMessageA(log, LB_GETANCHORINDEX, 0, 0)); }

// Everything of the list that a pause must leave as it is.
struct ListState {
    std::vector<std::string> items;
    int top = 0;
    std::vector<int> selected;
    int caret = 0;

    bool operator==(const ListState &other) const
    {
        return items == other.items && top == other.top && selected == other.selected &&
               caret == other.caret;
    }
};

ListState StateOf(const PluginHost &host)
{
    HWND log = host.LogWindow();
    ListState state;
    state.items = host.LogItems();
    state.top = TopIndex(log);
    state.selected = SelectedIndexes(log);
    state.caret = Caret(log);
    return state;
}

std::string LogFilePath(const PluginHost &host)
{
    return host.Folder() + "relay.log";
}

// Started with the decoder's writes logged, and a log file.
::testing::AssertionResult StartedWithLogFile(PluginHost &host, Decoder *decoder)
{
    SetLogFile(host, "relay.log");
    return StartedWithWrites(host, decoder);
}

// "1,234"
std::string WithCommas(size_t count)
{
    std::string digits = std::to_string(count);
    std::string text;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

std::string NewLines(size_t count)
{
    return WithCommas(count) + (count == 1 ? " new line" : " new lines");
}

// The caption once its count has caught up (it is kept up to date a few
// times a second).
std::string SettledCaption(HWND log)
{
    PumpFor(600);
    return testhost::WindowCaption(log);
}

} // namespace

// Paused, the list does not change at all while a decoder and the player's
// own thread write; the file gets every line at once; the caption counts
// them.  The Pause key resumes: the lines that waited come in, and the
// window follows the newest line again.
TEST(LogHolding, PauseHoldsTheListWhileTheFileGetsEveryLineAndResumeBringsThemIn)
{
    PluginHost host;
    Decoder decoder;
    ASSERT_TRUE(StartedWithLogFile(host, &decoder));
    HWND log = host.LogWindow();
    ASSERT_TRUE(testhost::ChooseRootItem(log, Cursor, "Pause\tPause"));
    EXPECT_TRUE(MenuItemChecked(log, "Pause\tPause"));
    ListState paused = StateOf(host);
    size_t linesAtPause = paused.items.size() - 1;
    EXPECT_EQ(testhost::WindowCaption(log), host.PluginName() + " - paused, 0 new lines");

    decoder.writes = 200;
    StartDecoder(&decoder);
    int volumes = 0;
    bool unchanged = true;
    while (WaitForSingleObject(decoder.thread, 0) == WAIT_TIMEOUT) {
        host.Module()->SetVolume(volumes++);
        testhost::PumpMessages();
        unchanged = unchanged && SendMessageA(log, LB_GETCOUNT, 0, 0) == (LRESULT)paused.items.size() &&
                    TopIndex(log) == paused.top;
    }
    ASSERT_TRUE(EndDecoder(&decoder));
    host.Module()->SetPan(3);
    PumpFor(200);
    EXPECT_TRUE(unchanged);
    EXPECT_TRUE(StateOf(host) == paused) << "the list changed while paused";

    // The file has every line already, in order, behind those the list
    // shows.
    std::vector<std::string> rows = WithoutStartRows(FileRowsAt(LogFilePath(host)));
    ASSERT_GT(rows.size(), linesAtPause + 200 * 5);
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + linesAtPause),
              std::vector<std::string>(paused.items.begin(), paused.items.end() - 1));
    EXPECT_EQ(StripTimePrefix(rows[rows.size() - 2]), "   pan = 3");
    EXPECT_EQ(SettledCaption(log), host.PluginName() + " - paused, " + NewLines(rows.size() - linesAtPause));

    PressKey(log, VK_PAUSE);
    ASSERT_TRUE(PumpUntilLineCount(host, rows.size()));
    EXPECT_EQ(LogItemsOnly(host), rows);
    EXPECT_TRUE(FollowsTheNewestLine(log));
    EXPECT_EQ(testhost::WindowCaption(log), host.PluginName());
    EXPECT_FALSE(MenuItemChecked(log, "Pause\tPause"));
    host.Module()->SetPan(4);
    EXPECT_TRUE(FollowsTheNewestLine(log));
}

// More lines than the cap while paused: the oldest go, from the queue as
// from the list, and End resumes with the newest 10,000.  Paused again,
// Quit loses nothing that the file holds.
TEST(LogHolding, APauseLongerThanTheCapKeepsTheNewestLinesAndQuitLosesNothing)
{
    PluginHost host;
    Decoder decoder;
    ASSERT_TRUE(StartedWithLogFile(host, &decoder));
    HWND log = host.LogWindow();
    ShowWindow(log, SW_HIDE);   // the cap's bookkeeping, not the screen
    PressKey(log, VK_PAUSE);
    ListState paused = StateOf(host);
    decoder.writes = 2200;   // 11,000 lines
    ASSERT_TRUE(Decode(&decoder));
    PumpFor(100);
    EXPECT_TRUE(StateOf(host) == paused);

    PressKey(log, VK_END);
    std::vector<std::string> rows = FileRowsAt(LogFilePath(host));
    ASSERT_GT(rows.size(), 11000u);
    ASSERT_TRUE(testhost::PumpUntil(
        [&] { return LogItemsOnly(host).size() == 10000 && LogItemsOnly(host).back() == rows.back(); },
        PatienceMs));
    EXPECT_EQ(LogItemsOnly(host), std::vector<std::string>(rows.end() - 10000, rows.end()));
    EXPECT_TRUE(FollowsTheNewestLine(log));
    EXPECT_EQ(testhost::WindowCaption(log), host.PluginName());

    PressKey(log, VK_PAUSE);
    host.Module()->SetPan(77);
    host.Quit();
    std::vector<std::string> after = FileRowsAt(LogFilePath(host));
    ASSERT_GT(after.size(), rows.size() + 3);
    bool panFound = false;
    for (size_t i = rows.size(); i < after.size(); i++)
        panFound = panFound || StripTimePrefix(after[i]) == "   pan = 77";
    EXPECT_TRUE(panFound) << "a line written while paused is missing from the file";
}

// At the cap, with the reader's place held: the caret, the anchor, the
// selection and the first line in view stay on their lines as the oldest
// lines go, so Down moves one line from the reader's line and Shift+click
// selects exactly the rows between; a click in the top rows selects its
// line and holds it, until that line itself goes.
TEST(LogHolding, AtTheCapDownShiftClickAndAClickAtTheTopWorkFromTheReadersLine)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    HWND log = host.LogWindow();
    ASSERT_TRUE(FilledToTheCap(host));

    SendMessageA(log, WM_VSCROLL, SB_TOP, 0);
    for (int i = 0; i < 20; i++)
        SendMessageA(log, WM_VSCROLL, SB_LINEDOWN, 0);
    ASSERT_EQ(TopIndex(log), 20);
    ClickItem(log, 24);
    std::string clicked = host.LogItems()[24];
    std::string below = host.LogItems()[25];
    EXPECT_EQ(testhost::WindowCaption(log), host.PluginName() + " - held, 0 new lines");

    host.Module()->SetVolume(9);   // three lines: three oldest go
    CaughtUp(host);
    std::vector<std::string> items = host.LogItems();
    EXPECT_EQ(items[21], clicked);
    EXPECT_EQ(TopIndex(log), 17);
    EXPECT_EQ(Caret(log), 21);
    EXPECT_EQ(Anchor(log), 21);
    EXPECT_EQ(SelectedIndexes(log), std::vector<int>{ 21 });
    EXPECT_EQ(SettledCaption(log), host.PluginName() + " - held, 3 new lines");

    PressKey(log, VK_DOWN);
    EXPECT_EQ(SelectedIndexes(log), std::vector<int>{ 22 });
    EXPECT_EQ(host.LogItems()[22], below) << "Down moved from another line than the reader's";

    host.Module()->SetVolume(10);   // three more go
    CaughtUp(host);
    EXPECT_EQ(SelectedIndexes(log), std::vector<int>{ 19 });
    ClickItem(log, 24, MK_SHIFT);
    EXPECT_EQ(SelectedIndexes(log), (std::vector<int>{ 19, 20, 21, 22, 23, 24 }))
        << "Shift+click selects the rows between the reader's line and the click";
    EXPECT_EQ(TopIndex(log), 14);

    // The top rows of the full log: each Pause record is two lines.
    SendMessageA(log, WM_VSCROLL, SB_TOP, 0);
    ClickItem(log, 4);
    std::string top = host.LogItems()[4];
    host.Module()->Pause();
    CaughtUp(host);
    EXPECT_EQ(SelectedIndexes(log), std::vector<int>{ 2 });
    EXPECT_EQ(host.LogItems()[2], top);
    EXPECT_EQ(Caret(log), 2);
    EXPECT_EQ(TopIndex(log), 0);
    host.Module()->Pause();
    CaughtUp(host);
    EXPECT_EQ(SelectedIndexes(log), std::vector<int>{ 0 });
    host.Module()->Pause();
    CaughtUp(host);
    EXPECT_EQ(SelectedCount(log), 0) << "the reader's line was pushed out";
    EXPECT_EQ(TopIndex(log), 0);
    EXPECT_EQ(host.LogItems().size(), 10001u);
}
