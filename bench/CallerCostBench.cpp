// What a logged line costs the thread that writes it: a thread other than
// the window's calls Output Write through the relay with its switch on (a
// record of five lines), and then single AddLogLine calls the same way.
//
// The counter ticks every 100 ns and one read of it costs about as much,
// so a single call of a microsecond or two cannot be timed finely.  The
// writer therefore alternates: a batch of 16 calls between two counter
// reads, whose time per call makes the median, then 16 calls each between
// two reads, which make the 99th percentile (a batch would hide the slow
// call among fast ones).  The mean cost of a pair of counter reads with
// nothing between them is subtracted from every sample, once per batch.
//
// Three settings of the window's thread: it pumps messages while the
// writer makes one call a millisecond (the window keeps up; every call is
// timed alone), it pumps while the writer writes flat out (the window
// cannot keep up, so the waiting lines are at their bound and each new
// one pushes out the oldest), and it is stalled for the whole second that
// the writer writes flat out (it waits for the writer, as the slave's Stop
// waits for its decoding thread).  The same three again with the log
// file on, which adds a write to the file, in the sink's lock, to every
// line.  And the first two once more with the prefix's switches on (the
// writing thread's mark and the milliseconds), which lengthen every line
// and number its thread, also in the lock.  And the first two with "Show
// nesting" on, which has every Write enter and leave a level of its thread.
//
// Then 2, 4 and 8 writers flat out with the log file on, the window's
// thread among them: each writer's longest wait for the sink, its median
// cost a line and how many lines it got in, against the others'.  And a
// real decoder decoding flat out with every switch and the file on,
// against the same decoder without the relay.
#include "Benchmarks.h"

#include "BenchLog.h"
#include "CallNesting.h"
#include "CallRecord.h"
#include "Callees.h"
#include "LinePrefix.h"
#include "LogSwitches.h"
#include "LineSink.h"
#include "LogWindow.h"
#include "MessagePump.h"
#include "PluginHost.h"
#include "ProfileSwitches.h"
#include "RelayState.h"
#include "Stopwatch.h"
#include "TimedPlayer.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const int LinesPerWrite = 5;
const double TargetMicrosecondsPerLine = 2.0;
// The prefix's switches on against off, a line of a Write record.
const double TargetPrefixRatio = 1.2;
const double WriterSeconds = 1.0;
const int PacedCalls = 1000;
const int Repeats = 5;

// Beside the records of Write and the single lines: the start of a Play
// record (its header and the fn line) with a track name of plain ASCII,
// one with characters beyond ASCII in the ANSI code page (the plain
// module's), and one in UTF-16 (the Unicode module's), whose fn lines are
// converted to UTF-8 as they are formatted.
enum WriterMode { WriteCalls, SingleLines, PlayAscii, PlayAnsi, PlayUnicode };
const int LinesPerPlayStart = 2;

const int BatchCalls = 16;

struct WriterJob {
    WriterMode mode;
    bool paced;
    double readCost;               // ticks
    std::vector<double> batched;   // ticks per call, from batches
    std::vector<double> single;    // ticks of single calls
};

char gData[2304];
const char gAsciiTrack[] = "C:\\Music\\Albums\\Some Band - Some Album\\07 - A Track.mp3";
// The same length in the ANSI code page of Western Europe: "Größe", "Café".
const char gAnsiTrack[] = "C:\\Musik\\Alben\\Gr\xF6\xDF" "e B\xE4nd - Caf\xE9 Alb\xFCm\\07 - \xC4 Track.mp3";
const wchar_t gWideTrack[] = L"C:\\\u97F3\u697D\\\u30A2\u30EB\u30D0\u30E0\\\u03A4\u03CC\u03BD\u03BF\u03B9 - \u65E5\u672C\u306E\u66F2\\07 - \U0001F3B5 Track.mp3";

void CallOnce(WriterMode mode)
{
    intptr_t fn = 0;
    switch (mode) {
    case WriteCalls:
        gBenchSlave.outMod->Write(gData, 576);
        return;
    case SingleLines:
        AddLogLine("   size = 576");
        return;
    case PlayAscii:
        fn = (intptr_t)gAsciiTrack;
        WriteRecordStart(InputPlay, &fn);
        return;
    case PlayAnsi:
        fn = (intptr_t)gAnsiTrack;
        WriteRecordStart(InputPlay, &fn);
        return;
    case PlayUnicode:
        fn = (intptr_t)gWideTrack;
        WriteRecordStart(DescriptionOf(InputPlayUnicode), &fn);
        return;
    }
}

