// The two modules that the player, an input plug-in and an output plug-in
// exchange.  Every slot is one 32-bit word, slot n at byte offset 4 * n; the
// functions use the plain C calling convention.  The static_asserts at the
// bottom pin the layout, since the player reads these modules by offset.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

struct Out_Module {
    int version;                 // 0x10
    char *description;
    int id;
    HWND hMainWindow;
    HINSTANCE hDllInstance;

    void (*Config)(HWND hwndParent);
    void (*About)(HWND hwndParent);
    void (*Init)();
    void (*Quit)();

    int (*Open)(int sr, int nch, int bps, int bufferlenms, int prebufferms);
    void (*Close)();
    int (*Write)(char *data, int size);
    int (*CanWrite)();
    int (*IsPlaying)();
    int (*Pause)(int new_state);
    void (*SetVolume)(int v);
    void (*SetPan)(int p);
    void (*Flush)(int pos);
    int (*GetOutputTime)();
    int (*GetWrittenTime)();
};

// The input module comes in the forms the player accepts, told apart by
// its version (the constants below): the base 0x100 or 0x101, with or
// without the Unicode bits and with or without the Init-result bits.  The
// slots whose type a form changes are unions of the two types; the form
// says which one the player and the plug-in use.
struct In_Module {
    int version;
    char *description;           // base 0x101: a wchar_t text
    HWND hMainWindow;            // filled by the player
    HINSTANCE hDllInstance;
    char *FileExtensions;
    int is_seekable;
    int UsesOutputPlug;

    // Filled by the plug-in.
    void (*Config)(HWND hwndParent);
    void (*About)(HWND hwndParent);
    union {
        void (*Init)();
        int (*InitWithResult)();     // Init-result bits: 0 for success, 1 for failure
    };
    void (*Quit)();
    // The Unicode bits give these four wide texts; the title holds 2,048
    // characters.
    union {
        void (*GetFileInfo)(char *file, char *title, int *length_in_ms);
        void (*GetFileInfoW)(const wchar_t *file, wchar_t *title, int *length_in_ms);
    };
    union {
        int (*InfoBox)(char *file, HWND hwndParent);
        int (*InfoBoxW)(const wchar_t *file, HWND hwndParent);
    };
    union {
        int (*IsOurFile)(char *fn);
        int (*IsOurFileW)(const wchar_t *fn);
    };
    union {
        int (*Play)(char *fn);
        int (*PlayW)(const wchar_t *fn);
    };
    void (*Pause)();
    void (*UnPause)();
    int (*IsPaused)();
    void (*Stop)();
    int (*GetLength)();
    int (*GetOutputTime)();
    void (*SetOutputTime)(int time_in_ms);
    void (*SetVolume)(int volume);
    void (*SetPan)(int pan);

    // Filled by the player: visualisation, DSP and information callbacks.
    void (*SAVSAInit)(int maxlatency_in_ms, int srate);
    void (*SAVSADeInit)();
    void (*SAAddPCMData)(void *PCMData, int nch, int bps, int timestamp);
    int (*SAGetMode)();
    void (*SAAdd)(void *data, int timestamp, int csa);
    void (*VSAAddPCMData)(void *PCMData, int nch, int bps, int timestamp);
    int (*VSAGetMode)(int *specNch, int *waveNch);
    void (*VSAAdd)(void *data, int timestamp);
    void (*VSASetInfo)(int srate, int nch);
    int (*dsp_isactive)();
    int (*dsp_dosamples)(short int *samples, int numsamples, int bps, int nch, int srate);

    // Filled by the plug-in.
    void (*EQSet)(int on, char data[10], int preamp);

    // Filled by the player.
    void (*SetInfo)(int bitrate, int srate, int stereo, int synched);
    Out_Module *outMod;
    // Only in a module with the Init-result bits: filled by the player
    // before it calls Init.  A module without them ends before this slot.
    void *service;
};

const int IN_MODULE_VERSION = 0x100;
const int OUT_MODULE_VERSION = 0x10;
// The base whose description is a wchar_t text (declared char *).
const int IN_MODULE_VERSION_WIDE_DESCRIPTION = 0x101;
const int IN_MODULE_BASE_MASK = 0x00FFFFFF;
// Set: IsOurFile, Play, InfoBox and GetFileInfo take wide texts.
const int IN_MODULE_UNICODE_BITS = 0x0F000000;
// Set: Init returns a result, and the module has the slot `service`.
const int IN_MODULE_INIT_RESULT_BITS = (int)0xF0000000;

