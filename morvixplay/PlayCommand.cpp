// play: each file as the player plays a track.  IsOurFile, GetFileInfo and
// Play on the main thread, then the main thread pumps its messages and
// asks GetOutputTime every 50 ms (the seek bar) until the decoder posts
// its end-of-track message, and then calls Stop.  Seeks, pauses and the
// mid-track stop are made on the main thread too, when the output stands
// at their time; as fast as the plug-in decodes, the output holds the
// decoder at the next such time until the player has acted, so that a
// fast track is cut at the same place every run.
#include "Commands.h"

#include "MessagePump.h"
#include "PlayerOutput.h"
#include "PlayerWindow.h"
#include "PluginSession.h"
#include "Sha256.h"
#include "TrackWatch.h"
#include "Utf8Text.h"
#include "Watchdog.h"

#include <windows.h>

#include <algorithm>

namespace {

const DWORD SeekBarMs = 50;
const DWORD PollMs = 10;
const int TitleSize = 2048;

enum class ActionKind { Seek, Pause, Stop };

struct Action {
    ActionKind kind;
    int atMs;
    int valueMs;
};

std::vector<Action> ActionsOf(const Options &options)
{
    std::vector<Action> actions;
    for (const TimedAction &seek : options.seeks)
        actions.push_back({ ActionKind::Seek, seek.atMs, seek.valueMs });
    for (const TimedAction &pause : options.pauses)
        actions.push_back({ ActionKind::Pause, pause.atMs, pause.valueMs });
    if (options.stopAtMs >= 0)
        actions.push_back({ ActionKind::Stop, options.stopAtMs, 0 });
    std::stable_sort(actions.begin(), actions.end(),
                     [](const Action &a, const Action &b) { return a.atMs < b.atMs; });
    return actions;
}

void AddToHash(const char *data, int size, void *context)
{
    static_cast<Sha256 *>(context)->Add(data, size);
}

// What one track's play came to.
struct TrackPlay {
    int playResult = 0;
    bool ended = false;      // the end-of-track message came
    bool stopped = false;    // --stop-at
    bool overrun = false;    // past its length by the timeout, or past --max-seconds
    int endMs = -1;
    int seeks = 0;
    int pauses = 0;
    long long playStarted = 0;   // the performance counter as Play was called
    long long endCame = 0;       // and as the end of the track came
};

long long Counter()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

int MillisecondsBetween(long long from, long long to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart > 0 ? (int)((to - from) * 1000 / frequency.QuadPart) : 0;
}

// The audio written in the track, in ms of the first Open's format.
long long AudioMs(const testhost::OutputFigures &figures)
{
    long long bytesPerSecond = (long long)figures.sampleRate * figures.channels * figures.bitsPerSample / 8;
    return bytesPerSecond > 0 ? figures.bytes * 1000 / bytesPerSecond : 0;
}

// Whether the track has run past what it may: --max-seconds of audio, or
// its own stated length (none stated: 0) by --timeout seconds.
bool Overruns(const Options &options, int lengthMs)
{
    testhost::OutputFigures figures = testhost::PlayerOutputFigures();
    if (options.maxSeconds > 0)
        return AudioMs(figures) > options.maxSeconds * 1000LL;
    long long limit = (lengthMs > 0 ? lengthMs : 0) + options.timeoutSeconds * 1000LL;
    return testhost::PlayerOutputPositionMs() > limit;
}

// As fast as the plug-in decodes, the output holds the decoder at the
// next action's time: set before Play, so that the decoder cannot pass it.
// It is held just past the overrun's limit too, so that an endless track
// stops there and not seconds of audio later (without a seek, the time
// written is all the audio).
void HoldAtAction(const Options &options, const std::vector<Action> &actions, size_t next, int lengthMs)
{
    long long hold = !options.realtime && next < actions.size() ? actions[next].atMs : -1;
    if (!options.realtime && options.seeks.empty()) {
        long long limit = options.maxSeconds > 0 ? options.maxSeconds * 1000LL
                                                 : (lengthMs > 0 ? lengthMs : 0) + options.timeoutSeconds * 1000LL;
        if (limit + 1 < 0x7FFFFFFF && (hold < 0 || limit + 1 < hold))
            hold = limit + 1;
    }
    testhost::HoldPlayerOutputAt((int)hold);
}

void PlayUntilTheEnd(const Options &options, const std::vector<Action> &actions, int endsBefore, int lengthMs,
                     TrackPlay *play)
{
    In_Module *module = Plugin();
    bool fast = !options.realtime;
    size_t next = 0;
    auto holdAtNextAction = [&] { HoldAtAction(options, actions, next, lengthMs); };
    DWORD lastSeekBar = GetTickCount();
    bool paused = false;
    DWORD pausedUntil = 0;
    for (;;) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, PollMs, QS_ALLINPUT);
        testhost::PumpMessages();
        if (testhost::EndOfTrackMessages() != endsBefore) {
            play->ended = true;
            play->endCame = Counter();
            play->endMs = testhost::PlayerOutputPositionMs();
            return;
        }
        if (Overruns(options, lengthMs)) {
            play->overrun = true;
            play->endCame = Counter();
            play->endMs = testhost::PlayerOutputPositionMs();
            return;
        }
        DWORD now = GetTickCount();
        if (paused) {
            if (now - pausedUntil < 0x80000000u) {
                PluginCall call("Input::UnPause");
                module->UnPause();
                paused = false;
                testhost::SetPlayerState(testhost::PlayerState::Playing);
                SuspendWatchdog(false);
                holdAtNextAction();
            }
            continue;
        }
        if (now - lastSeekBar >= SeekBarMs) {
            lastSeekBar = now;
            int ms;
            {
                PluginCall call("Input::GetOutputTime");
                ms = module->GetOutputTime();
            }
            NoteOutputTime(ms);
        }
        if (next >= actions.size() || testhost::PlayerOutputPositionMs() < actions[next].atMs)
            continue;
        const Action action = actions[next++];
        switch (action.kind) {
        case ActionKind::Seek: {
            PluginCall call("Input::SetOutputTime");
            module->SetOutputTime(action.valueMs);
            NoteSeek();
            play->seeks++;
            holdAtNextAction();
            break;
        }
        case ActionKind::Pause: {
            PluginCall call("Input::Pause");
            module->Pause();
            play->pauses++;
            paused = true;
            pausedUntil = GetTickCount() + action.valueMs;
            testhost::SetPlayerState(testhost::PlayerState::Paused);
            SuspendWatchdog(true);
            // Held where it stands, as fast as it goes, for the pause.
            testhost::HoldPlayerOutputAt(fast ? 0 : -1);
            break;
        }
        case ActionKind::Stop:
            play->stopped = true;
            play->endCame = Counter();
            play->endMs = testhost::PlayerOutputPositionMs();
            return;
        }
    }
}

