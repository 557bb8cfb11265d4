// The find box's search over the log lines, on a hidden log window: where
// it starts, that it wraps and comes back to the caret's own line last,
// case, and what it never finds.
#include "LogSearch.h"

#include "LogTestWindow.h"
#include "ModuleState.h"

#include <gtest/gtest.h>

namespace {

// Opens a fresh hidden log for each test, so the indices expected below count from that test's own
// first line.
class LogSearch : public ::testing::Test {
protected:
    KeepsModuleState keepsModuleState;

    void SetUp() override
    {
        ASSERT_TRUE(OpenHiddenLogWindow());
    }
    void TearDown() override { DestroyLogWindow(); }

    void Select(int index)
    {
        // Index -1 clears the selection of all items. This comes first because LB_SETSEL would
        // otherwise add to what is selected, and adding a line selects it too.
        SendMessageW(LogWindowHandle, LB_SETSEL, FALSE, -1);
        if (index >= 0)
            SendMessageW(LogWindowHandle, LB_SETSEL, TRUE, index);
    }
};

struct SearchCase {
    const char *name;
    int selected;   // -1: nothing selected
    const wchar_t *text;
    bool matchCase;
    bool down;
    SearchOutcome outcome;
    // Compared only when the outcome is a hit; the 0 in the not-found cases is a filler.
    unsigned int found;
};

TEST_F(LogSearch, StartsBesideTheCaretAndWrapsAtTheEnds)
{
    for (const char *text : { "alpha one", "beta", "ALPHA two", "gamma", u8"\u00C4rger" })
        AddLogLine(text);
    CatchUpLog();
    const SearchCase cases[] = {
        { "down from the top, nothing selected", -1, L"alpha", false, true, SearchFound, 0 },
        { "up from the end, nothing selected", -1, L"alpha", false, false, SearchFound, 2 },
        { "down from line 0", 0, L"alpha", false, true, SearchFound, 2 },
        { "down from line 2 wraps", 2, L"alpha", false, true, SearchFoundWrapped, 0 },
        { "up from line 0 wraps", 0, L"alpha", false, false, SearchFoundWrapped, 2 },
        { "the caret's own line comes last", 1, L"beta", false, true, SearchFoundWrapped, 1 },
        { "case matched", 0, L"ALPHA", true, true, SearchFound, 2 },
        { "case matched, not there", 0, L"Alpha", true, true, SearchNotFound, 0 },
        { "case ignored beyond ASCII", -1, L"\u00E4rger", false, true, SearchFound, 4 },
        { "the time prefix is searched too", -1, L":", false, true, SearchFound, 0 },
        { "not there", 3, L"delta", false, true, SearchNotFound, 0 },
        { "an empty text finds nothing", 3, L"", false, true, SearchNotFound, 0 },
    };
    for (const SearchCase &c : cases) {
        SCOPED_TRACE(c.name);
        Select(c.selected);
        unsigned int found = 12345;
        EXPECT_EQ(SearchLogLines(LogWindowHandle, c.text, c.matchCase, c.down, &found), c.outcome);
        if (c.outcome != SearchNotFound) {
            EXPECT_EQ(found, c.found);
        }
    }
}

TEST_F(LogSearch, NeverFindsTheBlankItemOrAnEmptyLog)
{
    unsigned int found = 0;
    EXPECT_EQ(SearchLogLines(LogWindowHandle, L"", false, true, &found), SearchNotFound);
    EXPECT_EQ(SearchLogLines(LogWindowHandle, L"x", false, false, &found), SearchNotFound);
    AddLogLine("");
    CatchUpLog();
    // The blank item selected: down goes on from the first line.
    Select(1);
    EXPECT_EQ(SearchLogLines(LogWindowHandle, L"   ", false, true, &found), SearchFound);
    EXPECT_EQ(found, 0u);
}

} // namespace
