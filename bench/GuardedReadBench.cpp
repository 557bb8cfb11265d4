// What the relay's care with memory and names costs.  A text read under
// the guard (GuardedRead.h) against the same text read plainly, and
// against a read through ReadProcessMemory, which never faults either but
// under Wine crosses into the server at each call; and the own-name check
// that the slave's module lookups make (OwnNameLookups.h), for a name that
// is not the relay's and for a path that is, against the lookup itself.
//
// The targets: a title of 40 characters read under the guard costs at most
// 1 microsecond; the check of a name that is not the relay's at most 0.3
// times the GetModuleHandleW it comes before.
#include "Benchmarks.h"

#include "GuardedRead.h"
#include "OwnNameLookups.h"
#include "Stopwatch.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

const int Rounds = 9;
const int CallsPerRound = 20000;
const double MostGuardedMicroseconds = 1.0;
const double MostCheckOfLookup = 0.3;

volatile size_t gSink;
const char gTitle[] = "Dave Brubeck Quartet - Take Five (1959)";

template <typename Work>
double BestNanosecondsPerCall(Work work, int calls = CallsPerRound)
{
    double best = 1e30;
    for (int round = 0; round < Rounds; round++) {
        long long start = CounterNow();
        for (int i = 0; i < calls; i++)
            work();
        double ticks = (double)(CounterNow() - start);
        if (ticks < best)
            best = ticks;
    }
    return TicksToNanoseconds(best) / calls;
}

} // namespace

bool RunGuardedReadBench()
{
    printf("9. Guarded reads and the own-name check (best of %d rounds)\n", Rounds);
    char copy[2048];
    double plain = BestNanosecondsPerCall([&] {
        size_t length = strnlen(gTitle, sizeof copy - 1);
        memcpy(copy, gTitle, length);
        copy[length] = '\0';
        gSink = length;
    });
    double guarded = BestNanosecondsPerCall([&] {
        bool cut = false;
        gSink = CopyReadableText(gTitle, 1, sizeof copy - 1, copy, &cut);
    });
    double system = BestNanosecondsPerCall(
        [&] {
            SIZE_T copied = 0;
            ReadProcessMemory(GetCurrentProcess(), gTitle, copy, sizeof gTitle, &copied);
            gSink = copied;
        },
        CallsPerRound / 20);
    printf("   a title of %u characters: plainly %.0f ns, under the guard %.0f ns, through "
           "ReadProcessMemory %.0f ns\n",
           (unsigned)strlen(gTitle), plain, guarded, system);

    wchar_t own[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    RememberOwnAndSlaveFiles(own, own);
    const wchar_t *other = L"kernel32.dll";
    double lookup = BestNanosecondsPerCall([&] { gSink = (size_t)GetModuleHandleW(other); });
    double notOurs = BestNanosecondsPerCall([&] { gSink = NamesOwnFile(other); });
    double ourPath = BestNanosecondsPerCall([&] { gSink = NamesOwnFile(own); });
    RememberOwnAndSlaveFiles(L"", L"");
    printf("   GetModuleHandleW(\"kernel32.dll\") %.0f ns; the check of a name not the relay's %.0f ns "
           "(%.2fx), of the relay's full path %.0f ns\n",
           lookup, notOurs, notOurs / lookup, ourPath);

    bool met = guarded / 1000.0 <= MostGuardedMicroseconds && notOurs <= MostCheckOfLookup * lookup;
    printf("   targets: the guarded title at most %.0f us; the check of a name not ours at most %.1fx the "
           "lookup%s\n\n",
           MostGuardedMicroseconds, MostCheckOfLookup, met ? "" : "  (missed)");
    return met;
}
