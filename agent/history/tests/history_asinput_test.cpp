// What other applications may put on the accounting queue, and what the
// queue itself may go through, driven through the reader the collection
// cycle keeps for a connection (the statistics reader shares its loop):
// every message at the head of the queue is taken off or passed over once,
// the records behind it still reach the rows, and a queue that goes away is
// opened again when it is back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "as_fixture.h"
#include "engine/PassReadBound.h"
#include "engine/QueueMessageProcessorClock.h"
#include "foundation/Log.h"
#include "foundation/TolvaExceptionHandler.h"
#include "history/GOZAccountingContainer.h"
#include "history/GOZAccountingProcessor.h"
#include "history/GOZASGroups.h"
#include "history/GOZQueueAccounting.h"
#include "tables/rows/vyd_qmq_acct_asrow.h"
#include "tables/rows/vyd_qmzbiacct_asrow.h"
#include "zbaccess/ZBInterface.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/pcf.h"

namespace {

using astest::RowCollector;
using astest::Text;
using zbm::pcf::Param;

constexpr const char* kQmgr = "QM1";
constexpr const char* kAccountingQueue = "SYSTEM.ADMIN.ACCOUNTING.QUEUE";

struct Template {
  alignas(8) char bytes[1024] = {};
};

// The bytes of a PCF message as the queue manager writes them.
std::string Encoded(std::int32_t type, std::int32_t command, std::vector<Param> params) {
  zbm::pcf::Message m;
  m.header.type = type;
  m.header.command = command;
  m.params = std::move(params);
  const std::vector<std::uint8_t> bytes = zbm::pcf::Encode(m);
  return std::string(bytes.begin(), bytes.end());
}

// A queue accounting record of one connection (its process id) with
// `named` groups of a named queue and `empty` groups holding nothing.
std::string QueueAccounting(std::int32_t pid, std::size_t named, std::size_t empty = 0) {
  std::vector<Param> p = astest::Interval({Param::Int(1024, pid), Param::Str(3024, "APP")});
  for (std::size_t i = 0; i < named; ++i) p.push_back(Param::Group(8010, {Param::Str(2016, "APP.Q")}));
  for (std::size_t i = 0; i < empty; ++i) p.push_back(Param::Group(8010, {}));
  return Encoded(zbm::pcf::kEvent, 168, std::move(p));
}

// An API accounting record of one connection, told apart by its process id.
std::string Accounting(std::int32_t pid) {
  return Encoded(zbm::pcf::kEvent, 167, astest::Interval({Param::Int(1024, pid), Param::Str(3024, "APP")}));
}

int Put(const char* queue, const std::string& data, const char* format = ZBFMT_ADMIN) {
  ZBMD md = zbm::NewMD();
  std::memcpy(md.Format, format, 8);
  return zbm::PutRaw(kQmgr, queue, md, data);
}

class AccountingInput : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    handler_ = TolvaExceptionHandler::Get();
    handler_->Remove();
    logFile_ = std::tmpfile();
    log_ = new Log(logFile_, logFile_);
    savedLog_ = g_log;
    g_log = log_;
    QueueMessageProcessorClock::Install(&clock_);
    ASSERT_EQ(zbm::CreateQueueManager(kQmgr), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kAccountingQueue), 0);
    connection_ = std::make_unique<ZBInterface>(kQmgr);
    ASSERT_TRUE(connection_->IsConnected());
  }
  void TearDown() override {
    reader_.reset();
    connection_.reset();
    QueueMessageProcessorClock::Install(nullptr);
    handler_->Remove();
    g_log = savedLog_;
    delete log_;
    std::fclose(logFile_);
    zbm::Reset();
  }

  GOZAccountingProcessor& Reader(std::int32_t options = GOZAccountStatisticsBaseProcessor::kRemoveOptions) {
    // A new reader starts with a new container: no record and no message id
    // of a case before.
    reader_.reset();
    container_ = std::make_unique<GOZAccountingContainer>();
    reader_ = std::make_unique<GOZAccountingProcessor>(connection_.get(), options, nullptr, container_.get());
    return *reader_;
  }
  std::size_t Depth(const char* queue = kAccountingQueue) {
    auto contents = zbm::QueueContents(kQmgr, queue);
    return contents ? contents->size() : 0;
  }
  // The process ids of the ZBIACCT rows a user sees (newest first), sorted.
  std::vector<std::int32_t> RowPids() {
    Template t;
    RowCollector rows(sizeof(vyd_qmzbiacct_asrow));
    container_->GetZBIAccounting(&rows, t.bytes, 1, "");
    std::vector<std::int32_t> pids;
    for (std::size_t i = 0; i < rows.Count(); ++i) pids.push_back(rows.At<vyd_qmzbiacct_asrow>(i).app_pid);
    std::sort(pids.begin(), pids.end());
    return pids;
  }
  // Lines the log got so far.
  int LogLines() {
    std::fflush(logFile_);
    std::rewind(logFile_);
    int lines = 0;
    for (int c; (c = std::fgetc(logFile_)) != EOF;) lines += c == '\n';
    std::fseek(logFile_, 0, SEEK_END);
    return lines;
  }

  ManualProcessorClock clock_;
  TolvaExceptionHandler* handler_ = nullptr;
  std::FILE* logFile_ = nullptr;
  Log* log_ = nullptr;
  Log* savedLog_ = nullptr;
  std::unique_ptr<ZBInterface> connection_;
  std::unique_ptr<GOZAccountingContainer> container_;
  std::unique_ptr<GOZAccountingProcessor> reader_;
};

