#pragma once

// What every device source object shares of IQuillan: its name and user data, the wrapper
// link, the one lock requests hold from BeginGetData to EndGetData, the single unnamed table,
// browse and list as its grid, and the operations a device source leaves empty.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "contract/quillan_interfaces.h"
#include "plugins/DeviceKit/grid_request.h"
#include "plugins/DeviceKit/wrapper_link.h"

namespace quillan::plugins::device {

class TDeviceSourceBase : public contract::TInterfacedObject<contract::IQuillan> {
 public:
  explicit TDeviceSourceBase(std::string Name) : FName(std::move(Name)) {}

  void Init(contract::IQuillanWrapper* Wrapper) override { FLink.Link(Wrapper); }
  void UnlinkWrapper() override { FLink.Unlink(); }
  std::int32_t GetRepresentMode() override { return contract::rmGrid; }
  bool GetTables(contract::IXML* xml) override {
    WriteUnnamedTable(xml);
    return true;
  }
  // The host calls browse and list without BeginGetData: WriteGrid takes the lock itself.
  bool GetBrowseData(foundation::TXMLUnicode*, std::string_view, contract::IXML* xml) override {
    WriteGrid(xml);
    return true;
  }
  bool GetListData(std::string_view, std::string_view, std::string_view, contract::IXML* xml) override {
    WriteGrid(xml);
    return true;
  }
  void* GetUserData() override { return FUserData; }
  void SetUserData(void* Value) override { FUserData = Value; }
  std::string GetName() override { return NameCopy(); }
  void SetName(std::string_view Value) override {
    std::lock_guard lock(FLock);
    FName = Value;
  }
  std::string GetLastError() override { return FLink.LastError(); }
  bool GetMultiDataFromXML(foundation::TXMLUnicode*, contract::TResultArray&) override { return false; }
  bool BeginGetData() override {
    FLock.lock();
    return true;
  }
  void EndGetData() override { FLock.unlock(); }
  void BeforeDelete() override {}
  void BeforeShutdown() override {}
  bool BeginUpdates() override { return true; }
  void EndUpdates() override {}
  void GetCaps(contract::TQuillanCaps&) override {}
  void ShowRuntime() override {}
  void PrefetchData(foundation::TXMLUnicode*) override {}

 protected:
  virtual void WriteGrid(contract::IXML* xml) = 0;
  std::string NameCopy() {
    std::lock_guard lock(FLock);
    return FName;
  }

  TWrapperLink FLink;
  std::recursive_mutex FLock;

 private:
  std::string FName;
  void* FUserData = nullptr;
};

}  // namespace quillan::plugins::device
