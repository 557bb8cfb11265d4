// The tests speak UTF-8, as the log does: texts that the plug-in keeps in
// UTF-16 (the list's items, the window's caption, the clipboard, wide
// paths) are compared as UTF-8, and a wide argument is made from UTF-8.
#pragma once

#include <string>

namespace testhost {

std::wstring WideFromUtf8(const std::string &text);
std::string Utf8FromWide(const std::wstring &text);

// Every control character a text can hold (U+0001 to U+001F, then U+007F;
// U+0000 would end it), in order, and the same as the log shows them:
// "\n", "\r", "\t", the others "\x" and two hex digits.
struct ControlCharacters {
    std::string text;
    std::string shown;
};
ControlCharacters EveryControlCharacter();

} // namespace testhost
