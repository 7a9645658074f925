#pragma once

#include "platform/export.h"

namespace quillan::foundation {

// Socket start-up kept for callers written against it. POSIX sockets need no start-up:
// InitWinsock only counts its users and always succeeds (0); DoneWinsock counts down,
// and the call that brings the count to 0 marks the sockets as no longer started.
QUILLAN_API int InitWinsock();
QUILLAN_API void DoneWinsock();
QUILLAN_API bool WinsockStarted();
QUILLAN_API int WinsockUseCount();

}  // namespace quillan::foundation
