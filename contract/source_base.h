#pragma once

// What most source objects share of IQuillan: the name and user data, the wrapper link (log
// lines, change reports, the last error GetLastError answers), the lock (FLock) that guards
// the source's state, one unnamed table, list data as browse data, and the operations a
// source may leave empty. A source overrides whatever it does otherwise.
//
// The name has a lock of its own: GetName never waits for a source that holds FLock through
// a long read or a batch of updates.

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "contract/quillan_interfaces.h"
#include "contract/table_list.h"
#include "contract/wrapper_link.h"

namespace quillan::contract {

class TQuillanSourceBase : public TInterfacedObject<IQuillan> {
 public:
  explicit TQuillanSourceBase(std::string Name) : FName(std::move(Name)) {}

  void Init(IQuillanWrapper* Wrapper) override { FLink.Link(Wrapper); }
  void UnlinkWrapper() override { FLink.Unlink(); }
  void* GetUserData() override { return FUserData.load(); }
  void SetUserData(void* Value) override { FUserData.store(Value); }
  std::string GetName() override { return NameCopy(); }
  void SetName(std::string_view Value) override {
    std::lock_guard lock(FNameLock);
    FName = Value;
  }
  std::string GetLastError() override { return FLink.LastError(); }
  bool GetTables(IXML* xml) override {
    WriteUnnamedTable(xml);
    return true;
  }
  bool GetListData(std::string_view, std::string_view, std::string_view Table, IXML* xml) override {
    return GetBrowseData(nullptr, Table, xml);
  }
  bool GetMultiDataFromXML(foundation::TXMLUnicode*, TResultArray&) override { return false; }
  // A request holds FLock from BeginGetData to EndGetData.
  bool BeginGetData() override {
    FLock.lock();
    return true;
  }
  void EndGetData() override { FLock.unlock(); }
  void BeforeDelete() override {}
  void BeforeShutdown() override {}
  bool BeginUpdates() override { return true; }
  void EndUpdates() override {}
  void GetCaps(TQuillanCaps&) override {}
  void ShowRuntime() override {}
  void PrefetchData(foundation::TXMLUnicode*) override {}

 protected:
  std::string NameCopy() {
    std::lock_guard lock(FNameLock);
    return FName;
  }

  TWrapperLink FLink;
  std::recursive_mutex FLock;

 private:
  std::mutex FNameLock;
  std::string FName;
  std::atomic<void*> FUserData{nullptr};
};

}  // namespace quillan::contract
