#pragma once

// A serial port over termios: any baud rate (termios2 with BOTHER), mark and space parity
// (CMSPAR), hardware or software flow control, RTS and DTR raised on request where the
// device has modem lines (a pseudo-terminal has none: that is tolerated), and a reader thread that
// waits in poll beside an eventfd, so Close wakes it at once.
//
// "COMn" names map to device paths through the registry (HKEY_LOCAL_MACHINE key
// "\SOFTWARE\Kalvoro\SerialPorts", value "COMn"), by default /dev/ttyS<n-1>.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/export.h"

namespace quillan::platform {

enum class TSerialParity : std::uint8_t { spNone, spOdd, spEven, spMark, spSpace };
enum class TSerialStopBits : std::uint8_t { sbOne, sbOnePointFive, sbTwo };
enum class TSerialFlowControl : std::uint8_t { sfHardware, sfSoftware, sfNone };

struct TSerialConfig {
  std::uint32_t BaudRate = 9600;
  int DataBits = 8;  // 5..8
  TSerialParity Parity = TSerialParity::spNone;
  TSerialStopBits StopBits = TSerialStopBits::sbOne;
  TSerialFlowControl FlowControl = TSerialFlowControl::sfNone;
  bool RaiseModemLines = false;  // raise RTS and DTR (ignored with hardware flow control)
};

// The registry key and the device path of COM port Number (1-based).
inline constexpr const char* kSerialPortsKey = "\\SOFTWARE\\Kalvoro\\SerialPorts";
QUILLAN_API std::string SerialDevicePath(int Number);

class QUILLAN_API TSerialPort {
 public:
  // Bytes as read, zeros included; runs on the reader thread.
  using TReceiveEvent = std::function<void(const std::uint8_t* Data, std::size_t Count)>;

  TSerialPort();
  ~TSerialPort();
  TSerialPort(const TSerialPort&) = delete;
  TSerialPort& operator=(const TSerialPort&) = delete;

  // Opens Device with Config (closing what was open); false with LastError when the device
  // cannot be opened or the settings cannot be applied (1.5 stop bits are refused).
  bool Open(const std::string& Device, const TSerialConfig& Config);
  // Starts the reader: each read of at most ReadSize bytes goes to OnReceive. Once per Open.
  bool StartReading(TReceiveEvent OnReceive, std::size_t ReadSize);
  // Stops and joins the reader, then closes the device. Not from inside OnReceive.
  void Close();

  bool IsOpen() const { return FHandle.load() >= 0; }
  // The device handle (tests read the settings back from it); -1 when closed.
  int Handle() const { return FHandle.load(); }
  bool Write(const void* Data, std::size_t Count);
  std::string LastError() const;

 private:
  bool Configure(const TSerialConfig& Config);
  void ReadLoop(TReceiveEvent OnReceive, std::size_t ReadSize);
  void SetLastError(std::string Text);

  std::atomic<int> FHandle{-1};
  int FWake = -1;  // eventfd
  std::thread FReader;
  mutable std::mutex FErrorLock;
  std::string FLastError;
};

}  // namespace quillan::platform