DWORD WINAPI TimedWriter(void *context)
{
    WriterJob *job = (WriterJob *)context;
    job->batched.reserve(200000);
    job->single.reserve(2000000);
    if (job->paced) {
        for (int i = 0; i < PacedCalls; i++) {
            long long start = CounterNow();
            CallOnce(job->mode);
            double ticks = (double)(CounterNow() - start) - job->readCost;
            job->batched.push_back(ticks);
            job->single.push_back(ticks);
            Sleep(1);
        }
        return 0;
    }
    long long deadline = CounterNow() + (long long)(WriterSeconds * CounterFrequency());
    while (CounterNow() < deadline) {
        long long start = CounterNow();
        for (int i = 0; i < BatchCalls; i++)
            CallOnce(job->mode);
        job->batched.push_back(((double)(CounterNow() - start) - job->readCost) / BatchCalls);
        for (int i = 0; i < BatchCalls; i++) {
            long long callStart = CounterNow();
            CallOnce(job->mode);
            job->single.push_back((double)(CounterNow() - callStart) - job->readCost);
        }
    }
    return 0;
}

struct Figures {
    size_t calls;
    double median;   // microseconds per call
    double p99;
};

Figures Measure(WriterMode mode, bool paced, bool stalled, double readCost)
{
    WriterJob job;
    job.mode = mode;
    job.paced = paced;
    job.readCost = readCost;
    std::vector<HANDLE> threads = { StartThread(TimedWriter, &job) };
    if (stalled)
        WaitForSingleObject(threads[0], INFINITE);
    else
        PumpUntilEnded(threads, nullptr);
    EndThreads(threads);
    SettleLog(120000);
    Figures figures;
    figures.calls = paced ? job.single.size() : job.single.size() * 2;
    figures.median = TicksToMicroseconds(Percentile(job.batched, 0.50));
    figures.p99 = TicksToMicroseconds(Percentile(job.single, 0.99));
    return figures;
}

struct CallerCase {
    const char *name;
    bool paced;
    bool stalled;
    bool logFile;
    bool prefixSwitches;   // thread mark and milliseconds
    bool nesting;          // "Show nesting"
};

const CallerCase Cases[] = {
    { "window pumps, one Write a millisecond", true, false, false, false, false },
    { "window pumps, writer flat out", false, false, false, false, false },
    { "window stalled 1 s, writer flat out", false, true, false, false, false },
    { "log file on: one Write a millisecond", true, false, true, false, false },
    { "log file on: writer flat out", false, false, true, false, false },
    { "log file on: stalled, flat out", false, true, true, false, false },
    { "thread + ms on: one Write a millisecond", true, false, false, true, false },
    { "thread + ms on: writer flat out", false, false, false, true, false },
    { "nesting on: one Write a millisecond", true, false, false, false, true },
    { "nesting on: writer flat out", false, false, false, false, true },
};
// The rows of the prefix's switches and the rows they are set against;
// the same for nesting.
const int PrefixCases[2][2] = { { 6, 0 }, { 7, 1 } };
const int NestingCases[2][2] = { { 8, 0 }, { 9, 1 } };

void UsePrefixSwitches(bool on)
{
    SetPrefixSwitch(PrefixThread, on);
    SetPrefixSwitch(PrefixMilliseconds, on);
}
const int CaseCount = sizeof Cases / sizeof Cases[0];

// The log file of the cases that have one, in the temporary folder.
std::string BenchLogFilePath()
{
    char folder[MAX_PATH] = "";
    GetTempPathA(sizeof folder, folder);
    char path[MAX_PATH + 64];
    snprintf(path, sizeof path, "%smorvix_bench_%lu.log", folder, GetCurrentProcessId());
    return path;
}

void UseLogFile(bool on)
{
    static bool open = false;
    std::string path = BenchLogFilePath();
    if (on && !open) {
        char message[FileMessageSize];
        open = OpenLineSinkFile(path.c_str(), message, sizeof message);
        if (!open)
            printf("   (%s)\n", message);
    } else if (!on && open) {
        CloseLineSinkFile();
        DeleteFileA(path.c_str());
        open = false;
    }
}

