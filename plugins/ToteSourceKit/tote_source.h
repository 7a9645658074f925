#pragma once

// TToteSource: the race-betting data stream of a tote system over UDP, a serial port, a TCP
// server or a TCP client, framed STX..ETX per stream, checked and parsed by the plug-in's
// protocol into one XML feed document, which requests read by path.
//
// Locking: FLock guards the feed document, the parser and the settings. Every
// reconfiguration (dialog or stored settings) stops the transport outside FLock (its
// threads joined), swaps settings, parser, document and sample data under it, and opens
// the new transport after it. Change reports and log lines go out through the wrapper
// link, which a receive thread may use while the host unlinks it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "contract/quillan_interfaces.h"
#include "contract/settings_source.h"
#include "foundation/xml_document.h"
#include "platform/export.h"
#include "platform/tick_clock.h"
#include "plugins/DeviceKit/device_input.h"
#include "plugins/DeviceKit/frame_assembler.h"
#include "plugins/ToteSourceKit/tote_protocol.h"
#include "plugins/ToteSourceKit/tote_settings.h"

namespace quillan::plugins::tote {

using contract::IXML;
using foundation::TXMLUnicode;

class QUILLAN_API TToteSource : public contract::TSettingsSource<TToteSettings, TToteDialogRunner>,
                                private device::IInputSink {
 public:
  // Protocol outlives the source (the plug-in's own).
  explicit TToteSource(const TToteProtocol& Protocol, platform::TTickClock& Clock = platform::TTickClock::Default());
  ~TToteSource() override;

  // IQuillan
  std::int32_t GetRepresentMode() override;
  bool GetBrowseData(TXMLUnicode* Request, std::string_view Table, IXML* xml) override;
  bool Configure() override;
  std::string GetConfigDescription() override;
  bool GetDataFromXML(TXMLUnicode* Request, std::string& Data) override;
  void SaveToXML(IXML* xml) override;
  void LoadFromXML(IXML* xml) override;
  void BeforeDelete() override;
  void BeforeShutdown() override;

  TToteDialogVariant DialogVariant() const;
  // The reconfigure rule: input stopped, then settings, version, document and sample data
  // under the lock, then the chosen transport opened.
  void ApplySettings(const TToteSettings& Settings);
  bool Connected();
  // The port the open transport is bound to (tests); 0 when none.
  std::uint16_t BoundPort() const { return FInput.BoundPort(); }
  // Bytes as one transport chunk of a stream of their own (tests, benchmarks).
  void ReceiveForTest(std::string_view Bytes);
  // Reads the feed document under the lock (tests, tools).
  template <class TRead>
  auto ReadFeed(TRead&& Read) {
    std::lock_guard lock(FLock);
    return Read(static_cast<const TXMLUnicode&>(FDataFeed));
  }

 private:
  class TChannel;
  friend class TChannel;

  // IInputSink
  std::unique_ptr<device::TChannelState> NewChannelState() override;
  void Received(device::TInputChannel& Channel, std::string_view Bytes) override;
  void ChannelConnected(device::TInputChannel& Channel) override;
  void ChannelDisconnected(device::TInputChannel& Channel) override;
  bool ConnectPrecondition() override;
  void ConnectFailed(const std::string& Error, int FailedCheck) override;

  void ReceiveOn(TChannel& Channel, std::string_view Bytes);
  void FrameReceived(std::string_view Frame);
  bool MeetFilterPasses(std::string_view Frame) const;  // under FLock
  bool SetGameFeed(std::int32_t Value);                 // under FLock
  void ReportLog(bool IsError, std::string_view Msg);
  bool OpenTransport();
  // The frame from STX to ETX as log text.
  std::string FrameText(std::string_view Frame) const;
  bool LookupValue(std::string_view Column, std::string_view Row, std::string& Value);

  const TToteProtocol& FProtocol;
  platform::TTickClock& FClock;
  std::mutex FConfigLock;  // one reconfiguration at a time
  std::int32_t FGameFeed = -1;
  bool FConnected = false;
  std::unique_ptr<IToteParser> FParser;
  TXMLUnicode FDataFeed;
  std::vector<std::string> FFilter;  // trimmed, case folded
  // What the receive path reads of the settings before it takes FLock; set with them.
  std::atomic<std::int32_t> FLogMode{0};
  std::atomic<bool> FVerifySums{true};
  std::unique_ptr<TChannel> FTestChannel;
  device::TDeviceInput FInput;
};

}  // namespace quillan::plugins::tote
