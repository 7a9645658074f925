/*
 * Counts users and keeps a started flag under one lock, without any socket call.
 */
#include "foundation/winsock_tools.h"

#include <mutex>

namespace quillan::foundation {

namespace {
std::mutex gLock;
int gUseCount = 0;
bool gStarted = false;
}  // namespace

int InitWinsock() {
    std::lock_guard lock(gLock);
    ++gUseCount;
    gStarted = true;
    return 0;
}

void DoneWinsock() {
    std::lock_guard lock(gLock);
    // A call beyond the matching InitWinsock calls is ignored, so the count cannot go negative.
    if (gUseCount == 0) return;
    if (--gUseCount == 0) gStarted = false;
}

bool WinsockStarted() {
    std::lock_guard lock(gLock);
    return gStarted;
}

int WinsockUseCount() {
    std::lock_guard lock(gLock);
    return gUseCount;
}

}  // namespace quillan::foundation
