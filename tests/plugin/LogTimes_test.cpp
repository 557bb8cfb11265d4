// The prefix's reading aids through the real DLL: the time since Play
// ("Time since Play", bShowSincePlay) across two Plays, in the window only;
// and thread marks of one width, so that the text of every line starts in
// the same column.
#include "PluginTestSupport.h"
#include "ReaderActions.h"

#include <string>
#include <vector>

namespace {

// "+12.345" padded to twelve characters, then three blanks: the seconds
// and milliseconds, or -1 when the item does not start so.
long SincePlayMs(const std::string &item)
{
    if (item.size() < 15 || item[0] != '+' || item.compare(12, 3, "   ") != 0)
        return -1;
    size_t dot = item.find('.');
    if (dot == std::string::npos || dot > 9 || item.size() < dot + 4)
        return -1;
    return std::stol(item.substr(1, dot - 1)) * 1000 + std::stol(item.substr(dot + 1, 3));
}

std::string TextAfterSincePlay(const std::string &item)
{
    return item.size() >= 15 ? item.substr(15) : "";
}

} // namespace

// Each line counts from the newest Play record at or before it, the lines
// before any Play from the banner; the Play record itself stands at
// +0.000.  Switched off from the menu, the lines show their times of day
// again; the log file had the time of day throughout.
TEST(LogTimes, TheTimeSincePlayCountsFromTheNewestPlayAcrossTwoPlays)
{
    PluginHost host;
    WriteSwitch(host, "bShowSincePlay", true);
    SetLogFile(host, "relay.log");
    ASSERT_TRUE(Started(host));
    HWND log = host.LogWindow();
    EXPECT_TRUE(MenuItemChecked(log, "Time since Play"));
    char track[] = "C:\\Music\\Track.scr";
    host.Module()->SetVolume(1);
    ASSERT_EQ(host.Module()->Play(track), 0);
    host.Module()->SetVolume(2);
    host.Module()->Stop();
    ASSERT_EQ(host.Module()->Play(track), 0);
    host.Module()->SetVolume(3);
    host.Module()->Stop();

    std::vector<std::string> items = LogItemsOnly(host);
    ASSERT_GT(items.size(), BannerLineCount);
    EXPECT_EQ(SincePlayMs(items[0]), 0) << items[0];
    int plays = 0;
    long last = 0;
    for (const std::string &item : items) {
        long since = SincePlayMs(item);
        ASSERT_GE(since, 0) << item;
        if (TextAfterSincePlay(item).rfind("Input::Play(", 0) == 0) {
            EXPECT_EQ(since, 0) << item;
            plays++;
        } else {
            EXPECT_GE(since, last) << "the time since the same Play steps back: " << item;
        }
        last = since;
    }
    EXPECT_EQ(plays, 2);

    std::vector<std::string> rows = WithoutStartRows(FileRowsAt(host.Folder() + "relay.log"));
    ASSERT_EQ(rows.size(), items.size());
    for (size_t i = 0; i < rows.size(); i++) {
        EXPECT_TRUE(testhost::HasTimePrefix(rows[i])) << rows[i];
        EXPECT_EQ(testhost::StripTimePrefix(rows[i]), TextAfterSincePlay(items[i]));
    }

    ASSERT_TRUE(testhost::ChooseRootItem(log, Cursor, "Time since Play"));
    EXPECT_EQ(LogItemsOnly(host), rows) << "every line shown with its time of day again";
}

// With the marks on, "main" and "T1" take one width: every line's text
// starts in the same column.
TEST(LogTimes, ThreadMarksTakeOneWidth)
{
    PluginHost host;
    WriteSwitch(host, "bShowThread", true);
    Decoder decoder;
    ASSERT_TRUE(StartedWithWrites(host, &decoder));
    decoder.writes = 2;
    ASSERT_TRUE(Decode(&decoder));
    host.Module()->SetVolume(4);
    std::vector<std::string> marks;
    for (const std::string &item : LogItemsOnly(host)) {
        ASSERT_GE(item.size(), 18u) << item;
        EXPECT_EQ(item.substr(8, 3), "   ") << item;
        EXPECT_EQ(item.substr(15, 3), "   ") << item;
        std::string mark = item.substr(11, 4);
        while (!mark.empty() && mark.back() == ' ')
            mark.pop_back();
        EXPECT_TRUE(mark == "main" || mark == "T1") << item;
        if (marks.empty() || marks.back() != mark)
            marks.push_back(mark);
    }
    EXPECT_EQ(marks, (std::vector<std::string>{ "main", "T1", "main" }));
}
