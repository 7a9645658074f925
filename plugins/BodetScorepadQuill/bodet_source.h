#pragma once

// TBodetScorepadSource: the output of a Bodet Scorepad console, read from a serial port or
// as a TCP server the console connects to. Each stream is framed on the thread that read
// it (one framer per serial port and per TCP connection); whole messages are posted to the
// window thread, dispatched there by message number and game digit, and decoded by the
// configured sport into one table of named rows.
//
// Locking: FLock guards the table, the decoder, the settings and the name. The transport
// is stopped (its threads joined) outside FLock before settings change; one
// reconfiguration runs at a time (FConfigLock). Change reports go out after FLock is
// released.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "contract/quillan_interfaces.h"
#include "platform/export.h"
#include "platform/window_thread.h"
#include "plugins/BodetScorepadQuill/bodet_settings.h"
#include "plugins/BodetScorepadQuill/bodet_sports.h"
#include "plugins/DeviceKit/device_input.h"
#include "plugins/DeviceKit/device_source.h"
#include "plugins/DeviceKit/window_poster.h"

namespace quillan::plugins::bodet {

using contract::IXML;
using foundation::TXMLUnicode;

inline constexpr const char* kBodetName = "Bodet Scorepad Quillan Source";
inline constexpr const char* kBodetDescription = "Provides access to Bodet Scorepad data sources.";
inline constexpr std::uint32_t kBodetUID = contract::MakeQuillanUID("BDTS");

class QUILLAN_API TBodetScorepadSource : public device::TConfiguredSource<TBodetSettings>,
                                         private device::IInputSink {
 public:
  // Window: where messages are dispatched (tests); the host's window thread by default.
  explicit TBodetScorepadSource(platform::TWindowThread* Window = nullptr);
  ~TBodetScorepadSource() override;

  // IQuillan (the rest is the device sources' common part)
  bool Configure() override;
  std::string GetConfigDescription() override;
  bool GetDataFromXML(TXMLUnicode* Request, std::string& Data) override;
  void SaveToXML(IXML* xml) override;
  void LoadFromXML(IXML* xml) override;
  void BeforeDelete() override;
  void BeforeShutdown() override;

  // The reconfigure rule: input stopped, settings, decoder and table (a game with a
  // decoder gets a new one and empty rows) applied under the lock, the transport opened.
  void ApplySettings(const TBodetSettings& Settings) override;
  std::uint16_t BoundPort() const { return FInput.BoundPort(); }
  // Dispatches one message text on the calling thread; true when decoded.
  bool ProcessBodetMessage(std::string_view Data);
  // Bytes as one chunk of a stream of their own, framed here and posted (tests, benchmarks).
  void ReceiveForTest(std::string_view Bytes);
  // Row (1-based) as served, untrimmed; "" outside the table.
  std::string RowValue(int Row);
  int RowCount();

 private:
  class TChannel;
  friend class TChannel;

  std::unique_ptr<device::TChannelState> NewChannelState() override;
  void Received(device::TInputChannel& Channel, std::string_view Bytes) override;
  void ChannelConnected(device::TInputChannel& Channel) override;
  void ChannelDisconnected(device::TInputChannel& Channel) override;

  void FrameReceived(std::string_view Frame);
  void MessageReceived(const std::string& Text, std::uint64_t Generation);
  void SetGameFeed(std::int32_t Game);  // under FLock
  bool OpenTransport();
  void WriteGrid(IXML* xml) override;

  std::unique_ptr<TBodetSport> FBodetSport;
  TGameData FGameData;
  // What the receive threads read of the settings without FLock; set with them.
  std::atomic<std::int32_t> FGameFeed{0};
  std::atomic<bool> FChecksumEnabled{false};
  std::atomic<bool> FConnectedFlag{false};
  // Messages framed by a transport that has since been replaced are not dispatched.
  std::atomic<std::uint64_t> FGeneration{0};
  std::unique_ptr<device::TWindowPoster> FPoster;
  std::unique_ptr<TChannel> FTestChannel;
  device::TDeviceInput FInput{*this};
};

}  // namespace quillan::plugins::bodet
