// What a reader does in the log window, as the plug-in tests do it on the
// window's thread: keys, clicks, the menu's check marks, and what the list
// shows of the reader's place.
#pragma once

#include "PluginTestSupport.h"

#include "MenuDriver.h"

#include <string>
#include <vector>

const DWORD PatienceMs = 60000;   // a bound against hanging, not a measure of speed
const POINT Cursor = { 300, 200 };

// Runs a decoder to its end.
inline bool Decode(Decoder *decoder)
{
    StartDecoder(decoder);
    return EndDecoder(decoder);
}

// Hides the window (the cap's bookkeeping is the point, and a hidden list
// takes lines fast) and writes Pause records until the log holds 10,000
// lines; true when it holds them and the blank item.
// The player's calls leave their records for the window's next visit:
// this brings them into the list now.
inline void CaughtUp(const PluginHost &host)
{
    testhost::CatchUpLogWindow(host.LogWindow());
}

inline bool FilledToTheCap(PluginHost &host)
{
    ShowWindow(host.LogWindow(), SW_HIDE);
    for (int i = 0; i < 4996; i++)
        host.Module()->Pause();
    return host.LogItems().size() == 10001u;
}

// Handles messages until the log holds `count` lines.
inline bool PumpUntilLineCount(const PluginHost &host, size_t count)
{
    return testhost::PumpUntil([&] { return host.LogLines().size() >= count; }, PatienceMs) &&
           host.LogLines().size() == count;
}

// The log items without the blank one.
inline std::vector<std::string> LogItemsOnly(const PluginHost &host)
{
    std::vector<std::string> items = host.LogItems();
    if (!items.empty())
        items.pop_back();
    return items;
}


// Runs `press` with the modifier key (VK_CONTROL, VK_SHIFT) held, as the
// thread's keyboard state tells it.
template <typename Press>
inline void WithKeyHeld(BYTE modifier, Press press)
{
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    if (modifier)
        keys[modifier] = 0x80;
    SetKeyboardState(keys);
    press();
    if (modifier)
        keys[modifier] = 0;
    SetKeyboardState(keys);
}

inline void PressKey(HWND window, WPARAM key, BYTE modifier = 0)
{
    WithKeyHeld(modifier, [&] { SendMessageA(window, WM_KEYDOWN, key, 0); });
}


inline int SelectedCount(HWND log) { return static_cast<int>(SendMessageA(log, LB_GETSELCOUNT, 0, 0)); }
inline int TopIndex(HWND log) { return static_cast<int>(SendMessageA(log, LB_GETTOPINDEX, 0, 0)); }
inline bool Selected(HWND log, int index) { return SendMessageA(log, LB_GETSEL, index, 0) > 0; }

// The newest line alone selected and the blank item below it in view.
inline bool FollowsTheNewestLine(HWND log)
{
    int count = static_cast<int>(SendMessageA(log, LB_GETCOUNT, 0, 0));
    RECT item, client;
    SendMessageA(log, LB_GETITEMRECT, count - 1, reinterpret_cast<LPARAM>(&item));
    GetClientRect(log, &client);
    return SelectedCount(log) == 1 && Selected(log, count - 2) && item.bottom <= client.bottom;
}

// A click on the item at `index`, which must be in view; with `keys`
// (MK_SHIFT, MK_CONTROL) as the mouse message carries them.
inline void ClickItem(HWND log, int index, WPARAM keys = 0)
{
    RECT item;
    SendMessageA(log, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item));
    LPARAM point = MAKELPARAM(item.left + 5, (item.top + item.bottom) / 2);
    SendMessageA(log, WM_LBUTTONDOWN, MK_LBUTTON | keys, point);
    SendMessageA(log, WM_LBUTTONUP, keys, point);
}

inline bool MenuItemChecked(HWND log, const char *caption)
{
    bool checked = false;
    testhost::RightClick(log, Cursor, Cursor, [&](HWND menuWindow) {
        HMENU root = reinterpret_cast<HMENU>(SendMessageA(menuWindow, testhost::MenuGetHmenu, 0, 0));
        for (int i = 0; i < GetMenuItemCount(root); i++) {
            char text[64] = {};
            GetMenuStringA(root, i, text, sizeof text, MF_BYPOSITION);
            if (strcmp(text, caption) == 0)
                checked = (GetMenuState(root, i, MF_BYPOSITION) & MF_CHECKED) != 0;
        }
        testhost::PostKey(menuWindow, VK_ESCAPE);
        return true;
    });
    return checked;
}

