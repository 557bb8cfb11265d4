// Pointing a slave's own imports of a few system functions at the relay's
// functions of the same names, so that what the slave asks by these calls
// is answered as it would be without the relay (OwnNameLookups.cpp) or
// recorded (MessageRelay.cpp).
//
// Only the slave's import address table changes: the relay, the player and
// every other module call the system's functions as before.  A slot is
// matched by the function's name in any import descriptor of a system DLL
// (kernel32, kernelbase, user32 or an API set), so the slave is treated
// alike whichever of them its build imports from.  A slave that reaches a
// function another way (GetProcAddress, a DLL of its own) is left as it is.
#pragma once

#include <windows.h>

// One function to redirect: its name as the slave imports it, and the
// relay's function of the same type.
struct ImportRedirect {
    const char *name;
    void *function;
};

// The most slots that are redirected at once; a slave imports each
// function once, or once more from an API set.
const int MaxRedirectedSlots = 64;

// Points every slot of `module`'s import address table that imports, by
// name and from a system DLL, one of the `count` functions at the relay's
// function, and remembers what the slot held.  The module's headers are
// followed only where they lie inside its image.  Returns the number of
// slots redirected; a module with more than MaxRedirectedSlots keeps the
// rest as they are.
int RedirectImports(HMODULE module, const ImportRedirect *redirects, int count);

// Gives every remembered slot back what it held, before the module is
// freed; a slot that no longer holds the relay's function (the slave wrote
// it itself) is left alone.  The slots of a module that is no longer
// loaded are only forgotten.
void RestoreImports();

// The number of slots redirected and not yet given back.
int RedirectedImportCount();

// Whether a DLL named so, as an import descriptor names it, is one of the
// system's: kernel32, kernelbase, user32, or an API set ("api-ms-win-" or
// "ext-ms-win-"), in any case, with or without ".dll".
bool IsSystemImportName(const char *dll);

// The slave's imports of the module lookups and the window messages,
// pointed at the relay's; the slave's file and the relay's own, as the
// module lookups compare and answer (OwnNameLookups.cpp).  Done after the
// slave is loaded and before its entry is called; undone before it is
// freed, and when the relay goes.  A slave that stays loaded after it was
// freed gets them back, with the files as the entry named them, for as
// long as the relay stays for it.
void RedirectSlaveImports(HMODULE slave, const wchar_t *ownPath, const wchar_t *slavePath);
void RestoreSlaveImports();
void RedirectStayingSlaveImports(HMODULE slave);
