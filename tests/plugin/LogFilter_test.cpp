// The log window's filter through the real DLL: the filter box (Ctrl+L)
// with plain, quoted and excluded terms shows whole records and the banner,
// the caption counts what is shown, Ctrl+A/Ctrl+C and Find take what is
// shown, the log file keeps every line, the filter is kept in plugin.ini,
// and a filter set late reaches back past the 10,000 lines of the list.
#include "PluginTestSupport.h"
#include "ReaderActions.h"

#include "DialogDriver.h"
#include "Utf8Text.h"

#include <string>
#include <vector>

using testhost::PumpFor;
using testhost::PumpMessages;

namespace {

const int FilterTextControl = 1101;
const int FilterClearControl = 1102;
const int FindTextControl = 1001;
const int FindStatusControl = 1005;

void PostKeyTo(HWND control, WPARAM key)
{
    PostMessageW(control, WM_KEYDOWN, key, 1);
    PumpMessages();
}

// Ctrl+L, the terms typed into the box, Enter ("Show").
bool FilterThroughTheBox(HWND log, const std::wstring &terms)
{
    PressKey(log, 'L', VK_CONTROL);
    HWND box = testhost::FindDialog(L"Filter");
    if (!box)
        return false;
    SetDlgItemTextW(box, FilterTextControl, terms.c_str());
    PostKeyTo(GetDlgItem(box, FilterTextControl), VK_RETURN);
    return true;
}

bool ClearThroughTheBox(HWND log)
{
    PressKey(log, 'L', VK_CONTROL);
    HWND box = testhost::FindDialog(L"Filter");
    if (!box)
        return false;
    SendMessageW(box, WM_COMMAND, MAKEWPARAM(FilterClearControl, BN_CLICKED), 0);
    PostKeyTo(GetDlgItem(box, FilterTextControl), VK_ESCAPE);
    return testhost::FindDialog(L"Filter") == nullptr;
}

bool Holds(const std::string &line, const std::string &term)
{
    auto small = [](std::string text) {
        for (char &c : text)
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        return text;
    };
    return small(line).find(small(term)) != std::string::npos;
}

// What a filter must show of a log written on one thread at a time: the
// banner, then each record (a header up to its lone blank) that holds
// every plain term and no excluded one.
std::vector<std::string> Expected(const std::vector<std::string> &lines, const std::vector<std::string> &plain,
                                  const std::vector<std::string> &excluded)
{
    std::vector<std::string> shown(lines.begin(), lines.begin() + BannerLineCount);
    for (size_t i = BannerLineCount; i < lines.size();) {
        size_t end = i;
        while (end < lines.size() && lines[end] != " ")
            end++;
        std::vector<std::string> record(lines.begin() + i, lines.begin() + std::min(end + 1, lines.size()));
        bool pass = true;
        for (const std::string &term : plain) {
            bool found = false;
            for (const std::string &line : record)
                found = found || Holds(line, term);
            pass = pass && found;
        }
        for (const std::string &term : excluded) {
            for (const std::string &line : record)
                pass = pass && !Holds(line, term);
        }
        if (pass)
            shown.insert(shown.end(), record.begin(), record.end());
        i = end + 1;
    }
    return shown;
}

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

std::string FilteredCaption(const PluginHost &host, size_t shown, size_t of)
{
    return host.PluginName() + " - filtered, " + WithCommas(shown) + " of " + WithCommas(of) + " lines";
}

std::string ProfileValue(const PluginHost &host, const char *key)
{
    char value[512] = "";
    std::string section = "Morvix, " + host.PluginName();
    GetPrivateProfileStringA(section.c_str(), key, "<none>", value, sizeof value,
                             (host.Folder() + "plugin.ini").c_str());
    return value;
}

} // namespace

