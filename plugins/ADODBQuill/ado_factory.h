#pragma once

// The factory of the database source type. Its lock serialises the cache refreshes of all
// database sources of all processes of this user: a binary semaphore in the process and
// an exclusive flock on "voADODB" in the run-time folder across processes.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "contract/quillan_interfaces.h"
#include "platform/export.h"
#include "plugins/ADODBQuill/ado_source.h"

namespace quillan::plugins::adodb {

inline constexpr const char* kADODBName = "ADODB Quillan Source";

class QUILLAN_API TvoADODBTableCSourceQuillFactory : public contract::TInterfacedObject<contract::IQuillanFactory> {
 public:
  explicit TvoADODBTableCSourceQuillFactory(TADODialogRunner DialogRunner = {});
  ~TvoADODBTableCSourceQuillFactory() override;

  std::uint32_t GetUID() override;
  std::string GetName() override;
  std::string GetDescription() override;
  bool CreateQuillan(contract::TInterfacePtr<contract::IQuillan>& Quillan) override;
  std::string GetLastError() override;
  bool FactoryLock() override;
  bool FactoryUnlock() override;

 private:
  TADODialogRunner FDialogRunner;
  std::string FLastError;
  std::mutex FSemaphoreLock;
  std::condition_variable FSemaphoreFree;
  bool FTaken = false;
  int FLockFile = -1;
};

}  // namespace quillan::plugins::adodb
