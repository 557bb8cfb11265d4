#include "PlayerWindowMessages.h"

#include <map>

namespace testhost {

// The texts the answers point at, as the player keeps them for as long as
// it runs.
const char *const PlayerSettingsFolder = "C:\\Player\\Settings";
const char *const PlayerSettingsFile = "C:\\Player\\Settings\\player.ini";
const char *const PlayerSettingsFolderW = "C:\\Player\\Settings \xc3\xa9t\xc3\xa9";
const char *const PlayerSettingsFileW = "C:\\Player\\Settings \xc3\xa9t\xc3\xa9\\player.ini";

namespace {

const wchar_t SettingsFolderWide[] = L"C:\\Player\\Settings \u00e9t\u00e9";
const wchar_t SettingsFileWide[] = L"C:\\Player\\Settings \u00e9t\u00e9\\player.ini";

std::vector<PlayerWindowMessage> gMessages;
std::map<LPARAM, LRESULT> gAnswers;

LRESULT AnswerIpcQuery(LPARAM number)
{
    auto scripted = gAnswers.find(number);
    if (scripted != gAnswers.end())
        return scripted->second;
    switch (number) {
    case 0: return PlayerVersion;                            // IPC_GETVERSION
    case 334: return (LRESULT)PlayerSettingsFile;     // IPC_GETINIFILE
    case 335: return (LRESULT)PlayerSettingsFolder;   // IPC_GETINIDIRECTORY
    case 1334: return (LRESULT)SettingsFileWide;      // IPC_GETINIFILEW
    case 1335: return (LRESULT)SettingsFolderWide;    // IPC_GETINIDIRECTORYW
    default: return 1;
    }
}

} // namespace

bool AnswerPlayerWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result)
{
    bool fromPlugin = (message >= WM_USER && message < 0xC000) || message == WM_COMMAND ||
                      message == WM_COPYDATA;
    if (!fromPlugin)
        return false;
    gMessages.push_back({ message, wParam, lParam });
    *result = message == WM_USER ? AnswerIpcQuery(lParam) : 0;
    return true;
}

const std::vector<PlayerWindowMessage> &PlayerWindowMessages()
{
    return gMessages;
}

void ForgetPlayerWindowMessages()
{
    gMessages.clear();
    gAnswers.clear();
}

void AnswerIpcQueryWith(LPARAM number, LRESULT answer)
{
    gAnswers[number] = answer;
}

} // namespace testhost