TEST(LogFilter, TermsShowWholeRecordsTheBannerAndTheCountsAndTheFileKeepsEveryLine)
{
    PluginHost host;
    SetLogFile(host, "relay.log");
    Decoder decoder;
    ASSERT_TRUE(StartedWithWrites(host, &decoder));
    HWND log = host.LogWindow();
    decoder.writes = 3;
    ASSERT_TRUE(Decode(&decoder));
    host.Module()->SetVolume(5);
    host.Module()->SetPan(-3);
    host.Module()->Pause();
    host.Module()->UnPause();
    host.Module()->SetVolume(7);
    PumpFor(200);
    const std::vector<std::string> all = host.LogLines();
    const std::vector<std::string> allItems = LogItemsOnly(host);

    struct Case {
        const wchar_t *terms;
        std::vector<std::string> plain, excluded;
    };
    const Case cases[] = {
        { L"setvolume", { "setvolume" }, {} },
        { L"\"volume = 7\"", { "volume = 7" }, {} },
        { L"Input:: -SetVolume -\"Pause\"", { "Input::" }, { "SetVolume", "Pause" } },
        { L"output:: write", { "output::", "write" }, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testhost::Utf8FromWide(c.terms));
        ASSERT_TRUE(FilterThroughTheBox(log, c.terms));
        std::vector<std::string> expected = Expected(all, c.plain, c.excluded);
        ASSERT_GT(expected.size(), BannerLineCount);
        EXPECT_EQ(host.LogLines(), expected);
        EXPECT_EQ(testhost::WindowCaption(log), FilteredCaption(host, expected.size(), all.size()));
    }

    // Ctrl+A, Ctrl+C and Find take what the window shows.
    EXPECT_EQ(CopiedLines(log), LogItemsOnly(host));
    PressKey(log, 'F', VK_CONTROL);
    HWND find = testhost::FindDialog(L"Find");
    ASSERT_NE(find, nullptr);
    SetDlgItemTextW(find, FindTextControl, L"SetPan");
    PostKeyTo(GetDlgItem(find, FindTextControl), VK_RETURN);
    wchar_t status[128] = L"";
    GetDlgItemTextW(find, FindStatusControl, status, 128);
    EXPECT_EQ(std::wstring(status), L"Cannot find \"SetPan\".");
    PostKeyTo(GetDlgItem(find, FindTextControl), VK_ESCAPE);

    // The file got every line, shown or not.
    EXPECT_EQ(WithoutStartRows(FileRowsAt(host.Folder() + "relay.log")), allItems);

    ASSERT_TRUE(ClearThroughTheBox(log));
    EXPECT_EQ(host.LogLines(), all);
    EXPECT_EQ(testhost::WindowCaption(log), host.PluginName());

    ASSERT_TRUE(FilterThroughTheBox(log, L"\"volume = 7\" -pan"));
    host.Quit();
    EXPECT_EQ(ProfileValue(host, "sFilter"), "\"volume = 7\" -pan");
}

// Set from the settings, the filter is in force from the first line: the
// records that pass come in as they are written.  Set again after 60,000
// lines, it shows every record of them that passes, not only those of the
// list's 10,000 lines; cleared, the newest 10,000 lines come back.
TEST(LogFilter, AFilterSetAfterSixtyThousandLinesShowsTheirMatchingRecords)
{
    PluginHost host;
    WriteProfileText(host, "sFilter", "SetVolume");
    ASSERT_TRUE(Started(host));
    HWND log = host.LogWindow();
    ShowWindow(log, SW_HIDE);
    // The player's thread takes its messages now and then, as a player's
    // does: its lines wait in the sink's queue (at most 10,000 of them)
    // until the window's visit brings them into the history.
    for (int i = 0; i < 30000; i++) {
        if (i % 2000 == 0) {
            host.Module()->SetVolume(i / 2000);
            testhost::CatchUpLogWindow(log);
        }
        host.Module()->Pause();
    }
    std::vector<std::string> live = host.LogLines();
    ASSERT_EQ(live.size(), BannerLineCount + 15 * 3);
    for (size_t i = 0; i < 15; i++)
        EXPECT_EQ(live[BannerLineCount + i * 3 + 1], "   volume = " + std::to_string(i));

    ASSERT_TRUE(ClearThroughTheBox(log));
    std::vector<std::string> items = LogItemsOnly(host);
    ASSERT_EQ(items.size(), 10000u);
    EXPECT_EQ(testhost::StripTimePrefix(items.back()), " ");
    EXPECT_EQ(testhost::WindowCaption(log), host.PluginName());

    ASSERT_TRUE(FilterThroughTheBox(log, L"setvolume"));
    EXPECT_EQ(host.LogLines(), live);
    std::string caption = testhost::WindowCaption(log);
    std::string counted = host.PluginName() + " - filtered, " + std::to_string(live.size()) + " of ";
    EXPECT_EQ(caption.substr(0, counted.size()), counted);
    EXPECT_GT(caption.size(), counted.size() + 6) << "of more than 60,000 lines: " << caption;
}
