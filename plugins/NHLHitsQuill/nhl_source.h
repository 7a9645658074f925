#pragma once

// TNHLHITSSource: the statistics stream of a game, pipe-separated records framed STX..ETX,
// over a serial port, a TCP server or UDP. The transports' threads only frame; each whole
// message is posted to the window thread, where it is parsed, kept by its record type's
// container and written as that type's table. A save thread stores changed tables in the
// data folder and reports the change; a window timer purges the game after a long silence.
//
// Locking: FLock guards the table list, every table's document and changed flag and the
// settings. Containers and the recorder's callback live on the window thread.
// The transports are closed outside FLock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "contract/quillan_interfaces.h"
#include "contract/settings_source.h"
#include "foundation/threads.h"
#include "foundation/xml_document.h"
#include "platform/event.h"
#include "platform/export.h"
#include "platform/tick_clock.h"
#include "platform/window_thread.h"
#include "plugins/DeviceKit/device_input.h"
#include "plugins/DeviceKit/feed_timing.h"
#include "plugins/DeviceKit/window_poster.h"
#include "plugins/NHLHitsQuill/nhl_record_game.h"
#include "plugins/NHLHitsQuill/nhl_records.h"
#include "plugins/NHLHitsQuill/nhl_settings.h"

namespace quillan::plugins::nhl {

using contract::IXML;
using contract::TQuillanCaps;
using foundation::TXMLUnicode;

inline constexpr const char* kNHLName = "NHL Hits Quillan Source";
inline constexpr const char* kNHLDescription = "Provides access to streamed NHL Hits data sources.";
inline constexpr std::uint32_t kNHLUID = contract::MakeQuillanUID("NHLH");
inline constexpr std::size_t kMaxMessage = 4095;  // bytes between STX and ETX
inline constexpr std::int64_t kSaveDelayMs = 750;
inline constexpr int kResetTimerMs = 60000;

// The nine tables, in the order the save thread stores them.
inline constexpr const char* kStoreOrder[] = {"GoalData",     "GoalieData",         "OnIceData",
                                              "PenaltyData",  "PlayersData",        "ShootoutData",
                                              "ShootoutLineupData", "TeamData",     "ThreeStarsData"};
// ... and the order they are loaded in.
inline constexpr const char* kLoadOrder[] = {"GoalData",    "GoalieData",   "TeamData",
                                             "PlayersData", "OnIceData",    "PenaltyData",
                                             "ShootoutData", "ShootoutLineupData", "ThreeStarsData"};

// The runtime window as the source sees it (the widgets are in ui/).
class INHLRuntimeWindow {
 public:
  virtual ~INHLRuntimeWindow() = default;
  // The containers whose values the window shows; null unbinds.
  virtual void Bind(const TOnIceData* IceData, const TTeamData* TeamData) = 0;
  virtual void LogMessage(const std::string& Line) = 0;
  virtual void ResetMainForm() = 0;
  virtual void Show() = 0;
};
using TRuntimeWindowMaker = std::function<std::unique_ptr<INHLRuntimeWindow>()>;

struct TTable {
  std::string Name;
  std::unique_ptr<TXMLUnicode> XML = std::make_unique<TXMLUnicode>();
  bool FChanged = false;
};

class QUILLAN_API TNHLHITSSource : public contract::TSettingsSource<TNHLHITSConfig, TNHLDialogRunner>,
                                  private device::IInputSink {
 public:
  // Window: the thread that parses and runs the timer (the host's when null). DataRoot:
  // where relative and drive-letter data folders lie.
  explicit TNHLHITSSource(platform::TTickClock& Clock = platform::TTickClock::Default(),
                          platform::TWindowThread* Window = nullptr, std::string DataRoot = ServerDataRoot());
  ~TNHLHITSSource() override;

  // IQuillan
  std::int32_t GetRepresentMode() override;
  bool GetTables(IXML* xml) override;
  bool GetBrowseData(TXMLUnicode* Request, std::string_view Table, IXML* xml) override;
  bool Configure() override;
  std::string GetConfigDescription() override;
  bool GetDataFromXML(TXMLUnicode* Request, std::string& Data) override;
  void SaveToXML(IXML* xml) override;
  void LoadFromXML(IXML* xml) override;
  void GetCaps(TQuillanCaps& Caps) override;
  void ShowRuntime() override;

  void SetRuntimeWindowMaker(TRuntimeWindowMaker Maker);

  // Opens the configured transport; true when it is open.
  bool Connect();
  void Disconnect();
  bool Connected() const { return FConnected.load(); }
  // One message (the bytes between STX and ETX) on the window thread; false when rejected.
  bool ProcessMessage(std::string_view Bytes);
  // Clears the containers, deletes the stored tables and reports the change.
  void PurgeData();
  // The reset timer's tick: purges once the feed was silent for HoursToReset hours.
  void CheckReset();

  // The folder tables and recordings go to ("" when the stored text was refused).
  std::string DataFolder();
  std::uint16_t BoundPort() const { return FInput.BoundPort(); }
  // Bytes as one chunk of a stream of their own, framed on the calling thread (tests,
  // benchmarks); whole messages are posted to the window thread as from a transport.
  void ReceiveForTest(std::string_view Bytes);
  // The table's document as XML text ("" when there is no such table).
  std::string TableText(std::string_view Name);
  std::size_t TableCount();
  TRecordGame& Recorder() { return FRecordGame; }

  TGoalData GoalData;
  TGoalieData GoalieData;
  TTeamData TeamData;
  TPlayersData PlayersData;
  TOnIceData OnIceData;
  TPenaltyData PenaltyData;
  TShootoutData ShootoutData;
  TShootoutLineupData ShootoutLineupData;
  TThreeStarsData ThreeStarsData;

 private:
  class TChannel;
  friend class TChannel;
  friend class TRuntimeWindowSlot;

  // IInputSink
  std::unique_ptr<device::TChannelState> NewChannelState() override;
  void Received(device::TInputChannel& Channel, std::string_view Bytes) override;
  void ChannelConnected(device::TInputChannel& Channel) override;
  void ChannelDisconnected(device::TInputChannel& Channel) override;

  void MessageFramed(std::string_view Message);
  void HandleMessage(const std::string& Message);
  TTable* FindTable(std::string_view Name, bool Create);  // under FLock, exact name
  TTable* FindTableFold(std::string_view Name);          // under FLock, case-blind
  template <class TContainer>
  void Rebuild(const char* Table, const TContainer& Container);
  void SaveRun();
  void LoadTables();
  void ApplyRecorder(const TNHLHITSConfig& Config);
  void ClearRuntimeWindow();
  bool GetValue(std::string_view Table, std::string_view Column, std::string_view Row);

  platform::TTickClock& FClock;
  platform::TWindowThread& FWindow;
  const std::string FDataRoot;
  std::string FFolder;  // resolved DataFolder
  std::vector<std::unique_ptr<TTable>> FTables;
  std::string FData;
  TXMLUnicode* FXML = nullptr;
  std::atomic<bool> FConnected{false};
  std::atomic<bool> FPendingChange{false};  // a rebuild or purge the save thread has not reported
  device::TStaleMonitor FResetMonitor{4 * 3600000LL};
  std::mutex FRecordLock;  // the recorder's switches and file (the window thread writes)
  TRecordGame FRecordGame;
  TRuntimeWindowMaker FWindowMaker;
  std::unique_ptr<TChannel> FTestChannel;
  platform::TEvent FStopSave;
  foundation::TSignalThread FSaveTimer{"SaveThread"};
  device::TWindowPoster FPoster;
  device::TDeviceInput FInput{*this};
};

}  // namespace quillan::plugins::nhl
