// The log's text conversions and the value lines made with them: ANSI and
// UTF-16 texts become UTF-8, every character as itself, cut between
// characters at 511, and text that is not UTF-16 shows as U+FFFD.
#include "CallRecord.h"
#include "TextEncoding.h"

#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

namespace {

using testhost::Utf8FromWide;
using testhost::WideFromUtf8;

// Written with universal character names, so that the source's own
// encoding does not matter to any compiler.
const char Japanese[] = u8"\u65E5\u672C\u8A9E\u306E\u66F2";   // five characters
const wchar_t JapaneseWide[] = L"\u65E5\u672C\u8A9E\u306E\u66F2";
const char Grinning[] = u8"\U0001F600";                        // one character, four bytes
const wchar_t GrinningWide[] = L"\U0001F600";                  // a surrogate pair
const char Replacement[] = u8"\uFFFD";

std::string FromWide(const wchar_t *text, size_t most = MaxLineCharacters)
{
    char out[Utf8Room(MaxLineCharacters)];
    size_t length = WideToUtf8(text, most, out, sizeof out);
    EXPECT_EQ(length, strlen(out));
    return out;
}

std::string FromAnsi(const char *text, size_t most = MaxLineCharacters)
{
    char out[Utf8Room(MaxLineCharacters)];
    size_t length = AnsiToUtf8(text, most, out, sizeof out);
    EXPECT_EQ(length, strlen(out));
    return out;
}

// The UTF-8 of an ANSI text as the system's own conversion makes it.
std::string SystemUtf8OfAnsi(const char *text)
{
    wchar_t wide[64] = {};
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 64);
    return Utf8FromWide(wide);
}

struct WideCase {
    const char *name;
    std::wstring text;
    std::string utf8;
};

TEST(TextEncoding, WideTextsBecomeUtf8CharacterForCharacter)
{
    const WideCase cases[] = {
        { "ASCII", L"C:\\Music\\tone.tone", "C:\\Music\\tone.tone" },
        { "Japanese", JapaneseWide, Japanese },
        { "a surrogate pair", std::wstring(L"a") + GrinningWide + L"b",
          std::string("a") + Grinning + "b" },
        { "a high surrogate alone", std::wstring(L"a\xD83D") + L"b", std::string("a") + Replacement + "b" },
        { "a low surrogate alone", std::wstring(L"a\xDE00") + L"b", std::string("a") + Replacement + "b" },
        { "a high surrogate last", std::wstring(L"a\xD83D"), std::string("a") + Replacement },
        { "two high surrogates", std::wstring(L"\xD83D\xD83D") + GrinningWide,
          std::string(Replacement) + Replacement + Grinning },
        { "empty", L"", "" },
    };
    for (const WideCase &c : cases)
        EXPECT_EQ(FromWide(c.text.c_str()), c.utf8) << c.name;
}

TEST(TextEncoding, ACutCountsCharactersAndNeverSplitsOne)
{
    std::wstring pairs;
    for (int i = 0; i < 10; i++)
        pairs += GrinningWide;
    std::string three = FromWide(pairs.c_str(), 3);
    EXPECT_EQ(three, std::string(Grinning) + Grinning + Grinning);
    EXPECT_EQ(FromWide(JapaneseWide, 2), std::string(Japanese, 6));

    // Out of room in the middle of a character: the character is left out.
    char small[6];
    EXPECT_EQ(WideToUtf8(pairs.c_str(), 10, small, sizeof small), 4u);
    EXPECT_EQ(std::string(small), Grinning);

    char line[64];
    snprintf(line, sizeof line, "ab%s%s", Japanese, Grinning);
    EXPECT_EQ(CutUtf8(line, 4), 8u);
    EXPECT_EQ(std::string(line), std::string("ab") + std::string(Japanese, 6));
    EXPECT_EQ(CutUtf8(line, 100), 8u) << "a text shorter than the cut stays";
}

