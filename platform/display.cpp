/*
 * Finds out whether a Wayland or X display server takes connections by making one.
 * DisplayReachable reads the environment, and a helper for each protocol turns the name into a
 * socket address for TryUnix or TryTcp. Both end in TryConnect, where the socket is opened and
 * then either closed or handed to the TDisplayHold. The hold owns it from then on, until Release
 * or the next Keep.
 */
#include "platform/display.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace quillan::platform {

namespace {

constexpr int kConnectTimeoutMs = 1000;

std::string Env(const char* Name) {
  const char* v = std::getenv(Name);
  return v != nullptr ? v : "";
}

// Connects without blocking for longer than the time-out; the socket is closed again
// unless Hold takes it.
bool TryConnect(int Family, int Type, const sockaddr* Address, socklen_t Length, TDisplayHold* Hold) {
  const int fd = ::socket(Family, Type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, Address, Length) == 0;
  // EINPROGRESS means the connection is still being made. Writability only says that the attempt
  // has ended; SO_ERROR tells whether it succeeded.
  if (!ok && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    ok = ::poll(&p, 1, kConnectTimeoutMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
         error == 0;
  }
  if (ok && Hold != nullptr)
    Hold->Keep(fd);
  else
    ::close(fd);
  return ok;
}

// Path is a file name, or an abstract name when Abstract is set.
bool TryUnix(const std::string& Path, bool Abstract, TDisplayHold* Hold) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name follows a zero byte and has no terminator, while a file name counts its
  // closing zero. For "/tmp/.X11-unix/X0", 17 characters, both forms add 18 to the offset of
  // sun_path.
  const size_t offset = Abstract ? 1 : 0;
  if (Path.empty() || Path.size() + offset >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + offset, Path.data(), Path.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + Path.size() + (Abstract ? 0 : 1));
  return TryConnect(AF_UNIX, SOCK_STREAM, reinterpret_cast<const sockaddr*>(&address), length, Hold);
}

bool TryTcp(const std::string& Host, int Port, TDisplayHold* Hold) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(Host.c_str(), std::to_string(Port).c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  for (addrinfo* a = found; a != nullptr && !ok; a = a->ai_next)
    ok = TryConnect(a->ai_family, a->ai_socktype, a->ai_addr, a->ai_addrlen, Hold);
  ::freeaddrinfo(found);
  return ok;
}

// "[host]:display[.screen]", the X display naming rule.
bool XDisplayReachable(const std::string& Name, TDisplayHold* Hold) {
  const size_t colon = Name.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = Name.substr(0, colon);
  const std::string rest = Name.substr(colon + 1);
  char* end = nullptr;
  const long number = std::strtol(rest.c_str(), &end, 10);
  // The bound keeps 6000 + number within the highest port, 65535. In "localhost:10.0" strtol stops
  // at the dot, so the screen is ignored and the port is 6010.
  if (end == rest.c_str() || number < 0 || number > 59535) return false;
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    return TryUnix(path, false, Hold) || TryUnix(path, true, Hold);
  }
  return TryTcp(host, 6000 + static_cast<int>(number), Hold);
}

bool WaylandDisplayReachable(const std::string& Name, TDisplayHold* Hold) {
  if (!Name.empty() && Name.front() == '/') return TryUnix(Name, false, Hold);
  const std::string runtime = Env("XDG_RUNTIME_DIR");
  return !runtime.empty() && TryUnix(runtime + "/" + Name, false, Hold);
}

}  // namespace

void TDisplayHold::Keep(int Socket) {
  // A socket held from before is closed first, so taking a new one does not leak it.
  Release();
  FSocket = Socket;
}

void TDisplayHold::Release() {
  if (FSocket >= 0) ::close(FSocket);
  FSocket = -1;
}

bool DisplayReachable(std::string* Why, TDisplayHold* Hold) {
  const std::string wayland = Env("WAYLAND_DISPLAY");
  const std::string x = Env("DISPLAY");
  // Wayland goes first. A failed attempt leaves Hold as it was, since Keep is called after a
  // successful connect.
  if (!wayland.empty() && WaylandDisplayReachable(wayland, Hold)) return true;
  if (!x.empty() && XDisplayReachable(x, Hold)) return true;
  if (Why != nullptr) {
    if (wayland.empty() && x.empty())
      *Why = "no display is named";
    else
      *Why = "the display " + (x.empty() ? "\"" + wayland + "\"" : "\"" + x + "\"") + " cannot be reached";
  }
  return false;
}

}  // namespace quillan::platform
