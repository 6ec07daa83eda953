// One scope's hold of a PZLock: taken by the constructor, released by the
// destructor, so an early return cannot leave the lock held.
//
// The get may fail (an invalid lock, busy with noWait, or an exclusive ask
// refused while others share): then nothing is held and nothing is
// released. Callers test Held() before they touch what the lock guards.
#ifndef FOUNDATION_PZLOCKGUARD_H
#define FOUNDATION_PZLOCKGUARD_H

#include "foundation/PZLock.h"

class PZLockGuard {
 public:
  // `lock` must outlive the guard. `mode` 1 asks for exclusive use, any
  // other value for shared use (as PZLock::get).
  explicit PZLockGuard(PZLock& lock, int mode = 1, int noWait = 0)
      : lock_(lock), mode_(mode), result_(lock.get(mode, noWait)) {}
  ~PZLockGuard() { Release(); }
  PZLockGuard(const PZLockGuard&) = delete;
  PZLockGuard& operator=(const PZLockGuard&) = delete;

  // True when the get succeeded and the level is still held.
  bool Held() const { return result_ == 0; }
  // The result of PZLock::get (0 when held).
  int Result() const { return result_; }

  // Gives the level back before the end of the scope; later calls do
  // nothing.
  void Release() {
    if (result_ != 0) return;
    lock_.release(mode_ == 1 ? 1 : 3);
    result_ = -1;
  }

 private:
  PZLock& lock_;  // not owned
  int mode_;      // mode asked for
  int result_;    // of the get; -1 once released
};

#endif  // FOUNDATION_PZLOCKGUARD_H
