#pragma once

// A real network peer (socat, netcat) run as a child process for socket tests.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class TPeerProcess {
public:
    TPeerProcess() = default;
    TPeerProcess(const TPeerProcess&) = delete;
    ~TPeerProcess() { Stop(); }

    bool Start(const std::vector<std::string>& Args) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
        FPid = fork();
        if (FPid == 0) {
            setpgid(0, 0);  // its own group, so Stop also ends the children it forks
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // and a crashed test leaves no peer behind
            dup2(in[0], 0);
            dup2(out[1], 1);
            std::vector<char*> argv;
            for (const auto& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        FIn = in[1];
        FOut = out[0];
        return FPid > 0;
    }
    void Send(const std::string& Text) {
        for (size_t at = 0; at < Text.size();) {
            const ssize_t n = write(FIn, Text.data() + at, Text.size() - at);
            if (n <= 0) return;
            at += static_cast<size_t>(n);
        }
    }
    void CloseInput() {
        if (FIn >= 0) close(FIn);
        FIn = -1;
    }
    // Reads the peer's output until Want bytes arrived, it ends, or TimeoutMs passed.
    std::string Receive(size_t Want, int TimeoutMs = 5000) {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
        while (text.size() < Want && std::chrono::steady_clock::now() < end) {
            pollfd fd{FOut, POLLIN, 0};
            if (poll(&fd, 1, 20) <= 0) continue;
            char buffer[65536];
            const ssize_t n = read(FOut, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }
    bool Running() {
        if (FPid <= 0) return false;
        int status;
        if (waitpid(FPid, &status, WNOHANG) == FPid) {
            FPid = -1;
            return false;
        }
        return true;
    }
    void Stop() {
        if (FPid > 0) {
            kill(-FPid, SIGTERM);
            kill(FPid, SIGTERM);
            waitpid(FPid, nullptr, 0);
            kill(-FPid, SIGKILL);  // a child forked while the group was being signalled
            FPid = -1;
        }
        CloseInput();
        if (FOut >= 0) close(FOut);
        FOut = -1;
    }

private:
    pid_t FPid = -1;
    int FIn = -1;
    int FOut = -1;
};

// A port that was free a moment ago (the peer binds it next; callers retry on a clash).
inline uint16_t FreePort(bool Udp = false) {
    const int s = socket(AF_INET, Udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    close(s);
    return ntohs(addr.sin_port);
}

inline bool CanConnect(uint16_t Port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(Port);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
    return ok;
}

// Starts a TCP listener peer: Make(port) gives its command line. The peer must accept
// more than one connection (fork) because readiness is probed by connecting.
inline uint16_t StartTcpListenerPeer(TPeerProcess& Peer, const std::function<std::vector<std::string>(uint16_t)>& Make) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const uint16_t port = FreePort();
        Peer.Stop();
        if (!Peer.Start(Make(port))) continue;
        for (int i = 0; i < 250 && Peer.Running(); ++i) {
            if (CanConnect(port)) return port;
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    }
    return 0;
}

inline uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }
