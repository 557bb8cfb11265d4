/*
 * Converts between UTF-8 and UTF-16 through the Windows API, asking first for the length and then
 * for the text, and pairs control characters with their escaped spelling.
 */
#include "Utf8Text.h"

#include <windows.h>

namespace testhost {

std::wstring WideFromUtf8(const std::string &text)
{
    // The API fails on a length of 0, so empty text is answered here.
    if (text.empty())
        return std::wstring();
    // Given an explicit length, the API counts no terminator, so units is exactly the result's
    // length.
    int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], units);
    return wide;
}

std::string Utf8FromWide(const std::wstring &text)
{
    if (text.empty())
        return std::string();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], bytes,
                        nullptr, nullptr);
    return utf8;
}

ControlCharacters EveryControlCharacter()
{
    ControlCharacters all;
    const char Hex[] = "0123456789ABCDEF";
    // After 0x1F the step jumps to 0x7F, past the printable characters.
    for (int c = 1; c <= 0x7F; c = c == 0x1F ? 0x7F : c + 1) {
        all.text += static_cast<char>(c);
        if (c == '\t' || c == '\n' || c == '\r')
            all.shown += std::string("\\") + (c == '\t' ? 't' : c == '\n' ? 'n' : 'r');
        else
            all.shown += std::string("\\x") + Hex[c >> 4] + Hex[c & 15];
    }
    return all;
}

} // namespace testhost