void PlayTrack(const Options &options, int track, size_t fileIndex)
{
    In_Module *module = Plugin();
    bool unicode = HasUnicodeTexts(module->version);
    TrackName name = NameForModule(options.files[fileIndex], unicode);
    ReportLine line = TrackLine(track, name);
    SetReportSubject(line);

    int isOurFile = 0;
    std::string title;
    int length = -1;
    if (unicode) {
        std::vector<wchar_t> wideTitle(TitleSize, L'\0');
        {
            PluginCall call("Input::IsOurFile");
            isOurFile = module->IsOurFileW(name.wide.c_str());
        }
        PluginCall call("Input::GetFileInfo");
        module->GetFileInfoW(name.wide.c_str(), wideTitle.data(), &length);
        wideTitle.back() = L'\0';
        title = testhost::Utf8FromWide(wideTitle.data());
    } else {
        std::vector<char> ansiTitle(TitleSize, '\0');
        {
            PluginCall call("Input::IsOurFile");
            isOurFile = module->IsOurFile(&name.ansi[0]);
        }
        PluginCall call("Input::GetFileInfo");
        module->GetFileInfo(&name.ansi[0], ansiTitle.data(), &length);
        ansiTitle.back() = '\0';
        wchar_t wide[TitleSize];
        MultiByteToWideChar(CP_ACP, 0, ansiTitle.data(), -1, wide, TitleSize);
        title = testhost::Utf8FromWide(wide);
    }

    Sha256 hash;
    testhost::OutputSetup setup;
    setup.pace = options.realtime ? testhost::OutputPace::RealTime : testhost::OutputPace::AsWritten;
    if (!options.wavPattern.empty())
        setup.wavPath = TrackPath(options.wavPattern, track);
    setup.tap = AddToHash;
    setup.tapContext = &hash;
    setup.observer = ObserveOutputCall;
    testhost::SetUpPlayerOutput(setup);
    StartTrackWatch();

    TrackPlay play;
    std::vector<Action> actions = ActionsOf(options);
    HoldAtAction(options, actions, 0, length);
    testhost::SetPlayerState(testhost::PlayerState::Playing);
    // Taken before Play: an end of the track sent inside Play is one.
    int endsBefore = testhost::EndOfTrackMessages();
    play.playStarted = Counter();
    {
        PluginCall call("Input::Play");
        play.playResult = unicode ? module->PlayW(name.wide.c_str()) : module->Play(&name.ansi[0]);
    }
    int stopMs = -1;
    int getLength = -1;
    if (play.playResult == 0) {
        {
            PluginCall call("Input::GetLength");
            getLength = module->GetLength();
        }
        if (options.volume >= 0) {
            PluginCall call("Input::SetVolume");
            module->SetVolume(options.volume);
        }
        if (options.setPan) {
            PluginCall call("Input::SetPan");
            module->SetPan(options.pan);
        }
        PlayUntilTheEnd(options, actions, endsBefore, length, &play);
        long long stopStarted = Counter();
        {
            PluginCall call("Input::Stop");
            module->Stop();
        }
        stopMs = MillisecondsBetween(stopStarted, Counter());
        NoteStopReturned();
        // What the plug-in posted before its threads ended is the track's
        // (a second end of the track, say), not the next one's.
        testhost::PumpMessages();
    }
    testhost::SetPlayerState(testhost::PlayerState::Stopped);
    testhost::HoldPlayerOutputAt(-1);
    testhost::FinishPlayerOutput();
    testhost::OutputFigures figures = testhost::PlayerOutputFigures();
    if (play.ended && play.seeks == 0)
        NoteDecodedLength((int)AudioMs(figures), getLength);
    TrackCounts counts = TrackWatchCounts();
    int broken = 0;
    std::string checks = TrackChecksJson(&broken);
    std::string digest = hash.HexDigest();
    std::string expected = ExpectedSha256(options, fileIndex);

    const char *result = "ended";
    ExitCode outcome = ExitHeld;
    if (play.playResult != 0) {
        result = "refused";
        outcome = ExitFileRefused;
    } else if (play.overrun) {
        result = "overrun";
        outcome = ExitHang;
        PrintMessage("track " + std::to_string(track) + " ran past " +
                     (options.maxSeconds > 0 ? std::to_string(options.maxSeconds) + " s of audio (--max-seconds)"
                                             : "its length by more than " + std::to_string(options.timeoutSeconds) +
                                                   " s (--timeout)") +
                     ": the player stopped it");
    } else if (figures.wavFailed) {
        result = "no-wav";
        outcome = ExitUsage;
        PrintMessage("cannot write " + testhost::Utf8FromWide(setup.wavPath));
    } else if (!expected.empty() && expected != digest) {
        result = "differs";
        outcome = ExitAudioDiffers;
    } else if (play.stopped) {
        result = "stopped";
    }
    if (outcome == ExitHeld && options.check && broken > 0)
        outcome = ExitRuleBroken;
    NoteOutcome(outcome);
    line.Add("result", result);
    line.Add("is_our_file", isOurFile);
    line.Add("play", play.playResult);
    line.Add("title", title);
    line.Add("length_ms", length);
    if (figures.opened) {
        line.Add("sample_rate", figures.sampleRate);
        line.Add("channels", figures.channels);
        line.Add("bits", figures.bitsPerSample);
    }
    line.Add("get_length_ms", getLength);
    line.Add("opens", figures.opens);
    if (figures.otherFormats > 0) {
        line.Add("last_sample_rate", figures.lastSampleRate);
        line.Add("last_channels", figures.lastChannels);
        line.Add("last_bits", figures.lastBitsPerSample);
        line.Add("note", "the output was opened in more than one format; the WAV file and the hash take every "
                         "block as the first Open's format");
    }
    if (figures.refusedOpens > 0)
        line.Add("refused_open", std::to_string(figures.refusedSampleRate) + "," +
                                     std::to_string(figures.refusedChannels) + "," +
                                     std::to_string(figures.refusedBitsPerSample));
    line.Add("blocks", figures.blocks);
    line.Add("bytes", figures.bytes);
    if (figures.writesBeforeOpen + figures.writesAfterClose > 0) {
        line.Add("writes_before_open", figures.writesBeforeOpen);
        line.Add("writes_after_close", figures.writesAfterClose);
        line.Add("bytes_outside_open", figures.bytesOutsideOpen);
    }
    line.Add("end_ms", play.endMs);
    if (play.overrun) {
        line.Add("audio_ms", AudioMs(figures));
        if (options.maxSeconds > 0)
            line.Add("max_seconds", options.maxSeconds);
        else
            line.Add("timeout_s", options.timeoutSeconds);
    }
    line.Add("seeks", play.seeks);
    line.Add("pauses", play.pauses);
    if (figures.volume >= 0)
        line.Add("volume", figures.volume);
    if (options.setPan)
        line.Add("pan", figures.pan);
    line.Add("sha256", digest);
    line.Add("play_ms", play.playResult == 0 && play.endCame ? MillisecondsBetween(play.playStarted, play.endCame)
                                                            : -1);
    line.Add("stop_ms", stopMs);
    line.AddJson("calls", TrackCallsJson());
    line.Add("threads", counts.threads);
    line.Add("threads_after_stop", counts.threadsAfterStop);
    line.Add("ipc_unknown", counts.unknownQueries);
    if (counts.unknownQueries > 0)
        PrintMessage("track " + std::to_string(track) + ": IPC queries the player does not know (answered 0): " +
                     counts.unknownNumbers);
    line.AddJson("checks", checks);
    if (!expected.empty())
        line.Add("expected_sha256", expected);
    if (!setup.wavPath.empty())
        line.Add("wav", testhost::Utf8FromWide(setup.wavPath));
    PrintReport(line);
}

} // namespace

void RunPlay(const Options &options)
{
    WatchProgressOf(testhost::PlayerOutputProgress);
    int track = 0;
    for (int loop = 0; loop < options.loops; loop++) {
        for (size_t file = 0; file < options.files.size(); file++)
            PlayTrack(options, ++track, file);
    }
    WatchProgressOf(nullptr);
}
