// The text of a fault's line, as the relay's log writes it and as the
// command-line player reports a crash: the exception's code and name, the
// module and offset of the faulting address, the thread and, for an access
// violation, what was read or written where.  Put together without the C
// runtime's formatting, so that it runs on what is left of a stack.
#pragma once

#include <windows.h>

#include <cstddef>

// Error-class exceptions (the two top bits set) and misaligned data; not a
// C++ exception, a notification of the platform's or a debugger's event.
bool IsFault(DWORD code);

// The line for one exception, or false when the exception is not a fault.
// `module` names the module that holds the faulting address, or is null
// when none does; `offset` is the address's distance from its start.
bool DescribeFault(const EXCEPTION_RECORD *record, const char *module, unsigned long offset,
                   DWORD thread, char *line, size_t lineSize);

// The module whose image holds the address, or null.
HMODULE ModuleHoldingAddress(const void *address);

// A line put together piece by piece, cut at its buffer's end.
struct LineBuilder {
    char *at;
    char *end;   // the last byte, kept for the terminator
};

LineBuilder StartLine(char *line, size_t lineSize);
void Put(LineBuilder &builder, const char *text);
void PutNumber(LineBuilder &builder, unsigned long value, unsigned int base, int minDigits,
               bool upperCase);
