#pragma once

// What every device source object shares of IQuillan.
//
// TDeviceQuillanBase: the contract's source base (name and user data, the wrapper link,
// the lock FLock that guards the source's state, the single unnamed table, and the
// operations a device source leaves empty). TDeviceSourceBase adds the Description/Values
// sources' part: the one lock requests hold from BeginGetData to EndGetData, browse and list
// as its grid, and the receive logging their settings choose. TConfiguredSource adds to the contract's settings source (the settings
// a source keeps under FLock, the dialog that edits a copy of them) whether its transport
// is open and the reconfigure rule.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "contract/quillan_interfaces.h"
#include "contract/settings_source.h"
#include "contract/source_base.h"
#include "plugins/DeviceKit/device_input.h"
#include "plugins/DeviceKit/grid_request.h"
#include "plugins/DeviceKit/received_bytes.h"
#include "plugins/DeviceKit/wrapper_link.h"

namespace quillan::plugins::device {

using TDeviceQuillanBase = contract::TQuillanSourceBase;

class TDeviceSourceBase : public TDeviceQuillanBase {
 public:
  using TDeviceQuillanBase::TDeviceQuillanBase;

  std::int32_t GetRepresentMode() override { return contract::rmGrid; }
  // The host calls browse and list without BeginGetData: WriteGrid takes the lock itself.
  bool GetBrowseData(foundation::TXMLUnicode*, std::string_view, contract::IXML* xml) override {
    WriteGrid(xml);
    return true;
  }

 protected:
  virtual void WriteGrid(contract::IXML* xml) = 0;

  // Logs Bytes by the receive-logging mode.
  void LogReceived(std::string_view Bytes) {
    device::LogReceived(static_cast<TLogMode>(FLogMode.load(std::memory_order_relaxed)), Bytes,
                        [&](const std::string& Line) { FLink.Log(false, Line); });
  }

  // The receive-logging mode (TLogMode) of the settings, read by the receive path before it
  // takes FLock; set with the settings.
  std::atomic<std::int32_t> FLogMode{0};
};

// TBase: TDeviceSourceBase or TDeviceQuillanBase (or a class between them and the source).
template <class TSettings, class TBase = TDeviceSourceBase>
class TConfiguredSource : public contract::TSettingsSource<TSettings, std::function<bool(TSettings& Settings)>, TBase> {
  using TSettingsBase = contract::TSettingsSource<TSettings, std::function<bool(TSettings& Settings)>, TBase>;

 public:
  // Shows the setup dialog on Settings; true (Settings written) on OK.
  using TDialogRunner = std::function<bool(TSettings& Settings)>;

  using TSettingsBase::TSettingsBase;

  bool Connected() {
    std::lock_guard lock(this->FLock);
    return FConnected;
  }
  virtual void ApplySettings(const TSettings& Settings) = 0;

  // The dialog on a copy of the settings; OK applies the copy. The transport stays open
  // while the dialog is shown.
  bool Configure() override {
    TDialogRunner runner;
    TSettings copy;
    this->TakeDialog(runner, copy);
    if (!runner || !runner(copy)) return false;
    ApplySettings(copy);
    return true;
  }

 protected:
  // The reconfigure rule, one reconfiguration at a time: Input stopped; Settings taken and
  // Apply run under FLock, not connected; Open run outside it; its result (and Opened with
  // it) under FLock again. Returns Open's result.
  template <class TApply, class TOpen, class TOpened>
  bool ApplyAndOpen(TDeviceInput& Input, const TSettings& Settings, TApply&& Apply, TOpen&& Open, TOpened&& Opened) {
    std::lock_guard config(FConfigLock);
    const bool open = Reconfigure(
        Input, this->FLock,
        [&] {
          this->FSettings = Settings;
          Apply();
          FConnected = false;
        },
        Open);
    std::lock_guard lock(this->FLock);
    FConnected = open;
    Opened(open);
    return open;
  }
  template <class TApply, class TOpen>
  bool ApplyAndOpen(TDeviceInput& Input, const TSettings& Settings, TApply&& Apply, TOpen&& Open) {
    return ApplyAndOpen(Input, Settings, Apply, Open, [](bool) {});
  }

  std::mutex FConfigLock;  // one reconfiguration at a time
  bool FConnected = false;
};

}  // namespace quillan::plugins::device
