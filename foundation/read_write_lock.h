#pragma once

// A lock many readers share and a writer takes alone. A waiting writer holds off new
// readers, so a steady stream of readers cannot starve it; in exchange a thread must never
// take the shared side twice (it would wait behind a writer that waits for it).

#include <pthread.h>

#include <system_error>

namespace quillan::foundation {

class TReadWriteLock {
 public:
  TReadWriteLock() {
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    const int error = pthread_rwlock_init(&FLock, &attr);
    pthread_rwlockattr_destroy(&attr);
    if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_rwlock_init");
  }
  ~TReadWriteLock() { pthread_rwlock_destroy(&FLock); }
  TReadWriteLock(const TReadWriteLock&) = delete;
  TReadWriteLock& operator=(const TReadWriteLock&) = delete;

  // Lockable and SharedLockable, for std::lock_guard, std::unique_lock and std::shared_lock.
  void lock() noexcept { pthread_rwlock_wrlock(&FLock); }
  void unlock() noexcept { pthread_rwlock_unlock(&FLock); }
  void lock_shared() noexcept { pthread_rwlock_rdlock(&FLock); }
  void unlock_shared() noexcept { pthread_rwlock_unlock(&FLock); }

 private:
  pthread_rwlock_t FLock;
};

}  // namespace quillan::foundation
