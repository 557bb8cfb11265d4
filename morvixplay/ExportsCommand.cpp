// exports: the module's own fields as the player reads them (the version
// and what its bits mean, the description, the extensions, the flags) and
// the exports the player looks up by name after the entry.
#include "Commands.h"

#include "FaultDescription.h"
#include "PluginSession.h"
#include "PluginText.h"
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

std::string AnsiToUtf8(const std::string &bytes)
{
    int size = MultiByteToWideChar(CP_ACP, 0, bytes.c_str(), -1, nullptr, 0);
    std::vector<wchar_t> wide(size > 0 ? size : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.c_str(), -1, wide.data(), (int)wide.size());
    return testhost::Utf8FromWide(wide.data());
}

std::string WideToUtf8(const std::string &bytes)
{
    std::wstring wide(bytes.size() / 2, L'\0');
    memcpy(&wide[0], bytes.data(), wide.size() * 2);
    return testhost::Utf8FromWide(wide);
}

// The extension list: pairs of texts ("tone", "Generated tones (*.tone)"),
// ended by an empty one, as its bytes were read.
std::vector<std::string> Extensions(const std::string &list)
{
    std::vector<std::string> pairs;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find('\0', at);
        std::string extensions = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? list.size() : end + 1;
        std::string description;
        if (at < list.size()) {
            end = list.find('\0', at);
            description = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? list.size() : end + 1;
        }
        pairs.push_back(AnsiToUtf8(extensions) + ": " + AnsiToUtf8(description));
    }
    return pairs;
}

// A text of the module's that runs into memory that cannot be read before
// its end: reading it would fault, and the fault would be the plug-in's.
void ReportUnreadable(ReportLine *line, const char *field, const void *text)
{
    line->Set("result", "crash");
    line->Add("call", field);
    line->Add("code", "0xC0000005");
    std::string module = "none";
    wchar_t path[MAX_PATH] = L"";
    HMODULE holder = ModuleHoldingAddress(text);
    if (!holder)
        holder = PluginLibrary();
    if (holder && GetModuleFileNameW(holder, path, MAX_PATH)) {
        std::wstring name = path;
        module = testhost::Utf8FromWide(name.substr(name.find_last_of(L"\\/") + 1));
    }
    line->Add("module", module);
    char fault[160];
    snprintf(fault, sizeof fault, "the text at 0x%08lX runs into memory that cannot be read before its end",
             (unsigned long)(uintptr_t)text);
    line->Add("fault", fault);
    PrintMessage(std::string("the plug-in's ") + field + " " + fault);
    NoteOutcome(ExitCrash);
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
        bool wide = HasWideDescription(version);
        std::string description;
        TextEnd descriptionEnd = ReadPluginText(module->description, wide, 1024, &description);
        line.Add("description", wide ? WideToUtf8(description) : AnsiToUtf8(description));
        std::string list;
        TextEnd listEnd = ReadPluginTextList(module->FileExtensions, 64 * 1024, &list);
        line.AddList("extensions", Extensions(list));
        line.Add("is_seekable", module->is_seekable);
        line.Add("uses_output_plug", module->UsesOutputPlug);
        if (descriptionEnd == TextEnd::Unreadable)
            ReportUnreadable(&line, "In_Module.description", module->description);
        else if (listEnd == TextEnd::Unreadable)
            ReportUnreadable(&line, "In_Module.FileExtensions", module->FileExtensions);
    }
    std::vector<std::string> found;
    for (const char *name : FurtherExports) {
        if (PluginLibrary() && GetProcAddress(PluginLibrary(), name))
            found.push_back(name);
    }
    line.AddList("exports", found);
    PrintReport(line);
}
