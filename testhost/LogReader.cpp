/*
 * Finds a log window by walking the top-level windows of the calling process, and copies its items
 * out as UTF-8. FindLogWindow passes a WindowSearch through EnumWindows to MatchWindow, which
 * fills in the handle. The prefix helpers work on single lines and touch no window.
 */
#include "LogReader.h"

#include "Utf8Text.h"

#include <cctype>
#include <cstring>

namespace testhost {

namespace {

// Reads two characters from `at` without a length check, so the caller must have made sure they
// exist. With highest 23, "23" passes and "24" fails.
bool IsTwoDigits(const std::string &text, size_t at, int highest)
{
    if (!isdigit(static_cast<unsigned char>(text[at])) ||
        !isdigit(static_cast<unsigned char>(text[at + 1])))
        return false;
    return (text[at] - '0') * 10 + (text[at + 1] - '0') <= highest;
}

struct WindowSearch {
    const char *className;
    const std::string *caption;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM lParam)
{
    WindowSearch *search = reinterpret_cast<WindowSearch *>(lParam);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId())
        return TRUE;
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    if (lstrcmpiA(className, search->className) != 0)
        return TRUE;
    // The caption is the plug-in's name, or the name followed by where the
    // window stands (" - paused, 12 new lines").
    std::wstring caption = WideFromUtf8(WindowCaption(window));
    std::wstring name = WideFromUtf8(*search->caption);
    // Cuts a state off before comparing: for the name "in_One", "in_One - paused" becomes
    // "in_One", while "in_One2" stays whole and fails the match.
    if (caption.size() > name.size() && caption.compare(name.size(), 3, L" - ") == 0)
        caption.resize(name.size());
    if (lstrcmpiW(caption.c_str(), name.c_str()) != 0)
        return TRUE;
    search->found = window;
    // FALSE ends the enumeration, so the first match wins.
    return FALSE;
}

} // namespace

bool HasTimePrefix(const std::string &line)
{
    if (line.size() < TimePrefixLength)
        return false;
    return IsTwoDigits(line, 0, 23) && line[2] == ':' && IsTwoDigits(line, 3, 59) &&
           line[5] == ':' && IsTwoDigits(line, 6, 59) && line.compare(8, 3, "   ") == 0;
}

std::string StripTimePrefix(const std::string &line)
{
    return line.size() < TimePrefixLength ? line : line.substr(TimePrefixLength);
}

HWND FindLogWindow(const std::string &caption)
{
    WindowSearch search{ "ListBox", &caption, nullptr };
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void CatchUpLogWindow(HWND window)
{
    // On the window's own thread SendMessageW calls the window procedure directly, so the message
    // has been handled on return.
    if (window && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId())
        SendMessageW(window, LogWakeMessage, LogCatchUpNow, 0);
}

std::vector<std::string> ReadListBox(HWND listBox)
{
    std::vector<std::string> items;
    LRESULT count = SendMessageW(listBox, LB_GETCOUNT, 0, 0);
    for (LRESULT index = 0; index < count; index++) {
        LRESULT length = SendMessageW(listBox, LB_GETTEXTLEN, index, 0);
        if (length < 0)
            length = 0;
        std::wstring text(length + 1, L'\0');
        SendMessageW(listBox, LB_GETTEXT, index, reinterpret_cast<LPARAM>(&text[0]));
        // LB_GETTEXTLEN may report more than the text's real length, so the surplus nulls are cut
        // off here.
        text.resize(wcslen(text.c_str()));
        items.push_back(Utf8FromWide(text));
    }
    return items;
}

std::string WindowCaption(HWND window)
{
    wchar_t caption[512] = L"";
    GetWindowTextW(window, caption, 512);
    return Utf8FromWide(caption);
}

} // namespace testhost
