/*
 * Walks a cached list under the manager's resource lock and passes its rows to the table. Run
 * drives the cursor, whose Rows calls back into Offer; Offer adds the row directly or keeps it in
 * the ring, and its answer in wantsMore_ ends the walk. Ring rows reach the table only after the
 * lock is released.
 */
#include "tables/common/CachedListSample.h"

#include <optional>

#include "tables/common/CircularBuffer.h"
#include "tables/common/ResourceLockHold.h"
#include "tables/common/TableAgentCommon.h"
#include "vog/wygoz.h"

CachedListSample::CachedListSample(wygoz& table, int firstN, int lastN, unsigned rowSize)
    : table_(table), firstN_(firstN > 0 ? firstN : 0), lastN_(lastN > 0 ? lastN : 0), rowSize_(rowSize) {}

CachedListSample::~CachedListSample() { delete ring_; }

bool CachedListSample::Offer(char* row) {
  if (!wantsMore_) return false;
  if (ring_ == nullptr) {
    table_.AddData(row, 1);
    return true;
  }
  wantsMore_ = OfferRow(table_, *ring_, row, firstN_);
  return wantsMore_;
}

void CachedListSample::Run(ZBManagerResource* manager, CachedListCursor& cursor) {
  // State of an earlier Run is cleared first, so a null manager leaves LockHeld() at zero.
  lockHeld_ = {};
  wantsMore_ = true;
  delete ring_;
  ring_ = nullptr;
  if (manager == nullptr) return;
  // The ring is made before the lock is taken: a failure then costs no
  // cursor and no lock time, and the sample gives no rows either way.
  if (firstN_ > 0 || lastN_ > 0) {
    ring_ = FirstnLastnBuffer(firstN_, lastN_, rowSize_);
    if (ring_ == nullptr) return;
  }
  {
    const auto start = std::chrono::steady_clock::now();
    ResourceLockHold lock(manager);
    for (bool have = cursor.First(); have && wantsMore_; have = cursor.Next()) {
      cursor.Rows(*this);
      // Tested before the loop steps, so a filled first-n answer costs no further Next call.
      if (!wantsMore_) break;
    }
    lockHeld_ = std::chrono::steady_clock::now() - start;
  }
  if (ring_ != nullptr) {
    DrainRows(table_, *ring_);
    delete ring_;
    ring_ = nullptr;
  }
  // Reached even when First found nothing; the early returns above skip it because no cursor call
  // was made.
  cursor.Close();
}

void RaiseAllocationDefault(wygoz& table, int sampleType, int firstN, int lastN, ZBManagerResource* manager,
                            const std::function<int()>& count) {
  if (sampleType != IntfSample_Situation || firstN != 0 || lastN != 0 || manager == nullptr || !count) return;
  int n = 0;
  {
    ResourceLockHold lock(manager);
    n = count();
  }
  ApplyAllocationDefault(table, n);
}

void ReadCachedListRequest(wygoz& table, int sampleType, int* firstN, int* lastN, ZBManagerResource* manager,
                           const std::function<int()>& count) {
  *firstN = *lastN = 0;
  if (sampleType != IntfSample_Situation) return;
  FLT1_FILTERINFO* info = nullptr;
  while (table.GetFilterInfo(&info) == 0) ReadParma(info, sampleType, firstN, lastN);
  // Must follow the filter loop, since a limit found there suppresses the raise.
  RaiseAllocationDefault(table, sampleType, *firstN, *lastN, manager, count);
}
