/*
 * Configures a serial line for raw bytes and passes what arrives to a callback on a second thread.
 * Open stores the descriptor, creates the eventfd and applies the settings, StartReading launches
 * the loop, and Close undoes both, so the calls go in that order. The device is opened
 * non-blocking, which is why the read loop and Write both wait in poll. Setup failures leave a
 * text behind a mutex, so it can be fetched from another thread.
 */
#include "platform/serial_port.h"

// termios2 lives in the kernel's headers, which clash with <termios.h>: only these.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/registry.h"
#include "platform/thread_support.h"

namespace quillan::platform {

namespace {

std::string ErrnoText(const std::string& What, int Error) { return What + ": " + std::strerror(Error); }

// Values outside 5 to 7, not just 8, give eight data bits.
tcflag_t DataBitsFlag(int Bits) {
  switch (Bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

}  // namespace

std::string SerialDevicePath(int Number) {
  // COM numbers start at 1 and ttyS numbers at 0, so 3 gives /dev/ttyS2. This path also serves
  // when the key is absent or the stored text is empty.
  const std::string fallback = "/dev/ttyS" + std::to_string(Number - 1);
  TRegistry registry(TRootKey::HKEY_LOCAL_MACHINE);
  if (!registry.OpenKeyReadOnly(kSerialPortsKey)) return fallback;
  const std::string path = registry.ReadString("COM" + std::to_string(Number));
  return path.empty() ? fallback : path;
}

TSerialPort::TSerialPort() = default;

TSerialPort::~TSerialPort() { Close(); }

bool TSerialPort::Open(const std::string& Device, const TSerialConfig& Config) {
  Close();
  if (Config.StopBits == TSerialStopBits::sbOnePointFive) {
    SetLastError("1.5 stop bits are not supported on this system");
    return false;
  }
  if (Config.BaudRate == 0) {
    SetLastError("No baud rate set");
    return false;
  }
  // O_NOCTTY keeps the device from becoming the process's controlling terminal. O_NONBLOCK stops
  // the open from waiting for a carrier signal and stays in force for later reads and writes.
  const int handle = ::open(Device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0) {
    SetLastError(ErrnoText("Cannot open " + Device, errno));
    return false;
  }
  // Stored before Configure runs, because Configure takes the descriptor from FHandle. From here
  // on a failure must go through Close to release it.
  FHandle.store(handle);
  FWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FWake < 0 || !Configure(Config)) {
    // Configure has set its own text by now. When the eventfd failed, Configure was not called, so
    // errno still belongs to eventfd.
    if (FWake < 0) SetLastError(ErrnoText("Cannot create the reader's wake-up", errno));
    Close();
    return false;
  }
  return true;
}

bool TSerialPort::Configure(const TSerialConfig& Config) {
  const int handle = FHandle.load();
  struct termios2 tio {};
  if (::ioctl(handle, TCGETS2, &tio) != 0) {
    SetLastError(ErrnoText("Not a serial device", errno));
    return false;
  }
  // Turns off input translation, stripping and XON/XOFF handling so that bytes arrive unchanged.
  // IXON and IXOFF come back below for software flow control.
  tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  tio.c_oflag &= ~OPOST;
  tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Both speed fields must be cleared before BOTHER is set: the output rate sits in CBAUD and the
  // input rate in the same bits shifted by IBSHIFT. BOTHER makes the kernel take the numeric rates
  // from c_ispeed and c_ospeed.
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= DataBitsFlag(Config.DataBits) | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
  switch (Config.Parity) {
    case TSerialParity::spNone: break;
    case TSerialParity::spOdd: tio.c_cflag |= PARENB | PARODD; break;
    case TSerialParity::spEven: tio.c_cflag |= PARENB; break;
    // With CMSPAR the parity bit is constant, and PARODD selects 1 (mark) instead of 0 (space).
    case TSerialParity::spMark: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case TSerialParity::spSpace: tio.c_cflag |= PARENB | CMSPAR; break;
  }
  if (Config.StopBits == TSerialStopBits::sbTwo) tio.c_cflag |= CSTOPB;
  if (Config.FlowControl == TSerialFlowControl::sfHardware) tio.c_cflag |= CRTSCTS;
  if (Config.FlowControl == TSerialFlowControl::sfSoftware) tio.c_iflag |= IXON | IXOFF;
  tio.c_ispeed = Config.BaudRate;
  tio.c_ospeed = Config.BaudRate;
  // With VMIN at 1, an empty non-blocking read fails with EAGAIN. A result of 0 can then be taken
  // as a hang-up in ReadLoop.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (::ioctl(handle, TCSETS2, &tio) != 0) {
    SetLastError(ErrnoText("Cannot apply the port settings", errno));
    return false;
  }
  if (Config.RaiseModemLines && Config.FlowControl != TSerialFlowControl::sfHardware) {
    // A device without modem lines (a pseudo-terminal) refuses this; nothing depends on it.
    int lines = TIOCM_RTS | TIOCM_DTR;
    (void)::ioctl(handle, TIOCMBIS, &lines);
  }
  return true;
}

bool TSerialPort::StartReading(TReceiveEvent OnReceive, std::size_t ReadSize) {
  // A reader that has ended by itself is still joinable, so Close is needed before another start.
  // A zero ReadSize would make each read return 0 and look like a hang-up.
  if (!IsOpen() || FReader.joinable() || ReadSize == 0) return false;
  FReader = std::thread([this, OnReceive = std::move(OnReceive), ReadSize]() mutable {
    SetCurrentThreadName("SerialReader");
    ReadLoop(std::move(OnReceive), ReadSize);
  });
  return true;
}

void TSerialPort::ReadLoop(TReceiveEvent OnReceive, std::size_t ReadSize) {
  std::vector<std::uint8_t> buffer(ReadSize);
  bool hungUp = false;
  for (;;) {
    pollfd fds[2] = {{FHandle.load(), POLLIN, 0}, {FWake, POLLIN, 0}};
    // After a hang-up (the other end of a pseudo-terminal closed) the device stays
    // readable without data: look again now and then instead of spinning.
    const int ready = hungUp ? ::poll(&fds[1], 1, 100) : ::poll(fds, 2, -1);
    if (ready < 0 && errno != EINTR) return;
    // The wake-up is checked before the device, so pending input cannot delay Close.
    if (fds[1].revents != 0) return;
    // The 100 ms pause has passed without a wake-up, so the next round polls the device again.
    if (hungUp) {
      hungUp = false;
      continue;
    }
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(fds[0].fd, buffer.data(), buffer.size());
    if (n > 0) {
      // An exception leaving the thread function would terminate the process, so one from the
      // callback is dropped and reading goes on.
      try {
        if (OnReceive) OnReceive(buffer.data(), static_cast<std::size_t>(n));
      } catch (...) {
      }
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      hungUp = true;
    }
  }
}

void TSerialPort::Close() {
  if (FReader.joinable()) {
    // The eventfd is not read anywhere, so it stays readable once written. A reader busy in its
    // callback still sees it at the next poll.
    const std::uint64_t one = 1;
    (void)::write(FWake, &one, sizeof one);
    FReader.join();
  }
  // The descriptors are closed after the join, since a running reader could otherwise poll a
  // number already reused for another file.
  if (FWake >= 0) ::close(FWake);
  FWake = -1;
  const int handle = FHandle.exchange(-1);
  if (handle >= 0) ::close(handle);
}

// Sends everything, going on after partial writes. On false, some of the bytes may already have
// gone out, and LastError is not updated. A zero Count succeeds even on a closed port.
bool TSerialPort::Write(const void* Data, std::size_t Count) {
  const auto* bytes = static_cast<const std::uint8_t*>(Data);
  while (Count > 0) {
    const ssize_t n = ::write(FHandle.load(), bytes, Count);
    if (n < 0 && errno == EAGAIN) {
      pollfd fd{FHandle.load(), POLLOUT, 0};
      // The limit of one second applies to each wait for room, not to the whole transfer.
      if (::poll(&fd, 1, 1000) <= 0) return false;
      continue;
    }
    if (n <= 0) return false;
    bytes += n;
    Count -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string TSerialPort::LastError() const {
  std::lock_guard lock(FErrorLock);
  return FLastError;
}

void TSerialPort::SetLastError(std::string Text) {
  std::lock_guard lock(FErrorLock);
  FLastError = std::move(Text);
}

}  // namespace quillan::platform
