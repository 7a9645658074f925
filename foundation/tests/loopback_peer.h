#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

// Connects Socket to Port on loopback: what connect returns (-1 with errno on failure).
inline int ConnectToLoopback(int Socket, std::uint16_t Port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(Port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(Socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
}

// A plain socket of a peer connected to Port on loopback (-1 when the connect failed).
inline int ConnectLoopbackPeer(std::uint16_t Port) {
    const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    if (peer >= 0 && ConnectToLoopback(peer, Port) == 0) return peer;
    if (peer >= 0) ::close(peer);
    return -1;
}

// A non-blocking socket whose connect to Port on loopback has been started (-1 when it could
// not be).
inline int StartLoopbackConnect(std::uint16_t Port) {
    const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (peer < 0) return -1;
    if (ConnectToLoopback(peer, Port) == 0 || errno == EINPROGRESS) return peer;
    ::close(peer);
    return -1;
}