TEST(TextEncoding, AnsiTextsComeFromTheAnsiCodePage)
{
    EXPECT_EQ(FromAnsi("C:\\Music\\tone.tone"), "C:\\Music\\tone.tone");
    EXPECT_EQ(FromAnsi("abcdef", 3), "abc");
    // Whatever the code page makes of these bytes, the line shows the same.
    const char *const nonAscii[] = { "caf\xE9", "\xC4pfel \xFC" "ber", "x\xA9y" };
    for (const char *text : nonAscii)
        EXPECT_EQ(FromAnsi(text), SystemUtf8OfAnsi(text)) << text;
    EXPECT_EQ(FromAnsi("ab\xE9" "cd", 3), SystemUtf8OfAnsi("ab\xE9"));
}

TEST(TextEncoding, Utf8BecomesUtf16AndBadBytesShowAsReplacement)
{
    std::string text = std::string("x ") + Japanese + Grinning;
    wchar_t wide[64];
    size_t units = Utf8ToWide(text.c_str(), wide, 64);
    EXPECT_EQ(std::wstring(wide, units), std::wstring(L"x ") + JapaneseWide + GrinningWide);

    const char *const bad[] = { "a\xFF" "b", "a\xC3" "b", "a\xED\xA0\x80" "b", "a\xC0\xAF" "b" };
    for (const char *line : bad) {
        Utf8ToWide(line, wide, 64);
        std::wstring shown = wide;
        EXPECT_EQ(shown.front(), L'a') << line;
        EXPECT_EQ(shown.back(), L'b') << line;
        EXPECT_NE(shown.find(L'\xFFFD'), std::wstring::npos) << line;
    }
}

// The value lines of the records: a TextLine's ANSI text and a
// WideTextLine's UTF-16 text, NULL for none, cut at 511 characters.
TEST(TextEncoding, ValueLinesShowEveryCharacterAndCutAt511)
{
    char line[TextLineBufferSize];
    FormatTextLine(line, sizeof line, "   fn = \"%s\"", L"C:\\\u65E5\u672C\\tone.tone", true);
    EXPECT_EQ(std::string(line), std::string("   fn = \"C:\\") + std::string(Japanese, 6) + "\\tone.tone\"");
    FormatTextLine(line, sizeof line, "   fn = \"%s\"", nullptr, true);
    EXPECT_STREQ(line, "   fn = \"NULL\"");
    FormatTextLine(line, sizeof line, "   fn = \"%s\"", "plain.tone", false);
    EXPECT_STREQ(line, "   fn = \"plain.tone\"");

    std::wstring many;
    for (int i = 0; i < 600; i++)
        many += GrinningWide;
    FormatTextLine(line, sizeof line, "   title = \"%s\"", many.c_str(), true);
    std::wstring shown = WideFromUtf8(line);
    const std::wstring start = L"   title = \"";
    size_t characters = start.size() + (shown.size() - start.size()) / 2;
    EXPECT_EQ(characters, MaxLineCharacters);
    EXPECT_EQ(shown.substr(0, start.size()), start);
    EXPECT_EQ(Utf8FromWide(shown), std::string(line)) << "the line is whole UTF-8";
    EXPECT_EQ(shown.back(), GrinningWide[1]) << "the last pair is whole";
}

// Control characters are shown as escapes, so a value line stays one
// row; everything else, backslashes too, stays as it is.
TEST(TextEncoding, ControlCharactersAreEscaped)
{
    struct Case {
        const char *text;
        const char *shown;
        bool control;
    };
    const Case cases[] = {
        { "C:\\Music\\tone.tone", "C:\\Music\\tone.tone", false },
        { "line one\nline two", "line one\\nline two", true },
        { "\r\n\t", "\\r\\n\\t", true },
        { "\x01\x1b[31m\x7f\x1f", "\\x01\\x1B[31m\\x7F\\x1F", true },
        { "\\n is two characters", "\\n is two characters", false },
        { u8"\u65E5\n\U0001F600", u8"\u65E5\\n\U0001F600", true },
        { "", "", false },
    };
    for (const Case &c : cases) {
        char out[64];
        EXPECT_EQ(HasControlCharacters(c.text, strlen(c.text)), c.control) << c.text;
        size_t length = EscapeControlCharacters(c.text, 100, out, sizeof out);
        EXPECT_STREQ(out, c.shown);
        EXPECT_EQ(length, strlen(c.shown));
    }

    // Every control character there is (U+0000 ends a text), one escape each.
    testhost::ControlCharacters all = testhost::EveryControlCharacter();
    ASSERT_EQ(all.text.size(), 32u);
    EXPECT_EQ(all.shown.substr(0, 12), "\\x01\\x02\\x03");
    EXPECT_EQ(all.shown.substr(all.shown.size() - 4), "\\x7F");
    char out[256];
    EscapeControlCharacters(all.text.c_str(), 200, out, sizeof out);
    EXPECT_EQ(std::string(out), all.shown);
}

