/*
 * Answers table requests from three lists of statistics records and prunes those lists. Each main
 * getter writes the query type into the caller's template row, then lets a shared walk call back
 * into the records' data methods. The detail getters use a second walk, without a query type, and
 * take a sample handle to narrow the result. Every walk receives the address of a reader flag, and
 * CheckLists passes the same flags to the pruning.
 */
#include "history/GOZStatisticsContainer.h"

#include <cstddef>

#include "history/GOZASRequestWalk.h"
#include "history/GOZChannelStatistics.h"
#include "history/GOZQueueStatistics.h"
#include "history/GOZZBIStatistics.h"
#include "tables/rows/vyd_qmch_stat_asrow.h"
#include "tables/rows/vyd_qmq_stat_asrow.h"
#include "tables/rows/vyd_qmzbistat_asrow.h"

namespace {
template <class Record>
bool Any(Record*) { return true; }
}  // namespace

// Message detail is served from both the ZB API and the queue list, so its one flag goes to both
// checks; a 0 stands where a list has no detail getter of that kind.
void GOZStatisticsContainer::CheckLists() {
  zbiStatistics_.check(keepCount_, zbiStatisticsReader, messageDetailReader, callDetailReader);
  queueStatistics_.check(keepCount_, queueStatisticsReader, messageDetailReader, 0);
  channelStatistics_.check(keepCount_, channelStatisticsReader, 0, 0);
}

int GOZStatisticsContainer::GetZBIStatistics(wygoz* agent, char* templateRow, int type) {
  // Set before the walk, because GetData is handed this same row.
  asrequest::SetQueryType(templateRow, offsetof(vyd_qmzbistat_asrow, querytype), type);
  return asrequest::MainWalk<GOZZBIStatistics>(
      zbiStatistics_, type, keepCount_, &zbiStatisticsReader, Any<GOZZBIStatistics>,
      [&](GOZZBIStatistics* r, int history) { return r->GetData(agent, templateRow, history); });
}

int GOZStatisticsContainer::GetQueueStatistics(wygoz* agent, char* templateRow, int type, const char* queueFilter) {
  asrequest::SetQueryType(templateRow, offsetof(vyd_qmq_stat_asrow, querytype), type);
  return asrequest::MainWalk<GOZQueueStatistics>(
      queueStatistics_, type, keepCount_, &queueStatisticsReader, Any<GOZQueueStatistics>,
      [&](GOZQueueStatistics* r, int history) { return r->GetData(agent, templateRow, history, queueFilter); });
}

int GOZStatisticsContainer::GetData_Channel(wygoz* agent, char* templateRow, int type, const char* channelFilter) {
  asrequest::SetQueryType(templateRow, offsetof(vyd_qmch_stat_asrow, querytype), type);
  return asrequest::MainWalk<GOZChannelStatistics>(
      channelStatistics_, type, keepCount_, &channelStatisticsReader, Any<GOZChannelStatistics>,
      [&](GOZChannelStatistics* r, int history) { return r->GetData(agent, templateRow, history, channelFilter); });
}

int GOZStatisticsContainer::GetZBIDetail(wygoz* agent, char* templateRow, std::int32_t sampleHandle, int history) {
  return asrequest::DetailWalk<GOZZBIStatistics>(
      zbiStatistics_, history, &messageDetailReader, [&](GOZZBIStatistics* r, int h) {
        // The handle selects a record only while h is 0: a requested handle of 7 skips a record
        // with handle 9 at h 0, but not at h 1.
        if (h == 0 && r->SampleHandle() != sampleHandle) return 0;
        return r->GetMessageData(agent, templateRow, h);
      });
}

int GOZStatisticsContainer::GetZBIDetail_Call(wygoz* agent, char* templateRow, std::int32_t sampleHandle,
                                              int history) {
  return asrequest::DetailWalk<GOZZBIStatistics>(
      zbiStatistics_, history, &callDetailReader, [&](GOZZBIStatistics* r, int h) {
        if (h == 0 && r->SampleHandle() != sampleHandle) return 0;
        return r->GetCallData(agent, templateRow, h);
      });
}

int GOZStatisticsContainer::GetQueueDetail_Message(wygoz* agent, char* templateRow, std::int32_t sampleHandle,
                                                   int history) {
  // No handle comparison here, unlike the ZB API getters: the handle goes to the record together
  // with h.
  return asrequest::DetailWalk<GOZQueueStatistics>(
      queueStatistics_, history, &messageDetailReader,
      [&](GOZQueueStatistics* r, int h) { return r->GetMessageData(agent, templateRow, sampleHandle, h); });
}
