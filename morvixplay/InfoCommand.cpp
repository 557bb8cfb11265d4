// info: what the player asks of a file for its playlist and its library:
// GetFileInfo (the title and length), GetLength, and the extended file
// info fields, in each of the forms the plug-in exports (the ANSI export
// with the ANSI name, the wide one with the wide name), as the player
// asks them: one field a call, into a buffer of its own.
#include "Commands.h"

#include "PluginSession.h"
#include "Utf8Text.h"
#include "Watchdog.h"

#include <windows.h>

namespace {

const int TitleSize = 2048;
const int FieldSize = 2048;

void InfoOfTrack(const Options &options, int track, size_t fileIndex)
{
    In_Module *module = Plugin();
    bool unicode = HasUnicodeTexts(module->version);
    TrackName name = NameForModule(options.files[fileIndex], unicode);
    auto ansiInfo = PluginExport<GetExtendedFileInfoFunction>("winampGetExtendedFileInfo");
    auto wideInfo = PluginExport<GetExtendedFileInfoWFunction>("winampGetExtendedFileInfoW");
    // The ANSI export takes the ANSI name, also from a Unicode module.
    TrackName ansiName = unicode && ansiInfo ? NameForModule(options.files[fileIndex], false) : name;
    ReportLine line = TrackLine(track, name);
    SetReportSubject(line);
    line.Add("result", "answered");

    std::string title;
    int length = -1;
    {
        PluginCall call("Input::GetFileInfo");
        if (unicode) {
            std::vector<wchar_t> wideTitle(TitleSize, L'\0');
            module->GetFileInfoW(name.wide.c_str(), wideTitle.data(), &length);
            wideTitle.back() = L'\0';
            title = testhost::Utf8FromWide(wideTitle.data());
        } else {
            std::vector<char> ansiTitle(TitleSize, '\0');
            module->GetFileInfo(&name.ansi[0], ansiTitle.data(), &length);
            ansiTitle.back() = '\0';
            std::vector<wchar_t> wide(TitleSize, L'\0');
            MultiByteToWideChar(CP_ACP, 0, ansiTitle.data(), -1, wide.data(), TitleSize);
            title = testhost::Utf8FromWide(wide.data());
        }
    }
    int getLength;
    {
        PluginCall call("Input::GetLength");
        getLength = module->GetLength();
    }
    line.Add("title", title);
    line.Add("length_ms", length);
    line.Add("get_length_ms", getLength);

    std::vector<std::string> fields = options.fields;
    if (fields.empty())
        fields.assign(DefaultInfoFields, DefaultInfoFields + DefaultInfoFieldCount);
    int answered = 0;
    std::vector<std::string> forms;
    if (ansiInfo)
        forms.push_back("a");
    if (wideInfo)
        forms.push_back("w");
    line.AddList("forms", forms);
    for (const std::string &field : fields) {
        if (ansiInfo) {
            std::vector<char> value(FieldSize, '\0');
            int handled;
            {
                PluginCall call("Export::winampGetExtendedFileInfo");
                handled = ansiInfo(ansiName.ansi.c_str(), field.c_str(), value.data(), FieldSize);
            }
            value.back() = '\0';
            if (handled) {
                std::vector<wchar_t> wide(FieldSize, L'\0');
                MultiByteToWideChar(CP_ACP, 0, value.data(), -1, wide.data(), FieldSize);
                line.Add("a." + field, testhost::Utf8FromWide(wide.data()));
                answered++;
            }
        }
        if (wideInfo) {
            std::vector<wchar_t> value(FieldSize, L'\0');
            int handled;
            {
                PluginCall call("Export::winampGetExtendedFileInfoW");
                handled = wideInfo(name.wide.c_str(), field.c_str(), value.data(), FieldSize);
            }
            value.back() = L'\0';
            if (handled) {
                line.Add("w." + field, testhost::Utf8FromWide(value.data()));
                answered++;
            }
        }
    }
    // A file the plug-in knows nothing of: no length, no field and no
    // title but its own name (what the player shows for any file).  An
    // endless track (length -1) with a title of its own is answered.
    std::string baseName = name.utf8.substr(name.utf8.find_last_of("\\/") + 1);
    bool noTitle = title.empty() || title == name.utf8 || title == baseName;
    bool refused = length < 0 && answered == 0 && noTitle;
    line.Set("result", refused ? "refused" : "answered");
    NoteOutcome(refused ? ExitFileRefused : ExitHeld);
    PrintReport(line);
}

} // namespace

void RunInfo(const Options &options)
{
    for (size_t file = 0; file < options.files.size(); file++)
        InfoOfTrack(options, static_cast<int>(file) + 1, file);
}
