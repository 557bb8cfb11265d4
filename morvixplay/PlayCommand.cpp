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
    int endMs = -1;
    int seeks = 0;
    int pauses = 0;
};

// As fast as the plug-in decodes, the output holds the decoder at the
// next action's time: set before Play, so that the decoder cannot pass it.
void HoldAtAction(const Options &options, const std::vector<Action> &actions, size_t next)
{
    testhost::HoldPlayerOutputAt(!options.realtime && next < actions.size() ? actions[next].atMs : -1);
}

void PlayUntilTheEnd(const Options &options, const std::vector<Action> &actions, TrackPlay *play)
{
    In_Module *module = Plugin();
    bool fast = !options.realtime;
    size_t next = 0;
    auto holdAtNextAction = [&] { HoldAtAction(options, actions, next); };
    int endsBefore = testhost::EndOfTrackMessages();
    DWORD lastSeekBar = GetTickCount();
    bool paused = false;
    DWORD pausedUntil = 0;
    for (;;) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, PollMs, QS_ALLINPUT);
        testhost::PumpMessages();
        if (testhost::EndOfTrackMessages() != endsBefore) {
            play->ended = true;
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
            PluginCall call("Input::GetOutputTime");
            module->GetOutputTime();
        }
        if (next >= actions.size() || testhost::PlayerOutputPositionMs() < actions[next].atMs)
            continue;
        const Action action = actions[next++];
        switch (action.kind) {
        case ActionKind::Seek: {
            PluginCall call("Input::SetOutputTime");
            module->SetOutputTime(action.valueMs);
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
    testhost::SetUpPlayerOutput(setup);

    TrackPlay play;
    std::vector<Action> actions = ActionsOf(options);
    HoldAtAction(options, actions, 0);
    testhost::SetPlayerState(testhost::PlayerState::Playing);
    {
        PluginCall call("Input::Play");
        play.playResult = unicode ? module->PlayW(name.wide.c_str()) : module->Play(&name.ansi[0]);
    }
    if (play.playResult == 0) {
        if (options.volume >= 0) {
            PluginCall call("Input::SetVolume");
            module->SetVolume(options.volume);
        }
        if (options.setPan) {
            PluginCall call("Input::SetPan");
            module->SetPan(options.pan);
        }
        PlayUntilTheEnd(options, actions, &play);
        PluginCall call("Input::Stop");
        module->Stop();
    }
    testhost::SetPlayerState(testhost::PlayerState::Stopped);
    testhost::HoldPlayerOutputAt(-1);
    testhost::OutputFigures figures = testhost::PlayerOutputFigures();
    std::string digest = hash.HexDigest();
    std::string expected = ExpectedSha256(options, fileIndex);

    const char *result = "ended";
    ExitCode outcome = ExitHeld;
    if (play.playResult != 0) {
        result = "refused";
        outcome = ExitFileRefused;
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
    line.Add("blocks", figures.blocks);
    line.Add("bytes", figures.bytes);
    line.Add("end_ms", play.endMs);
    line.Add("seeks", play.seeks);
    line.Add("pauses", play.pauses);
    if (figures.volume >= 0)
        line.Add("volume", figures.volume);
    if (options.setPan)
        line.Add("pan", figures.pan);
    line.Add("sha256", digest);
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
