// A log window for tests that link the system's code directly.
#pragma once

#include "LineSink.h"
#include "LogWindow.h"

#include <string>
#include <vector>

// All items of a list box, the blank last item included.
inline std::vector<std::string> ListItems(HWND listBox)
{
    std::vector<std::string> items;
    int count = (int)SendMessageA(listBox, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
        int length = (int)SendMessageA(listBox, LB_GETTEXTLEN, i, 0);
        std::string text(length > 0 ? length : 0, '\0');
        std::vector<char> buffer(length + 1, '\0');
        SendMessageA(listBox, LB_GETTEXT, i, (LPARAM)buffer.data());
        items.push_back(std::string(buffer.data()));
    }
    return items;
}

// The log lines without their eleven-character time prefix.
inline std::vector<std::string> LogTexts(HWND listBox)
{
    std::vector<std::string> texts;
    std::vector<std::string> items = ListItems(listBox);
    for (size_t i = 0; i + 1 < items.size(); i++)
        texts.push_back(items[i].size() >= 11 ? items[i].substr(11) : "<short:" + items[i] + ">");
    return texts;
}

// Handles the thread's messages until none is left.
inline void PumpMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Handles messages until the log holds `lines` lines, or for at most a
// minute (a bound against hanging, not a measure of speed).
inline bool PumpUntilLineCount(unsigned int lines)
{
    for (int i = 0; i < 6000 && LogLineCount < lines; i++) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        PumpMessages();
    }
    return LogLineCount == lines;
}

// Opens the log window hidden: a visible list box under Wine repaints its
// scroll bar for every line, which makes line-heavy tests crawl.
inline HWND OpenHiddenLogWindow(const char *title = "LogTest")
{
    if (!CreateLogWindow(GetModuleHandleA(nullptr), title))
        return nullptr;
    ShowWindow(LogWindowHandle, SW_HIDE);
    return LogWindowHandle;
}