// The eight versions the player accepts, and no others.
inline bool IsAcceptedInModuleVersion(int version)
{
    int base = version & IN_MODULE_BASE_MASK;
    int bits = version & ~IN_MODULE_BASE_MASK;
    bool knownBase = base == IN_MODULE_VERSION || base == IN_MODULE_VERSION_WIDE_DESCRIPTION;
    bool knownBits = bits == 0 || bits == IN_MODULE_UNICODE_BITS || bits == IN_MODULE_INIT_RESULT_BITS ||
                     bits == (IN_MODULE_UNICODE_BITS | IN_MODULE_INIT_RESULT_BITS);
    return knownBase && knownBits;
}

inline bool HasUnicodeTexts(int version)
{
    return (version & IN_MODULE_UNICODE_BITS) != 0;
}

inline bool InitHasResult(int version)
{
    return (version & IN_MODULE_INIT_RESULT_BITS) != 0;
}

inline bool HasWideDescription(int version)
{
    return (version & IN_MODULE_BASE_MASK) == IN_MODULE_VERSION_WIDE_DESCRIPTION;
}

// An input plug-in's entry, the export the player calls first.
typedef In_Module *(*GetInModuleFunction)();

// The further exports that the player looks up by name in an input
// plug-in's DLL after the entry, each optional.  On x86 int, size_t and
// intptr_t are 32 bits.
//
// File information: 1 when handled (dest filled), 0 when not.
typedef int (*GetExtendedFileInfoFunction)(const char *fn, const char *field, char *dest,
                                           size_t destlen);
typedef int (*GetExtendedFileInfoWFunction)(const wchar_t *fn, const char *field, wchar_t *dest,
                                            size_t destlen);
// Tag writing: set fields (1 handled, 0 not), then write them (1 written).
typedef int (*SetExtendedFileInfoFunction)(const char *fn, const char *field, const char *value);
typedef int (*SetExtendedFileInfoWFunction)(const wchar_t *fn, const char *field,
                                            const wchar_t *value);
typedef int (*WriteExtendedFileInfoFunction)();
// The extended read, decoding to PCM: open gives a handle (> 0) and the
// format, 0 or -1 on failure; getData the bytes written, 0 at the end,
// below 0 on an error; setTime 1 when done; close for any non-zero handle.
typedef intptr_t (*ExtendedReadOpenFunction)(const char *fn, int *size, int *bps, int *nch,
                                             int *srate);
typedef intptr_t (*ExtendedReadOpenWFunction)(const wchar_t *fn, int *size, int *bps, int *nch,
                                              int *srate);
typedef intptr_t (*ExtendedReadGetDataFunction)(intptr_t handle, char *dest, size_t len,
                                                int *killswitch);
typedef int (*ExtendedReadSetTimeFunction)(intptr_t handle, int time_in_ms);
typedef void (*ExtendedReadCloseFunction)(intptr_t handle);
// The file-info dialog: 0 the plug-in's own InfoBox, 1 the player's
// editable dialog, 2 read-only; panes for n = 0, 1, ... until null.
typedef int (*UseUnifiedFileInfoDlgFunction)(const wchar_t *fn);
typedef HWND (*AddUnifiedFileInfoPaneFunction)(int n, const wchar_t *fn, HWND parent,
                                               wchar_t *name, size_t namelen);
// 1: uninstall now (the player calls Quit and unloads), 0: at the next start.
typedef int (*UninstallPluginFunction)(HINSTANCE hdll, HWND parent, int param);

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(In_Module) == 39 * 4, "In_Module has 38 slots, and service with the Init-result bits");
static_assert(offsetof(In_Module, Init) == 9 * 4, "Init is slot 9");
static_assert(offsetof(In_Module, Play) == 14 * 4, "Play is slot 14");
static_assert(offsetof(In_Module, service) == 38 * 4, "service is slot 38");
static_assert(sizeof(Out_Module) == 20 * 4, "Out_Module has 20 slots");
static_assert(offsetof(In_Module, Config) == 7 * 4, "Config is slot 7");
static_assert(offsetof(In_Module, SAVSAInit) == 24 * 4, "SAVSAInit is slot 24");
static_assert(offsetof(In_Module, EQSet) == 35 * 4, "EQSet is slot 35");
static_assert(offsetof(In_Module, outMod) == 37 * 4, "outMod is slot 37");
static_assert(offsetof(Out_Module, Open) == 9 * 4, "Open is slot 9");
static_assert(offsetof(Out_Module, GetWrittenTime) == 19 * 4, "GetWrittenTime is slot 19");
#endif
