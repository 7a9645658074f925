#pragma once

// A source's link to its host wrapper, usable from any thread: log lines, change reports
// and the last-error text. Unlink waits for the calls in flight and lets no new call
// through, so no thread reaches a wrapper the host has taken back. No lock is held while
// the wrapper is called (the host may call back into the source).

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "contract/quillan_interfaces.h"
#include "platform/export.h"

namespace quillan::contract {

class QUILLAN_API TWrapperLink {
 public:
  void Link(IQuillanWrapper* Wrapper);
  // Not from inside a call through the link.
  void Unlink();
  bool Linked() const;

  void Log(bool IsError, std::string_view Text);
  void DataChanged(std::string_view Table = {});
  std::string SourceName();
  // Body with the wrapper, which cannot be unlinked meanwhile; false (Body not run) when
  // none is linked. What Body throws is dropped.
  bool Call(const std::function<void(IQuillanWrapper& Wrapper)>& Body);

  void SetLastError(std::string Text);
  std::string LastError() const;
  // FLastError := Text, then logged.
  void Error(std::string_view Text, bool IsError = true);

 private:
  IQuillanWrapper* Enter();
  void Leave();

  mutable std::mutex FLock;
  std::condition_variable FIdle;
  std::atomic<IQuillanWrapper*> FWrapper{nullptr};  // changed under FLock
  int FCalls = 0;
  std::string FLastError;
};

}  // namespace quillan::contract
