// Finding and working the dialogs of this program as a user does: the log
// window's find box and the standard save dialog.  A modal dialog blocks
// the thread that shows it, so OnDialog works it from a thread of its own.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <thread>

namespace testhost {

// The visible dialog window ("#32770") of this process with the caption;
// null when there is none.
HWND FindDialog(const std::wstring &caption);

// The text of a dialog's control.
std::wstring ControlText(HWND dialog, int control);

// Waits on a thread of its own (about ten seconds at most) for the dialog
// with the caption and runs `script` on it once; the destructor waits for
// the script.  Ran() tells whether the dialog came and the script did what
// it set out to do.
class OnDialog {
public:
    OnDialog(std::wstring caption, std::function<bool(HWND dialog)> script);
    ~OnDialog();
    OnDialog(const OnDialog &) = delete;
    OnDialog &operator=(const OnDialog &) = delete;

    bool Ran();

private:
    bool ran_ = false;
    std::thread thread_;
};

// Types the path into the standard save dialog's file name and presses
// its Save button.
bool SaveAs(HWND saveDialog, const std::wstring &path);

} // namespace testhost
