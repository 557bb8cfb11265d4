// Which of the Export group's names the plug-in's own export directory
// lists.  The player finds those functions with GetProcAddress after the
// entry, and an absent export means something else to it than one that
// answers "not handled": so the directory lists a name exactly when the
// slave has the function.
#pragma once

#include "CallTable.h"

#include <windows.h>

// Lists the name of the i-th export of the Export group exactly when
// listed[i] is true; every other name of the directory stays as it is.
void ListOwnExports(HMODULE own, const bool listed[ExportCount]);
// Lists every name again, as the DLL was built.
void ListEveryOwnExport(HMODULE own);
