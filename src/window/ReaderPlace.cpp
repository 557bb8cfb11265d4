#include "ReaderPlace.h"

#include "LogList.h"

// Where the window stands: following its newest line or holding the
// reader's place; and paused or not.
static bool gFollowing = true;
static bool gPaused = false;

bool FollowsNewestLine()
{
    return gFollowing;
}

void FollowNewestLineAgain()
{
    gFollowing = true;
}

// The last item, the blank one below the newest line, is in view.
static bool EndInView(HWND listBox)
{
    LRESULT top = SendMessageA(listBox, LB_GETTOPINDEX, 0, 0);
    LRESULT height = SendMessageA(listBox, LB_GETITEMHEIGHT, 0, 0);
    RECT client;
    if (top == LB_ERR || height == LB_ERR || height <= 0 || !GetClientRect(listBox, &client))
        return true;
    LONG rows = client.bottom / (LONG)height;
    if (rows < 1)
        rows = 1;
    return top + rows >= (LRESULT)LogLineCount + 1;
}

// Nothing selected, or only what following selects itself: the newest
// line alone, or the blank item alone (where End and a click below the
// lines put the selection).
static bool NothingOfTheReaderSelected(HWND listBox)
{
    LRESULT selected = SendMessageA(listBox, LB_GETSELCOUNT, 0, 0);
    if (selected == LB_ERR || selected == 0)
        return true;
    if (selected > 1)
        return false;
    return (LogLineCount && SendMessageA(listBox, LB_GETSEL, LogLineCount - 1, 0) > 0) ||
           SendMessageA(listBox, LB_GETSEL, LogLineCount, 0) > 0;
}

void NoteReaderAction(HWND listBox, ReaderAction action)
{
    switch (action) {
    case ReaderScrolled:
        gFollowing = EndInView(listBox);
        break;
    case ReaderSelected:
        gFollowing = EndInView(listBox) && NothingOfTheReaderSelected(listBox);
        break;
    case ReaderWentToEnd:
        gFollowing = true;
        break;
    }
}

bool LogWindowPaused()
{
    return gPaused;
}

void NoteWindowPaused(bool paused)
{
    gPaused = paused;
}
