#include "MenuDriver.h"

#include <cstring>
#include <thread>

namespace testhost {

static BOOL CALLBACK CollectMenuWindow(HWND window, LPARAM found)
{
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    // Other test programs may have menus open on the same display.
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (strcmp(name, "#32768") == 0 && IsWindowVisible(window) && process == GetCurrentProcessId())
        ((std::vector<HWND> *)found)->push_back(window);
    return TRUE;
}

std::vector<HWND> OpenMenuWindows()
{
    std::vector<HWND> found;
    EnumWindows(CollectMenuWindow, (LPARAM)&found);
    return found;
}

bool WaitFor(const std::function<bool()> &condition)
{
    for (int i = 0; i < 2000; i++) {
        if (condition())
            return true;
        Sleep(5);
    }
    return condition();
}

// Waits for a condition while the menu is open; false at once when the
// menu has closed first.
static bool WaitInMenu(const std::function<bool()> &condition)
{
    return WaitFor([&] { return condition() || OpenMenuWindows().empty(); }) && condition();
}

static int HighlightedPosition(HMENU menu)
{
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; i++) {
        if (GetMenuState(menu, i, MF_BYPOSITION) & MF_HILITE)
            return i;
    }
    return -1;
}

void PostKey(HWND menuWindow, WPARAM key)
{
    PostMessageA(menuWindow, WM_KEYDOWN, key, 1);
}

// Moves the highlight in `menu` down to `position`, one key at a time,
// waiting for each step to show.  A step takes the highlight off one item
// before it puts it on the next, so a look in between finds none: a step
// has shown only once another item has it, or a second key would go
// before the first had landed, and the choice would be one item too far.
static bool HighlightPosition(HWND menuWindow, HMENU menu, int position)
{
    for (int presses = 0; presses < 40; presses++) {
        int now = HighlightedPosition(menu);
        if (now == position)
            return true;
        PostKey(menuWindow, VK_DOWN);
        if (!WaitInMenu([&] {
                int then = HighlightedPosition(menu);
                return then != now && then >= 0;
            }))
            return false;
    }
    return false;
}

bool OpenGroupAndHighlight(HWND menuWindow, int group, int position)
{
    HMENU root = (HMENU)SendMessageA(menuWindow, MenuGetHmenu, 0, 0);
    HMENU submenu = GetSubMenu(root, group);
    if (!submenu || !HighlightPosition(menuWindow, root, group))
        return false;
    PostKey(menuWindow, VK_RIGHT);
    if (!WaitInMenu([&] { return OpenMenuWindows().size() == 2 && HighlightedPosition(submenu) >= 0; }))
        return false;
    return HighlightPosition(menuWindow, submenu, position);
}

// Keeps the pointer out of the menu while a script works it with the keys.
// The menu opens with its corner under the pointer, and every mouse move
// there (Wine sends them when windows appear or the pointer is warped,
// also for other programs on the same display) takes the highlight away.
// The hook runs on the window's thread inside the menu's own loop, which
// drops a message that the hook claims.
static LRESULT CALLBACK DropMouseMovesInMenus(int code, WPARAM wParam, LPARAM lParam)
{
    const MSG *message = (const MSG *)lParam;
    if (code == MSGF_MENU && message->message == WM_MOUSEMOVE)
        return TRUE;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool RightClick(HWND window, POINT cursor, POINT messagePoint,
                const std::function<bool(HWND menuWindow)> &script)
{
    for (int attempt = 0; attempt < 5; attempt++) {
        bool done = false;
        std::thread watcher([&] {
            if (!WaitFor([] { return !OpenMenuWindows().empty(); }))
                return;
            done = script(OpenMenuWindows()[0]);
            if (!WaitFor([] { return OpenMenuWindows().empty(); }))
                EndMenu();
        });
        HHOOK hook = SetWindowsHookExA(WH_MSGFILTER, DropMouseMovesInMenus, nullptr, GetCurrentThreadId());
        SetCursorPos(cursor.x, cursor.y);
        SendMessageA(window, WM_CONTEXTMENU, (WPARAM)window, MAKELPARAM(messagePoint.x, messagePoint.y));
        watcher.join();
        UnhookWindowsHookEx(hook);
        if (done)
            return true;
    }
    return false;
}

bool ChooseMenuItem(HWND window, POINT cursor, int group, int position)
{
    return RightClick(window, cursor, cursor, [&](HWND menuWindow) {
        if (!OpenGroupAndHighlight(menuWindow, group, position))
            return false;
        PostKey(menuWindow, VK_RETURN);
        return true;
    });
}

bool ChooseRootItem(HWND window, POINT cursor, const char *caption)
{
    return RightClick(window, cursor, cursor, [&](HWND menuWindow) {
        HMENU root = (HMENU)SendMessageA(menuWindow, MenuGetHmenu, 0, 0);
        int position = -1;
        for (int i = 0; i < GetMenuItemCount(root); i++) {
            char text[64] = {};
            GetMenuStringA(root, i, text, sizeof text, MF_BYPOSITION);
            if (strcmp(text, caption) == 0)
                position = i;
        }
        if (position < 0 || !HighlightPosition(menuWindow, root, position))
            return false;
        PostKey(menuWindow, VK_RETURN);
        return true;
    });
}

} // namespace testhost
