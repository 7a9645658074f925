#pragma once

// TWhitewaySource: the output of a White Way scoreboard controller over UDP or a serial
// port, framed by the selected game's start byte, end byte and length, checked by its
// checksum and converted into the feed image, served as one Description/Values grid.
//
// Locking: FLock guards the feed image, the game, the name and the settings. The transport
// is stopped (its threads joined) outside FLock before settings change. Change reports go
// out after FLock is released.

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
#include "plugins/DeviceKit/field_feed_source.h"
#include "plugins/DeviceKit/packet_framer.h"
#include "plugins/WhitewayQuill/whiteway_games.h"
#include "plugins/WhitewayQuill/whiteway_settings.h"

namespace quillan::plugins::whiteway {

using contract::IXML;

inline constexpr const char* kWhitewayName = "White Way Quillan Source";
inline constexpr const char* kWhitewayDescription = "Provides access to White Way data sources.";
inline constexpr std::uint32_t kWhitewayUID = contract::MakeQuillanUID("WHWY");

class QUILLAN_API TWhitewaySource : public device::TConfiguredSource<TWhitewaySettings, device::TFieldFeedSource>,
                                    private device::IInputSink {
 public:
  explicit TWhitewaySource(platform::TTickClock& Clock = platform::TTickClock::Default());
  ~TWhitewaySource() override;

  // IQuillan (the rest is the device sources' common part)
  std::string GetConfigDescription() override;
  void SaveToXML(IXML* xml) override;
  void LoadFromXML(IXML* xml) override;

  // Applies Settings by the reconfigure rule: input stopped, settings and game applied under
  // the lock, the chosen transport opened.
  void ApplySettings(const TWhitewaySettings& Settings) override;
  std::uint16_t BoundPort() const { return FInput.BoundPort(); }
  // Bytes as one chunk of a stream of their own (tests, benchmarks). FieldText's row 0 is
  // the first packet field.
  void ReceiveForTest(std::string_view Bytes);

 private:
  class TChannel;
  friend class TChannel;

  std::unique_ptr<device::TChannelState> NewChannelState() override;
  void Received(device::TInputChannel& Channel, std::string_view Bytes) override;

  void ReceiveOn(TChannel& Channel, std::string_view Bytes);
  void PacketFramed(const TGameDescriptor& Game, std::string_view Packet, std::int64_t Now);
  bool SelectWhitewayGame(std::int32_t Game);  // under FLock
  device::TFieldTable FieldTable() const override;
  bool TrimText() const override { return FSettings.TrimText; }
  bool OpenTransport();

  const TGameDescriptor* FGame;
  std::unique_ptr<TChannel> FTestChannel;
  device::TDeviceInput FInput{*this};
};

}  // namespace quillan::plugins::whiteway
