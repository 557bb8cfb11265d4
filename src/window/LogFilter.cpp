// The log filter: its terms, and what it decided of the records still
// being written.
#include "LogFilter.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

wchar_t LogFilterText[FilterTextSize];

// The terms, in UTF-8 with their ASCII letters small, as the history's
// lines are matched against them.
const unsigned int MaxTerms = 16;
const size_t TermBytes = 128;
struct Term {
    char text[TermBytes];
    bool excludes;
};
static Term gTerms[MaxTerms];
static unsigned int gTermCount = 0;
// Every plain term, as bits.
static unsigned long gAllPlain = 0;

// What is known of a record still being written: the plain terms found
// so far, whether an excluded one was, and whether its lines are shown.
// Kept for the records written last, by record number; one that lost its
// slot is judged again from the history.
const unsigned int RecordSlots = 64;
struct RecordState {
    unsigned long record;
    unsigned long found;
    bool excluded;
    bool shown;
};
static RecordState gRecords[RecordSlots];
// While the newest passing lines are looked for: the judgements of the
// records met last, by record number.
const unsigned int Decisions = 1024;
static unsigned long gDecided[Decisions];
static bool gPassed[Decisions];

static char Small(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

static bool Holds(const char *text, const char *term)
{
    size_t length = strlen(term);
    for (; *text; text++) {
        size_t i = 0;
        while (i < length && text[i] && Small(text[i]) == term[i])
            i++;
        if (i == length)
            return true;
    }
    return false;
}

static void AddTerm(const wchar_t *from, size_t units, bool excludes)
{
    if (!units || gTermCount == MaxTerms)
        return;
    Term &term = gTerms[gTermCount];
    int bytes = WideCharToMultiByte(CP_UTF8, 0, from, (int)units, term.text, (int)TermBytes - 1, nullptr, nullptr);
    if (bytes <= 0)
        return;
    term.text[bytes] = '\0';
    for (int i = 0; i < bytes; i++)
        term.text[i] = Small(term.text[i]);
    term.excludes = excludes;
    if (!excludes)
        gAllPlain |= 1ul << gTermCount;
    gTermCount++;
}

// Terms apart by blanks; "a text with blanks" in quotes; -term excludes.
static void ParseTerms(const wchar_t *text)
{
    gTermCount = 0;
    gAllPlain = 0;
    const wchar_t *at = text;
    while (*at) {
        while (*at == L' ' || *at == L'\t')
            at++;
        if (!*at)
            break;
        bool excludes = *at == L'-' && at[1] && at[1] != L' ';
        if (excludes)
            at++;
        const wchar_t *start = at;
        if (*at == L'"') {
            start = ++at;
            while (*at && *at != L'"')
                at++;
            AddTerm(start, (size_t)(at - start), excludes);
            if (*at)
                at++;
        } else {
            while (*at && *at != L' ' && *at != L'\t')
                at++;
            AddTerm(start, (size_t)(at - start), excludes);
        }
    }
}

bool SetLogFilter(const wchar_t *text)
{
    if (text != LogFilterText) {
        wcsncpy(LogFilterText, text ? text : L"", FilterTextSize - 1);
        LogFilterText[FilterTextSize - 1] = L'\0';
    }
    ParseTerms(LogFilterText);
    if (!gTermCount)
        LogFilterText[0] = L'\0';
    memset(gRecords, 0, sizeof gRecords);
    return gTermCount != 0;
}

bool LogFilterIsSet()
{
    return gTermCount != 0;
}

static void Match(const char *body, RecordState *state)
{
    for (unsigned int t = 0; t < gTermCount; t++) {
        if (!Holds(body, gTerms[t].text))
            continue;
        if (gTerms[t].excludes)
            state->excluded = true;
        else
            state->found |= 1ul << t;
    }
}

static bool Passes(const RecordState &state)
{
    return !state.excluded && (state.found & gAllPlain) == gAllPlain;
}

// The record of `line` judged on its kept lines from its header up to
// `last` (not past its closing line).
static RecordState Judge(const HistoryLine &line, unsigned long long last)
{
    RecordState state = {};
    state.record = line.record;
    unsigned long long from = line.start < FirstInHistory() ? FirstInHistory() : line.start;
    HistoryLine other;
    for (unsigned long long n = from; n <= last && HistoryLineAt(n, &other); n++) {
        // A record's lines are all its thread wrote from its header on,
        // until the first that is not its own.
        if (other.record != line.record) {
            if (other.stamp.thread == line.stamp.thread)
                break;
            continue;
        }
        Match(other.body, &state);
        if (other.closing)
            break;
    }
    return state;
}

unsigned int LinesToShowFor(unsigned long long number, unsigned long long *shown, unsigned int room)
{
    HistoryLine line;
    if (!room || !HistoryLineAt(number, &line))
        return 0;
    if (!gTermCount || !line.record) {
        shown[0] = number;
        return 1;
    }
    RecordState &state = gRecords[line.record % RecordSlots];
    if (state.record != line.record) {
        state = Judge(line, number - 1);
        state.shown = Passes(state);
    }
    Match(line.body, &state);
    unsigned int count = 0;
    if (Passes(state) && !state.shown) {
        // The record passes from this line on: its earlier lines come
        // with it.
        HistoryLine other;
        unsigned long long from = line.start < FirstInHistory() ? FirstInHistory() : line.start;
        for (unsigned long long n = from; n < number && count + 1 < room; n++) {
            if (HistoryLineAt(n, &other) && other.record == line.record)
                shown[count++] = n;
        }
    }
    if (Passes(state) || state.shown)
        shown[count++] = number;
    if (Passes(state))
        state.shown = true;
    return count;
}

unsigned int NewestPassingLines(unsigned long long *numbers, unsigned int most)
{
    // Walking back from the newest line, a record's lines mostly come
    // close together: its judgement is kept while they do.
    memset(gDecided, 0, sizeof gDecided);
    unsigned int count = 0;
    unsigned long long first = FirstInHistory();
    HistoryLine line;
    for (unsigned long long n = EndOfHistory(); n > first && count < most;) {
        n--;
        if (!HistoryLineAt(n, &line))
            break;
        bool pass = true;
        if (gTermCount && line.record) {
            unsigned int slot = line.record % Decisions;
            if (gDecided[slot] != line.record) {
                gDecided[slot] = line.record;
                gPassed[slot] = Passes(Judge(line, EndOfHistory()));
            }
            pass = gPassed[slot];
        }
        if (pass)
            numbers[count++] = n;
    }
    // Oldest first.
    for (unsigned int i = 0; i < count / 2; i++) {
        unsigned long long swap = numbers[i];
        numbers[i] = numbers[count - 1 - i];
        numbers[count - 1 - i] = swap;
    }
    return count;
}
