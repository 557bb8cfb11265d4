// The module lookups of the slave that name the relay's own file.  The
// slave was built under that file name, so without the relay its own name
// would find the slave itself (a plug-in that loads its dialogs from
// GetModuleHandle("in_foo.dll"), say); behind the relay that name is the
// relay's.  The relay's functions in the slave's import slots answer such
// a lookup with the slave's module, and pass every other one on as it
// stands.  GetModuleFileName is not among them: it names the slave's real
// file, which a plug-in may open to read its own version.
#pragma once

#include "SlaveImports.h"

#include <windows.h>

const int OwnNameRedirectCount = 8;
// GetModuleHandleA/W, GetModuleHandleExA/W, LoadLibraryA/W and
// LoadLibraryExA/W.
extern const ImportRedirect OwnNameRedirects[OwnNameRedirectCount];

// The relay's own file and the slave's, full paths, as the lookups compare
// and answer; copied.
void RememberOwnAndSlaveFiles(const wchar_t *ownPath, const wchar_t *slavePath);

// Whether a module name, as the lookups take it, names the relay's own
// file in any spelling the loader takes: its file name alone, or a path
// that resolves to its file (relative, with either slash or doubled ones,
// after "\\?\", in the short 8.3 form), in any case, with or without the
// extension ".dll" (which the loader adds to a name that has none), with
// trailing dots or blanks.
bool NamesOwnFile(const wchar_t *name);