TEST_F(AccountingInput, a_poison_message_at_the_head_is_taken_off_once_and_the_records_behind_it_show) {
  std::string overclaimed = Accounting(7);
  overclaimed[32] = 100;  // the header's parameter count: 100, far more than it holds
  struct Case {
    const char* name;
    std::string data;
    const char* format;
  };
  const std::vector<Case> cases = {
      {"text", "not a PCF message at all, just text", ZBFMT_STRING},
      {"empty", "", ZBFMT_ADMIN},
      {"header only", Encoded(zbm::pcf::kEvent, 167, {}), ZBFMT_ADMIN},
      {"more parameters claimed than held", overclaimed, ZBFMT_ADMIN},
      {"unknown command", Encoded(zbm::pcf::kEvent, 999, astest::Interval({})), ZBFMT_ADMIN},
      {"a command, not a record", Encoded(zbm::pcf::kCommand, 1, {Param::Int(1, 1)}), ZBFMT_ADMIN},
      {"a short piece of a header", std::string("\x07\x00\x00\x00", 4), ZBFMT_ADMIN},
  };
  for (std::int32_t options : {GOZAccountStatisticsBaseProcessor::kRemoveOptions,
                               GOZAccountStatisticsBaseProcessor::kBrowseOptions}) {
    for (const Case& c : cases) {
      const bool browse = options == GOZAccountStatisticsBaseProcessor::kBrowseOptions;
      SCOPED_TRACE(std::string(c.name) + (browse ? " browse" : ""));
      reader_.reset();
      ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, kAccountingQueue), 0);
      ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kAccountingQueue), 0);
      ASSERT_EQ(Put(kAccountingQueue, c.data, c.format), 0);
      ASSERT_EQ(Put(kAccountingQueue, Accounting(1)), 0);
      ASSERT_EQ(Put(kAccountingQueue, Accounting(2)), 0);
      GOZAccountingProcessor& reader = Reader(options);
      EXPECT_EQ(reader.CollectData(), 1);
      EXPECT_EQ(reader.Unparsed(), 1);
      EXPECT_EQ(RowPids(), (std::vector<std::int32_t>{1, 2}));
      EXPECT_TRUE(handler_->NoException());
      EXPECT_EQ(Depth(), browse ? 3u : 0u);
      // The next pass reads nothing again.
      EXPECT_EQ(reader.CollectData(), 0);
      EXPECT_EQ(reader.Unparsed(), 1);
      EXPECT_EQ(container_->ZBIAccounting().Count(), 2u);
    }
  }
}

