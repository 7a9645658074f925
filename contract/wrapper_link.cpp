/*
 * Every use of the wrapper is bracketed by Enter, which counts the call under FLock, and Leave,
 * which counts it down; the wrapper itself runs between the two. Unlink clears the pointer, then
 * waits for the count to reach zero. A null from Enter was not counted, so its caller returns
 * without Leave.
 */
#include "contract/wrapper_link.h"

namespace quillan::contract {

void TWrapperLink::Link(IQuillanWrapper* Wrapper) {
  std::lock_guard lock(FLock);
  FWrapper.store(Wrapper);
}

void TWrapperLink::Unlink() {
  std::unique_lock lock(FLock);
  FWrapper.store(nullptr);
  // The wait releases FLock, so Leave can take it to count down. An Unlink from inside a call
  // would wait for its own count of 1.
  FIdle.wait(lock, [&] { return FCalls == 0; });
}

bool TWrapperLink::Linked() const {
  return FWrapper.load() != nullptr;
}

IQuillanWrapper* TWrapperLink::Enter() {
  if (FWrapper.load(std::memory_order_acquire) == nullptr) return nullptr;  // no lock when unlinked
  std::lock_guard lock(FLock);
  // Read again under the lock, since Unlink may have cleared the pointer after the first check.
  IQuillanWrapper* wrapper = FWrapper.load(std::memory_order_relaxed);
  if (wrapper != nullptr) ++FCalls;
  return wrapper;
}

void TWrapperLink::Leave() {
  std::lock_guard lock(FLock);
  if (--FCalls == 0) FIdle.notify_all();
}

void TWrapperLink::Log(bool IsError, std::string_view Text) {
  IQuillanWrapper* wrapper = Enter();
  if (wrapper == nullptr) return;
  try {
    wrapper->AddLogMessage(IsError, Text);
  } catch (...) {
  }
  Leave();
}

void TWrapperLink::DataChanged(std::string_view Table) {
  IQuillanWrapper* wrapper = Enter();
  if (wrapper == nullptr) return;
  try {
    wrapper->DataChanged(Table);
  } catch (...) {
  }
  Leave();
}

std::string TWrapperLink::SourceName() {
  IQuillanWrapper* wrapper = Enter();
  if (wrapper == nullptr) return {};
  std::string name;
  try {
    name = wrapper->GetSourceName();
  } catch (...) {
  }
  Leave();
  return name;
}

bool TWrapperLink::Call(const std::function<void(IQuillanWrapper& Wrapper)>& Body) {
  IQuillanWrapper* wrapper = Enter();
  if (wrapper == nullptr) return false;
  // An exception must not skip Leave, or Unlink would wait forever; the result is true even if
  // Body threw.
  try {
    Body(*wrapper);
  } catch (...) {
  }
  Leave();
  return true;
}

void TWrapperLink::SetLastError(std::string Text) {
  std::lock_guard lock(FLock);
  FLastError = std::move(Text);
}

std::string TWrapperLink::LastError() const {
  std::lock_guard lock(FLock);
  return FLastError;
}

void TWrapperLink::Error(std::string_view Text, bool IsError) {
  {
    // In place: a feed that keeps failing reuses the text's storage.
    std::lock_guard lock(FLock);
    FLastError.assign(Text.data(), Text.size());
  }
  // Logged after the block ends, because Enter locks FLock again and the mutex is not recursive.
  Log(IsError, Text);
}

}  // namespace quillan::contract
