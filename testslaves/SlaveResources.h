// The resources of the scriptable test slave: a string and a dialog that
// the slave loads from the module its own name finds (SlaveSystem in
// SlaveScript.h).  The relay has neither, so a lookup that found the relay
// instead of the slave finds no string and opens no dialog.
#pragma once

#define SLAVE_STRING_ID 101
#define SLAVE_DIALOG_ID 102
#define SLAVE_STRING_TEXT "The test slave's own string"
// What the dialog ends with, as soon as it has opened.
#define SLAVE_DIALOG_RESULT 77
