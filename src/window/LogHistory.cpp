// The log history: a ring of line entries and a ring of their texts, both
// taken at the window's start.
//
// Invariant: the lines kept are numbered gFirst up to gEnd, at most
// HistoryLines of them; line n's entry is gEntries[n % HistoryLines], and
// its text lies whole at gText + entry.at, ended by a zero.  The texts lie
// in the order of their lines, from the oldest line's up to gTextHead,
// wrapping round to the ring's start when a text does not fit before its
// end; a new text pushes out the oldest lines whose texts it would cover.
#include "LogHistory.h"

#include "TimeSincePlay.h"

#include <windows.h>

#include <cstring>

const size_t HistoryTextBytes = 8 * 1024 * 1024;

struct HistoryEntry {
    unsigned int at;             // of its text in gText
    unsigned short bodyAt;       // where the text after the prefix starts
    bool closing;
    LineStamp stamp;
    unsigned long record;
    unsigned int sinceStart;     // lines since its record's header
    unsigned long playAt;
};

bool ShowSincePlay = false;

static HistoryEntry *gEntries = nullptr;
static char *gText = nullptr;
static unsigned long long gFirst = 0;
static unsigned long long gEnd = 0;
static size_t gTextHead = 0;

// The record open on each thread, looked up by its number: a header opens
// one, its closing line ends it.  Two threads whose numbers share a slot
// take it from each other; a record that loses its slot so ends early.
const unsigned int OpenRecordSlots = 64;
struct OpenRecord {
    bool open;
    unsigned long thread;
    unsigned long record;
    unsigned long long start;
};
static OpenRecord gOpenRecords[OpenRecordSlots];
static unsigned long gNextRecord = 1;
// The time of day of the newest Play record (or of the first line kept),
// in ms; none before the first line.
static bool gPlaySeen = false;
static unsigned long gPlayAt = 0;

bool StartHistory()
{
    EndHistory();
    gEntries = (HistoryEntry *)VirtualAlloc(nullptr, HistoryLines * sizeof(HistoryEntry),
                                            MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    gText = (char *)VirtualAlloc(nullptr, HistoryTextBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!gEntries || !gText) {
        EndHistory();
        return false;
    }
    ClearHistory();
    return true;
}

void EndHistory()
{
    if (gEntries)
        VirtualFree(gEntries, 0, MEM_RELEASE);
    if (gText)
        VirtualFree(gText, 0, MEM_RELEASE);
    gEntries = nullptr;
    gText = nullptr;
    gFirst = gEnd;
}

void ClearHistory()
{
    gFirst = gEnd;
    gTextHead = 0;
    memset(gOpenRecords, 0, sizeof gOpenRecords);
    gPlaySeen = false;
}

static HistoryEntry &EntryOf(unsigned long long number)
{
    return gEntries[number % HistoryLines];
}

// A line's text past the blanks that "Show nesting" puts before the
// records written inside a call.
static const char *PastIndent(const char *body)
{
    while (*body == ' ')
        body++;
    return body;
}

// "Group::" at the start: a record's header.  The last line of a call that
// returns nothing, "(returned)", stands for a record of its own: the call's
// record closed before the call ran.
static bool IsHeader(const char *body)
{
    const char *start = PastIndent(body);
    if (strcmp(start, "(returned)") == 0)
        return true;
    const char *at = start;
    while ((*at >= 'A' && *at <= 'Z') || (*at >= 'a' && *at <= 'z'))
        at++;
    return at > start && at[0] == ':' && at[1] == ':';
}

// A record's closing line: blanks alone, one more than its header's indent.
static bool IsClosing(const char *body)
{
    return body[0] == ' ' && PastIndent(body)[0] == '\0';
}

// Room for `bytes` of text: where it goes, the oldest lines whose texts
// lie there pushed out.
static size_t MakeTextRoom(size_t bytes)
{
    size_t at = gTextHead + bytes <= HistoryTextBytes ? gTextHead : 0;
    while (gFirst < gEnd) {
        size_t oldest = EntryOf(gFirst).at;
        if (oldest < at || oldest >= at + bytes)
            break;
        gFirst++;
    }
    return at;
}

unsigned long long AddToHistory(const char *line, const LineStamp &stamp)
{
    unsigned long long number = gEnd;
    if (!gEntries)
        return number;
    size_t length = strlen(line);
    if (length >= HistoryLineBytes)
        length = HistoryLineBytes - 1;
    size_t bodyAt = PrefixLengthOf(stamp, stamp.form);
    if (bodyAt > length)
        bodyAt = length;
    if (gEnd - gFirst >= HistoryLines)
        gFirst++;
    size_t at = MakeTextRoom(length + 1);
    memcpy(gText + at, line, length);
    gText[at + length] = '\0';
    gTextHead = at + length + 1;

    HistoryEntry &entry = EntryOf(number);
    entry.at = (unsigned int)at;
    entry.bodyAt = (unsigned short)bodyAt;
    entry.stamp = stamp;
    const char *body = gText + at + bodyAt;
    entry.closing = IsClosing(body);
    OpenRecord &open = gOpenRecords[stamp.thread % OpenRecordSlots];
    if (IsHeader(body)) {
        open.open = true;
        open.thread = stamp.thread;
        open.record = gNextRecord++;
        open.start = number;
    }
    const char *call = PastIndent(body);
    if (!gPlaySeen || (strncmp(call, "Input::Play", 11) == 0 && (call[11] == '(' || call[11] == ' '))) {
        gPlaySeen = true;
        gPlayAt = TimeOfDayMs(line, stamp);
    }
    entry.playAt = gPlayAt;
    bool inRecord = open.open && open.thread == stamp.thread;
    entry.record = inRecord ? open.record : 0;
    unsigned long long since = inRecord ? number - open.start : 0;
    entry.sinceStart = since < 0xFFFFFFFFull ? (unsigned int)since : 0xFFFFFFFFu;
    if (inRecord && entry.closing)
        open.open = false;
    else if (!inRecord)
        entry.closing = false;
    gEnd = number + 1;
    return number;
}

unsigned long long FirstInHistory()
{
    return gFirst;
}

unsigned long long EndOfHistory()
{
    return gEnd;
}

bool HistoryLineAt(unsigned long long number, HistoryLine *line)
{
    if (!gEntries || number < gFirst || number >= gEnd)
        return false;
    const HistoryEntry &entry = EntryOf(number);
    line->text = gText + entry.at;
    line->body = line->text + entry.bodyAt;
    line->stamp = entry.stamp;
    line->record = entry.record;
    line->start = number - entry.sinceStart;
    line->closing = entry.closing;
    line->playAt = entry.playAt;
    return true;
}

unsigned long TimeOfDayMs(const char *line, const LineStamp &stamp)
{
    auto digits = [&](int at) { return (unsigned long)((line[at] - '0') * 10 + (line[at + 1] - '0')); };
    for (int i = 0; i < 8; i++) {
        if (!line[i] || ((i == 2 || i == 5) ? line[i] != ':' : (line[i] < '0' || line[i] > '9')))
            return 0;
    }
    return ((digits(0) * 60 + digits(3)) * 60 + digits(6)) * 1000 + stamp.milliseconds % 1000;
}
