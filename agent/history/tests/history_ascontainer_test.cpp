// The accounting and statistics containers as the table agents see them:
// request types, keep count, history marks of separate consumers and the
// detail lookups by sample handle.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "as_fixture.h"
#include "history/GOZAccountingContainer.h"
#include "history/GOZQueueAccounting.h"
#include "history/GOZStatisticsContainer.h"
#include "history/GOZZBIAccounting.h"
#include "history/GOZZBIStatistics.h"
#include "tables/rows/vyd_qmq_acct_asrow.h"
#include "tables/rows/vyd_qmzbiacct_asrow.h"
#include "tables/rows/vyd_qmzbicdet_asrow.h"
#include "tables/rows/vyd_qmzbimdet_asrow.h"
#include "tables/rows/vyd_qmzbistat_asrow.h"

namespace {

using astest::Pair;
using astest::Param;
using astest::RowCollector;
using astest::Text;

// Fills accounting and statistics containers with records parsed from hand-built PCF messages,
// then asks for rows as a table agent would. A request goes in with a row template and a
// RowCollector; the container fills the template and the collector gathers the resulting rows,
// which the tests read back by row type. Calls build on each other within a test: a history read
// marks records as taken for its own consumer, so a repeated read yields nothing new, and
// CheckLists trims a list according to those marks and the keep count.
struct Template {
  // Aligned because it is viewed as a row struct through a cast, and large enough to serve as the
  // template for the different row types used here.
  alignas(8) char bytes[1024] = {};
};

// The message is freed on return, so the record must hold its own parsed values. The record comes
// back as a raw pointer, which the callers hand to Append and do not delete.
template <class Record>
Record* Parsed(std::int32_t command, std::vector<Param> params) {
  std::unique_ptr<PCFMessage> m(astest::Message(command, astest::Interval(std::move(params))));
  auto* record = new Record();
  record->parsePCF(m.get());
  return record;
}

// Accounting records of applications "A1".."An" (n oldest first); each
// queue record has one group for queue "Q<i>", only even ones "EVEN".
void FillAccounting(GOZAccountingContainer& c, int n) {
  for (int i = 1; i <= n; ++i) {
    const std::string app = std::string("A").append(std::to_string(i));
    c.ZBIAccounting().Append(Parsed<GOZZBIAccounting>(167, {Param::Str(3024, app), Pair(735, i, 0)}));
    // With n = 5 the queues are Q1, EVEN, Q3, EVEN, Q5, so the newest record for EVEN is A4 and
    // not the newest of all.
    const std::string q = i % 2 == 0 ? "EVEN" : std::string("Q").append(std::to_string(i));
    c.QueueAccounting().Append(Parsed<GOZQueueAccounting>(
        168, {Param::Str(3024, app), Param::Group(8010, {Param::Str(2016, q), Pair(735, i, 0)})}));
  }
}

// Keeps the order of delivery, so comparing the result checks newest-first order as well as
// content.
std::vector<std::string> Apps(const RowCollector& rows) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < rows.Count(); ++i) out.push_back(Text(rows.At<vyd_qmzbiacct_asrow>(i).app_name));
  return out;
}

TEST(Containers, request_types_zero_one_two_and_the_keep_count) {
  GOZAccountingContainer c;
  // Five records against a keep count of 3: type 0 gives the newest one, type 1 the newest three.
  // The filtered request still finds A2, the fourth newest, so the count does not hide older
  // matches.
  c.SetKeepCount(3);
  FillAccounting(c, 5);
  Template t;
  auto* row = reinterpret_cast<vyd_qmzbiacct_asrow*>(t.bytes);
  RowCollector rows(sizeof(vyd_qmzbiacct_asrow));

  EXPECT_EQ(c.GetZBIAccounting(&rows, t.bytes, 0, ""), 1);
  EXPECT_EQ(Apps(rows), (std::vector<std::string>{"A5"}));
  EXPECT_EQ(rows.At<vyd_qmzbiacct_asrow>(0).querytype, 0);
  rows.Clear();
  EXPECT_EQ(c.GetZBIAccounting(&rows, t.bytes, 1, nullptr), 1);
  EXPECT_EQ(Apps(rows), (std::vector<std::string>{"A5", "A4", "A3"}));
  rows.Clear();
  EXPECT_EQ(c.GetZBIAccounting(&rows, t.bytes, 1, "A2"), 1);
  EXPECT_EQ(Apps(rows), (std::vector<std::string>{"A2"}));
  rows.Clear();
  EXPECT_EQ(c.GetZBIAccounting(&rows, t.bytes, -1, ""), 0);
  // A request of type -1 delivers no row and returns 0, yet the template itself is marked with the
  // type.
  EXPECT_EQ(row->querytype, -1);
  EXPECT_EQ(c.GetZBIAccounting(&rows, t.bytes, 3, ""), 0);
  EXPECT_EQ(rows.Count(), 0u);

  // History: every unread record once, newest first, whatever the filter.
  EXPECT_EQ(c.GetZBIAccounting(&rows, t.bytes, 2, "A2"), 1);
  EXPECT_EQ(Apps(rows), (std::vector<std::string>{"A5", "A4", "A3", "A2", "A1"}));
  // The first history read also registers this consumer, and the next one succeeds with no rows
  // because all five are marked as read.
  EXPECT_EQ(c.zbiAccountingReader, 1);
  EXPECT_EQ(rows.At<vyd_qmzbiacct_asrow>(0).querytype, 2);
  rows.Clear();
  EXPECT_EQ(c.GetZBIAccounting(&rows, t.bytes, 2, ""), 1);
  EXPECT_EQ(rows.Count(), 0u);
}

