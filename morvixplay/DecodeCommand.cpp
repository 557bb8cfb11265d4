// decode: a file through the extended read, as the player's format
// converter and replay-gain scan decode: _openW (or _open with the ANSI
// name when the plug-in has no wide form), _setTime for --from, _getData
// until it hands back nothing, _close.  With --threads N the file is read
// through N handles at once, each on its own thread, and all must give
// the same PCM; the first one's goes to the WAV file.
#include "Commands.h"

#include "PluginSession.h"
#include "Sha256.h"
#include "Utf8Text.h"
#include "WavFile.h"
#include "Watchdog.h"

#include <windows.h>

#include <thread>

namespace {

const size_t BlockBytes = 576 * 2 * 2 * 4;

struct ExtendedRead {
    ExtendedReadOpenFunction open;
    ExtendedReadOpenWFunction openW;
    ExtendedReadGetDataFunction getData;
    ExtendedReadSetTimeFunction setTime;
    ExtendedReadCloseFunction close;
};

// One handle's read.
struct Reader {
    intptr_t handle = 0;
    int size = 0, bps = 0, nch = 0, srate = 0;
    int setTimeResult = -1;   // -1: not asked
    long long blocks = 0;
    long long bytes = 0;
    intptr_t lastResult = 0;  // 0 at the end, below 0 an error
    bool overrun = false;     // read on past what it may (Limits)
    std::string sha256;
    bool wavFailed = false;
};

// How much audio a read may give: --max-seconds of it, or its stated size
// (none stated: 0) and --timeout seconds more.
struct Limits {
    int maxSeconds;
    int timeoutSeconds;
};

long long LimitBytes(const Limits &limits, const Reader &reader)
{
    long long bytesPerSecond = (long long)reader.srate * reader.nch * reader.bps / 8;
    if (bytesPerSecond <= 0)
        bytesPerSecond = 44100 * 4;
    if (limits.maxSeconds > 0)
        return limits.maxSeconds * bytesPerSecond;
    return (reader.size > 0 ? reader.size : 0) + limits.timeoutSeconds * bytesPerSecond;
}

void Read(const ExtendedRead &read, const TrackName &name, int fromMs, const std::wstring &wavPath,
          Limits limits, Reader *reader)
{
    {
        PluginCall call(read.openW ? "Export::winampGetExtendedRead_openW" : "Export::winampGetExtendedRead_open");
        reader->handle = read.openW
                             ? read.openW(name.wide.c_str(), &reader->size, &reader->bps, &reader->nch, &reader->srate)
                             : read.open(name.ansi.c_str(), &reader->size, &reader->bps, &reader->nch, &reader->srate);
    }
    if (reader->handle == 0 || reader->handle == -1)
        return;
    if (fromMs >= 0 && read.setTime) {
        PluginCall call("Export::winampGetExtendedRead_setTime");
        reader->setTimeResult = read.setTime(reader->handle, fromMs);
    }
    testhost::WavWriter wav;
    if (!wavPath.empty() && !wav.Open(wavPath, reader->srate, reader->nch, reader->bps))
        reader->wavFailed = true;
    Sha256 hash;
    std::vector<char> block(BlockBytes);
    int killswitch = 0;
    long long limit = LimitBytes(limits, *reader);
    for (;;) {
        if (reader->bytes > limit) {
            reader->overrun = true;
            break;
        }
        intptr_t got;
        {
            PluginCall call("Export::winampGetExtendedRead_getData");
            got = read.getData(reader->handle, block.data(), block.size(), &killswitch);
        }
        reader->lastResult = got;
        if (got <= 0)
            break;
        if ((size_t)got > block.size())
            got = (intptr_t)block.size();
        hash.Add(block.data(), (size_t)got);
        wav.Append(block.data(), (int)got);
        reader->blocks++;
        reader->bytes += got;
    }
    wav.Finish();
    reader->sha256 = hash.HexDigest();
    PluginCall call("Export::winampGetExtendedRead_close");
    read.close(reader->handle);
}

void DecodeTrack(const Options &options, const ExtendedRead &read, int track, size_t fileIndex)
{
    // The wide name for _openW, the ANSI one for _open.
    TrackName name = NameForModule(options.files[fileIndex], read.openW != nullptr);
    ReportLine line = TrackLine(track, name);
    SetReportSubject(line);
    std::wstring wavPath = options.wavPattern.empty() ? std::wstring() : TrackPath(options.wavPattern, track);

    std::vector<Reader> readers(options.threads);
    Limits limits = { options.maxSeconds, options.timeoutSeconds };
    std::vector<std::thread> threads;
    for (int i = 1; i < options.threads; i++)
        threads.emplace_back(Read, std::cref(read), std::cref(name), options.fromMs, std::wstring(), limits,
                             &readers[i]);
    Read(read, name, options.fromMs, wavPath, limits, &readers[0]);
    for (std::thread &thread : threads)
        thread.join();

    const Reader &first = readers[0];
    bool opened = first.handle != 0 && first.handle != -1;
    bool same = true;
    for (const Reader &reader : readers)
        same = same && reader.sha256 == first.sha256 && reader.lastResult == first.lastResult;
    std::string expected = ExpectedSha256(options, fileIndex);
    const char *result = "decoded";
    ExitCode outcome = ExitHeld;
    bool overrun = false;
    for (const Reader &reader : readers)
        overrun = overrun || reader.overrun;
    if (overrun) {
        result = "overrun";
        outcome = ExitHang;
        PrintMessage("track " + std::to_string(track) + ": _getData gave more than " +
                     (options.maxSeconds > 0 ? std::to_string(options.maxSeconds) + " s of audio (--max-seconds)"
                                             : "its stated size and " + std::to_string(options.timeoutSeconds) +
                                                   " s more (--timeout)") +
                     " and never ended: the reading stopped there");
    } else if (!opened || first.lastResult < 0) {
        result = "refused";
        outcome = ExitFileRefused;
    } else if (options.fromMs >= 0 && first.setTimeResult != 1) {
        result = "no-seek";
        outcome = ExitFileRefused;
    } else if (first.wavFailed) {
        result = "no-wav";
        outcome = ExitUsage;
        PrintMessage("cannot write " + testhost::Utf8FromWide(wavPath));
    } else if (!same || (!expected.empty() && expected != first.sha256)) {
        result = "differs";
        outcome = ExitAudioDiffers;
    }
    NoteOutcome(outcome);
    line.Add("result", result);
    line.Add("open", read.openW ? "openW" : "open");
    line.Add("handle", opened ? 1 : (long long)first.handle);
    if (opened) {
        line.Add("size", first.size);
        line.Add("sample_rate", first.srate);
        line.Add("channels", first.nch);
        line.Add("bits", first.bps);
    }
    if (options.fromMs >= 0) {
        line.Add("from_ms", options.fromMs);
        line.Add("set_time", first.setTimeResult);
    }
    line.Add("blocks", first.blocks);
    line.Add("bytes", first.bytes);
    line.Add("get_data", (long long)first.lastResult);
    line.Add("threads", options.threads);
    if (options.threads > 1)
        line.Add("same", same ? "yes" : "no");
    if (opened)
        line.Add("sha256", first.sha256);
    if (!expected.empty())
        line.Add("expected_sha256", expected);
    if (!wavPath.empty())
        line.Add("wav", testhost::Utf8FromWide(wavPath));
    PrintReport(line);
}

} // namespace

void RunDecode(const Options &options)
{
    ExtendedRead read;
    read.open = PluginExport<ExtendedReadOpenFunction>("winampGetExtendedRead_open");
    read.openW = PluginExport<ExtendedReadOpenWFunction>("winampGetExtendedRead_openW");
    read.getData = PluginExport<ExtendedReadGetDataFunction>("winampGetExtendedRead_getData");
    read.setTime = PluginExport<ExtendedReadSetTimeFunction>("winampGetExtendedRead_setTime");
    read.close = PluginExport<ExtendedReadCloseFunction>("winampGetExtendedRead_close");
    if ((!read.open && !read.openW) || !read.getData || !read.close) {
        ReportLine line;
        line.Add("plugin", testhost::Utf8FromWide(options.plugin));
        line.Add("result", "no-extended-read");
        PrintReport(line);
        PrintMessage("the plug-in has no extended read (_open or _openW, _getData and _close)");
        NoteOutcome(ExitFileRefused);
        return;
    }
    for (size_t file = 0; file < options.files.size(); file++)
        DecodeTrack(options, read, static_cast<int>(file) + 1, file);
}