// A queue filled faster than it is read must not hold the collection thread
// and the container's lock for as long as that goes on: a pass stops at its
// bound, and the next passes read the rest, each message once.
TEST_F(AccountingInput, a_pass_reads_up_to_its_bound_and_the_next_reads_on) {
  const int total = PassReadBound::kMessages + 5;
  ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, kAccountingQueue), 0);
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kAccountingQueue, 2 * PassReadBound::kMessages), 0);
  for (int i = 0; i < total; ++i) ASSERT_EQ(Put(kAccountingQueue, Accounting(1 + i % 7)), 0);
  GOZAccountingProcessor& reader = Reader();
  EXPECT_EQ(reader.CollectData(), 1);
  EXPECT_EQ(Depth(), 5u);
  EXPECT_EQ(reader.CollectData(), 1);
  EXPECT_EQ(Depth(), 0u);
  EXPECT_EQ(reader.CollectData(), 0);
}

TEST_F(AccountingInput, a_get_that_is_truncated_or_not_converted_loses_nothing_behind_it) {
  struct Case {
    const char* name;
    std::int32_t compCode;
    std::int32_t reason;
    std::int32_t dataLength;
  };
  const Case cases[] = {
      {"larger than the buffer", 2, 2080, 5000},
      {"truncated and accepted", 1, 2079, 5000},
      {"not converted", 1, 2110, 300},
      {"integers not converted", 1, 2119, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Put(kAccountingQueue, Accounting(1)), 0);
    ASSERT_EQ(Put(kAccountingQueue, Accounting(2)), 0);
    GOZAccountingProcessor& reader = Reader();
    zbm::InjectResult(zbm::Call::Get, c.compCode, c.reason, kQmgr, c.dataLength);
    reader.CollectData();
    EXPECT_TRUE(handler_->NoException());
    reader.CollectData();
    EXPECT_EQ(RowPids(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(Depth(), 0u);
    EXPECT_TRUE(handler_->NoException());
    zbm::ClearInjections();
  }
}

TEST_F(AccountingInput, a_get_inhibited_queue_is_reported_and_read_once_allowed_again) {
  ASSERT_EQ(Put(kAccountingQueue, Accounting(1)), 0);
  GOZAccountingProcessor& reader = Reader();
  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, kAccountingQueue, ZBIA_INHIBIT_GET, 1), 0);
  const int before = LogLines();
  EXPECT_EQ(reader.CollectData(), 0);
  EXPECT_TRUE(handler_->NoException());
  EXPECT_GE(LogLines(), before + 1);
  EXPECT_EQ(Depth(), 1u);
  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, kAccountingQueue, ZBIA_INHIBIT_GET, 0), 0);
  EXPECT_EQ(reader.CollectData(), 1);
  EXPECT_EQ(RowPids(), (std::vector<std::int32_t>{1}));
}

