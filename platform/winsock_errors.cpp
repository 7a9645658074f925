/*
 * Translates errno values and getaddrinfo results into the header's socket error numbers; 0 stays
 * 0 in both. SocketErrorFromResolver handles the resolver's own codes and passes EAI_SYSTEM on to
 * SocketErrorFromErrno. Several inputs share one result, so the mapping cannot be reversed.
 */
#include "platform/winsock_errors.h"

#include <netdb.h>

#include <cerrno>

namespace quillan::platform {

int SocketErrorFromErrno(int Errno) {
    switch (Errno) {
        case 0: return 0;
        case EINTR: return WSAEINTR;
        // A bad descriptor is reported as "not a socket", although WSAEBADF exists.
        case EBADF: return WSAENOTSOCK;
        case EACCES: case EPERM: return WSAEACCES;
        case EFAULT: return WSAEFAULT;
        case EINVAL: return WSAEINVAL;
        case EMFILE: case ENFILE: return WSAEMFILE;
        // On Linux EWOULDBLOCK is the same number as EAGAIN, so a case of its own would not
        // compile.
        case EAGAIN: return WSAEWOULDBLOCK;
        case EINPROGRESS: return WSAEINPROGRESS;
        case EALREADY: return WSAEALREADY;
        case ENOTSOCK: return WSAENOTSOCK;
        case EDESTADDRREQ: return WSAEDESTADDRREQ;
        case EMSGSIZE: return WSAEMSGSIZE;
        case EPROTOTYPE: return WSAEPROTOTYPE;
        case ENOPROTOOPT: return WSAENOPROTOOPT;
        case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
        case EOPNOTSUPP: return WSAEOPNOTSUPP;
        case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
        case EADDRINUSE: return WSAEADDRINUSE;
        case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
        case ENETDOWN: return WSAENETDOWN;
        case ENETUNREACH: return WSAENETUNREACH;
        case ENETRESET: return WSAENETRESET;
        case ECONNABORTED: return WSAECONNABORTED;
        case ECONNRESET: case EPIPE: return WSAECONNRESET;
        case ENOBUFS: case ENOMEM: return WSAENOBUFS;
        case EISCONN: return WSAEISCONN;
        case ENOTCONN: return WSAENOTCONN;
        case ESHUTDOWN: return WSAESHUTDOWN;
        case ETIMEDOUT: return WSAETIMEDOUT;
        case ECONNREFUSED: return WSAECONNREFUSED;
        case EHOSTDOWN: return WSAEHOSTDOWN;
        case EHOSTUNREACH: return WSAEHOSTUNREACH;
        case ECANCELED: return WSAEINTR;
        default: return Errno;
    }
}

int SocketErrorFromResolver(int EaiError, int Errno) {
    switch (EaiError) {
        case 0: return 0;
        case EAI_NONAME:
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
            return WSAHOST_NOT_FOUND;
        case EAI_AGAIN: return WSATRY_AGAIN;
        // EAI_SYSTEM means the cause is in errno, which the caller passes as Errno. With Errno 0
        // the mapping would yield 0, which reads as success, so WSANO_RECOVERY is returned.
        case EAI_SYSTEM: return Errno ? SocketErrorFromErrno(Errno) : WSANO_RECOVERY;
        default: return WSANO_RECOVERY;
    }
}

}  // namespace quillan::platform
