#pragma once

// TOESSource: the data stream of an OES scoreboard controller over UDP, a serial port or
// a TCP server, framed STX..CR per connection, checked by its 7-bit sum and converted by
// the selected sport into the feed image, served as one Description/Values grid.
//
// Locking: FLock guards the feed image, the sport tables, the name and the settings. The
// transport is stopped (its threads joined) outside FLock before settings change, so a
// reader waiting for FLock never holds up a reconfiguration. Change reports go out after
// FLock is released.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "contract/quillan_interfaces.h"
#include "platform/export.h"
#include "platform/tick_clock.h"
#include "plugins/DeviceKit/device_input.h"
#include "plugins/DeviceKit/feed_timing.h"
#include "plugins/DeviceKit/field_feed_source.h"
#include "plugins/DeviceKit/frame_assembler.h"
#include "plugins/OESQuill/oes_settings.h"
#include "plugins/OESQuill/oes_sports.h"

namespace quillan::plugins::oes {

using contract::IXML;

inline constexpr const char* kOESName = "OES Scoreboards Quillan Source";
inline constexpr const char* kOESDescription = "Provides access to OES Scoreboards data sources.";
inline constexpr std::uint32_t kOESUID = contract::MakeQuillanUID("OESS");

class QUILLAN_API TOESSource : public device::TConfiguredSource<TOESSettings, device::TFieldFeedSource>,
                               private device::IInputSink {
 public:
  explicit TOESSource(platform::TTickClock& Clock = platform::TTickClock::Default());
  ~TOESSource() override;

  // IQuillan (the rest is the device sources' common part)
  std::string GetConfigDescription() override;
  void SaveToXML(IXML* xml) override;
  void LoadFromXML(IXML* xml) override;
  void BeforeDelete() override;
  void BeforeShutdown() override;

  // Applies Settings by the reconfigure rule: input stopped, settings and sport applied
  // under the lock, the chosen transport opened.
  void ApplySettings(const TOESSettings& Settings) override;
  // The port the open transport is bound to (tests); 0 when none.
  std::uint16_t BoundPort() const { return FInput.BoundPort(); }
  // Bytes as one transport chunk of a stream of their own (tests, benchmarks).
  void ReceiveForTest(std::string_view Bytes);

 private:
  class TChannel;
  friend class TChannel;

  // IInputSink
  std::unique_ptr<device::TChannelState> NewChannelState() override;
  void Received(device::TInputChannel& Channel, std::string_view Bytes) override;
  void ChannelConnected(device::TInputChannel& Channel) override;
  void ChannelDisconnected(device::TInputChannel& Channel) override;

  void ReceiveOn(TChannel& Channel, std::string_view Bytes);
  // Now: when the chunk that ended the packet arrived.
  void PacketFramed(std::string_view Packet, std::int64_t Now);
  bool VerifyChecksum(std::string_view Packet) const;
  bool SelectGameType(std::int32_t Sport);  // under FLock
  device::TFieldTable FieldTable() const override;
  bool TrimText() const override { return FSettings.TrimText; }
  bool OpenTransport();
  void CloseSerialAndUDP();

  const TSportTable* FSport = nullptr;
  std::atomic<bool> FVerifySums{true};  // read by the receive path before it takes FLock
  device::TChangeThrottle FThrottle{500};
  std::unique_ptr<TChannel> FTestChannel;
  device::TDeviceInput FInput{*this};
};

}  // namespace quillan::plugins::oes
