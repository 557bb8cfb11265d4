// A message's record follows the form of the other groups: the function's
// signature as the slave called it, a line per argument, and for the
// sending forms the answer after the forward.  The message and an IPC
// query's number are named where the log knows them (PlayerMessages.h),
// and an answer that is the address of a text the player holds (a
// settings folder) shows as that text.
#include "MessageRelay.h"

#include "CallNesting.h"
#include "CallRecord.h"
#include "GuardedRead.h"
#include "LineSink.h"
#include "PlayerMessages.h"
#include "RelayState.h"
#include "TextEncoding.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char SendMessageAHeader[] = "Message::SendMessageA( HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam )";
const char SendMessageWHeader[] = "Message::SendMessageW( HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam )";
const char PostMessageAHeader[] = "Message::PostMessageA( HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam )";
const char PostMessageWHeader[] = "Message::PostMessageW( HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam )";
const char SendNotifyMessageAHeader[] =
    "Message::SendNotifyMessageA( HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam )";
const char SendNotifyMessageWHeader[] =
    "Message::SendNotifyMessageW( HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam )";
const char SendMessageTimeoutAHeader[] =
    "Message::SendMessageTimeoutA( HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, "
    "UINT uTimeout, PDWORD_PTR lpdwResult )";
const char SendMessageTimeoutWHeader[] =
    "Message::SendMessageTimeoutW( HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, "
    "UINT uTimeout, PDWORD_PTR lpdwResult )";

// A message is recorded when it goes to the player's main window and its
// kind's switch is on; the window is read at each message, as the player
// may fill it in late.
bool Recorded(HWND hWnd, UINT Msg)
{
    HWND player = RelayInModule.hMainWindow;
    return player && hWnd == player && RecordOn(MessageSwitchOf(Msg));
}

// Each half of a message's record goes to the sink at once, as the other
// groups' records do (one write to the log file a half).
void WriteLine(RecordLines *lines, const char *format, ...)
{
    char line[LineBufferSize];
    va_list values;
    va_start(values, format);
    vsnprintf(line, sizeof line, format, values);
    va_end(values);
    AddRecordLine(lines, line);
}

void AddMessageLines(RecordLines *lines, const char *header, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    AddRecordLine(lines, header);
    WriteLine(lines, "   hWnd = %i", (int)(intptr_t)hWnd);
    const char *name = PlayerMessageName(Msg);
    if (name)
        WriteLine(lines, "   Msg = %s", name);
    else
        WriteLine(lines, "   Msg = %i", (int)Msg);
    WriteLine(lines, "   wParam = %i", (int)wParam);
    const IpcQuery *query = Msg == PlayerIpcMessage ? FindIpcQuery(lParam) : nullptr;
    if (query)
        WriteLine(lines, "   lParam = %i (%s)", (int)lParam, query->name);
    else
        WriteLine(lines, "   lParam = %i", (int)lParam);
}

RECORD_WRITER void WriteMessageStart(const char *header, HWND hWnd, UINT Msg, WPARAM wParam,
                                     LPARAM lParam)
{
    RecordLines lines;
    StartRecordLines(&lines);
    AddMessageLines(&lines, header, hWnd, Msg, wParam, lParam);
    HandOverRecordLines(&lines);
    EnterCallLevel(MessageSwitchOf(Msg), false);
}

// A posted message's record is whole before the post.
RECORD_WRITER void WritePostRecord(const char *header, HWND hWnd, UINT Msg, WPARAM wParam,
                                   LPARAM lParam)
{
    RecordLines lines;
    StartRecordLines(&lines);
    AddMessageLines(&lines, header, hWnd, Msg, wParam, lParam);
    AddRecordLine(&lines, " ");
    HandOverRecordLines(&lines);
}

RECORD_WRITER void WriteTimeoutStart(const char *header, HWND hWnd, UINT Msg, WPARAM wParam,
                                     LPARAM lParam, UINT fuFlags, UINT uTimeout)
{
    RecordLines lines;
    StartRecordLines(&lines);
    AddMessageLines(&lines, header, hWnd, Msg, wParam, lParam);
    WriteLine(&lines, "   fuFlags = %u", fuFlags);
    WriteLine(&lines, "   uTimeout = %u", uTimeout);
    HandOverRecordLines(&lines);
    EnterCallLevel(MessageSwitchOf(Msg), false);
}

