// The Message relay: the slave's window messages, sent or posted through
// its own imports of SendMessageA/W, PostMessageA/W, SendMessageTimeoutA/W
// and SendNotifyMessageA/W (SlaveImports.h).  Every message goes on
// unchanged, with its result; one aimed at the player's main window is
// also recorded, under the switch of its kind.  Messages to any other
// window (the slave's own dialogs) are not recorded.
#pragma once

#include "CallTable.h"
#include "SlaveImports.h"

#include <windows.h>

const int MessageRedirectCount = 8;
extern const ImportRedirect MessageRedirects[MessageRedirectCount];

// The switch of a message's kind: the end of a track, an IPC query, or
// any other.
CallId MessageSwitchOf(UINT message);
