#pragma once

#include <atomic>

#include "platform/export.h"

namespace quillan::contract {

// A plain base object with a reference count field. Nothing here acts on the count; owners
// that share an object use it as they agree.
class QUILLAN_API TRefCounted {
 public:
  TRefCounted() = default;
  virtual ~TRefCounted() = default;
  TRefCounted(const TRefCounted&) = delete;
  TRefCounted& operator=(const TRefCounted&) = delete;

  int RefCount() const { return FRefCount.load(); }
  void SetRefCount(int count) { FRefCount.store(count); }

 protected:
  std::atomic<int> FRefCount{0};
};

}  // namespace quillan::contract
