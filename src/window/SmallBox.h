// What the log window's small boxes (the find box, the filter box) share:
// their dialog templates, made in memory (a static library cannot carry a
// resource into the DLL, and the layouts are small), and their place
// beside the log window.  Window's thread.
#pragma once

#include <windows.h>

#include <cstddef>

// The dialog's template, made in memory: a static library cannot carry a
// resource into the DLL, and the layout is small.
struct TemplateWriter {
    WORD words[512];
    size_t used = 0;

    void Word(WORD value)
    {
        if (used < sizeof words / sizeof words[0])
            words[used++] = value;
    }
    void Long(DWORD value)
    {
        Word(LOWORD(value));
        Word(HIWORD(value));
    }
    void Text(const wchar_t *text)
    {
        do
            Word((WORD)*text);
        while (*text++);
    }
    void AlignToLong()
    {
        if (used % 2)
            Word(0);
    }
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom,
              const wchar_t *title)
    {
        AlignToLong();
        Long(style | WS_CHILD | WS_VISIBLE);
        Long(0);
        Word((WORD)x);
        Word((WORD)y);
        Word((WORD)cx);
        Word((WORD)cy);
        Word(id);
        Word(0xFFFF);
        Word(classAtom);
        Text(title);
        Word(0);   // no creation data
    }
};

inline constexpr WORD ButtonAtom = 0x0080, EditAtom = 0x0081, StaticAtom = 0x0082;


// Where a box opens: where the reader last moved it in this run, else
// beside the log window where the screen has room.
struct BoxPlacement {
    bool placedByReader;
    POINT readerPlace;
    bool placing;   // the window is placing the box: a move is not the reader's
};
void PlaceBoxBeside(HWND box, HWND logWindow, BoxPlacement *placement);
// WM_MOVE of the box.
void NoteBoxMoved(HWND box, BoxPlacement *placement);

// The player's message loop knows nothing of a dialog, so a box's controls
// handle the dialog's keys themselves: Enter presses the default button
// (or the button that has the focus), Escape closes the box, Tab and
// Shift+Tab move between its controls.  `extra`, when given, sees each key
// first and returns true for one it handled (F3 for the find box).
typedef bool (*BoxKeyFunction)(HWND box, WPARAM key);
void GiveBoxItsKeys(HWND box, BoxKeyFunction extra);
// The controls get their own procedures back (any thread of the process).
void TakeBoxKeys(HWND box);
