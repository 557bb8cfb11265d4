// The tests speak UTF-8, as the log does: texts that the plug-in keeps in
// UTF-16 (the list's items, the window's caption, the clipboard, wide
// paths) are compared as UTF-8, and a wide argument is made from UTF-8.
#pragma once

#include <string>

namespace testhost {

std::wstring WideFromUtf8(const std::string &text);
std::string Utf8FromWide(const std::wstring &text);

} // namespace testhost
