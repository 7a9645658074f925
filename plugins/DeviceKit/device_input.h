#pragma once

// The input of a device source: one transport open at a time (UDP, serial, TCP server, TCP
// client), each stream of it a channel with state of the source's own (its framer), so two
// TCP connections never share a framer. Opening tells the truth: a port outside 1..65535, a
// failed bind or listen (a UDP port another socket holds too), a missing device give false
// with the reason.
//
// Received bytes arrive on the transport's threads (the UDP receiver, the serial reader,
// each TCP connection's reader), or on the window thread where the settings say so. Close
// stops and joins them all, a TCP client's connect under way included: call it outside any
// lock Received takes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/export.h"
#include "platform/serial_port.h"
#include "plugins/DeviceKit/reconnect_monitor.h"
#include "plugins/DeviceKit/serial_settings.h"
#include "plugins/DeviceKit/window_poster.h"

namespace quillan::foundation {
class TSocketClient;
class TSocketServer;
}

namespace quillan::plugins::device {

enum class TTransportKind : std::uint8_t { tkUDP, tkSerial, tkTCPServer, tkTCPClient };

struct TInputSettings {
  TTransportKind Kind = TTransportKind::tkUDP;
  std::int32_t NetPort = 0;  // UDP port, the TCP server's, or the one a TCP client connects to
  std::string Host;          // TCP client
  TReconnectPolicy Reconnect;  // TCP client
  TReconnectMonitor::TRandom Random;  // TCP client: the monitor's jitter (tests fix it); none: random
  // TCP client: a connect the host has not answered within this gives up (Close ends it at
  // once); the monitor tries again at its next check.
  std::int64_t ConnectTimeoutMs = 10000;
  TSerialSettings Serial;
  std::size_t DatagramSize = 1024;  // bytes kept of one datagram
  std::size_t ReadSize = 4096;      // bytes of one serial or TCP read
  bool SerialOnWindowThread = false;  // serial events synchronised with the window thread
  bool TCPOnWindowThread = false;     // TCP reads posted raw to the window thread
  bool RaiseModemLinesWithoutFlowControl = false;  // flow control "None" raises RTS and DTR
  bool DropTrailingZeros = false;  // of serial reads and datagrams
};

// A source's state for one stream (its framer and what goes with it).
struct TChannelState {
  virtual ~TChannelState() = default;
};

struct TInputChannel {
  std::string Peer;  // the remote address of a TCP connection
  std::unique_ptr<TChannelState> State;
  // An outgoing connection, during ChannelConnected only: writes to the peer (false when the
  // bytes did not all go), and Refuse, which closes the connection after the call so the
  // monitor connects again.
  std::function<bool(std::string_view Bytes)> Write;
  bool Refuse = false;
};

class IInputSink {
 public:
  virtual std::unique_ptr<TChannelState> NewChannelState() = 0;
  virtual void Received(TInputChannel& Channel, std::string_view Bytes) = 0;
  virtual void ChannelConnected(TInputChannel& /*Channel*/) {}
  virtual void ChannelDisconnected(TInputChannel& /*Channel*/) {}
  // TCP client: whether to try connecting now (a host is set), a failure the policy lets
  // through, and a check line.
  virtual bool ConnectPrecondition() { return true; }
  virtual void ConnectFailed(const std::string& /*Error*/, int /*FailedCheck*/) {}
  virtual void ConnectionCheck(int /*Check*/) {}

 protected:
  ~IInputSink() = default;
};

class QUILLAN_API TDeviceInput {
 public:
  explicit TDeviceInput(IInputSink& Sink, platform::TTickClock& Clock = platform::TTickClock::Default());
  ~TDeviceInput();
  TDeviceInput(const TDeviceInput&) = delete;
  TDeviceInput& operator=(const TDeviceInput&) = delete;

  // Closes what was open, then opens Settings' transport; false with Error when it did not.
  bool Open(const TInputSettings& Settings, std::string& Error);
  void Close();
  bool IsOpen() const;
  // TCP client: the host and port of the next connect; a connection standing now stays.
  void SetClientTarget(const std::string& Host, std::int32_t Port);
  // The TCP server's or UDP socket's bound port (tests); 0 when none.
  std::uint16_t BoundPort() const;

 private:
  class TUDPReceiver;
  bool OpenUDP(const TInputSettings& Settings, std::string& Error);
  bool OpenSerial(const TInputSettings& Settings, std::string& Error);
  bool OpenTCPServer(const TInputSettings& Settings, std::string& Error);
  bool OpenTCPClient(const TInputSettings& Settings, std::string& Error);
  bool ConnectClient(std::string& Error);
  bool ClientConnected() const;
  void SerialReceived(std::string_view Bytes);

  IInputSink& FSink;
  TInputSettings FSettings;
  mutable std::mutex FOpenLock;  // Open and Close
  std::unique_ptr<TUDPReceiver> FUDP;
  std::unique_ptr<platform::TSerialPort> FSerial;
  std::unique_ptr<TWindowPoster> FPoster;  // serial or TCP events on the window thread
  TInputChannel FChannel;
  std::unique_ptr<foundation::TSocketServer> FTCPServer;
  platform::TTickClock& FClock;
  mutable std::mutex FClientLock;
  std::unique_ptr<foundation::TSocketClient> FClient;
  // Close under way: a connect in progress gives up, and no new one starts.
  std::atomic<bool> FClosing{false};
  platform::TEvent FConnectWake{false, false, FClock};  // a connect ended, or Close
  std::string FClientHost;  // under FClientLock
  std::int32_t FClientPort = 0;
  std::unique_ptr<TReconnectMonitor> FMonitor;
};

// The reconfigure rule of the device sources: the transport stops (its threads joined)
// outside Lock, so a reader waiting for Lock cannot hold it up; Apply runs under Lock; Open
// runs after, outside it, and its result is returned.
template <class TLock, class TApply, class TOpen>
bool Reconfigure(TDeviceInput& Input, TLock& Lock, TApply&& Apply, TOpen&& Open) {
  Input.Close();
  {
    std::lock_guard guard(Lock);
    Apply();
  }
  return Open();
}

// Port numbers a transport takes.
inline bool ValidPort(std::int32_t Port) { return Port >= 1 && Port <= 65535; }

}  // namespace quillan::plugins::device
