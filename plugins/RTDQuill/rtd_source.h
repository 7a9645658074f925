#pragma once

// TRTDSource: the real-time data stream of a scoreboard controller over a serial port, a TCP
// server or UDP. Each packet writes a run of text at an offset into the feed image; the
// user-defined fields cut values out of it, served as one Description/Values grid.
//
// Locking: FLock guards the configuration, the feed image and the name; the transport is
// stopped outside it before the configuration changes. Serial bytes and each TCP
// connection's reads are framed on the window thread, each connection with its own framer;
// UDP datagrams on the receiver's thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "contract/quillan_interfaces.h"
#include "platform/export.h"
#include "platform/tick_clock.h"
#include "plugins/DeviceKit/device_input.h"
#include "plugins/DeviceKit/device_source.h"
#include "plugins/DeviceKit/packet_framer.h"
#include "plugins/RTDQuill/rtd_config.h"

namespace quillan::plugins::rtd {

using contract::IXML;
using foundation::TXMLUnicode;

inline constexpr const char* kRTDName = "Daktronics RTD Quillan Source";
inline constexpr const char* kRTDDescription = "Provides access to streamed Daktronics RTD data sources.";
inline constexpr std::uint32_t kRTDUID = contract::MakeQuillanUID("ERTD");

// The framer's bound: SYN, up to 16383 bytes, ETB.
inline constexpr std::size_t kRTDBufferSize = 16385;

class QUILLAN_API TRTDSource : public device::TConfiguredSource<TRTDConfig>, private device::IInputSink {
 public:
  explicit TRTDSource(platform::TTickClock& Clock = platform::TTickClock::Default());
  ~TRTDSource() override;

  // IQuillan (the rest is the device sources' common part)
  std::string GetConfigDescription() override;
  bool GetDataFromXML(TXMLUnicode* Request, std::string& Data) override;
  void SaveToXML(IXML* xml) override;
  void LoadFromXML(IXML* xml) override;

  // Applies Config by the reconfigure rule: input stopped, configuration assigned and the
  // image resized under the lock, the transport opened.
  void ApplySettings(const TRTDConfig& Config) override;
  std::uint16_t BoundPort() const { return FInput.BoundPort(); }
  std::size_t FeedSize();
  // Bytes as one chunk of a stream of their own, as a serial or UDP read (tests, benchmarks).
  void ReceiveForTest(std::string_view Bytes);
  // Field Index's (0-based) text as served.
  std::string FieldText(int Index);

 private:
  class TChannel;
  friend class TChannel;

  std::unique_ptr<device::TChannelState> NewChannelState() override;
  void Received(device::TInputChannel& Channel, std::string_view Bytes) override;

  void ReceiveOn(TChannel& Channel, std::string_view Bytes);
  void ProcessRTDPacket(std::string_view Packet);
  std::string FieldTextLocked(const TRTDField& Field) const;
  void WriteGrid(IXML* xml) override;
  bool InitComm();

  platform::TTickClock& FClock;
  std::vector<std::uint8_t> FFeed;
  std::unique_ptr<TChannel> FTestChannel;
  device::TDeviceInput FInput{*this};
};

}  // namespace quillan::plugins::rtd
