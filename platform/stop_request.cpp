/*
 * Lets a program receive small messages and stop signals on one background thread, and lets other
 * processes send such messages. Start binds a datagram socket named after program and process id,
 * then launches Run, which polls a wake-up eventfd, the socket and the signal pipe and calls the
 * handlers. Stop signals the eventfd and releases what Start acquired. The senders build the same
 * datagram layout and find receivers by the same file name pattern. The signal pipe and the saved
 * signal actions are process-wide, while FLock guards the error text and the reject count.
 */
#include "platform/stop_request.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/named_mutex.h"
#include "platform/thread_support.h"

namespace quillan::platform {
namespace {

// Size of dwData at the front of a datagram. SendCopyData and Run must agree on it.
constexpr std::size_t kHeaderSize = 8;
// The constructor ends socket names with this and SendCopyDataToProgram searches for it, so both
// depend on the same text.
constexpr std::string_view kSuffix = ".copydata";

// The self-pipe of the stop signals: written by the handler, read by the receiver thread.
int gSignalPipe[2] = {-1, -1};
// The pipe is created once per process and stays open after Stop, so a late signal handler still
// has a valid descriptor to write to.
std::once_flag gSignalPipeOnce;
struct sigaction gOldTerm{}, gOldInt{};

// Runs in signal context, where few calls are allowed; write is one of them. errno is restored
// because the interrupted code may be about to read it. The pipe is non-blocking, so a full pipe
// drops the byte instead of hanging the handler.
void OnSignal(int Signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(Signal);
  [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

// A failed creation is not retried: later calls return false too, and Start then runs without
// catching signals.
bool MakeSignalPipe() {
  std::call_once(gSignalPipeOnce, [] {
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) gSignalPipe[0] = gSignalPipe[1] = -1;
  });
  return gSignalPipe[0] >= 0;
}

bool FillAddress(const std::string& Path, sockaddr_un& Address) {
  std::memset(&Address, 0, sizeof Address);
  Address.sun_family = AF_UNIX;
  // The size must stay below that of sun_path, so that the zeroed buffer keeps a terminating null
  // after the copied path.
  if (Path.empty() || Path.size() >= sizeof Address.sun_path) return false;
  std::memcpy(Address.sun_path, Path.data(), Path.size());
  return true;
}

}  // namespace

std::string StopRequestBytes() {
  static constexpr char bytes[] = {'-', 0, 'S', 0, 'T', 0, 'O', 0, 'P', 0, 0, 0};
  // The length is passed explicitly because the text contains null bytes and would otherwise end
  // after the first character.
  return std::string(bytes, sizeof bytes);
}

bool IsStopRequest(const TCopyDataMessage& Message) {
  if (Message.dwData != kStopRequestData) return false;
  const std::string& d = Message.Data;
  // Steps by whole code units. In the 12-byte request, bytes 9 and 10 are both zero but belong to
  // different units; the terminator is the pair at 10 and 11. The comparison then covers 12 bytes,
  // whereas "-STOPX" ends at 12 and its 14 bytes differ.
  for (std::size_t i = 0; i + 1 < d.size(); i += 2) {
    if (d[i] == 0 && d[i + 1] == 0) return d.compare(0, i + 2, StopRequestBytes()) == 0;
  }
  return false;
}

TCopyDataReceiver::TCopyDataReceiver(std::string_view ProgramName, std::string_view Folder) {
  const std::string folder = Folder.empty() ? RuntimeObjectFolder() : std::string(Folder);
  // The process id lets several running copies of one program each have a socket in the same
  // folder.
  FSocketPath = folder + "/" + SafeObjectName(ProgramName) + "." + std::to_string(::getpid()) + std::string(kSuffix);
}

TCopyDataReceiver::~TCopyDataReceiver() { Stop(); }

std::string TCopyDataReceiver::LastError() const {
  std::lock_guard lock(FLock);
  return FLastError;
}

std::uint64_t TCopyDataReceiver::RejectedCount() const {
  std::lock_guard lock(FLock);
  return FRejected;
}

bool TCopyDataReceiver::Start(TCopyDataEvent OnCopyData, TStopSignalEvent OnStopSignal) {
  // A second call while the thread exists changes nothing: the handlers given first stay in use.
  if (FThread.joinable()) return true;
  auto fail = [this](std::string Text) {
    std::lock_guard lock(FLock);
    // The text is built before the descriptors are closed, since close could overwrite errno.
    FLastError = std::move(Text) + ": " + std::strerror(errno);
    if (FSocket >= 0) ::close(FSocket);
    if (FWakeFd >= 0) ::close(FWakeFd);
    FSocket = FWakeFd = -1;
    return false;
  };
  sockaddr_un address{};
  if (!FillAddress(FSocketPath, address)) {
    // FillAddress makes no system call that would set errno, and fail appends the text for its
    // current value.
    errno = ENAMETOOLONG;
    return fail("Socket path too long");
  }
  FSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (FSocket < 0) return fail("Cannot create socket");
  const int on = 1;
  // Requested before bind makes the socket reachable, so that the first datagram already carries
  // credentials.
  if (::setsockopt(FSocket, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) return fail("Cannot ask for credentials");
  // A file left by an earlier run of this pid is stale: nothing else binds our own name.
  ::unlink(FSocketPath.c_str());
  if (::bind(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return fail("Cannot bind " + FSocketPath);
  ::chmod(FSocketPath.c_str(), 0600);
  FWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FWakeFd < 0) {
    ::unlink(FSocketPath.c_str());
    return fail("Cannot create wake-up event");
  }
  // The handlers are stored before the thread starts, because Run reads them without a lock.
  FOnCopyData = std::move(OnCopyData);
  FOnStopSignal = std::move(OnStopSignal);
  // The pipe has to exist before the signal actions are installed, since OnSignal writes to it at
  // once.
  if (FOnStopSignal && MakeSignalPipe()) {
    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &gOldTerm);
    ::sigaction(SIGINT, &action, &gOldInt);
    FCatchingSignals = true;
  }
  FThread = std::thread([this] {
    SetCurrentThreadName("CopyDataReceiver");
    Run();
  });
  return true;
}

void TCopyDataReceiver::Stop() {
  if (FThread.joinable()) {
    // Any non-zero count makes the eventfd readable, which ends Run at its next poll.
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(FWakeFd, &one, sizeof one);
    if (FThread.get_id() == std::this_thread::get_id())
      FThread.detach();
    else
      FThread.join();
  }
  if (FCatchingSignals) {
    ::sigaction(SIGTERM, &gOldTerm, nullptr);
    ::sigaction(SIGINT, &gOldInt, nullptr);
    FCatchingSignals = false;
  }
  // Skipped when Start never succeeded or Stop has already run, so the destructor can call Stop
  // again.
  if (FSocket >= 0) {
    ::close(FSocket);
    ::unlink(FSocketPath.c_str());
  }
  if (FWakeFd >= 0) ::close(FWakeFd);
  FSocket = FWakeFd = -1;
}

void TCopyDataReceiver::Run() {
  std::string buffer(kHeaderSize + kMaxCopyDataSize, '\0');
  for (;;) {
    // poll ignores a negative descriptor, so the third entry is inactive when signals are not
    // caught.
    pollfd fds[3] = {{FWakeFd, POLLIN, 0}, {FSocket, POLLIN, 0}, {FCatchingSignals ? gSignalPipe[0] : -1, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      // SA_RESTART does not apply to poll, so a signal handled on this thread still interrupts it.
      if (errno == EINTR) continue;
      return;
    }
    // Stopping comes first: datagrams and signals still queued are not handled.
    if (fds[0].revents) return;
    if (fds[2].revents & POLLIN) {
      // Bytes beyond 16 stay in the pipe and wake the next poll.
      unsigned char signals[16];
      const ssize_t n = ::read(gSignalPipe[0], signals, sizeof signals);
      for (ssize_t i = 0; i < n; ++i) {
        try {
          if (FOnStopSignal) FOnStopSignal(signals[i]);
        } catch (...) {
        }
      }
    }
    if (!(fds[1].revents & POLLIN)) continue;
    iovec io{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // MSG_TRUNC makes the result the datagram's real length, even beyond the buffer, which exposes
    // oversized ones. MSG_DONTWAIT keeps the thread from blocking here, where the wake-up would go
    // unnoticed.
    const ssize_t n = ::recvmsg(FSocket, &msg, MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    const ucred* cred = nullptr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) cred = reinterpret_cast<const ucred*>(CMSG_DATA(c));
    // The ids come from the kernel, not from the message bytes. A missing credentials record
    // counts as a rejection, so cred is non-null further down.
    const bool trusted = cred && (cred->uid == ::getuid() || cred->uid == 0);
    // Exactly 8 bytes pass, giving an empty payload.
    if (!trusted || (msg.msg_flags & MSG_TRUNC) || static_cast<std::size_t>(n) < kHeaderSize ||
        static_cast<std::size_t>(n) > buffer.size()) {
      std::lock_guard lock(FLock);
      ++FRejected;
      continue;
    }
    TCopyDataMessage message;
    // The lowest byte comes first: 2B 02 followed by six zeros gives 0x2B + 0x02 * 256 = 555.
    for (std::size_t i = 0; i < kHeaderSize; ++i)
      message.dwData |= std::uint64_t(static_cast<unsigned char>(buffer[i])) << (8 * i);
    message.Data.assign(buffer.data() + kHeaderSize, static_cast<std::size_t>(n) - kHeaderSize);
    message.SenderPid = cred->pid;
    message.SenderUid = cred->uid;
    try {
      if (FOnCopyData) FOnCopyData(message);
    } catch (...) {
    }
  }
}

bool SendCopyData(const std::string& SocketPath, std::uint64_t dwData, std::string_view Data) {
  sockaddr_un address{};
  if (!FillAddress(SocketPath, address) || Data.size() > kMaxCopyDataSize) {
    errno = Data.size() > kMaxCopyDataSize ? EMSGSIZE : ENAMETOOLONG;
    return false;
  }
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  std::string datagram(kHeaderSize, '\0');
  for (std::size_t i = 0; i < kHeaderSize; ++i) datagram[i] = static_cast<char>((dwData >> (8 * i)) & 0xFF);
  datagram.append(Data);
  const ssize_t sent = ::sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // close may change errno, and callers are promised the value from sendto.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return sent == static_cast<ssize_t>(datagram.size());
}

int SendCopyDataToProgram(std::string_view ProgramName, std::uint64_t dwData, std::string_view Data,
                          std::string_view Folder) {
  const std::string folder = Folder.empty() ? RuntimeObjectFolder() : std::string(Folder);
  const std::string prefix = SafeObjectName(ProgramName) + ".";
  int delivered = 0;
  std::error_code ec;
  // With the error code overload, a folder that cannot be opened yields no entries and the result
  // is 0.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // Requiring a longer name leaves at least one character between prefix and suffix.
    if (name.size() <= prefix.size() + kSuffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        !name.ends_with(kSuffix))
      continue;
    const std::string_view pid(name.data() + prefix.size(), name.size() - prefix.size() - kSuffix.size());
    // Keeps apart programs whose names share a beginning: for "Foo", the file
    // "Foo.Bar.12.copydata" leaves "Bar.12", which is not a number.
    if (pid.find_first_not_of("0123456789") != std::string_view::npos) continue;
    // A socket file left behind by a dead process refuses the send and is not counted.
    if (SendCopyData(entry.path().string(), dwData, Data)) ++delivered;
  }
  return delivered;
}

}  // namespace quillan::platform
