/*
 * Creates the database sources and serialises their refreshes with a lock in two stages.
 * FactoryLock first waits for FTaken, which orders the threads of this process, and then takes the
 * file lock against other processes; FactoryUnlock gives up both.
 */
#include "plugins/ADODBQuill/ado_factory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/named_mutex.h"

namespace quillan::plugins::adodb {

TvoADODBTableCSourceQuillFactory::TvoADODBTableCSourceQuillFactory(TADODialogRunner DialogRunner)
    : TSourceFactory(contract::MakeQuillanUID("ADOS"), kADODBName,
                     "Provides access to all tables within an ADODB Datasource.",
                     [DialogRunner = std::move(DialogRunner)]() -> contract::IQuillan* {
                       return new TvoADODBTableSourceQuill(DialogRunner);
                     }) {
  const std::string file = platform::RuntimeObjectFolder() + "/" + platform::SafeObjectName("voADODB");
  FLockFile = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

TvoADODBTableCSourceQuillFactory::~TvoADODBTableCSourceQuillFactory() {
  if (FLockFile >= 0) ::close(FLockFile);
}

bool TvoADODBTableCSourceQuillFactory::FactoryLock() {
  {
    std::unique_lock lock(FSemaphoreLock);
    FSemaphoreFree.wait(lock, [&] { return !FTaken; });
    FTaken = true;
  }
  // The threads share one descriptor, and flock does not block on a lock its own descriptor
  // already holds, so FTaken must be won first.
  if (FLockFile >= 0)
    while (::flock(FLockFile, LOCK_EX) != 0 && errno == EINTR) {
    }
  return true;
}

bool TvoADODBTableCSourceQuillFactory::FactoryUnlock() {
  std::lock_guard lock(FSemaphoreLock);
  if (!FTaken) return true;
  // Released under the mutex, so LOCK_UN cannot drop a lock the next thread has just taken.
  if (FLockFile >= 0) ::flock(FLockFile, LOCK_UN);
  FTaken = false;
  FSemaphoreFree.notify_one();
  return true;
}

}  // namespace quillan::plugins::adodb
