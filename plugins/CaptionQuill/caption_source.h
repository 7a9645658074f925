#pragma once

// TCaptionSource: caption text from a serial port, a TCP server, UDP or a TCP client of a
// device, kept as a roll-up display (TCaptionData) and served one display line per row.
//
// Serial and TCP bytes are handled on the window thread, datagrams on the UDP thread; the
// window timer scrolls, ends shift delays and places a word left pending by silence. The
// line buffer has its own lock; FLock guards the name and the settings. The transport is
// stopped outside FLock before settings change. Change reports go out after every lock.

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "contract/quillan_interfaces.h"
#include "platform/export.h"
#include "platform/tick_clock.h"
#include "plugins/CaptionQuill/caption_data.h"
#include "plugins/CaptionQuill/caption_settings.h"
#include "plugins/DeviceKit/device_input.h"
#include "plugins/DeviceKit/device_source.h"
#include "plugins/DeviceKit/window_poster.h"

namespace quillan::plugins::caption {

using contract::IXML;
using foundation::TXMLUnicode;

inline constexpr const char* kCaptionName = "Captioning Quillan Source";
inline constexpr const char* kCaptionDescription = "Provides access to streamed Caption data sources.";
inline constexpr std::uint32_t kCaptionUID = contract::MakeQuillanUID("CAPN");

// Row of a request: 1 the newest line; 0 when the text names none.
QUILLAN_API int CaptionRow(std::string_view Row);
// Column of a request: 1 or 2; 0 when the text names neither.
QUILLAN_API int CaptionColumn(std::string_view Column);

class QUILLAN_API TCaptionSource : public device::TConfiguredSource<TCaptionConfig>, private device::IInputSink {
 public:
  explicit TCaptionSource(platform::TTickClock& Clock = platform::TTickClock::Default());
  ~TCaptionSource() override;

  // IQuillan (the rest is the device sources' common part)
  std::string GetConfigDescription() override;
  bool GetDataFromXML(TXMLUnicode* Request, std::string& Data) override;
  void SaveToXML(IXML* xml) override;
  void LoadFromXML(IXML* xml) override;

  // Closes the transport, applies Config to the buffer and the timer, opens the transport.
  void ApplySettings(const TCaptionConfig& Config) override;
  std::uint16_t BoundPort() const { return FInput.BoundPort(); }
  // One pass of the window timer (tests drive it on the fake clock).
  void TimerTick();
  // Bytes as the transports hand them on (tests, benchmarks).
  void ReceiveForTest(std::string_view Bytes) { Deliver(Bytes); }
  TCaptionData& Data() { return FData; }

 private:
  // IInputSink
  std::unique_ptr<device::TChannelState> NewChannelState() override { return nullptr; }
  void Received(device::TInputChannel& Channel, std::string_view Bytes) override;
  void ChannelConnected(device::TInputChannel& Channel) override;
  void ChannelDisconnected(device::TInputChannel& Channel) override;
  bool ConnectPrecondition() override;

  void Deliver(std::string_view Bytes);
  bool OpenTransport(const TCaptionConfig& Config);
  std::string LineText(int Row);
  // Browse and list: the display lines, top line first.
  void WriteGrid(IXML* xml) override;

  platform::TTickClock& FClock;
  // What the receive path and the timer read of the settings; set with them.
  std::atomic<std::int32_t> FMode{sgmTCP};
  std::atomic<bool> FTimeoutEnabled{true};
  std::atomic<std::int32_t> FDataTimeout{2};
  std::atomic<bool> FHostUsable{false};
  static constexpr std::int64_t kNoData = INT64_MIN;
  std::atomic<std::int64_t> FLastDataTickCount{kNoData};
  TCaptionData FData;
  device::TWindowTimer FTimer;
  device::TDeviceInput FInput{*this, FClock};
};

}  // namespace quillan::plugins::caption
