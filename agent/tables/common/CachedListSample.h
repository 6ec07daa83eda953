// The one shape of a sample over a list the collection thread keeps (the
// monitored queues and channels, the statistics entries):
//
//   lock -> cursor first/next -> fill rows -> AddData, or the first-n/last-n
//   ring -> release the lock -> drain the ring -> close the cursor
//
// An agent describes its walk as a CachedListCursor (how to open, step and
// close its data function's cursor and how to turn the current record into
// rows) and hands it to CachedListSample::Run. The lock is the monitored
// manager's resource lock, exclusive and waiting, held from the first
// cursor call to the end of the walk and never while rows are drained.
//
//   struct Walk : CachedListCursor { ... };
//   CachedListSample sample(*this, firstN_, lastN_, sizeof(vyd_<t>_row));
//   Walk walk(...);
//   sample.Run(VYD_StatisticsManager(), walk);
#pragma once

#include <chrono>
#include <functional>

class CachedListSample;
class CircularBuffer;
class ZBManagerResource;
class wygoz;

class CachedListCursor {
 public:
  virtual ~CachedListCursor() = default;
  // Opens the cursor and moves to the first record; false when there is
  // none (or it could not be had).
  virtual bool First() = 0;
  // Moves to the next record; false at the end.
  virtual bool Next() = 0;
  // Ends whatever the walk left open; called once per Run after the lock is
  // released, whether or not the walk reached the end.
  virtual void Close() = 0;
  // Builds the current record's rows and passes each finished row to
  // sample.Offer; stops early when Offer returns false. A record may give no
  // row at all.
  virtual void Rows(CachedListSample& sample) = 0;
};

class CachedListSample {
 public:
  // `firstN` / `lastN` as read from the request (0 = not asked for).
  CachedListSample(wygoz& table, int firstN, int lastN, unsigned rowSize);
  ~CachedListSample();
  CachedListSample(const CachedListSample&) = delete;
  CachedListSample& operator=(const CachedListSample&) = delete;

  // One sample: see the file comment. A null manager or a ring that cannot
  // be had (Log message 3 "Circular Buffer") gives no rows.
  void Run(ZBManagerResource* manager, CachedListCursor& cursor);

  // One finished row: without limits straight to AddData; with them into
  // the ring when the request's filter accepts it. Returns false once a
  // first-n answer holds its rows, so no further record is read.
  bool Offer(char* row);
  // Whether more rows are wanted (false once first-n rows are kept).
  bool WantsMore() const { return wantsMore_; }

  // How long the last Run held the lock.
  std::chrono::steady_clock::duration LockHeld() const { return lockHeld_; }

 private:
  wygoz& table_;
  int firstN_;
  int lastN_;
  unsigned rowSize_;
  CircularBuffer* ring_ = nullptr;  // during Run with limits only
  bool wantsMore_ = true;
  std::chrono::steady_clock::duration lockHeld_{};
};

// The number of objects an answer will hold, counted under the monitored
// manager's resource lock, raises the allocation default of a situation
// request (sample type 3) without first-n or last-n (above 6, at most 500).
void RaiseAllocationDefault(wygoz& table, int sampleType, int firstN, int lastN, ZBManagerResource* manager,
                            const std::function<int()>& count);

// What a cached-list table reads from its request once: first-n and last-n
// from the PARMA conditions of a situation request (zero for any other), and
// then the allocation default raised as RaiseAllocationDefault does.
void ReadCachedListRequest(wygoz& table, int sampleType, int* firstN, int* lastN, ZBManagerResource* manager,
                           const std::function<int()>& count);
