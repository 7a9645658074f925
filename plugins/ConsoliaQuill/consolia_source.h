#pragma once

// TConsoliaSource: the parameter stream of a Consolia server, read as a TCP client, kept as
// two flat indexes or an XML tree (TConsoliaStore) and served by cell or by path.
//
// The reader thread applies each element under FLock; the announcer thread reports a change
// at most every 200 ms. FLock is recursive: a batched read takes it in BeginUpdates and each
// cell's lookup takes it again on the same thread. Reports and log lines go out after FLock
// is left; the connection is opened and closed outside it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "contract/quillan_interfaces.h"
#include "platform/event.h"
#include "platform/export.h"
#include "platform/tick_clock.h"
#include "plugins/ConsoliaQuill/consolia_parser.h"
#include "plugins/ConsoliaQuill/consolia_settings.h"
#include "plugins/DeviceKit/device_input.h"
#include "plugins/DeviceKit/device_source.h"

namespace quillan::plugins::consolia {

using contract::IXML;
using contract::TResultArray;
using foundation::TXMLUnicode;

inline constexpr const char* kConsoliaName = "Consolia Quillan Source";
inline constexpr const char* kConsoliaDescription = "Provides access to data from a Consolia Server.";
inline constexpr std::uint32_t kConsoliaUID = contract::MakeQuillanUID("CNSL");
inline constexpr std::int64_t kAnnounceMs = 200;

class QUILLAN_API TConsoliaSource : public device::TConfiguredSource<TConsoliaSettings, device::TDeviceQuillanBase>,
                                    private device::IInputSink {
 public:
  explicit TConsoliaSource(platform::TTickClock& Clock = platform::TTickClock::Default());
  ~TConsoliaSource() override;

  // IQuillan (the rest is the device sources' common part)
  std::int32_t GetRepresentMode() override;
  bool GetBrowseData(TXMLUnicode* Request, std::string_view Table, IXML* xml) override;
  bool Configure() override;
  std::string GetConfigDescription() override;
  bool GetDataFromXML(TXMLUnicode* Request, std::string& Data) override;
  bool GetMultiDataFromXML(TXMLUnicode* Request, TResultArray& Data) override;
  bool BeginGetData() override;
  void EndGetData() override;
  void SaveToXML(IXML* xml) override;
  void LoadFromXML(IXML* xml) override;
  void BeforeDelete() override;
  void BeforeShutdown() override;
  bool BeginUpdates() override;
  void EndUpdates() override;
  bool GetListData(std::string_view Column, std::string_view Row, std::string_view Table, IXML* xml) override;

  // What Configure does on OK: the tree emptied and the settings taken under FLock, the
  // connection closed before and opened after, outside it.
  void ApplySettings(const TConsoliaSettings& Settings) override;
  // Bytes as the reader thread hands them on, on a stream of their own (tests, benchmarks).
  void ReceiveForTest(std::string_view Bytes);
  // One pass of the announcer (tests).
  void Announce();
  bool DataChangedFlag();

 private:
  class TChannel;

  // IInputSink
  std::unique_ptr<device::TChannelState> NewChannelState() override;
  void Received(device::TInputChannel& Channel, std::string_view Bytes) override;
  void ChannelConnected(device::TInputChannel& Channel) override;
  void ChannelDisconnected(device::TInputChannel& Channel) override;
  bool ConnectPrecondition() override { return true; }
  void ConnectFailed(const std::string& Error, int FailedCheck) override;
  void ConnectionCheck(int Check) override;

  void ReceiveOn(TChannel& Channel, std::string_view Bytes);
  bool OpenConnection(const TConsoliaSettings& Settings);
  void StartAnnouncer();
  void StopAnnouncer();
  bool LookupLocked(TXMLUnicode* Request, const foundation::TXMLElement* Cell, std::string& Value);

  platform::TTickClock& FClock;
  std::string FData;
  TConsoliaStore FStore;
  std::atomic<bool> FLogging{false};
  std::atomic<std::int32_t> FPort{2222};
  std::unique_ptr<TChannel> FTestChannel;
  // The announcer.
  std::mutex FAnnouncerLock;
  std::thread FAnnouncer;
  std::atomic<bool> FAnnouncerStop{false};
  platform::TEvent FAnnouncerWake;
  device::TDeviceInput FInput{*this, FClock};
};

}  // namespace quillan::plugins::consolia
