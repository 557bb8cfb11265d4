/*
 * Polls for message boxes from a thread that lives as long as the object. Each round finds at most
 * one new box, records its text and owner, and then posts it the OK command. Seen copies the
 * record under the mutex that Watch holds while adding to it.
 */
#include "MessageBoxWatcher.h"

#include "Utf8Text.h"

namespace testhost {

namespace {

struct BoxSearch {
    const std::string *caption;
    const std::vector<HWND> *closing;
    HWND found;
};

BOOL CALLBACK MatchBox(HWND window, LPARAM lParam)
{
    BoxSearch *search = reinterpret_cast<BoxSearch *>(lParam);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId())
        return TRUE;
    char className[16] = "";
    GetClassNameA(window, className, sizeof className);
    // A box becomes visible once its text is in place.
    if (lstrcmpA(className, "#32770") != 0 || !IsWindowVisible(window))
        return TRUE;
    char caption[256] = "";
    GetWindowTextA(window, caption, sizeof caption);
    if (*search->caption != caption)
        return TRUE;
    // A box told to close may still be visible in the next round; passing over it lets the search
    // reach another box with the same caption.
    for (HWND closing : *search->closing) {
        if (closing == window)
            return TRUE;
    }
    search->found = window;
    return FALSE;
}

} // namespace

// The thread starts here, so thread_ must stay the last member: Watch uses all the others.
MessageBoxWatcher::MessageBoxWatcher(std::string caption)
    : caption_(std::move(caption)), thread_(&MessageBoxWatcher::Watch, this)
{
}

MessageBoxWatcher::~MessageBoxWatcher()
{
    stop_ = true;
    thread_.join();
}

std::vector<SeenMessageBox> MessageBoxWatcher::Seen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

void MessageBoxWatcher::Watch()
{
    // Boxes already told to close, until they are gone, so that each box
    // is counted once.
    std::vector<HWND> closing;
    while (!stop_) {
        // Windows can reuse a handle, so one that is gone must leave the list or a later box could
        // be missed.
        for (size_t i = 0; i < closing.size();) {
            if (IsWindow(closing[i]))
                i++;
            else
                closing.erase(closing.begin() + i);
        }
        BoxSearch search{ &caption_, &closing, nullptr };
        EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            wchar_t text[1024] = L"";
            GetDlgItemTextW(search.found, 0xFFFF, text, 1024);
            SeenMessageBox box{ Utf8FromWide(text), GetWindow(search.found, GW_OWNER) };
            {
                std::lock_guard<std::mutex> lock(mutex_);
                seen_.push_back(box);
            }
            // The box is recorded before the command is posted, so code that resumes after the box
            // already finds it in Seen.
            closing.push_back(search.found);
            PostMessageA(search.found, WM_COMMAND, IDOK, 0);
        }
        Sleep(5);
    }
}

} // namespace testhost
