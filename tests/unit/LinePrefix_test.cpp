// The threads' marks: "main" for the window's thread, the others numbered
// in the order in which they first wrote, the newest 64 remembered.
#include "LinePrefix.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const DWORD MainThread = 7;

std::string Mark(DWORD thread)
{
    char mark[MaxThreadMarkLength + 1] = {};
    size_t length = WriteThreadMark(ThreadNumber(thread, MainThread), mark);
    EXPECT_LE(length, MaxThreadMarkLength);
    return std::string(mark, length);
}

class ThreadMarks : public ::testing::Test {
protected:
    void SetUp() override { ForgetThreadMarks(); }
    // The sink forgets them again whenever it opens.
    void TearDown() override { ForgetThreadMarks(); }
};

TEST_F(ThreadMarks, NumberTheThreadsInTheOrderTheyFirstWrite)
{
    EXPECT_EQ(Mark(MainThread), "main");
    EXPECT_EQ(Mark(100), "T1");
    EXPECT_EQ(Mark(200), "T2");
    EXPECT_EQ(Mark(100), "T1");
    EXPECT_EQ(Mark(MainThread), "main");
    EXPECT_EQ(Mark(300), "T3");
    EXPECT_EQ(Mark(200), "T2");
    ForgetThreadMarks();
    EXPECT_EQ(Mark(300), "T1") << "a new window numbers afresh";
}

TEST_F(ThreadMarks, KeepTheNewestSixtyFour)
{
    for (DWORD thread = 1000; thread < 1070; thread++)
        EXPECT_EQ(Mark(thread), "T" + std::to_string(thread - 999));
    // The six oldest are forgotten: a thread of theirs gets a new number.
    EXPECT_EQ(Mark(1069), "T70");
    EXPECT_EQ(Mark(1006), "T7");
    EXPECT_EQ(Mark(1000), "T71");
    EXPECT_EQ(Mark(1005), "T72");
}

} // namespace
