// A log window for tests that link the system's code directly.
#pragma once

#include "LineSink.h"
#include "LogWindow.h"

#include "LogReader.h"

#include <string>
#include <vector>

using testhost::PumpMessages;
using testhost::ReadListBox;

// The lines written so far go into the list at the window's next visit:
// this brings them in now (on the window's thread).
inline void CatchUpLog()
{
    testhost::CatchUpLogWindow(LogWindowHandle);
}

// The log lines without their eleven-character time prefix, as the list
// holds them now.
inline std::vector<std::string> ShownTexts(HWND listBox)
{
    std::vector<std::string> texts;
    std::vector<std::string> items = ReadListBox(listBox);
    for (size_t i = 0; i + 1 < items.size(); i++)
        texts.push_back(items[i].size() >= 11 ? items[i].substr(11) : "<short:" + items[i] + ">");
    return texts;
}

// The same once every line written so far is in (CatchUpLog).
inline std::vector<std::string> LogTexts(HWND listBox)
{
    testhost::CatchUpLogWindow(listBox);
    return ShownTexts(listBox);
}

// Handles messages until the log holds `lines` lines, or for at most a
// minute (a bound against hanging, not a measure of speed).
inline bool PumpUntilLineCount(unsigned int lines)
{
    testhost::PumpUntil([lines] { return LogLineCount >= lines; }, 60000);
    return LogLineCount == lines;
}

// Handles messages until the newest log line reads `text` (without its
// prefix), for at most a minute.
inline bool PumpUntilLastText(const std::string &text)
{
    return testhost::PumpUntil(
        [&text] {
            std::vector<std::string> texts = ShownTexts(LogWindowHandle);
            return !texts.empty() && texts.back() == text;
        },
        60000);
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