// Writers flat out with the log file on, the window's own thread among
// them (its lines move in the lines queued before them as it writes, and
// it visits no other way meanwhile).  Each writer hands over Write
// records half by half, as the relay does, and reads the counter once
// between two hand-overs: so every hand-over is timed alone, the stretch
// between two reads holding one read's cost, which is subtracted, and the
// median cost a line comes from batches of BatchCalls records.
const int ContendedWriterCounts[] = { 2, 4, 8 };
const double ContendedSeconds = 2.0;
const double TargetLongestWaitMs = 2.0;
const double TargetLinesSpread = 2.0;

struct ContendedWriter {
    bool formatOnly;              // the lines formatted, not handed over
    double readCost;              // ticks
    long long startAt;            // counter values
    long long deadline;
    unsigned long records = 0;
    double longest = 0;           // ticks of the longest hand-over
    std::vector<double> batched;  // ticks a line
};

// The lines of a Write record formatted into the writer's own buffer:
// the writer's work on a record without the sink, for the baseline.
volatile char gFormatted;

void FormatRecordHalf(bool start, const intptr_t *values)
{
    char buffer[LineBufferSize];
    if (start) {
        snprintf(buffer, sizeof buffer, "%s", "Output::Write( char * data, int size )");
        snprintf(buffer, sizeof buffer, "%s", "   data = ...");
        snprintf(buffer, sizeof buffer, "   size = %i", (int)values[1]);
    } else {
        snprintf(buffer, sizeof buffer, "result = %i", (int)values[1]);
        snprintf(buffer, sizeof buffer, "%s", " ");
    }
    gFormatted = buffer[0];
}

void WriteContended(ContendedWriter *writer)
{
    const intptr_t values[2] = { (intptr_t)gData, 576 };
    writer->batched.reserve(400000);
    while (CounterNow() < writer->startAt)
        Sleep(0);
    long long batchStart = CounterNow();
    long long last = batchStart;
    for (int inBatch = 1;; inBatch++) {
        if (writer->formatOnly)
            FormatRecordHalf(true, values);
        else
            WriteRecordStart(OutputWrite, values);
        long long now = CounterNow();
        double waited = (double)(now - last) - writer->readCost;
        last = now;
        if (writer->formatOnly)
            FormatRecordHalf(false, values);
        else
            WriteRecordEnd(OutputWrite, 576, values);
        now = CounterNow();
        double ended = (double)(now - last) - writer->readCost;
        last = now;
        writer->longest = std::max(writer->longest, std::max(waited, ended));
        writer->records++;
        if (inBatch == BatchCalls) {
            double ticks = (double)(now - batchStart) - 2 * BatchCalls * writer->readCost;
            writer->batched.push_back(ticks / (BatchCalls * LinesPerWrite));
            batchStart = now;
            inBatch = 0;
            if (now >= writer->deadline)
                return;
        }
    }
}

DWORD WINAPI ContendedWriterThread(void *context)
{
    WriteContended((ContendedWriter *)context);
    return 0;
}

// `count` writers, the window's thread the first of them, for
// ContendedSeconds; with `formatOnly` they only format their lines.
std::vector<ContendedWriter> RunContendedWriters(int count, bool formatOnly, double readCost)
{
    std::vector<ContendedWriter> writers(count);
    long long startAt = CounterNow() + (long long)(0.05 * CounterFrequency());
    for (ContendedWriter &writer : writers) {
        writer.formatOnly = formatOnly;
        writer.readCost = readCost;
        writer.startAt = startAt;
        writer.deadline = startAt + (long long)(ContendedSeconds * CounterFrequency());
    }
    std::vector<HANDLE> threads;
    for (int w = 1; w < count; w++)
        threads.push_back(StartThread(ContendedWriterThread, &writers[w]));
    WriteContended(&writers[0]);
    EndThreads(threads);
    SettleLog(120000);
    return writers;
}

double LongestOfAll(const std::vector<ContendedWriter> &writers)
{
    double longest = 0;
    for (const ContendedWriter &writer : writers)
        longest = std::max(longest, writer.longest);
    return longest;
}