// The line of an answer, named `name` ("result" or "   *lpdwResult"): the
// text it points at when the query's answer is one and it can be read,
// else the number.
void WriteAnswerLine(RecordLines *lines, const char *name, UINT Msg, LPARAM lParam, LRESULT answer)
{
    const IpcQuery *query = Msg == PlayerIpcMessage ? FindIpcQuery(lParam) : nullptr;
    if (query && query->answer != IpcNumber) {
        bool wide = query->answer == IpcWideText;
        wchar_t shown[2 * MaxLineCharacters + 1];
        static_assert(sizeof shown >= 4 * MaxLineCharacters + 1, "room for an ANSI text too");
        bool cut = false;
        size_t length = CopyReadableText((const void *)answer, wide ? sizeof(wchar_t) : 1,
                                         (wide ? 2 : 4) * MaxLineCharacters, shown, &cut);
        // Not even its first character can be read: a number, then.  A text
        // that fills the line is cut there anyway: no mark.
        if (length > 0 || !cut) {
            bool early = cut && length < MaxLineCharacters - strlen(name) - 4;
            char format[96];
            snprintf(format, sizeof format, "%s = \"%%s\"%s", name, early ? UnreadableMark : "");
            char line[TextLineBufferSize];
            FormatTextLine(line, sizeof line, format, shown, wide);
            AddRecordLine(lines, line);
            return;
        }
    }
    WriteLine(lines, "%s = %i", name, (int)answer);
}

RECORD_WRITER void WriteSendEnd(UINT Msg, LPARAM lParam, LRESULT result)
{
    LeaveCallLevel(MessageSwitchOf(Msg));
    RecordLines lines;
    StartRecordLines(&lines);
    WriteAnswerLine(&lines, "result", Msg, lParam, result);
    AddRecordLine(&lines, " ");
    HandOverRecordLines(&lines);
}

// SendNotifyMessage's result says only whether the message went.
RECORD_WRITER void WriteNotifyEnd(UINT Msg, BOOL result)
{
    LeaveCallLevel(MessageSwitchOf(Msg));
    RecordLines lines;
    StartRecordLines(&lines);
    WriteLine(&lines, "result = %i", result);
    AddRecordLine(&lines, " ");
    HandOverRecordLines(&lines);
}

// A null lpdwResult takes no value, and the record shows none; a value is
// read under the guard, as the slave's pointer may point anywhere.
RECORD_WRITER void WriteTimeoutEnd(UINT Msg, LPARAM lParam, LRESULT result, const DWORD_PTR *lpdwResult)
{
    LeaveCallLevel(MessageSwitchOf(Msg));
    RecordLines lines;
    StartRecordLines(&lines);
    DWORD_PTR value = 0;
    if (!lpdwResult)
        AddRecordLine(&lines, "   lpdwResult = NULL");
    else if (CopyReadable(&value, lpdwResult, sizeof value) < sizeof value)
        WriteLine(&lines, "   *lpdwResult = ?%s", UnreadableMark);
    else if (result)
        WriteAnswerLine(&lines, "   *lpdwResult", Msg, lParam, (LRESULT)value);
    else
        WriteLine(&lines, "   *lpdwResult = %i", (int)value);
    WriteLine(&lines, "result = %i", (int)result);
    AddRecordLine(&lines, " ");
    HandOverRecordLines(&lines);
}

// The relays.  Each reads its switch before and after the forward, as the
// other groups' relays do; the A and W forms differ only in the function
// they forward to and the header they write.  A sending form is a call
// other records may stand inside (CallNesting.h): its first half enters a
// level, which its second half leaves, or the relay alone when the record
// has no second half.

typedef LRESULT(WINAPI *SendFunction)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL(WINAPI *PostFunction)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT(WINAPI *SendTimeoutFunction)(HWND, UINT, WPARAM, LPARAM, UINT, UINT, PDWORD_PTR);

LRESULT Send(const char *header, SendFunction send, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (Recorded(hWnd, Msg))
        WriteMessageStart(header, hWnd, Msg, wParam, lParam);
    LRESULT result = send(hWnd, Msg, wParam, lParam);
    if (Recorded(hWnd, Msg))
        WriteSendEnd(Msg, lParam, result);
    else if (CallLevelsOpen(MessageSwitchOf(Msg)))
        LeaveCallLevel(MessageSwitchOf(Msg));
    return result;
}