TEST_F(AccountingInput, a_queue_deleted_and_defined_again_is_opened_again) {
  struct Case {
    const char* name;
    bool aPassWhileGone;  // a pass finds the queue missing
    bool alias;           // it comes back as an alias of another queue
  };
  const Case cases[] = {
      {"back before the next pass", false, false},
      {"missing for a pass", true, false},
      {"back as an alias", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reader_.reset();
    zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, "ACCT.BASE");
    ASSERT_EQ(Put(kAccountingQueue, Accounting(1)), 0);
    GOZAccountingProcessor& reader = Reader();
    EXPECT_EQ(reader.CollectData(), 1);
    ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, kAccountingQueue), 0);
    if (c.aPassWhileGone) {
      const int before = LogLines();
      EXPECT_EQ(reader.CollectData(), 0);
      EXPECT_EQ(reader.CollectData(), 0);
      EXPECT_TRUE(handler_->NoException());
      EXPECT_GE(LogLines(), before + 1);
      EXPECT_LE(LogLines(), before + 2);  // reported once, not once a pass
      clock_.Advance(GOZAccountStatisticsBaseProcessor::kReopenSeconds + 1);
    }
    const char* filled = kAccountingQueue;
    if (c.alias) {
      ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "ACCT.BASE"), 0);
      ASSERT_EQ(zbm::DefineAliasQueue(kQmgr, kAccountingQueue, "ACCT.BASE"), 0);
      filled = "ACCT.BASE";
    } else {
      ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kAccountingQueue), 0);
    }
    ASSERT_EQ(Put(filled, Accounting(2)), 0);
    reader.CollectData();
    EXPECT_TRUE(handler_->NoException());
    reader.CollectData();
    EXPECT_EQ(RowPids(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(Depth(filled), 0u);
    EXPECT_TRUE(handler_->NoException());
    if (c.alias) {
      ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, kAccountingQueue), 0);
      ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kAccountingQueue), 0);
    }
  }
}

// Whoever may put to the queue chooses what its records hold: a group of
// 16 bytes there costs a few hundred in its record, and unread records wait
// half an hour for a history consumer. One record takes so many groups, and
// the records of a list hold so much memory, the newest staying.
TEST_F(AccountingInput, records_of_many_groups_hold_no_more_than_the_bounds) {
  ASSERT_EQ(Put(kAccountingQueue, QueueAccounting(1, 1, kASMaximumGroups + 5)), 0);
  GOZAccountingProcessor& reader = Reader();
  EXPECT_EQ(reader.CollectData(), 1);
  ASSERT_EQ(container_->QueueAccounting().Count(), 1u);
  const auto* record = static_cast<const GOZQueueAccounting*>(container_->QueueAccounting().Records().back());
  EXPECT_EQ(record->Groups().size(), kASMaximumGroups);
  EXPECT_EQ(record->GroupsPassedOver(), 6u);
  EXPECT_STREQ(record->Groups().front()->QueueName(), "APP.Q");

  // A history consumer that no longer asks holds every unread record back;
  // the list's bound still lets the oldest go, within a pass as after it.
  const std::size_t bound = 4 * 1024 * 1024;
  const int records = 20;
  for (int pid = 1; pid <= records; ++pid) ASSERT_EQ(Put(kAccountingQueue, QueueAccounting(pid, 2000)), 0);
  GOZAccountingProcessor& next = Reader();
  container_->queueAccountingReader = 1;
  container_->QueueAccounting().SetMaximumHeldBytes(bound);
  EXPECT_EQ(next.CollectData(), 1);
  EXPECT_EQ(Depth(), 0u);
  // Pruned within the pass: at most the bound and what grew since.
  const std::size_t oneRecord = container_->QueueAccounting().Records().back()->Footprint();
  EXPECT_LE(container_->QueueAccounting().HeldBytes(), 2 * bound + oneRecord);
  container_->CheckLists();
  const GOZASBaseList& list = container_->QueueAccounting();
  EXPECT_LE(list.HeldBytes(), bound);
  EXPECT_GT(list.Count(), 1u);
  EXPECT_LT(list.Count(), static_cast<std::size_t>(records));
  for (const GOZAccountStatisticsBase* r : list.Records())
    EXPECT_EQ(static_cast<const GOZQueueAccounting*>(r)->Groups().size(), 2000u);
  // The newest record is the one a request for the latest shows.
  Template t;
  RowCollector rows(sizeof(vyd_qmq_acct_asrow));
  ASSERT_EQ(container_->GetQueueAccounting(&rows, t.bytes, 0, "", ""), 1);
  ASSERT_EQ(rows.Count(), 2000u);
  EXPECT_EQ(rows.At<vyd_qmq_acct_asrow>(0).app_pid, records);
}

}  // namespace
