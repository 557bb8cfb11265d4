#include "FaultDescription.h"

#include <cstdint>
#include <cstring>

static const DWORD CppExceptionCode = 0xE06D7363;

struct FaultName {
    DWORD code;
    const char *name;
};

static const FaultName FaultNames[] = {
    { EXCEPTION_ACCESS_VIOLATION, "access violation" },
    { EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "array bounds exceeded" },
    { EXCEPTION_DATATYPE_MISALIGNMENT, "misaligned data" },
    { EXCEPTION_FLT_DENORMAL_OPERAND, "floating-point denormal operand" },
    { EXCEPTION_FLT_DIVIDE_BY_ZERO, "floating-point divide by zero" },
    { EXCEPTION_FLT_INEXACT_RESULT, "floating-point inexact result" },
    { EXCEPTION_FLT_INVALID_OPERATION, "floating-point invalid operation" },
    { EXCEPTION_FLT_OVERFLOW, "floating-point overflow" },
    { EXCEPTION_FLT_STACK_CHECK, "floating-point stack check" },
    { EXCEPTION_FLT_UNDERFLOW, "floating-point underflow" },
    { EXCEPTION_ILLEGAL_INSTRUCTION, "illegal instruction" },
    { EXCEPTION_IN_PAGE_ERROR, "in-page error" },
    { EXCEPTION_INT_DIVIDE_BY_ZERO, "integer divide by zero" },
    { EXCEPTION_INT_OVERFLOW, "integer overflow" },
    { EXCEPTION_INVALID_DISPOSITION, "invalid disposition" },
    { EXCEPTION_NONCONTINUABLE_EXCEPTION, "noncontinuable exception" },
    { EXCEPTION_PRIV_INSTRUCTION, "privileged instruction" },
    { EXCEPTION_STACK_OVERFLOW, "stack overflow" },
    { EXCEPTION_INVALID_HANDLE, "invalid handle" },
    { 0xC0000374, "heap corruption" },
    { 0xC0000409, "stack buffer overrun" },
};

// Error-class exceptions (the two top bits set) are faults, and misaligned
// data, which the platform files as a warning; a C++ exception is not.
bool IsFault(DWORD code)
{
    if (code == CppExceptionCode)
        return false;
    return (code & 0xC0000000) == 0xC0000000 || code == EXCEPTION_DATATYPE_MISALIGNMENT;
}

static const char *FaultNameOf(DWORD code)
{
    for (const FaultName &fault : FaultNames) {
        if (fault.code == code)
            return fault.name;
    }
    return "fault";
}


LineBuilder StartLine(char *line, size_t lineSize)
{
    LineBuilder builder = { line, line + lineSize - 1 };
    *line = '\0';
    return builder;
}

void Put(LineBuilder &builder, const char *text)
{
    while (*text && builder.at < builder.end)
        *builder.at++ = *text++;
    *builder.at = '\0';
}

void PutNumber(LineBuilder &builder, unsigned long value, unsigned int base, int minDigits,
                      bool upperCase)
{
    const char *digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[16];
    int count = 0;
    do {
        reversed[count++] = digits[value % base];
        value /= base;
    } while (value && count < (int)sizeof reversed);
    while (count < minDigits && count < (int)sizeof reversed)
        reversed[count++] = '0';
    char text[17];
    for (int i = 0; i < count; i++)
        text[i] = reversed[count - 1 - i];
    text[count] = '\0';
    Put(builder, text);
}

bool DescribeFault(const EXCEPTION_RECORD *record, const char *module, unsigned long offset,
                   DWORD thread, char *line, size_t lineSize)
{
    if (!IsFault(record->ExceptionCode))
        return false;
    LineBuilder builder = StartLine(line, lineSize);
    Put(builder, "exception 0x");
    PutNumber(builder, record->ExceptionCode, 16, 8, true);
    Put(builder, " (");
    Put(builder, FaultNameOf(record->ExceptionCode));
    Put(builder, ") at ");
    if (module) {
        Put(builder, module);
        Put(builder, "+0x");
        PutNumber(builder, offset, 16, 1, false);
    } else {
        Put(builder, "0x");
        PutNumber(builder, (unsigned long)(uintptr_t)record->ExceptionAddress, 16, 8, false);
    }
    Put(builder, ", thread ");
    PutNumber(builder, thread, 10, 1, false);
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
        ULONG_PTR kind = record->ExceptionInformation[0];
        Put(builder, kind == 0 ? ", reading 0x" : kind == 1 ? ", writing 0x" : ", executing 0x");
        PutNumber(builder, (unsigned long)record->ExceptionInformation[1], 16, 8, false);
    }
    return true;
}

// The module whose image holds the address, or null.
HMODULE ModuleHoldingAddress(const void *address)
{
    MEMORY_BASIC_INFORMATION region;
    memset(&region, 0, sizeof region);
    if (!VirtualQuery(address, &region, sizeof region) || region.Type != MEM_IMAGE)
        return nullptr;
    return (HMODULE)region.AllocationBase;
}
