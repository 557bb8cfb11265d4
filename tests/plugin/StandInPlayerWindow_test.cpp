// The stand-in player's main window (testhost/PlayerWindow.h), as the
// command-line player and the tests use it.
#include "MessagePump.h"
#include "PlayerWindow.h"

#include <gtest/gtest.h>

#include <string>

// The stand-in player's main window answers what plug-ins ask it.
TEST(StandInPlayerWindow, AnswersThePlayersQueries)
{
    std::wstring folder = L"C:\\Settings \u97F3\u697D";
    HWND window = testhost::CreatePlayerWindow(folder, L"C:\\Plugins");
    ASSERT_NE(window, nullptr);
    auto ask = [&](int number, WPARAM wParam = 0) {
        return SendMessageW(window, testhost::WM_WA_IPC, wParam, number);
    };
    EXPECT_EQ(ask(0), testhost::PlayerVersion);
    EXPECT_STREQ(reinterpret_cast<const wchar_t *>(ask(1334)), (folder + L"\\winamp.ini").c_str());
    EXPECT_STREQ(reinterpret_cast<const wchar_t *>(ask(1335)), folder.c_str());
    EXPECT_STREQ(reinterpret_cast<const wchar_t *>(ask(1336)), L"C:\\Plugins");
    std::string ansiFile = reinterpret_cast<const char *>(ask(334));
    EXPECT_GE(ansiFile.size(), std::string("\\winamp.ini").size());
    EXPECT_EQ(ansiFile.substr(ansiFile.size() - 11), "\\winamp.ini");
    EXPECT_NE(reinterpret_cast<const char *>(ask(335)), nullptr);
    testhost::SetPlayerState(testhost::PlayerState::Paused);
    EXPECT_EQ(ask(104), 3);
    testhost::SetPlayerState(testhost::PlayerState::Stopped);
    EXPECT_EQ(ask(104), 0);
    EXPECT_EQ(ask(105), -1) << "no output time while stopped";
    EXPECT_EQ(ask(122, static_cast<WPARAM>(-666)), 255);
    EXPECT_EQ(ask(3025), reinterpret_cast<LRESULT>(testhost::PlayerService()));
    EXPECT_EQ(ask(106, 500), -1) << "no jump while stopped";
    testhost::SetPlayerInfo(1411, 44, 2);
    EXPECT_EQ(ask(126, 0), 44);
    EXPECT_EQ(ask(126, 1), 1411);
    EXPECT_EQ(ask(126, 2), 2);
    for (int known : { 127, 243, 290, 400, 3026 })
        EXPECT_EQ(ask(known), 0) << known;
    EXPECT_EQ(ask(9999), 1) << "a number the player does not know, unless told otherwise";
    testhost::AnswerUnknownIpcQueriesWith(0);
    EXPECT_EQ(ask(9999), 0);
    testhost::AnswerUnknownIpcQueriesWith(1);
    int before = testhost::EndOfTrackMessages();
    PostMessageW(window, testhost::WM_WA_MPEG_EOF, 0, 0);
    testhost::PumpMessages();
    EXPECT_EQ(testhost::EndOfTrackMessages(), before + 1);
    DestroyWindow(window);
}
