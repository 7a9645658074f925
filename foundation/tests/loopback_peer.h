#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// A plain socket of a peer connected to Port on loopback (-1 when the connect failed).
inline int ConnectLoopbackPeer(std::uint16_t Port) {
    const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(Port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (peer >= 0 && ::connect(peer, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return peer;
    if (peer >= 0) ::close(peer);
    return -1;
}
