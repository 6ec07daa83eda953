// The generated operations of a table part: catalogue, attribute test,
// AddData, EventArrived, registration and the trace dump.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "juv/ras1.h"
#include "tables/gen/vyd_qmanager.h"
#include "tables/gen/vyd_qmerrlog.h"
#include "tables/gen/vyd_qmeventh.h"
#include "tables/gen/vyd_qmeventp.h"
#include "tables/gen/vyd_qmtpcpub.h"
#include "tables/gen/vyd_rnodests.h"
#include "vog/RequestDetail.h"
#include "vog/harness.h"

namespace {

// QMANAGER's generated part with a counting filter.
class CountingQmanager : public vyd_qmanager_base {
 public:
  using vyd_qmanager_base::vyd_qmanager_base;
  // Empty, because the tests feed rows in through AddData or InsertRow themselves.
  void TakeSample() override {}
  // Counts the row, then hands it to the real filter, so the verdict stays the same. The count
  // includes rejected rows and so shows how many rows AddData offered, not how many it kept.
  unsigned CheckForException(char* row) override {
    ++checks;
    return wygoz::CheckForException(row);
  }
  int checks = 0;
};

// Builds the part directly, without a registered manager, so a test needs no init call. With no
// conditions given, the filter has nothing to reject a row by.
std::unique_ptr<CountingQmanager> Qmanager(std::vector<RequestCondition> conditions = {}) {
  RequestDetail r;
  r.table = "QMANAGER";
  r.conditions = std::move(conditions);
  return std::make_unique<CountingQmanager>(&r, nullptr, nullptr);
}

// A zeroed row whose name column is padded with blanks, as fixed-width text has no terminator. The
// copy is bounded only by the length of qmname, so the name must fit the column.
vyd_qmanager_row QmRow(const char* qmname, int status) {
  vyd_qmanager_row row;
  std::memset(&row, 0, sizeof row);
  std::memset(row.qmname, ' ', sizeof row.qmname);
  std::memcpy(row.qmname, qmname, std::strlen(qmname));
  row.status = status;
  return row;
}

// Registrations and the trace settings outlive a single test, so both are cleared around each one.
// Without that, a manager or trace filter left by one test would change what the next one sees.
class TemplateTest : public ::testing::Test {
 protected:
  void SetUp() override { vog::ResetForTest(); }
  void TearDown() override {
    vog::ResetForTest();
    RAS1_Configure(nullptr);
  }
};

TEST_F(TemplateTest, base_sets_row_size_and_allocation_default) {
  auto t = Qmanager();
  EXPECT_EQ(t->RowSize(), 796u);
  EXPECT_EQ(t->AllocationDefault(), 90u);
  EXPECT_EQ(t->NumColumns(), 106u);
}

TEST_F(TemplateTest, column_info_out_of_range_leaves_the_record_untouched) {
  auto t = Qmanager();
  ColumnInfo info{"untouched", 1, 2, 3};
  // With 106 columns the valid indexes are 0 to 105, so 106 and -1 are the nearest misses on
  // either side. Both give the same error code, and the preset values show that nothing was
  // written.
  EXPECT_EQ(t->GetColumnInfo(&info, 106), 0x21060007u);
  EXPECT_EQ(t->GetColumnInfo(&info, -1), 0x21060007u);
  EXPECT_STREQ(info.name, "untouched");
  EXPECT_EQ(info.offset, 1);
  ASSERT_EQ(t->GetColumnInfo(&info, 105), 0u);
  EXPECT_STREQ(info.name, "commandq");
  // The last column closes the row: 748 + 48 = 796, the row size.
  EXPECT_EQ(info.offset, 748);
  EXPECT_EQ(info.length, 48);
  EXPECT_EQ(info.type, 9);
}

TEST_F(TemplateTest, attribute_test_matches_upper_case_names_by_column_type) {
  auto t = Qmanager();
  vyd_qmanager_row row = QmRow("QM1", 3);
  char* r = reinterpret_cast<char*>(&row);
  char text[] = "QM1";
  std::int32_t three = 3;
  // The value is passed as raw bytes and the column's type decides how they are read: text for
  // QMNAME, a 32-bit integer for STATUS.
  char* threeValue = reinterpret_cast<char*>(&three);
  EXPECT_EQ(t->IsColumnException(r, const_cast<char*>("QMNAME"), IntfOper_EQ, text), 1);
  // Names are compared with case, so a lower-case name counts as unknown. An unknown column
  // answers 0, "no match", rather than an error, as NOSUCH below shows.
  EXPECT_EQ(t->IsColumnException(r, const_cast<char*>("qmname"), IntfOper_EQ, text), 0);
  EXPECT_EQ(t->IsColumnException(r, const_cast<char*>("QMNAME"), IntfOper_NE, text), 0);
  EXPECT_EQ(t->IsColumnException(r, const_cast<char*>("STATUS"), IntfOper_EQ, threeValue), 1);
  EXPECT_EQ(t->IsColumnException(r, const_cast<char*>("STATUS"), IntfOper_GT, threeValue), 0);
  EXPECT_EQ(t->IsColumnException(r, const_cast<char*>("NOSUCH"), IntfOper_EQ, text), 0);

  RequestDetail req;
  vyd_rnodests_base* node = nullptr;
  (void)node;
  vyd_rnodests_row nrow;
  std::memset(&nrow, ' ', sizeof nrow);
  nrow.sampleno = 4000000000u;
  std::uint32_t big = 3000000000u;
  struct Node : vyd_rnodests_base {
    using vyd_rnodests_base::vyd_rnodests_base;
    // The local subclass only supplies TakeSample, so that the generated attribute test can be
    // called on an object.
    void TakeSample() override {}
  } n(&req, nullptr, nullptr);
  EXPECT_EQ(n.IsColumnException(reinterpret_cast<char*>(&nrow), const_cast<char*>("SAMPLENO"), IntfOper_GT,
                                reinterpret_cast<char*>(&big)),
            1);
}

TEST_F(TemplateTest, utf8_test_of_a_text_column_cuts_values_on_characters) {
  RequestDetail req;
  struct Pure : vyd_qmeventp_base {
    using vyd_qmeventp_base::vyd_qmeventp_base;
    void TakeSample() override {}
  } p(&req, nullptr, nullptr);
  ColumnInfo info{};
  ASSERT_EQ(p.GetColumnInfo(&info, 12), 0u);
  EXPECT_STREQ(info.name, "uev_resrc");
  EXPECT_EQ(info.type, 9);  // described as text, tested as UTF-8
  vyd_qmeventp_row row;
  std::memset(&row, ' ', sizeof row);
  std::memset(row.uev_resrc, 'a', 255);
  // 255 'a' then a 2-byte character: the column holds only the 'a's.
  std::string value(255, 'a');
  value += "\xC3\xA9";
  // The value is 257 bytes long. It equals the column only if the two-byte character is dropped
  // whole; keeping just its first byte would leave a stray byte after the 255 'a's and the test
  // would fail.
  EXPECT_EQ(p.IsColumnException(reinterpret_cast<char*>(&row), const_cast<char*>("UEV_RESRC"), IntfOper_EQ,
                                value.data()),
            1);
  EXPECT_EQ(p.IsColumnException(reinterpret_cast<char*>(&row), const_cast<char*>("EV_RESRC"), IntfOper_EQ,
                                value.data()),
            0);
}

TEST_F(TemplateTest, add_data_with_no_rows_offers_nothing) {
  auto t = Qmanager();
  // A null row pointer goes with a count of 0, and the filter is not asked at all.
  EXPECT_EQ(t->AddData(nullptr, 0), 0u);
  EXPECT_EQ(t->checks, 0);
  EXPECT_EQ(t->NumDataItems(), 0u);
}

TEST_F(TemplateTest, add_data_stops_after_a_failed_insert) {
  auto t = Qmanager();
  std::vector<vyd_qmanager_row> rows = {QmRow("A", 1), QmRow("B", 2), QmRow("C", 3)};
  // Makes the second insert fail. A is stored, B passes the filter but fails to insert, and
  // AddData returns that status at once. A stays stored, hence two checks and one item.
  t->FailInsertRowAt(2, 0x99);
  EXPECT_EQ(t->AddData(reinterpret_cast<char*>(rows.data()), 3), 0x99u);
  EXPECT_EQ(t->checks, 2);  // the third row is not offered
  EXPECT_EQ(t->NumDataItems(), 1u);
}

TEST_F(TemplateTest, add_data_skips_rows_the_filter_rejects) {
  auto t = Qmanager({vog::Cond("QMNAME", IntfOper_EQ, "NONE")});
  std::vector<vyd_qmanager_row> rows = {QmRow("A", 1), QmRow("B", 2)};
  // A rejected row is no error: the status stays 0 and the walk goes on to the next row.
  EXPECT_EQ(t->AddData(reinterpret_cast<char*>(rows.data()), 2), 0u);
  EXPECT_EQ(t->checks, 2);
  EXPECT_EQ(t->NumDataItems(), 0u);
}

TEST_F(TemplateTest, event_arrived_before_registration_returns_zero) {
  std::vector<char> row(vyd_qmtpcpub_base::kRowSize, ' ');
  // Checked first, because the zero below is meant to come from the missing manager and not from a
  // manager without requests.
  EXPECT_EQ(vyd_qmtpcpub_manager::slot, nullptr);
  EXPECT_EQ(vyd_qmtpcpub_base::EventArrived(row.data(), 1), 0u);
}

TEST_F(TemplateTest, event_arrived_offers_rows_to_each_request_through_its_filter) {
  ASSERT_EQ(vyd_qmanager_init(), 0u);
  ASSERT_NE(vyd_qmanager_manager::slot, nullptr);
  std::vector<vyd_qmanager_row> rows = {QmRow("QM1", 1), QmRow("QM2", 2)};
  char* data = reinterpret_cast<char*>(rows.data());
  EXPECT_EQ(vyd_qmanager_base::EventArrived(data, 2), 0u);  // no request open

  vog::TestRequest::Options onlyQm2;
  onlyQm2.conditions = {vog::Cond("QMNAME", IntfOper_EQ, "QM2")};
  vog::TestRequest all("QMANAGER");
  vog::TestRequest some("QMANAGER", onlyQm2);
  ASSERT_TRUE(all.ok() && some.ok());
  EXPECT_EQ(vyd_qmanager_base::EventArrived(data, 2), 0u);
  EXPECT_EQ(all.Pushed().size(), 2u);
  ASSERT_EQ(some.Pushed().size(), 1u);
  // Reads the name straight from the pushed bytes: qmname starts 128 bytes into the row.
  EXPECT_EQ(std::string(some.Pushed()[0].data() + 128, 3), "QM2");
  // Pushed rows are forgotten after each push.
  EXPECT_EQ(all.object()->NumDataItems(), 0u);

  // The status stays set for later pushes too. A later zero does not wipe out an earlier failure,
  // while a later failure replaces it: 5 then 0 gives 5, and 5 then 6 gives 6.
  all.SetDispatchStatus(5);
  EXPECT_EQ(vyd_qmanager_base::EventArrived(data, 2), 5u);  // non-zero, then 0: the first
  EXPECT_EQ(some.Pushed().size(), 2u);  // one failure does not stop the walk
  some.SetDispatchStatus(6);
  EXPECT_EQ(vyd_qmanager_base::EventArrived(data, 2), 6u);  // both non-zero: the last
  EXPECT_EQ(some.Pushed().size(), 2u);  // a failed dispatch delivered nothing
  EXPECT_EQ(all.Pushed().size(), 2u);
}

TEST_F(TemplateTest, traced_variant_has_its_named_push_entry) {
  ASSERT_EQ(vyd_qmerrlog_init(), 0u);
  vog::TestRequest req("QMERRLOG");
  ASSERT_TRUE(req.ok());
  std::vector<char> row(vyd_qmerrlog_base::kRowSize, ' ');
  RAS1_Configure("vogzb49b:flow");
  RAS1_CaptureStart();
  // Goes through the free function rather than the class's static EventArrived, since its own name
  // is what the trace must show on entry and exit.
  EXPECT_EQ(EventArrived_vyd_qmerrlog(row.data(), 1), 0u);
  RAS1_CaptureStop();
  EXPECT_EQ(req.Pushed().size(), 1u);
  // The text is still there after the capture stops, but must be copied before the reset discards
  // it.
  std::string trace = RAS1_CaptureText();
  RAS1_CaptureReset();
  EXPECT_NE(trace.find("EventArrived_vyd_qmerrlog Entry"), std::string::npos) << trace;
  EXPECT_NE(trace.find("EventArrived_vyd_qmerrlog Exit, status=0"), std::string::npos) << trace;
}

TEST_F(TemplateTest, print_self_dumps_only_with_the_state_flag) {
  auto t = Qmanager();
  RAS1_Configure("vogzb01b:0");
  RAS1_CaptureStart();
  t->PrintSelf();
  EXPECT_EQ(RAS1_CaptureText(), "");
  RAS1_Configure("vogzb01b:0x10");
  t->PrintSelf();
  std::string empty = RAS1_CaptureText();
  // Empties the buffer while the capture keeps running, so that the second text holds only the
  // dump made with a row present.
  RAS1_CaptureReset();
  vyd_qmanager_row row = QmRow("QM1", 7);
  t->InsertRow(reinterpret_cast<char*>(&row));
  t->PrintSelf();
  std::string full = RAS1_CaptureText();
  RAS1_CaptureStop();
  RAS1_CaptureReset();
  EXPECT_NE(empty.find("vyd_qmanager_base @"), std::string::npos) << empty;
  EXPECT_NE(empty.find("\t::appl=VYD,table=QMANAGER,interval=0,samptype=1"), std::string::npos) << empty;
  EXPECT_NE(empty.find("\t_data {"), std::string::npos);
  // Nothing is allocated before the first insert; allocSize is the default of 90 rows.
  EXPECT_NE(empty.find("\t\tcount=0, allocated=0, allocSize=90"), std::string::npos) << empty;
  EXPECT_EQ(empty.find("\t\t{"), std::string::npos);
  EXPECT_NE(full.find("\t\tqmname=\"QM1"), std::string::npos) << full;
  EXPECT_NE(full.find("\t\tstatus=7\n"), std::string::npos) << full;
  EXPECT_NE(full.find("\t\t}\n"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(TemplateTest, registering_twice_keeps_one_manager) {
  ASSERT_EQ(vyd_qmeventp_init(), 0u);
  vyd_qmeventp_manager* first = vyd_qmeventp_manager::slot;
  EXPECT_NE(vyd_qmeventp_init(), 0u);  // already registered
  // The failed second call must leave the slot alone. The push below goes through that slot and
  // the request through the framework, so its arrival shows that both use the same manager.
  EXPECT_EQ(vyd_qmeventp_manager::slot, first);
  vog::TestRequest req("QMEVENTP");
  ASSERT_TRUE(req.ok());
  std::vector<char> row(vyd_qmeventp_base::kRowSize, ' ');
  EXPECT_EQ(vyd_qmeventp_base::EventArrived(row.data(), 1), 0u);
  EXPECT_EQ(req.Pushed().size(), 1u);  // the push reaches the framework's request
}

// Event readers push while the framework registers the table, and first
// registrations may come at once: every push sees no manager or the one the
// framework has, never one half made, and the registrations settle on one.
TEST_F(TemplateTest, pushes_during_registration_reach_the_registered_manager) {
  std::vector<char> row(vyd_qmeventh_base::kRowSize, ' ');
  std::atomic<bool> stop{false};
  // The status is ignored, as whether a manager is there yet depends on timing.
  std::thread pusher([&] {
    while (!stop.load()) vyd_qmeventh_base::EventArrived(row.data(), 1);
  });
  std::vector<std::thread> registrars;
  // Results are ignored here too: a call that finds the table already registered returns non-zero.
  for (int i = 0; i < 4; ++i) registrars.emplace_back([] { vyd_qmeventh_init(); });
  for (std::thread& t : registrars) t.join();
  stop = true;
  // The pusher must have ended before the request opens, or its pushes would add to the single one
  // counted below.
  pusher.join();
  vog::TestRequest req("QMEVENTH");
  ASSERT_TRUE(req.ok());
  EXPECT_EQ(vyd_qmeventh_base::EventArrived(row.data(), 1), 0u);
  EXPECT_EQ(req.Pushed().size(), 1u);
}

// A push waits for a request that is being sampled, or whose requester is
// slow to take the rows. Meanwhile the table's other requests open, sample
// and close as ever, and the busy request gets the push once it is free.
TEST_F(TemplateTest, a_push_held_up_by_one_request_does_not_hold_up_the_table) {
  ASSERT_EQ(vyd_qmeventp_init(), 0u);
  TableManager* manager = vyd_qmeventp_manager::slot;
  for (bool slowRequester : {false, true}) {
    SCOPED_TRACE(slowRequester ? "requester slow to take the rows" : "sample in progress");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> inSink{false};
    std::atomic<int> taken{0};
    RequestDetail r;
    r.table = "QMEVENTP";
    // Runs during the push. It reports that it was entered before it blocks, so the test can tell
    // when the push is truly held up.
    r.sink = [&](const wygoz&, const char*, int count, unsigned) {
      inSink = true;
      if (slowRequester) released.wait();
      taken += count;
      return 0u;
    };
    wygoz* busy = manager->Open(&r, nullptr);
    ASSERT_NE(busy, nullptr);
    // The framework is in the middle of a sample of the busy request.
    wygoz* sampling = slowRequester ? nullptr : wygoz::UseHandle(busy->Handle());
    std::vector<char> row(vyd_qmeventp_base::kRowSize, ' ');
    std::thread pusher([&] { vyd_qmeventp_base::EventArrived(row.data(), 1); });
    // A slow requester signals through inSink, waited for up to 500 x 10 ms = 5 s. A push waiting
    // on a sample gives no signal, so that round just allows it 5 x 10 ms = 50 ms to get there.
    for (int i = 0; i < 500 && (slowRequester ? !inSink.load() : i < 5); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Runs on its own thread so that the test can give up after a time limit instead of hanging
    // with it.
    std::future<std::size_t> other = std::async(std::launch::async, [] {
      vog::TestRequest request("QMEVENTP");
      request.Sample();
      request.Close();
      return request.Pushed().size();
    });
    const bool answered = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Both holds are let go before anything is judged. The pusher can only be joined, and a
    // delayed second request can only finish, once the busy request is free.
    release.set_value();
    if (sampling != nullptr) sampling->Drop();
    pusher.join();
    EXPECT_TRUE(answered) << "another request waited for the push";
    EXPECT_EQ(other.get(), 0u);  // opened after the push began
    // Read after the join, when the held-up push has delivered its one row.
    EXPECT_EQ(taken.load(), 1);
    // The sink refers to variables of this round, so the request must be closed before they go out
    // of scope.
    manager->Close(busy);
  }
}

}  // namespace
