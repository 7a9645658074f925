#pragma once

// The factory of the database source type. Its lock serialises the cache refreshes of all
// database sources of all processes of this user: a binary semaphore in the process and
// an exclusive flock on "voADODB" in the run-time folder across processes.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "contract/quillan_interfaces.h"
#include "contract/source_factory.h"
#include "platform/export.h"
#include "plugins/ADODBQuill/ado_source.h"

namespace quillan::plugins::adodb {

inline constexpr const char* kADODBName = "ADODB Quillan Source";

class QUILLAN_API TvoADODBTableCSourceQuillFactory : public contract::TSourceFactory {
 public:
  explicit TvoADODBTableCSourceQuillFactory(TADODialogRunner DialogRunner = {});
  ~TvoADODBTableCSourceQuillFactory() override;

  bool FactoryLock() override;
  bool FactoryUnlock() override;

 private:
  std::mutex FSemaphoreLock;
  std::condition_variable FSemaphoreFree;
  bool FTaken = false;
  int FLockFile = -1;
};

}  // namespace quillan::plugins::adodb