// The writers' figures beside the baseline's: the same threads only
// formatting their lines, whose longest stretch is what the machine's
// scheduler alone costs a thread (more threads than cores are taken off
// their core for milliseconds at a time).  True when the targets are met.
bool MeasureContendedWriters(int count, double readCost)
{
    double alone = LongestOfAll(RunContendedWriters(count, true, readCost));
    std::vector<ContendedWriter> writers = RunContendedWriters(count, false, readCost);

    unsigned long fewest = ~0ul, most = 0;
    double longest = 0;
    for (int w = 0; w < count; w++) {
        ContendedWriter &writer = writers[w];
        unsigned long lines = writer.records * LinesPerWrite;
        fewest = std::min(fewest, lines);
        most = std::max(most, lines);
        longest = std::max(longest, writer.longest);
        char label[16] = "", name[16] = "main";
        if (w)
            snprintf(name, sizeof name, "T%d", w);
        else
            snprintf(label, sizeof label, "%d writers", count);
        printf("   %-18s %-5s %9lu lines   longest %7.2f ms   median %6.2f us\n", label, name, lines,
               TicksToMicroseconds(writer.longest) / 1000, TicksToMicroseconds(Percentile(writer.batched, 0.50)));
    }
    double spread = fewest ? (double)most / fewest : 0;
    double longestMs = TicksToMicroseconds(longest) / 1000;
    bool met = fewest && spread <= TargetLinesSpread && longestMs <= TargetLongestWaitMs;
    printf("   %-18s lines %lu to %lu: %.2fx; longest wait %.2f ms (formatting alone: %.2f ms)%s\n", "",
           fewest, most, spread, longestMs, TicksToMicroseconds(alone) / 1000, met ? "" : "  (missed)");
    return met;
}

// A real decoder flat out: the tone plug-in decodes a track into an
// output that takes every block at once, its player's thread draining
// the log window meanwhile; without the relay, and behind it with the
// default switches, with every call's switch on, with those and the log
// file on, and with the prefix's switches too.  Milliseconds from Play to
// the end of the track, the best of DecoderRuns.
const int DecoderRuns = 3;
char gDecoderTrack[] = "C:\\Music\\440hz_60000ms.tone";
enum DecoderSetting {
    DecoderDirect,
    DecoderDefaults,
    DecoderEverySwitch,
    DecoderWithFile,
    DecoderWithFileAndPrefix,
    DecoderSettingCount
};
const char *const DecoderNames[DecoderSettingCount] = {
    "without the relay", "relay, default switches", "relay, every switch (file off)",
    "relay, every switch and the log file", "the same and thread + ms" };
// Each setting against the one named, at most so many times as long.
struct DecoderTarget {
    DecoderSetting setting;
    DecoderSetting against;
    double ratio;
};
const DecoderTarget DecoderTargets[] = {
    { DecoderDefaults, DecoderDirect, 1.1 },
    { DecoderEverySwitch, DecoderDirect, 1.3 },
    { DecoderWithFile, DecoderEverySwitch, 1.3 },
    { DecoderWithFile, DecoderDirect, 2.0 },
};
// A Write record with the log file on, median microseconds a call.
const double TargetFileRecordUs = 2.0;

double DecodeFlatOut(DecoderSetting setting)
{
    bool throughRelay = setting != DecoderDirect;
    testhost::PluginHost host("in_tone.dll", throughRelay ? "in_tone.dll" : "",
                              throughRelay ? "in_morvix.dll" : "in_tone.dll");
    if (setting >= DecoderEverySwitch)
        testhost::SwitchOnFrequentCalls(host);
    if (setting == DecoderWithFileAndPrefix) {
        for (int which = 0; which < PrefixSwitchCount; which++)
            testhost::WriteSwitch(host, PrefixSwitches[which].key, true);
    }
    if (setting >= DecoderWithFile)
        WritePrivateProfileStringA(("Morvix, " + host.PluginName()).c_str(), "LogFile", "decoder.log",
                                   (host.Folder() + "plugin.ini").c_str());
    In_Module *module = host.Load();
    if (!module)
        return -1;
    host.Connect();
    testhost::Fakes().answers.CanWrite = 1 << 30;
    host.Init();
    testhost::PumpFor(300);
    testhost::PlayerLoopSetup setup;
    setup.module = module;
    setup.logWindow = throughRelay ? host.LogWindow() : nullptr;
    setup.file = gDecoderTrack;
    setup.runMs = 120000;
    setup.setVolumeEveryTicks = 0;
    testhost::PlayerLoopFigures figures = testhost::RunPlayerLoop(setup);
    module->Stop();
    return figures.ended ? figures.runMs : -1;
}

} // namespace