BOOL Post(const char *header, PostFunction post, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (Recorded(hWnd, Msg))
        WritePostRecord(header, hWnd, Msg, wParam, lParam);
    return post(hWnd, Msg, wParam, lParam);
}

BOOL SendNotify(const char *header, PostFunction send, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (Recorded(hWnd, Msg))
        WriteMessageStart(header, hWnd, Msg, wParam, lParam);
    BOOL result = send(hWnd, Msg, wParam, lParam);
    if (Recorded(hWnd, Msg))
        WriteNotifyEnd(Msg, result);
    else if (CallLevelsOpen(MessageSwitchOf(Msg)))
        LeaveCallLevel(MessageSwitchOf(Msg));
    return result;
}

LRESULT SendTimeout(const char *header, SendTimeoutFunction send, HWND hWnd, UINT Msg, WPARAM wParam,
                    LPARAM lParam, UINT fuFlags, UINT uTimeout, PDWORD_PTR lpdwResult)
{
    if (Recorded(hWnd, Msg))
        WriteTimeoutStart(header, hWnd, Msg, wParam, lParam, fuFlags, uTimeout);
    LRESULT result = send(hWnd, Msg, wParam, lParam, fuFlags, uTimeout, lpdwResult);
    if (Recorded(hWnd, Msg))
        WriteTimeoutEnd(Msg, lParam, result, lpdwResult);
    else if (CallLevelsOpen(MessageSwitchOf(Msg)))
        LeaveCallLevel(MessageSwitchOf(Msg));
    return result;
}

LRESULT WINAPI RelaySendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return Send(SendMessageAHeader, SendMessageA, hWnd, Msg, wParam, lParam);
}

LRESULT WINAPI RelaySendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return Send(SendMessageWHeader, SendMessageW, hWnd, Msg, wParam, lParam);
}

BOOL WINAPI RelayPostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return Post(PostMessageAHeader, PostMessageA, hWnd, Msg, wParam, lParam);
}

BOOL WINAPI RelayPostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return Post(PostMessageWHeader, PostMessageW, hWnd, Msg, wParam, lParam);
}

BOOL WINAPI RelaySendNotifyMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return SendNotify(SendNotifyMessageAHeader, SendNotifyMessageA, hWnd, Msg, wParam, lParam);
}

BOOL WINAPI RelaySendNotifyMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return SendNotify(SendNotifyMessageWHeader, SendNotifyMessageW, hWnd, Msg, wParam, lParam);
}

LRESULT WINAPI RelaySendMessageTimeoutA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam,
                                        UINT fuFlags, UINT uTimeout, PDWORD_PTR lpdwResult)
{
    return SendTimeout(SendMessageTimeoutAHeader, SendMessageTimeoutA, hWnd, Msg, wParam, lParam,
                       fuFlags, uTimeout, lpdwResult);
}

LRESULT WINAPI RelaySendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam,
                                        UINT fuFlags, UINT uTimeout, PDWORD_PTR lpdwResult)
{
    return SendTimeout(SendMessageTimeoutWHeader, SendMessageTimeoutW, hWnd, Msg, wParam, lParam,
                       fuFlags, uTimeout, lpdwResult);
}

} // namespace

CallId MessageSwitchOf(UINT message)
{
    switch (message) {
    case EndOfTrackMessage: return MessageEndOfTrack;
    case PlayerIpcMessage: return MessageIpc;
    default: return MessageOther;
    }
}

const ImportRedirect MessageRedirects[MessageRedirectCount] = {
    { "SendMessageA", (void *)RelaySendMessageA },
    { "SendMessageW", (void *)RelaySendMessageW },
    { "PostMessageA", (void *)RelayPostMessageA },
    { "PostMessageW", (void *)RelayPostMessageW },
    { "SendMessageTimeoutA", (void *)RelaySendMessageTimeoutA },
    { "SendMessageTimeoutW", (void *)RelaySendMessageTimeoutW },
    { "SendNotifyMessageA", (void *)RelaySendNotifyMessageA },
    { "SendNotifyMessageW", (void *)RelaySendNotifyMessageW },
};
