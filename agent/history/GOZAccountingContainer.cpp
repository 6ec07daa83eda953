/*
 * Answers row requests from two record lists by giving the shared asrequest walks a filter and a
 * row source for each table. A history request (type 2, or history 1 for detail) sets a reader
 * flag that stays set in the container. CheckLists hands those flags to the pruning, so such a
 * request also affects which records are kept.
 */
#include "history/GOZAccountingContainer.h"

#include <cstddef>
#include <cstring>

#include "history/GOZASRequestWalk.h"
#include "history/GOZQueueAccounting.h"
#include "history/GOZZBIAccounting.h"
#include "tables/rows/vyd_qmq_acct_asrow.h"
#include "tables/rows/vyd_qmzbiacct_asrow.h"

namespace {

// Exact, case-sensitive match of the whole text: filter "PAY" does not pass "PAYROLL".
bool Passes(const char* filter, const char* value) {
  return filter == nullptr || filter[0] == '\0' || std::strcmp(filter, value) == 0;
}

}  // namespace

void GOZAccountingContainer::CheckLists() {
  zbiAccounting_.check(keepCount_, zbiAccountingReader, messageDetailReader, callDetailReader);
  // No getter here takes call detail from queue records, so that mark is not required of them.
  queueAccounting_.check(keepCount_, queueAccountingReader, messageDetailReader, 0);
}

int GOZAccountingContainer::GetZBIAccounting(wygoz* agent, char* templateRow, int type,
                                             const char* applicationFilter) {
  // Set before the walk because GetData is handed this row; type 3, say, is still written, though
  // the walk then returns 0.
  asrequest::SetQueryType(templateRow, offsetof(vyd_qmzbiacct_asrow, querytype), type);
  return asrequest::MainWalk<GOZZBIAccounting>(
      zbiAccounting_, type, keepCount_, &zbiAccountingReader,
      [&](GOZZBIAccounting* r) { return Passes(applicationFilter, r->ApplicationName()); },
      [&](GOZZBIAccounting* r, int history) { return r->GetData(agent, templateRow, history); });
}

int GOZAccountingContainer::GetQueueAccounting(wygoz* agent, char* templateRow, int type,
                                               const char* applicationFilter, const char* queueFilter) {
  asrequest::SetQueryType(templateRow, offsetof(vyd_qmq_acct_asrow, querytype), type);
  // History collection takes every queue of the unread records.
  const char* filter = type == 2 ? "" : queueFilter;
  // A record without rows for the queue filter does not count towards keepCount_, so the walk goes
  // on to older ones. Type 2 skips the application filter too.
  return asrequest::MainWalk<GOZQueueAccounting>(
      queueAccounting_, type, keepCount_, &queueAccountingReader,
      [&](GOZQueueAccounting* r) { return Passes(applicationFilter, r->ApplicationName()); },
      [&](GOZQueueAccounting* r, int history) { return r->GetData(agent, templateRow, filter, history); });
}

int GOZAccountingContainer::GetZBIDetail_Message(wygoz* agent, char* templateRow, std::int32_t sampleHandle,
                                                 int history) {
  return asrequest::DetailWalk<GOZZBIAccounting>(
      zbiAccounting_, history, &messageDetailReader, [&](GOZZBIAccounting* r, int h) {
        // Answering 0 keeps the walk looking; history 1 ignores the handle.
        if (h == 0 && r->SampleHandle() != sampleHandle) return 0;
        return r->GetMessageData(agent, templateRow, h);
      });
}

int GOZAccountingContainer::GetZBIDetail_Call(wygoz* agent, char* templateRow, std::int32_t sampleHandle,
                                              int history) {
  return asrequest::DetailWalk<GOZZBIAccounting>(
      zbiAccounting_, history, &callDetailReader, [&](GOZZBIAccounting* r, int h) {
        if (h == 0 && r->SampleHandle() != sampleHandle) return 0;
        return r->GetCallData(agent, templateRow, h);
      });
}

// The handle goes down to the record because its groups may carry their own. The reader flag is
// shared with GetZBIDetail_Message.
int GOZAccountingContainer::GetQueueDetail(wygoz* agent, char* templateRow, std::int32_t sampleHandle,
                                           int history) {
  return asrequest::DetailWalk<GOZQueueAccounting>(
      queueAccounting_, history, &messageDetailReader,
      [&](GOZQueueAccounting* r, int h) { return r->GetMessageData(agent, templateRow, sampleHandle, h); });
}