TEST(Containers, queue_filter_skips_to_the_newest_record_with_a_matching_group) {
  GOZAccountingContainer c;
  FillAccounting(c, 5);
  Template t;
  RowCollector rows(sizeof(vyd_qmq_acct_asrow));
  // The newest record, A5, has no group for EVEN and is passed over instead of ending the search
  // with an empty answer.
  EXPECT_EQ(c.GetQueueAccounting(&rows, t.bytes, 0, "", "EVEN"), 1);
  ASSERT_EQ(rows.Count(), 1u);
  EXPECT_EQ(Text(rows.At<vyd_qmq_acct_asrow>(0).app_name), "A4");
  rows.Clear();
  // History takes every queue regardless of the queue filter.
  EXPECT_EQ(c.GetQueueAccounting(&rows, t.bytes, 2, "", "EVEN"), 1);
  EXPECT_EQ(rows.Count(), 5u);
}

TEST(Containers, history_marks_of_main_and_detail_consumers_are_kept_apart) {
  GOZAccountingContainer c;
  c.SetKeepCount(1);
  FillAccounting(c, 3);
  Template t;
  RowCollector main(sizeof(vyd_qmzbiacct_asrow));
  RowCollector detail(sizeof(vyd_qmzbimdet_asrow));
  RowCollector calls(sizeof(vyd_qmzbicdet_asrow));
  c.GetZBIAccounting(&main, t.bytes, 2, "");
  EXPECT_EQ(main.Count(), 3u);
  // The main history took the records; the message-detail history has not.
  c.GetZBIDetail_Message(&detail, t.bytes, 0, 1);
  // Seven rows for each of three records. The count stays at 21 after the second call, since this
  // consumer has its own mark and has now read them all.
  EXPECT_EQ(detail.Count(), 3u * 7);
  c.GetZBIDetail_Message(&detail, t.bytes, 0, 1);
  EXPECT_EQ(detail.Count(), 3u * 7);
  // The call-detail consumer is registered now and holds the older records.
  c.callDetailReader = 1;
  c.CheckLists();
  EXPECT_EQ(c.ZBIAccounting().Count(), 3u);
  c.GetZBIDetail_Call(&calls, t.bytes, 0, 1);
  EXPECT_EQ(calls.Count(), 3u * 8);
  c.CheckLists();
  // Once the call details are read, eight rows a record, no consumer here is behind and the list
  // shrinks to the keep count.
  EXPECT_EQ(c.ZBIAccounting().Count(), 1u);
}

TEST(Containers, detail_lookup_by_sample_handle) {
  GOZStatisticsContainer c;
  // The pointers are kept because the handles are needed after Append. The differing values show
  // which record a lookup found: npm_c is 1 for the older and would be 3 for the newer.
  auto* older = Parsed<GOZZBIStatistics>(164, {Pair(735, 1, 2)});
  auto* newer = Parsed<GOZZBIStatistics>(164, {Pair(735, 3, 4)});
  c.ZBIStatistics().Append(older);
  c.ZBIStatistics().Append(newer);
  Template t;
  RowCollector detail(sizeof(vyd_qmzbimdet_asrow));
  EXPECT_EQ(c.GetZBIDetail(&detail, t.bytes, older->SampleHandle(), 0), 1);
  ASSERT_EQ(detail.Count(), 7u);
  EXPECT_EQ(detail.At<vyd_qmzbimdet_asrow>(0).npm_c, 1);
  detail.Clear();
  EXPECT_EQ(c.GetZBIDetail(&detail, t.bytes, 12345, 0), 1);  // unknown handle: no rows
  EXPECT_EQ(detail.Count(), 0u);
  // The last argument is 0 here, a plain lookup. It must not register a history reader, or a
  // one-time query would count as a consumer with unread records.
  EXPECT_EQ(c.messageDetailReader, 0);

  RowCollector main(sizeof(vyd_qmzbistat_asrow));
  EXPECT_EQ(c.GetZBIStatistics(&main, t.bytes, 1), 1);
  ASSERT_EQ(main.Count(), 2u);
  // The handle in a main row is the key for the detail lookup, and row 0 belongs to the newer
  // record.
  EXPECT_EQ(main.At<vyd_qmzbistat_asrow>(0).samphdl, newer->SampleHandle());
}

}  // namespace
