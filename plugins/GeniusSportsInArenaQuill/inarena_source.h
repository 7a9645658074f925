#pragma once

// TGeniusSportsInArenaSource: the match data of a Genius in-arena data server, read as a TCP
// client that asks for a set of message types, each message type kept as a table (GeniusKit).
//
// The connection's reader thread cuts lines and posts each to the window thread behind the
// poster's token; there each line is handled under FLock and the change reported after FLock
// is left. The monitor (DeviceKit) connects and reconnects every 3500-4499 ms; DeInitComm
// (Close) stops it and waits for a connect in progress, so nothing starts after it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "contract/quillan_interfaces.h"
#include "contract/settings_source.h"
#include "platform/export.h"
#include "platform/tick_clock.h"
#include "plugins/DeviceKit/device_input.h"
#include "plugins/DeviceKit/window_poster.h"
#include "plugins/GeniusKit/genius_tables.h"

namespace quillan::plugins::genius {

using contract::IXML;
using contract::TResultArray;
using foundation::TXMLUnicode;

inline constexpr const char* kInArenaName = "Genius Sports InArena Quillan Source";
inline constexpr const char* kInArenaDescription = "Provides access to Genius Sports InArena Data over TCP.";
inline constexpr std::uint32_t kInArenaUID = contract::MakeQuillanUID("GSIA");

struct TQNConfig {
  std::int32_t FPort = 7677;
  std::string FIPAddress;
  bool FWrapIndices = false;
  bool FEnableLogging = false;
  bool FClearData = false;
  std::string FMessageTypes = kDefaultMessageTypes;
};

// Shows the setup dialog on Config; true (Config written) on OK.
using TInArenaDialogRunner = std::function<bool(TQNConfig& Config)>;

// The line asking for Types: {"type":"parameters","types":"..."} CR LF, the types escaped
// and in Windows-1252.
QUILLAN_API std::string RequestLine(std::string_view Types);

class QUILLAN_API TGeniusSportsInArenaSource : public contract::TSettingsSource<TQNConfig, TInArenaDialogRunner>,
                                               private device::IInputSink {
 public:
  explicit TGeniusSportsInArenaSource(platform::TTickClock& Clock = platform::TTickClock::Default(),
                                      device::TReconnectMonitor::TRandom Random = {});
  ~TGeniusSportsInArenaSource() override;

  // IQuillan
  std::int32_t GetRepresentMode() override;
  bool GetTables(IXML* xml) override;
  bool GetBrowseData(TXMLUnicode* Request, std::string_view Table, IXML* xml) override;
  bool Configure() override;
  std::string GetConfigDescription() override;
  bool GetDataFromXML(TXMLUnicode* Request, std::string& Data) override;
  bool GetMultiDataFromXML(TXMLUnicode* Request, TResultArray& Data) override;
  void SaveToXML(IXML* xml) override;
  void LoadFromXML(IXML* xml) override;

  bool Connected() const { return FConnected.load(); }
  // What the window thread does with one line (tests, benchmarks): handled under FLock,
  // reported after it; returns the changed list.
  std::string UseLine(std::string_view Line);
  // What Configure does after OK.
  void ApplyConfig(const TQNConfig& Config);
  bool InitComm();
  void DeInitComm();

 private:
  class TChannel;

  std::unique_ptr<device::TChannelState> NewChannelState() override;
  void Received(device::TInputChannel& Channel, std::string_view Bytes) override;
  void ChannelConnected(device::TInputChannel& Channel) override;
  void ChannelDisconnected(device::TInputChannel& Channel) override;
  bool ConnectPrecondition() override { return true; }
  void ConnectFailed(const std::string& Error, int FailedCheck) override;

  std::string Target();
  bool LookupCell(TXMLUnicode* Request, const foundation::TXMLElement* Cell, std::string_view T, std::string& Value);

  platform::TTickClock& FClock;
  device::TReconnectMonitor::TRandom FRandom;
  std::mutex FCommLock;  // InitComm and DeInitComm, one at a time
  std::atomic<bool> FConnected{false};
  std::atomic<bool> FLogging{false};
  std::string FData;
  TGeniusTables FTables{InArenaVariant()};
  std::unique_ptr<device::TWindowPoster> FPoster;  // under FCommLock; the token of the posted lines
  device::TDeviceInput FInput{*this, FClock};
};

}  // namespace quillan::plugins::genius
