// The plug-in's own texts (its description, its extension list) read
// under a guard: only from committed pages that can be read, and no
// further than a limit, so that a text without its terminator is the
// plug-in's fault and never a crash of the tool.
#pragma once

#include <cstddef>
#include <string>

enum class TextEnd {
    Terminated,     // it ends within the limit
    Cut,            // still going at the limit: cut there
    Unreadable,     // it runs into memory that cannot be read first
    Null,           // no text at all
};

// The bytes of an ANSI text (or, with `wide`, the UTF-16 units' bytes)
// up to its terminator or the limit of `most` characters.
TextEnd ReadPluginText(const void *text, bool wide, size_t most, std::string *bytes);

// The bytes of a list of texts, each ended by its terminator and the list
// by an empty one, up to `most` bytes.
TextEnd ReadPluginTextList(const char *list, size_t most, std::string *bytes);

// How much of the memory from `start` can be read, up to `most` bytes.
size_t ReadableBytes(const void *start, size_t most);
