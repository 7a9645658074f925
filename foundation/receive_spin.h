#pragma once

#include <cstdint>

#include "foundation/wn_socket.h"
#include "platform/export.h"

namespace quillan::foundation {

// TwnSocket::ReadWait for a reader that answers requests, which right after a message may
// poll its socket for a short while before it sleeps in the receive. A closed-loop client's
// next request often comes within tens of microseconds; catching it awake saves the reader's
// sleep and wake-up, which on a virtual machine whose idle processors halt can cost more than
// the answer. Where wake-ups are cheap, polling only burns a processor, so each reader keeps
// to whichever way brought its messages sooner.
//
// Bounded: a reader polls only right after a message (an idle connection never does), for at
// most 100 µs, and only a few readers of the process poll at once, so that a crowd of busy
// connections never holds as many processors.
class QUILLAN_API TReceiveSpin {
public:
    // The same answers as Socket.ReadWait; a poll that sees the socket closed (here or by the
    // peer) ends at once.
    int ReadWait(TwnSocket& Socket, void* Buffer, int Size, int TimeoutMs);

    // Readers polling at this moment, and how many may at once.
    static int Polling();
    static int Budget();

private:
    // What came while polling (0: nothing in time).
    int Poll(TwnSocket& Socket, void* Buffer, int Size, int64_t StartNs);

    bool FAfterMessage = false;
    // How soon the next message came after one, on average, when the reader slept and when
    // it polled (a poll that gave up counts with the sleep that followed); 0: not yet known.
    int64_t FSleptGapNs = 0;
    int64_t FPolledGapNs = 0;
    unsigned FMessages = 0;
};

}  // namespace quillan::foundation
