/*
 * Builds report lines from typed items, renders them as key=value text or as JSON, and writes them
 * out. A ReportLine keeps its items in the order added and has no lock of its own; it becomes text
 * only in PrintReport. One mutex covers both the writing and the run's outcome, so lines printed
 * by different threads do not mix.
 */
#include "Report.h"

#include "Utf8Text.h"

#include <windows.h>

#include <cstdio>
#include <mutex>

namespace {

std::mutex gPrintLock;
bool gJson = false;
ExitCode gOutcome = ExitHeld;

std::string QuotedText(const std::string &text)
{
    std::string quoted = "\"";
    // Taken as unsigned, so that UTF-8 bytes from 0x80 up are not negative and mistaken for
    // control characters; they pass through unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        default:
            if (c < 0x20) {
                char escape[8];
                snprintf(escape, sizeof escape, "\\u%04x", c);
                quoted += escape;
            } else {
                quoted += static_cast<char>(c);
            }
        }
    }
    return quoted + "\"";
}

// A text that needs no quotes in a key=value line.
bool IsBare(const std::string &text)
{
    // An empty value is quoted, giving key="" and not a key with nothing behind it.
    if (text.empty())
        return false;
    for (unsigned char c : text) {
        if (c <= ' ' || c == '"' || c == '\\' || c == '=' || c >= 0x80)
            return false;
    }
    return true;
}

// Standard output or error, as UTF-16 to a console and UTF-8 elsewhere.
void Write(DWORD which, const std::string &utf8)
{
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0;
    DWORD done = 0;
    // Other character devices, such as NUL, have the same file type; GetConsoleMode succeeds only
    // for a real console.
    if (GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode)) {
        std::wstring wide = testhost::WideFromUtf8(utf8);
        WriteConsoleW(handle, wide.c_str(), static_cast<DWORD>(wide.size()), &done, nullptr);
    } else {
        WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &done, nullptr);
    }
}

} // namespace

// The first outcome other than ExitHeld stays for the whole run: after ExitHang, a later
// ExitAudioDiffers changes nothing.
void NoteOutcome(ExitCode code)
{
    std::lock_guard<std::mutex> lock(gPrintLock);
    if (gOutcome == ExitHeld)
        gOutcome = code;
}

ExitCode RunOutcome()
{
    std::lock_guard<std::mutex> lock(gPrintLock);
    return gOutcome;
}

void ReportLine::Add(const std::string &key, const std::string &text)
{
    items_.push_back({ key, text, true, {}, false, false });
}

void ReportLine::Add(const std::string &key, long long number)
{
    items_.push_back({ key, std::to_string(number), false, {}, false, false });
}

void ReportLine::AddList(const std::string &key, const std::vector<std::string> &texts)
{
    items_.push_back({ key, "", false, texts, true, false });
}

// The caller must pass valid JSON, as Json() inserts it without checking or quoting.
void ReportLine::AddJson(const std::string &key, const std::string &json)
{
    items_.push_back({ key, json, false, {}, false, true });
}

// Replaces the first item with this key where it stands, whatever kind it was, so the order of the
// line is kept; an unknown key goes to the end.
void ReportLine::Set(const std::string &key, const std::string &text)
{
    for (Item &item : items_) {
        if (item.key == key) {
            item = { key, text, true, {}, false, false };
            return;
        }
    }
    Add(key, text);
}

std::string ReportLine::Text() const
{
    std::string line;
    for (const Item &item : items_) {
        if (!line.empty())
            line += ' ';
        std::string value = item.value;
        if (item.isList) {
            value.clear();
            for (const std::string &text : item.list)
                value += (value.empty() ? "" : ",") + text;
        }
        // Numbers go out as they are, and JSON is quoted only when a space or tab would split the
        // line: {"a":1} stays bare, while {"a": 1} becomes "{\"a\": 1}".
        bool quoted = item.isText || item.isList || (item.isJson && value.find_first_of(" \t") != std::string::npos);
        if (quoted && !IsBare(value))
            value = QuotedText(value);
        line += item.key + "=" + value;
    }
    return line;
}

std::string ReportLine::Json() const
{
    std::string line = "{";
    for (const Item &item : items_) {
        // The opening brace is already in the line, so a size above 1 means that an item came
        // before.
        if (line.size() > 1)
            line += ',';
        line += QuotedText(item.key) + ":";
        if (item.isList) {
            line += '[';
            for (size_t i = 0; i < item.list.size(); i++)
                line += (i ? "," : "") + QuotedText(item.list[i]);
            line += ']';
        } else {
            line += item.isText ? QuotedText(item.value) : item.value;
        }
    }
    return line + "}";
}

// Affects PrintReport only; messages and plain text keep their form.
void UseJsonLines(bool json)
{
    gJson = json;
}

void PrintReport(const ReportLine &line)
{
    std::lock_guard<std::mutex> lock(gPrintLock);
    // The newline goes in the same write as the line, under the lock.
    Write(STD_OUTPUT_HANDLE, (gJson ? line.Json() : line.Text()) + "\n");
}

void PrintMessage(const std::string &utf8)
{
    std::lock_guard<std::mutex> lock(gPrintLock);
    Write(STD_ERROR_HANDLE, "morvix-play: " + utf8 + "\n");
}

void PrintText(const std::string &utf8)
{
    std::lock_guard<std::mutex> lock(gPrintLock);
    Write(STD_OUTPUT_HANDLE, utf8);
}
