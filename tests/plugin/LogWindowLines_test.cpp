// The log window's list as the relays fill it: every line behind a time
// of day, the blank item always last, and at most 10,000 lines, the
// oldest going first.  The window is hidden for the long runs, since a
// visible list box repaints its scroll bar at every line under Wine.
#include "PluginTestSupport.h"

#include <string>
#include <vector>

using testhost::HasTimePrefix;
using testhost::StripTimePrefix;

namespace {

// Pause writes a record of two lines: its header and the closing line.
void WritePauseRecords(PluginHost &host, int count)
{
    for (int i = 0; i < count; i++)
        host.Module()->Pause();
}

void ExpectEveryLinePrefixedAndTheBlankLast(const std::vector<std::string> &items)
{
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back(), "");
    for (size_t i = 0; i + 1 < items.size(); i++) {
        if (!HasTimePrefix(items[i])) {
            ADD_FAILURE() << "item " << i << " has no time prefix: \"" << items[i] << "\"";
            return;
        }
    }
}

} // namespace

TEST(LogWindowLines, EveryLineCarriesTheTimeAndTheBlankItemStaysLast)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    host.Module()->SetPan(-3);
    std::vector<std::string> items = host.LogItems();
    ASSERT_EQ(items.size(), BannerLineCount + 2u + 3u + 1u);
    ExpectEveryLinePrefixedAndTheBlankLast(items);
    // The closing line is the prefix and one more blank.
    EXPECT_EQ(items[items.size() - 2].size(), 12u);
    EXPECT_EQ(StripTimePrefix(items[items.size() - 2]), " ");
    EXPECT_EQ(StripTimePrefix(items[items.size() - 3]), "   pan = -3");
}

TEST(LogWindowLines, HoldsTenThousandLinesAndTheBlankItem)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    HWND log = host.LogWindow();
    ASSERT_NE(log, nullptr);
    ShowWindow(log, SW_HIDE);

    // Six banner lines, two of Init and 4,996 Pause records: 10,000 lines.
    WritePauseRecords(host, 4996);
    std::vector<std::string> items = host.LogItems();
    ASSERT_EQ(items.size(), 10001u);
    ExpectEveryLinePrefixedAndTheBlankLast(items);
    EXPECT_EQ(StripTimePrefix(items[0]), BannerLines[0]);
    EXPECT_EQ(StripTimePrefix(items[9998]), "Input::Pause()");
    EXPECT_EQ(StripTimePrefix(items[9999]), " ");
}

TEST(LogWindowLines, EachLinePastTenThousandPushesTheOldestOut)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    HWND log = host.LogWindow();
    ASSERT_NE(log, nullptr);
    ShowWindow(log, SW_HIDE);

    // 10,000 lines, then one record of three: the three oldest go.
    WritePauseRecords(host, 4996);
    host.Module()->SetVolume(42);
    std::vector<std::string> items = host.LogItems();
    ASSERT_EQ(items.size(), 10001u);
    ExpectEveryLinePrefixedAndTheBlankLast(items);
    EXPECT_EQ(StripTimePrefix(items[0]), BannerLines[3]);
    EXPECT_EQ(StripTimePrefix(items[1]), BannerLines[4]);
    EXPECT_EQ(StripTimePrefix(items[9997]), "Input::SetVolume( int volume )");
    EXPECT_EQ(StripTimePrefix(items[9998]), "   volume = 42");
    EXPECT_EQ(StripTimePrefix(items[9999]), " ");

    // Far past the cap the list keeps its size, and its order: 10,000
    // more lines leave only the newest records.
    WritePauseRecords(host, 5000);
    items = host.LogItems();
    ASSERT_EQ(items.size(), 10001u);
    ExpectEveryLinePrefixedAndTheBlankLast(items);
    std::vector<std::string> lines = host.LogLines();
    for (size_t i = 0; i < lines.size(); i += 2) {
        if (lines[i] != "Input::Pause()" || lines[i + 1] != " ") {
            ADD_FAILURE() << "line " << i << " is \"" << lines[i] << "\"";
            break;
        }
    }
}
