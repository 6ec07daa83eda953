// Accounting and statistics records: parsing of the five message kinds and
// the rows they give, field by field, and the rate, count and interval rules.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "as_fixture.h"
#include "history/GOZChannelStatistics.h"
#include "history/GOZQueueAccounting.h"
#include "history/GOZQueueStatistics.h"
#include "history/GOZZBIAccounting.h"
#include "history/GOZZBIStatistics.h"
#include "tables/rows/vyd_qmch_stat_asrow.h"
#include "tables/rows/vyd_qmq_acct_asrow.h"
#include "tables/rows/vyd_qmq_stat_asrow.h"
#include "tables/rows/vyd_qmzbiacct_asrow.h"
#include "tables/rows/vyd_qmzbicdet_asrow.h"
#include "tables/rows/vyd_qmzbimdet_asrow.h"
#include "tables/rows/vyd_qmzbistat_asrow.h"

namespace {

using astest::Message;
using astest::Pair;
using astest::Pair64;
using astest::Param;
using astest::RowCollector;
using astest::Text;

// A template row: originnode set, the rest zero.
struct Template {
  alignas(8) char bytes[1024] = {};
  // Only the eight characters are copied, without a terminator. It works because originnode stands
  // at the start of the rows, which the first row test checks.
  Template() { std::memcpy(bytes, "NODE:QM1", 8); }
};

// Builds a message, parses it into a new record and frees the message on return, so a record must
// not keep pointers into it. The check is an EXPECT because an ASSERT cannot be used in a function
// that returns a value; a failed parse therefore still hands back its record.
template <class Record>
std::unique_ptr<Record> Parse(std::int32_t command, std::vector<Param> params) {
  std::unique_ptr<PCFMessage> m(Message(command, std::move(params)));
  auto record = std::make_unique<Record>();
  EXPECT_EQ(record->parsePCF(m.get()), 1);
  return record;
}

// Gives fifteen values counting up from first. Thirteen(1) is 1 to 15, and a record that keeps
// thirteen drops 14 and 15.
std::vector<std::int32_t> Thirteen(std::int32_t first) {
  std::vector<std::int32_t> v;
  for (int i = 0; i < 15; ++i) v.push_back(first + i);  // two more than the record keeps
  return v;
}

TEST(AccountingRecords, zbi_accounting_row_and_detail_rows_field_by_field) {
  // 28 bytes in all: 2 + 22 that belong to the id and 4 of "tail" that must not show in the row.
  const std::string connId = std::string("\x01\xAB", 2) + std::string(22, '\x10') + "tail";
  // The parameters mix good values with ones the parser must get past: a string where an integer
  // belongs (1025), lists longer and shorter than the record's own, and an id it does not know
  // (9999). None of them may make the parse fail or disturb its neighbours.
  auto r = Parse<GOZZBIAccounting>(
      167, astest::Interval({Param::Bytes(7006, connId), Param::Int(1079, 4), Param::Str(3024, "app.exe    "),
                             Param::Int(1024, 77), Param::Str(1025, "not an int"), Param::Str(3025, "alice"),
                             Param::Str(2703, "2026-12-14"), Param::Str(2704, "09.59.00"), Param::Str(3501, "APP.SVRCONN"),
                             Param::IntList(733, Thirteen(1)), Param::IntList(727, {1, 2}),
                             Pair(735, 30000000, 0), Param::Int(754, 3), Pair64(748, 3000000000LL, 5),
                             Pair(722, 4, 6), Param::Int(710, 2), Param::Int(9999, 1)}));
  Template t;
  RowCollector rows(sizeof(vyd_qmzbiacct_asrow));
  EXPECT_EQ(r->GetData(&rows, t.bytes, 0), 1);
  ASSERT_EQ(rows.Count(), 1u);
  const auto& row = rows.At<vyd_qmzbiacct_asrow>(0);
  EXPECT_EQ(std::string(row.originnode, 8), "NODE:QM1");
  // The sample handle ties the detail rows further down to this row, so all of them must carry the
  // same one.
  EXPECT_EQ(row.samphdl, r->SampleHandle());
  EXPECT_EQ(Text(row.intst_dttm), "1261214100000000");
  EXPECT_EQ(Text(row.inted_dttm), "1261214100100000");
  EXPECT_EQ(row.cmd_level, 910);
  std::string hex = "01AB";
  for (int i = 0; i < 22; ++i) hex += "10";
  EXPECT_EQ(Text(row.connid), hex);  // the first 24 bytes only
  EXPECT_EQ(row.seq_num, 4);
  // The blanks that pad the name in the message are gone.
  EXPECT_EQ(Text(row.app_name), "app.exe");
  EXPECT_EQ(row.app_pid, 77);
  EXPECT_EQ(row.app_tid, -1);  // sent as a string: stays absent
  EXPECT_EQ(Text(row.user_id), "alice");
  // A timestamp is a 1, then two digits each for year, month, day, hour, minute and second, then
  // three zeros: 2026-12-14 and 09.59.00 give 1 26 12 14 09 59 00 000.
  EXPECT_EQ(Text(row.conn_dttm), "1261214095900000");
  EXPECT_EQ(Text(row.disc_dttm), "");  // no disconnect date: blanks
  EXPECT_EQ(Text(row.chname), "APP.SVRCONN");
  EXPECT_EQ(row.disc_type, -1);
  EXPECT_EQ(row.opn_c, 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12 + 13);  // first 13 only
  // Rates are hundredths per second, cut to a whole number: 91 opens in 60 s are 9100 / 60 = 151.
  EXPECT_EQ(row.opn_r, row.opn_c * 100 / 60);
  EXPECT_EQ(row.inq_c, 3);  // a shorter list: the rest stays 0
  EXPECT_EQ(row.put_r, 50000000);  // 30,000,000 x 100 / 60 without overflow
  EXPECT_EQ(row.put_c, 30000000);
  EXPECT_EQ(row.put_fail_c, 3);
  // 3,000,000,000 + 5 does not fit a signed 32-bit column, so byte totals are given as text.
  EXPECT_EQ(Text(row.put_b_cs), "3000000005");
  // A pair is added up for the row, 4 + 6; the detail rows keep its two halves apart.
  EXPECT_EQ(row.get_c, 10);
  EXPECT_EQ(row.commit_c, 2);
  // A missing backout count reads 0, while the missing thread id and disconnect type above read
  // -1.
  EXPECT_EQ(row.backout_c, 0);
  EXPECT_EQ(row.intrvl_tm, 60);

  RowCollector detail(sizeof(vyd_qmzbimdet_asrow));
  r->GetMessageData(&detail, t.bytes, 0);
  ASSERT_EQ(detail.Count(), 7u);
  const auto& bytes = detail.At<vyd_qmzbimdet_asrow>(4);
  EXPECT_EQ(bytes.msg_metr, 4);
  EXPECT_EQ(bytes.npm_c, -1);  // above 2^31-1
  EXPECT_EQ(bytes.pm_c, 5);
  EXPECT_EQ(bytes.samphdl, r->SampleHandle());
  EXPECT_EQ(detail.At<vyd_qmzbimdet_asrow>(2).npm_c, 4);
  // The rate of the second half alone: 600 / 60 = 10.
  EXPECT_EQ(detail.At<vyd_qmzbimdet_asrow>(2).pm_r, 6 * 100 / 60);

  RowCollector calls(sizeof(vyd_qmzbicdet_asrow));
  r->GetCallData(&calls, t.bytes, 0);
  ASSERT_EQ(calls.Count(), 8u);
  const auto& opens = calls.At<vyd_qmzbicdet_asrow>(0);
  // The list holds 1, 2, 3 and so on, so a value is its element number plus one. Element 3 has no
  // column here, which is why qmgr_c is 5 and not 4.
  EXPECT_EQ(opens.call_metr, 0);
  // Elements 0, 1, 2, 4, 5, 6, 7, 8 (values 1, 2, 3, 5, 6, 7, 8, 9).
  EXPECT_EQ(opens.q_c, 1);
  EXPECT_EQ(opens.prcs_c, 3);
  EXPECT_EQ(opens.qmgr_c, 5);
  EXPECT_EQ(opens.serv_c, 9);
  EXPECT_EQ(opens.samphdl, r->SampleHandle());
}

TEST(AccountingRecords, queue_accounting_groups_rows_filter_and_sixteen_detail_rows) {
  // Both groups differ only in name and in the first half of the put pair, so a row taken from the
  // wrong group shows in put_c: 6 + 1 against 8 + 1.
  auto group = [](const char* q, std::int32_t puts) {
    return Param::Group(8010, {Param::Str(2016, q), Param::Int(20, 1), Param::Int(733, 2), Pair(735, puts, 1),
                               Pair(737, 5, 7), Pair(736, 9, 3), Pair(741, 100, 300), Pair(743, 1, 2),
                               Pair(724, 500, 100), Pair(707, 100, 500),
                               Param::Str(2709, "2026-12-14"), Param::Str(2710, "10.00.30")});
  };
  // The last parameter has the id of a group but is a string. It must be passed over, leaving two
  // groups.
  auto r = Parse<GOZQueueAccounting>(
      168, astest::Interval({Param::Str(3024, "app"), Param::Int(732, 2), group("APP.IN", 6), group("APP.OUT", 8),
                             Param::Str(8010, "a group of the wrong type")}));
  ASSERT_EQ(r->Groups().size(), 2u);
  Template t;
  RowCollector rows(sizeof(vyd_qmq_acct_asrow));
  EXPECT_EQ(r->GetData(&rows, t.bytes, "", 0), 1);
  ASSERT_EQ(rows.Count(), 2u);
  const auto& in = rows.At<vyd_qmq_acct_asrow>(0);
  EXPECT_EQ(Text(in.qname), "APP.IN");
  // Each group has a handle of its own, which later picks the group for the detail rows.
  EXPECT_EQ(in.samphdl, r->Groups()[0]->SampleHandle());
  EXPECT_EQ(in.put_c, 7);
  EXPECT_EQ(in.open_c, 2);
  EXPECT_EQ(in.put_min_b, 5);  // a minimum: the smaller of its pair
  EXPECT_EQ(in.put_max_b, 9);
  // Halfway between the 100 and 300 of the pair; an average is not added up as a count is.
  EXPECT_EQ(in.qtim_avg, 200);
  EXPECT_EQ(in.qtim_min, 1);
  EXPECT_EQ(in.get_min_b, 100);  // 100 and 500 in either order: 100
  EXPECT_EQ(in.brw_min_b, 100);
  EXPECT_EQ(in.get_fl_c, -1);  // absent
  // Integer division cuts toward zero, so this is -1, the same mark as the absent count.
  EXPECT_EQ(in.get_fl_r, -100 / 60);
  EXPECT_EQ(Text(in.open_dttm), "1261214100030000");
  EXPECT_EQ(Text(in.close_dttm), "");
  EXPECT_EQ(Text(in.app_name), "app");
  EXPECT_EQ(in.obj_count, 2);
  EXPECT_EQ(in.intrvl_tm, 60);

  rows.Clear();
  EXPECT_EQ(r->GetData(&rows, t.bytes, "APP.OUT", 0), 1);
  ASSERT_EQ(rows.Count(), 1u);
  EXPECT_EQ(rows.At<vyd_qmq_acct_asrow>(0).put_c, 9);
  rows.Clear();
  EXPECT_EQ(r->GetData(&rows, t.bytes, "APP", 0), 0);  // exact names only
  EXPECT_EQ(rows.Count(), 0u);

  RowCollector detail(sizeof(vyd_qmzbimdet_asrow));
  // The handle selects the second group, so the sixteen rows are those of APP.OUT alone.
  EXPECT_EQ(r->GetMessageData(&detail, t.bytes, r->Groups()[1]->SampleHandle(), 0), 1);
  ASSERT_EQ(detail.Count(), 16u);
  const auto& avg = detail.At<vyd_qmzbimdet_asrow>(13);
  EXPECT_EQ(avg.msg_metr, 13);
  EXPECT_EQ(avg.npm_c, 100);
  EXPECT_EQ(avg.pm_c, 300);
  // Times have no rate per second, so both rate columns stay at -1.
  EXPECT_EQ(avg.npm_r, -1);
  EXPECT_EQ(avg.pm_r, -1);
  EXPECT_EQ(detail.At<vyd_qmzbimdet_asrow>(0).npm_c, 8);
  EXPECT_EQ(detail.At<vyd_qmzbimdet_asrow>(0).samphdl, r->Groups()[1]->SampleHandle());
  // A handle that belongs to no group gives 0.
  EXPECT_EQ(r->GetMessageData(&detail, t.bytes, -5, 0), 0);
}

TEST(StatisticsRecords, zbi_statistics_row_counts_each_disconnect_kind) {
  auto r = Parse<GOZZBIStatistics>(
      164, astest::Interval({Param::Int(712, 120), Param::Int(713, 9), Param::IntList(714, {1, 2, 3}),
                             Param::Int(758, 4), Param::Int64(760, 5), Pair(705, 1, 1)}));
  Template t;
  RowCollector rows(sizeof(vyd_qmzbistat_asrow));
  r->GetData(&rows, t.bytes, 0);
  ASSERT_EQ(rows.Count(), 1u);
  const auto& row = rows.At<vyd_qmzbistat_asrow>(0);
  EXPECT_EQ(row.conn_c, 120);
  // 120 connects in 60 s: 12000 / 60 = 200 hundredths per second.
  EXPECT_EQ(row.conn_r, 200);
  EXPECT_EQ(row.conn_fl_c, -1);
  EXPECT_EQ(row.conn_max, 9);
  EXPECT_EQ(row.dsc_nrm_c, 1);
  EXPECT_EQ(row.dsc_imp_c, 2);
  EXPECT_EQ(row.dsc_qmgr_c, 3);
  EXPECT_EQ(row.msg_exp_c, 4);
  EXPECT_EQ(row.purge_c, 0);  // a 64-bit value where an integer belongs
  EXPECT_EQ(row.brws_c, 2);
  // No browse bytes were sent, and the text total is "0" rather than "-1".
  EXPECT_EQ(Text(row.brws_b_cs), "0");
}

TEST(StatisticsRecords, queue_statistics_group_average_time_and_eight_detail_rows) {
  auto r = Parse<GOZQueueStatistics>(
      165, astest::Interval({Param::Int(732, 1),
                             Param::Group(8011, {Param::Str(2016, "APP.IN"), Param::Int(740, 0), Param::Int(739, 12),
                                                 Pair(703, 100, 300), Pair(735, 3, 4), Pair(722, 2, 2)})}));
  Template t;
  RowCollector rows(sizeof(vyd_qmq_stat_asrow));
  // A null queue name filters nothing, like the empty string in the accounting test.
  EXPECT_EQ(r->GetData(&rows, t.bytes, 0, nullptr), 1);
  ASSERT_EQ(rows.Count(), 1u);
  const auto& row = rows.At<vyd_qmq_stat_asrow>(0);
  EXPECT_EQ(row.avg_qtm, 200);
  // A depth of 0 that was sent stays 0; only an absent value such as msg_nq_c below becomes -1.
  EXPECT_EQ(row.qmin_dep, 0);
  EXPECT_EQ(row.qmax_dep, 12);
  EXPECT_EQ(row.put_c, 7);
  EXPECT_EQ(row.get_c, 4);
  EXPECT_EQ(row.msg_nq_c, -1);
  EXPECT_EQ(row.obj_count, 1);

  RowCollector detail(sizeof(vyd_qmzbimdet_asrow));
  EXPECT_EQ(r->GetMessageData(&detail, t.bytes, 0, 1), 1);
  ASSERT_EQ(detail.Count(), 8u);
  // The metric number is not the row's position: the eighth row carries metric 13.
  EXPECT_EQ(detail.At<vyd_qmzbimdet_asrow>(7).msg_metr, 13);
  EXPECT_EQ(detail.At<vyd_qmzbimdet_asrow>(7).pm_c, 300);
  // History: the record gives its rows once.
  EXPECT_EQ(r->GetMessageData(&detail, t.bytes, 0, 1), 1);
  // Still eight rows although the call returned 1 again, so the result does not tell whether rows
  // were added.
  EXPECT_EQ(detail.Count(), 8u);
}

TEST(StatisticsRecords, channel_groups_bytes_and_filter) {
  // The first channel sends its bytes as a 64-bit value, the second sends the same id as a plain
  // integer. Start and end are equal, so the rates are worked out over one second.
  auto r = Parse<GOZChannelStatistics>(
      166, astest::Interval({Param::Group(8012, {Param::Str(3501, "TO.QM2"), Param::Int(1511, 1),
                                                 Param::Int(728, 60), Param::Int64(746, 6000000000LL)}),
                             Param::Group(8012, {Param::Str(3501, "FROM.QM2"), Param::Int(746, 5)})},
                            "10.00.00", "10.00.00"));
  EXPECT_EQ(r->Interval(), 1);  // equal start and end
  Template t;
  RowCollector rows(sizeof(vyd_qmch_stat_asrow));
  EXPECT_EQ(r->GetData(&rows, t.bytes, 0, ""), 1);
  ASSERT_EQ(rows.Count(), 2u);
  const auto& to = rows.At<vyd_qmch_stat_asrow>(0);
  EXPECT_EQ(Text(to.chname), "TO.QM2");
  // 60 messages over an interval of 1 s: 60 x 100 / 1.
  EXPECT_EQ(to.msg_r, 6000);
  EXPECT_EQ(Text(to.byte_s), "6000000000");
  EXPECT_EQ(to.intrvl_tm, 1);
  // A bytes value of the wrong type stays absent.
  const auto& from = rows.At<vyd_qmch_stat_asrow>(1);
  EXPECT_EQ(Text(from.byte_s), "-1");
  EXPECT_EQ(from.byte_r, -1) << "no bytes, no rate: not -100 a second";
  EXPECT_EQ(from.nettm_min, -1);
  rows.Clear();
  EXPECT_EQ(r->GetData(&rows, t.bytes, 0, "NONE"), 0);
}

TEST(RecordRules, rates_counts_and_texts) {
  // An interval below 1 counts as 1, so 7 gives 700 for both 0 and -3. A negative value gives -1,
  // and a fraction is cut: 100 / 3 = 33. INT64_MAX x 100 would overflow even 64 bits and must
  // still end at the cap.
  struct Case {
    std::int64_t value;
    std::int32_t interval;
    std::int32_t rate;
  } rates[] = {{30000000, 60, 50000000}, {7, 0, 700}, {7, -3, 700}, {-5, 2, -1}, {-1, 1, -1}, {1, 3, 33},
               // near 2^31 and 2^32, and 64-bit values: capped, never wrapped
               {2147483647, 1, 2147483647}, {4294967296LL, 60, 2147483647}, {2147483647, 100, 2147483647},
               {4294967295LL, 300, 1431655765}, {INT64_MAX, 1, 2147483647}, {INT64_MIN, 7, -1}};
  for (const Case& c : rates) EXPECT_EQ(GOZASInfoBase::Rate(c.value, c.interval), c.rate) << c.value;

  // Totals above 2^32: count and rate are capped, the text shows it all.
  const std::int32_t big[] = {INT32_MAX, INT32_MAX, 4};
  std::int32_t rate = 0, count = 0;
  // The sum is 4294967298, which 32 bits would wrap to 2.
  GOZASInfoBase::SumColumns(big, 3, 100, &rate, &count);
  EXPECT_EQ(count, INT32_MAX);
  EXPECT_EQ(rate, INT32_MAX);
  // These add up to exactly INT32_MAX, the largest total that needs no capping.
  const std::int32_t nearTwo31[] = {INT32_MAX - 1, 1};
  GOZASInfoBase::SumColumns(nearTwo31, 2, 100, &rate, &count);
  EXPECT_EQ(count, INT32_MAX);
  EXPECT_EQ(rate, INT32_MAX);
  // 32-bit counts are unsigned: -3 is 4294967293; -1 alone is no count.
  const struct {
    // The rate comes from the full total, not from the capped count: 4294967293 + 1 over 1000 s is
    // 429496729, where the capped count would give 214748364. A -1 beside a real count is left
    // out, so {-1, 50} is 50 and not 49.
    std::vector<std::int32_t> values;
    std::int32_t count, rate;
  } sums[] = {{{-3, 1}, INT32_MAX, 429496729},
              {{static_cast<std::int32_t>(0x80000000u), 0}, INT32_MAX, 214748364},
              {{-1}, -1, -1},
              {{-1, -1}, -1, -1},
              {{-1, 50}, 50, 5}};
  for (const auto& c : sums) {
    GOZASInfoBase::SumColumns(c.values.data(), static_cast<int>(c.values.size()), 1000, &rate, &count);
    EXPECT_EQ(count, c.count) << c.values[0];
    EXPECT_EQ(rate, c.rate) << c.values[0];
  }

  const std::int64_t huge[] = {INT64_MAX, 0};
  // Room for 19 characters and the terminator, exactly what INT64_MAX needs.
  char text[20];
  GOZASInfoBase::Total64Columns(huge, 1, &rate, text);
  EXPECT_STREQ(text, "9223372036854775807");
  const std::int64_t tooLong[] = {INT64_MIN, 0};
  GOZASInfoBase::Total64Columns(tooLong, 1, &rate, text);
  EXPECT_STREQ(text, "");  // 20 characters do not fit

  struct Detail {
    // The largest 32-bit value still passes and one more gives -1. The last case comes back as its
    // low 32 bits, which are 1.
    std::int64_t value;
    std::int32_t count;
  } details[] = {{5, 5}, {2147483647LL, 2147483647}, {2147483648LL, -1}, {-1, -1}, {-4294967295LL, 1}};
  for (const Detail& d : details) EXPECT_EQ(GOZASInfoBase::DetailCount64(d.value), d.count) << d.value;
}

TEST(RecordRules, interval_from_the_message_times) {
  // An end at or before the start gives 1, never zero or a negative number, so the interval can be
  // used as a divisor. Times with colons are read like those with dots.
  struct Case {
    const char* start;
    const char* end;
    std::int32_t interval;
  } cases[] = {{"10.00.00", "10.00.30", 30}, {"10.00.00", "10.00.00", 1}, {"10.00.30", "10.00.00", 1},
               {"10:00:00", "11.00.00", 3600}};
  for (const Case& c : cases) {
    auto r = Parse<GOZZBIStatistics>(164, astest::Interval({}, c.start, c.end));
    EXPECT_EQ(r->Interval(), c.interval) << c.start << " " << c.end;
  }
  // A date with no time and nothing else: the interval falls back to 1, the command level stays
  // absent and, as half a timestamp is not shown, the start column is blank.
  auto missing = Parse<GOZZBIStatistics>(164, {Param::Str(2711, "2026-12-14")});
  EXPECT_EQ(missing->Interval(), 1);
  EXPECT_EQ(missing->CommandLevel(), -1);
  Template t;
  RowCollector rows(sizeof(vyd_qmzbistat_asrow));
  missing->GetData(&rows, t.bytes, 0);
  EXPECT_EQ(Text(rows.At<vyd_qmzbistat_asrow>(0).intst_dttm), "");
}

}  // namespace
