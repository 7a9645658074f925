// The serial port on a socat pseudo-terminal pair: settings read back from the device,
// bytes (zeros too) in order, a close that wakes the waiting reader, COM names.
#include "platform/serial_port.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "platform/tests/serial_test_support.h"

namespace quillan::platform {
namespace {

using testing::TTempDir;

// Collects what the reader delivers.
struct TCollector {
  std::mutex Lock;
  std::condition_variable Signal;
  std::string Bytes;
  void Add(const std::uint8_t* Data, std::size_t Count) {
    std::lock_guard lock(Lock);
    Bytes.append(reinterpret_cast<const char*>(Data), Count);
    Signal.notify_all();
  }
  bool WaitFor(std::size_t Count) {
    std::unique_lock lock(Lock);
    return Signal.wait_for(lock, std::chrono::seconds(10), [&] { return Bytes.size() >= Count; });
  }
};

TEST(SerialPort, SettingsAreReadBackFromTheDevice) {
  TTempDir dir;
  testing::TPtyPair pty(dir.Path);
  ASSERT_TRUE(pty.Ready());
  struct TCase {
    TSerialConfig Config;
    tcflag_t Set, Clear;
  } cases[] = {
      // Raising RTS and DTR is tolerated where there are no modem lines.
      {{14400, 8, TSerialParity::spNone, TSerialStopBits::sbOne, TSerialFlowControl::sfNone, true}, CS8, PARENB | CSTOPB | CRTSCTS},
      {{56000, 7, TSerialParity::spEven, TSerialStopBits::sbTwo, TSerialFlowControl::sfHardware}, CS7 | PARENB | CSTOPB | CRTSCTS, PARODD | CMSPAR},
      {{128000, 8, TSerialParity::spMark, TSerialStopBits::sbOne, TSerialFlowControl::sfSoftware}, PARENB | CMSPAR | PARODD, CSTOPB},
      {{256000, 5, TSerialParity::spSpace, TSerialStopBits::sbOne, TSerialFlowControl::sfNone}, PARENB | CMSPAR, PARODD},
      {{9600, 6, TSerialParity::spOdd, TSerialStopBits::sbOne, TSerialFlowControl::sfNone}, CS6 | PARENB | PARODD, CMSPAR},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Config.BaudRate);
    TSerialPort port;
    ASSERT_TRUE(port.Open(pty.A, k.Config)) << port.LastError();
    struct termios2 tio {};
    ASSERT_EQ(ioctl(port.Handle(), TCGETS2, &tio), 0);
    EXPECT_EQ(tio.c_ospeed, k.Config.BaudRate);
    EXPECT_EQ(tio.c_ispeed, k.Config.BaudRate);
    // A pseudo-terminal keeps every flag but the character size and the parity enable,
    // which its driver fixes at 8 bits without parity.
    const tcflag_t fixed = CSIZE | PARENB;
    EXPECT_EQ(tio.c_cflag & k.Set & ~fixed, k.Set & ~fixed);
    EXPECT_EQ(tio.c_cflag & k.Clear, 0u);
    EXPECT_EQ((tio.c_iflag & IXON) != 0, k.Config.FlowControl == TSerialFlowControl::sfSoftware);
    EXPECT_EQ(tio.c_lflag & ICANON, 0u);
  }
}

TEST(SerialPort, RefusesWhatCannotOpen) {
  TSerialPort port;
  EXPECT_FALSE(port.Open("/dev/quillan-no-such-port", {}));
  EXPECT_NE(port.LastError().find("/dev/quillan-no-such-port"), std::string::npos);
  EXPECT_FALSE(port.IsOpen());
  TTempDir dir;
  testing::TPtyPair pty(dir.Path);
  ASSERT_TRUE(pty.Ready());
  TSerialConfig oneAndAHalf;
  oneAndAHalf.StopBits = TSerialStopBits::sbOnePointFive;
  EXPECT_FALSE(port.Open(pty.A, oneAndAHalf));
  EXPECT_EQ(port.LastError(), "1.5 stop bits are not supported on this system");
  // A file is no serial device.
  const std::string file = dir.Path + "/plain";
  std::FILE* f = std::fopen(file.c_str(), "w");
  std::fclose(f);
  EXPECT_FALSE(port.Open(file, {}));
  EXPECT_NE(port.LastError().find("Not a serial device"), std::string::npos);
}

TEST(SerialPort, ZeroBytesArriveInOrderAndCloseWakesTheReader) {
  TTempDir dir;
  testing::TPtyPair pty(dir.Path);
  ASSERT_TRUE(pty.Ready());
  TSerialPort port;
  ASSERT_TRUE(port.Open(pty.A, {}));
  TCollector got;
  ASSERT_TRUE(port.StartReading([&](const std::uint8_t* Data, std::size_t Count) { got.Add(Data, Count); }, 7));
  const int other = open(pty.B.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  std::string sent;
  for (int i = 0; i < 64; ++i) sent += std::string("\0a\0\0b", 5) + static_cast<char>(i);
  ASSERT_EQ(write(other, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  ASSERT_TRUE(got.WaitFor(sent.size()));
  EXPECT_EQ(got.Bytes, sent);
  // The reader waits for more; Close wakes it without any byte arriving.
  port.Close();
  EXPECT_FALSE(port.IsOpen());
  close(other);
}

TEST(SerialPort, ComNumbersMapThroughTheRegistry) {
  TTempDir dir;
  ASSERT_TRUE(testing::MapComPort(dir.Path, 3, "/dev/pts/77"));
  testing::TScopedConfigHome home(dir.Path);
  EXPECT_EQ(SerialDevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(SerialDevicePath(12), "/dev/ttyS11");
  EXPECT_EQ(SerialDevicePath(3), "/dev/pts/77");
  EXPECT_EQ(SerialDevicePath(4), "/dev/ttyS3");
}

}  // namespace
}  // namespace quillan::platform