// The look for control characters goes a word at a time: one is found at
// every place of a text of any length, and no other byte is taken for one.
TEST(TextEncoding, ControlCharactersAreFoundAtEveryPlace)
{
    std::string others;
    for (int c = 0x20; c <= 0xFF; c++) {
        if (c != 0x7F)
            others += static_cast<char>(c);
    }
    EXPECT_FALSE(HasControlCharacters(others.c_str(), others.size()));
    for (size_t skip = 1; skip < 4; skip++)
        EXPECT_FALSE(HasControlCharacters(others.c_str() + skip, others.size() - skip));
    for (size_t length = 1; length <= 9; length++) {
        for (size_t at = 0; at < length; at++) {
            for (char control : { '\x01', '\n', '\x1F', '\x7F' }) {
                std::string text(length, '~');
                text[at] = control;
                EXPECT_TRUE(HasControlCharacters(text.c_str(), length)) << length << " " << at;
                EXPECT_FALSE(HasControlCharacters(text.c_str(), at)) << "not before it";
            }
        }
    }
}

// The cut counts the escaped text and never falls inside an escape or a
// character, neither at `most` characters nor at the buffer's end.
TEST(TextEncoding, AnEscapeIsNeverCut)
{
    char out[16];
    EXPECT_EQ(EscapeControlCharacters("ab\x01", 5, out, sizeof out), 2u);
    EXPECT_STREQ(out, "ab") << "\\x01 takes four of the five";
    EXPECT_EQ(EscapeControlCharacters("ab\x01", 6, out, sizeof out), 6u);
    EXPECT_STREQ(out, "ab\\x01");
    EXPECT_EQ(EscapeControlCharacters("a\nb", 2, out, sizeof out), 1u);
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(EscapeControlCharacters("a\x02", 10, out, 5), 1u) << "four bytes and the terminator do not fit in 4";
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(EscapeControlCharacters(Grinning, 10, out, 4), 0u) << "a character of four bytes is whole or not there";
    EXPECT_STREQ(out, "");
}

// A value line with line breaks stays one row of 511 characters at most,
// counted in the escaped text, and cut between two escapes.
TEST(TextEncoding, ValueLinesEscapeAndCutTheEscapedText)
{
    char line[TextLineBufferSize];
    FormatTextLine(line, sizeof line, "   dest = \"%s\"", "Opus\nbitrate 96\r\n", false);
    EXPECT_STREQ(line, "   dest = \"Opus\\nbitrate 96\\r\\n\"");
    FormatTextLine(line, sizeof line, "   title = \"%s\"", L"a\tb\x1B", true);
    EXPECT_STREQ(line, "   title = \"a\\tb\\x1B\"");

    const std::string start = "   title = \"";
    std::string breaks(600, '\n');
    FormatTextLine(line, sizeof line, "   title = \"%s\"", breaks.c_str(), false);
    std::string shown = line;
    // 499 characters are left behind the start: 249 escapes of two, then
    // the closing quote.
    std::string escapes;
    for (int i = 0; i < 249; i++)
        escapes += "\\n";
    EXPECT_EQ(shown, start + escapes + "\"");
    EXPECT_EQ(strchr(line, '\n'), nullptr);

    std::string bells = "x" + std::string(600, '\x07');
    FormatTextLine(line, sizeof line, "   title = \"%s\"", bells.c_str(), false);
    shown = line;
    EXPECT_LE(shown.size(), MaxLineCharacters);
    EXPECT_EQ(shown.back(), '"');
    EXPECT_EQ((shown.size() - start.size() - 2) % 4, 0u) << "only whole escapes: " << shown;
    EXPECT_GT(shown.size(), MaxLineCharacters - 4);
}

} // namespace
