// exports: the module's own fields as the player reads them (the version
// and what its bits mean, the description, the extensions, the flags) and
// the exports the player looks up by name after the entry.
#include "Commands.h"

#include "PluginSession.h"
#include "Utf8Text.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// The further exports, in the order the player knows them.
const char *const FurtherExports[] = {
    "winampGetExtendedFileInfo", "winampGetExtendedFileInfoW", "winampSetExtendedFileInfo",
    "winampSetExtendedFileInfoW", "winampWriteExtendedFileInfo", "winampGetExtendedRead_open",
    "winampGetExtendedRead_open_float", "winampGetExtendedRead_openW",
    "winampGetExtendedRead_openW_float", "winampGetExtendedRead_getData",
    "winampGetExtendedRead_setTime", "winampGetExtendedRead_close", "winampUseUnifiedFileInfoDlg",
    "winampAddUnifiedFileInfoPane", "winampUninstallPlugin",
};

// A text of the module's, read no further than `most` characters.
std::string AnsiText(const char *text, size_t most)
{
    std::string bytes;
    for (size_t i = 0; text && text[i] && i < most; i++)
        bytes += text[i];
    int size = MultiByteToWideChar(CP_ACP, 0, bytes.c_str(), -1, nullptr, 0);
    std::vector<wchar_t> wide(size > 0 ? size : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.c_str(), -1, wide.data(), (int)wide.size());
    return testhost::Utf8FromWide(wide.data());
}

std::string WideText(const wchar_t *text, size_t most)
{
    std::wstring wide;
    for (size_t i = 0; text && text[i] && i < most; i++)
        wide += text[i];
    return testhost::Utf8FromWide(wide);
}

// The extension list: pairs of texts ("tone", "Generated tones (*.tone)"),
// ended by an empty one.
std::vector<std::string> Extensions(const char *list)
{
    std::vector<std::string> pairs;
    const size_t Most = 64;
    for (size_t pair = 0; list && *list && pair < Most; pair++) {
        std::string extensions = AnsiText(list, 512);
        list += strnlen(list, 512) + 1;
        std::string description = AnsiText(list, 512);
        if (*list)
            list += strnlen(list, 512) + 1;
        pairs.push_back(extensions + ": " + description);
    }
    return pairs;
}

std::string Hex(int value)
{
    char text[16];
    snprintf(text, sizeof text, "0x%08X", (unsigned int)value);
    return text;
}

} // namespace

void RunExports(const Options &options)
{
    ReportLine line;
    line.Add("plugin", testhost::Utf8FromWide(options.plugin));
    In_Module *module = Plugin();
    if (module) {
        int version = module->version;
        line.Add("version", Hex(version));
        char base[8];
        snprintf(base, sizeof base, "0x%X", version & IN_MODULE_BASE_MASK);
        line.Add("base", base);
        line.Add("unicode", HasUnicodeTexts(version) ? "yes" : "no");
        line.Add("init_result", InitHasResult(version) ? "yes" : "no");
        line.Add("description", HasWideDescription(version)
                                    ? WideText(reinterpret_cast<const wchar_t *>(module->description), 1024)
                                    : AnsiText(module->description, 1024));
        line.AddList("extensions", Extensions(module->FileExtensions));
        line.Add("is_seekable", module->is_seekable);
        line.Add("uses_output_plug", module->UsesOutputPlug);
    }
    std::vector<std::string> found;
    for (const char *name : FurtherExports) {
        if (PluginLibrary() && GetProcAddress(PluginLibrary(), name))
            found.push_back(name);
    }
    line.AddList("exports", found);
    PrintReport(line);
}