bool RunCallerCostBench()
{
    WireRelayToStandIns();
    SetSwitch(OutputWrite, true);
    ShowBenchLog(false);
    double readCost = CounterReadCost();
    printf("2. A logged line as the writing thread pays for it (hidden window at the cap;\n"
           "   median from batches of %d calls, p99 from single calls, a counter-read pair\n"
           "   (%.0f ns) subtracted; the best median of %d runs)\n",
           BatchCalls, TicksToNanoseconds(readCost), Repeats);
    printf("   %-40s %8s | %-27s | %-19s | %s\n", "", "", "Write (5 lines) us/call",
           "us/line from Write", "AddLogLine us/call");
    printf("   %-40s %8s | %8s %8s %9s | %9s %9s | %8s %8s\n", "", "calls", "median", "p99",
           "", "median", "p99", "median", "p99");
    // Best of a few runs of each case, the cases taking turns: a run that
    // the machine's other work slowed down says nothing about the sink.
    Figures results[CaseCount][2];
    for (int repeat = 0; repeat < Repeats; repeat++) {
        for (int c = 0; c < CaseCount; c++) {
            UseLogFile(Cases[c].logFile);
            UsePrefixSwitches(Cases[c].prefixSwitches);
            ShowNesting(Cases[c].nesting);
            for (int mode = 0; mode < 2; mode++) {
                Figures f = Measure(mode == 0 ? WriteCalls : SingleLines, Cases[c].paced,
                                    Cases[c].stalled, readCost);
                if (repeat == 0 || f.median < results[c][mode].median)
                    results[c][mode] = f;
            }
        }
    }
    UseLogFile(false);
    UsePrefixSwitches(false);
    ShowNesting(false);
    for (int c = 0; c < CaseCount; c++) {
        const Figures &w = results[c][0];
        const Figures &l = results[c][1];
        printf("   %-40s %8u | %8.2f %8.2f %9s | %9.2f %9.2f | %8.2f %8.2f\n", Cases[c].name,
               (unsigned)w.calls, w.median, w.p99, "", w.median / LinesPerWrite,
               w.p99 / LinesPerWrite, l.median, l.p99);
    }
    SetSwitch(OutputWrite, false);

    // The text lines, in the second case: the window pumps, the writer
    // writes flat out, no log file.
    const WriterMode textModes[] = { PlayAscii, PlayAnsi, PlayUnicode };
    const char *const textNames[] = { "fn of ASCII (plain module)", "fn beyond ASCII, ANSI (plain module)",
                                      "fn beyond ASCII, UTF-16 (Unicode module)" };
    Figures text[3];
    for (int repeat = 0; repeat < Repeats; repeat++) {
        for (int m = 0; m < 3; m++) {
            Figures f = Measure(textModes[m], false, false, readCost);
            if (repeat == 0 || f.median < text[m].median)
                text[m] = f;
        }
    }
    printf("   Play record's header and fn line, %s:\n", Cases[1].name);
    printf("   %-40s %8s | %8s %8s %9s | %9s %9s\n", "", "calls", "median", "p99", "", "us/line", "p99");
    for (int m = 0; m < 3; m++)
        printf("   %-40s %8u | %8.2f %8.2f %9s | %9.2f %9.2f\n", textNames[m], (unsigned)text[m].calls,
               text[m].median, text[m].p99, "", text[m].median / LinesPerPlayStart,
               text[m].p99 / LinesPerPlayStart);
    printf("   beyond ASCII against ASCII: %.2fx (ANSI), %.2fx (UTF-16)\n", text[1].median / text[0].median,
           text[2].median / text[0].median);

    printf("   log file on against off, one Write a millisecond: %.2f us more a line (median)\n",
           (results[3][0].median - results[0][0].median) / LinesPerWrite);
    // The target is for the lines of a record without the log file;
    // single lines and the log file's cost are shown beside it.
    bool met = true;
    for (int c = 0; c < 3; c++) {
        if (results[c][0].median / LinesPerWrite > TargetMicrosecondsPerLine)
            met = false;
    }
    double stalledRatio = results[2][0].median / results[1][0].median;
    double stalledLineRatio = results[2][1].median / results[1][1].median;
    printf("   stalled against pumping, flat out: median %.2fx (Write), %.2fx (AddLogLine);"
           " p99 %.2fx, %.2fx\n",
           stalledRatio, stalledLineRatio, results[2][0].p99 / results[1][0].p99,
           results[2][1].p99 / results[1][1].p99);
    // A tenth of slack for the noise between two runs of one case.
    if (stalledRatio > 1.1)
        met = false;
    bool prefixMet = true;
    printf("   thread + ms on against off, a line of a Write:");
    for (const int *pair : PrefixCases) {
        double ratio = results[pair[0]][0].median / results[pair[1]][0].median;
        printf(" %.2fx (%s)", ratio, Cases[pair[1]].paced ? "one a millisecond" : "flat out");
        if (ratio > TargetPrefixRatio)
            prefixMet = false;
    }
    printf("; target at most %.1fx%s\n", TargetPrefixRatio, prefixMet ? "" : "  (missed)");
    if (!prefixMet)
        met = false;
    // Held to the target of a line, as the rows without it.
    printf("   nesting on against off, a line of a Write:");
    for (const int *pair : NestingCases) {
        double ratio = results[pair[0]][0].median / results[pair[1]][0].median;
        printf(" %.2fx (%s)", ratio, Cases[pair[1]].paced ? "one a millisecond" : "flat out");
        if (results[pair[0]][0].median / LinesPerWrite > TargetMicrosecondsPerLine)
            met = false;
    }
    printf("\n");
    printf("   target: median at most %.0f us a line; stalled no slower than pumping%s\n",
           TargetMicrosecondsPerLine, met ? "" : "  (missed)");

    SetSwitch(OutputWrite, true);
    UseLogFile(true);
    printf("   log file on, writers flat out for %.0f s handing over Write records, the window's\n"
           "   thread the first (median: us a line, from batches of %d records):\n",
           ContendedSeconds, BatchCalls);
    bool contendedMet = true;
    for (int count : ContendedWriterCounts) {
        if (!MeasureContendedWriters(count, readCost))
            contendedMet = false;
    }
    UseLogFile(false);
    SetSwitch(OutputWrite, false);
    printf("   target: no hand-over longer than %.0f ms, the lines of any two writers within %.0fx%s\n",
           TargetLongestWaitMs, TargetLinesSpread, contendedMet ? "" : "  (missed)");
    double decoding[DecoderSettingCount] = {};
    for (int run = 0; run < DecoderRuns; run++) {
        for (int d = 0; d < DecoderSettingCount; d++) {
            double ms = DecodeFlatOut((DecoderSetting)d);
            if (ms > 0 && (decoding[d] == 0 || ms < decoding[d]))
                decoding[d] = ms;
        }
    }
    printf("   the tone plug-in decoding a 60 s track flat out, Play to the end (best of %d):\n",
           DecoderRuns);
    for (int d = 0; d < DecoderSettingCount; d++)
        printf("   %-40s %8.0f ms  %5.2fx\n", DecoderNames[d], decoding[d],
               decoding[0] > 0 ? decoding[d] / decoding[0] : 0.0);
    bool decoderMet = true;
    for (const DecoderTarget &target : DecoderTargets) {
        double base = decoding[target.against];
        double ratio = base > 0 && decoding[target.setting] > 0 ? decoding[target.setting] / base : 0;
        bool missed = ratio == 0 || ratio > target.ratio;
        if (missed)
            decoderMet = false;
        printf("   %s against %s: %.2fx (target at most %.1fx)%s\n", DecoderNames[target.setting],
               DecoderNames[target.against], ratio, target.ratio, missed ? "  (missed)" : "");
    }
    bool fileMet = true;
    for (int c = 3; c < 6; c++) {
        if (results[c][0].median > TargetFileRecordUs)
            fileMet = false;
    }
    printf("   target: a Write record with the log file on at most %.0f us a call (median)%s\n\n",
           TargetFileRecordUs, fileMet ? "" : "  (missed)");
    return met && contendedMet && decoderMet && fileMet;
}
