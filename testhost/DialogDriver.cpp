/*
 * Finds this process's dialogs by caption and works them through window messages. FindDialog makes
 * a single pass over the top-level windows; OnDialog repeats that pass on its own thread until the
 * dialog turns up, then hands it to the script. The script's result is read only after that thread
 * has been joined.
 */
#include "DialogDriver.h"

#include "MenuDriver.h"

#include <vector>

namespace testhost {

namespace {

struct DialogSearch {
    const std::wstring *caption;
    HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM lParam)
{
    DialogSearch *search = reinterpret_cast<DialogSearch *>(lParam);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window))
        return TRUE;
    wchar_t className[16] = L"";
    GetClassNameW(window, className, 16);
    // A window caption is cut to 255 characters here, so a longer one never matches.
    wchar_t caption[256] = L"";
    GetWindowTextW(window, caption, 256);
    if (lstrcmpW(className, L"#32770") != 0 || *search->caption != caption)
        return TRUE;
    search->found = window;
    return FALSE;
}

} // namespace

HWND FindDialog(const std::wstring &caption)
{
    DialogSearch search{ &caption, nullptr };
    EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring ControlText(HWND dialog, int control)
{
    wchar_t text[1024] = L"";
    GetDlgItemTextW(dialog, control, text, 1024);
    return text;
}

OnDialog::OnDialog(std::wstring caption, std::function<bool(HWND dialog)> script)
    : thread_([this, caption, script] {
          HWND dialog = nullptr;
          // When the wait runs out, the script is skipped and ran_ keeps its initial false.
          if (WaitFor([&] { return (dialog = FindDialog(caption)) != nullptr; }))
              ran_ = script(dialog);
      })
{
}

OnDialog::~OnDialog()
{
    if (thread_.joinable())
        thread_.join();
}

bool OnDialog::Ran()
{
    // A thread can be joined just once; the check lets Ran be called again and the destructor
    // follow it.
    if (thread_.joinable())
        thread_.join();
    return ran_;
}

bool SaveAs(HWND saveDialog, const std::wstring &path)
{
    // The file name box: the combo box of an explorer-style dialog
    // (cmb13), or the edit box of an older one (edt1).
    HWND name = GetDlgItem(saveDialog, 0x47C);
    if (name == nullptr)
        name = GetDlgItem(saveDialog, 0x480);
    if (name == nullptr)
        return false;
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    // Posted, not sent: a send would hold this thread until the dialog had dealt with the press,
    // including any prompt it opened.
    PostMessageW(saveDialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(saveDialog, IDOK)));
    // Done once the dialog has gone.
    return WaitFor([&] { return !IsWindow(saveDialog); });
}

} // namespace testhost
