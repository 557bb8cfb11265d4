// Closes the message boxes that this process shows with a given caption,
// and tells what they said.  A message box blocks the thread that shows
// it, so the watcher runs on a thread of its own: it looks for a dialog
// window ("#32770") of this process with the caption, reads its text (the
// Static child with the ID 0xFFFF) and posts it the OK button's command.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testhost {

struct SeenMessageBox {
    std::string text;   // UTF-8
    HWND owner;
};

class MessageBoxWatcher {
public:
    explicit MessageBoxWatcher(std::string caption);
    ~MessageBoxWatcher();
    MessageBoxWatcher(const MessageBoxWatcher &) = delete;
    MessageBoxWatcher &operator=(const MessageBoxWatcher &) = delete;

    // Every box seen so far, oldest first.
    std::vector<SeenMessageBox> Seen() const;

private:
    void Watch();

    std::string caption_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<SeenMessageBox> seen_;
    std::thread thread_;
};

} // namespace testhost
