// Event queues that go away under the reader's open handle, and messages too
// large for the reader's buffer: the events put afterwards still reach the
// event rows, and a large message leaves no large buffer behind.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cycle_fixture.h"
#include "engine/PassReadBound.h"
#include "engine/collection/GOZEventQueue.h"
#include "engine/collection/GOZEventQueueSet.h"
#include "foundation/PZMemoryManager.h"
#include "history/VYD_PureEvents.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/PCFMessageIterator.h"
#include "zbaccess/ZBInterface.h"
#include "zbm/pcf.h"

namespace cycletest {
namespace {

const char* const kEventQueues[] = {"SYSTEM.ADMIN.QMGR.EVENT",   "SYSTEM.ADMIN.CHANNEL.EVENT",
                                    "SYSTEM.ADMIN.PERFM.EVENT",  "SYSTEM.ADMIN.LOGGER.EVENT",
                                    "SYSTEM.ADMIN.CONFIG.EVENT", "SYSTEM.ADMIN.COMMAND.EVENT"};
constexpr const char* kPerfm = "SYSTEM.ADMIN.PERFM.EVENT";
constexpr const char* kCopy = "EVENT.COPY";

// A queue-depth-high event of `queue`, with `padding` more bytes of text.
zbm::pcf::Message DepthHighEvent(const std::string& queue, std::size_t padding = 0) {
  std::string qmgr = kQmgr, name = queue;
  qmgr.resize(48, ' ');
  name.resize(48, ' ');
  zbm::pcf::Message m;
  m.header.type = zbm::pcf::kEvent;
  m.header.command = 45;
  m.header.compCode = 1;
  m.header.reason = 2224;
  m.params = {zbm::pcf::Param::Str(2015, qmgr), zbm::pcf::Param::Str(2016, name), zbm::pcf::Param::Int(36, 7)};
  if (padding > 0) m.params.push_back(zbm::pcf::Param::Str(3023, std::string(padding, 'x')));
  return m;
}

void PutEvent(const std::string& queue, std::size_t padding = 0) {
  ASSERT_EQ(zbm::PutEventMessage(kQmgr, kPerfm, DepthHighEvent(queue, padding)), 0);
}


// The queue named by each pure-event row parked so far, oldest first.
std::vector<std::string> PendingRowQueues() {
  std::vector<std::string> out;
  VYD_QMEventPRow row;
  for (int i = 0; g_pureEvents->PendingRow(i, &row); ++i) {
    std::string s(row.ev_resrc, sizeof row.ev_resrc);
    s = s.substr(0, s.find('\0'));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    out.push_back(s);
  }
  return out;
}


class EventQueueLoss : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    for (const char* q : kEventQueues) ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, q), 0);
    char dir[] = "/tmp/vydeqreopenXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    historyDir_ = dir;
    ASSERT_EQ(setenv("WYGOZ_HIST_DIR", dir, 1), 0);
    g_pureEvents = new VYD_PureEvents();
  }
  void TearDown() override {
    Stop();
    delete set_;
    set_ = nullptr;
    CycleFixture::TearDown();
    delete g_pureEvents;
    g_pureEvents = nullptr;
    PZMemoryManager::failNextAllocations(0);
    std::error_code ec;
    if (!historyDir_.empty()) std::filesystem::remove_all(historyDir_, ec);
  }
  // A connection and the event-queue set on it, read by the test itself;
  // with `copy` the PERFM reader copies to kCopy.
  void MakeSet(bool copy = false) {
    Make();
    manager_->SetConnection(new ZBInterface(kQmgr));
    ASSERT_TRUE(handler_->NoException());
    if (copy) manager_->SetEventQueueNames(2, kPerfm, kCopy);
    GOZZBManagerResource::Timing().now = &ShiftedNow;
    g_shift = 0;
    set_ = new GOZEventQueueSet(manager_->Connection(), 0x2084, manager_);
    ASSERT_TRUE(handler_->NoException());
  }
  std::vector<std::string> ReadNames() {
    std::vector<std::string> names;
    for (PCFMessage* m : manager_->EventMessages()) names.push_back(EventQueueName(m));
    return names;
  }
  std::size_t Depth(const char* queue) {
    auto contents = zbm::QueueContents(kQmgr, queue);
    return contents ? contents->size() : 0;
  }
  void Recreate(const char* queue) {
    ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, queue), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, queue), 0);
  }

  GOZEventQueueSet* set_ = nullptr;
  std::string historyDir_;  // the event log's scratch folder
};

// Through the running cycle, as the agent meets it: the event put after the
// queue came back reaches the event rows within a few event reads.
TEST_F(EventQueueLoss, the_cycle_reads_an_event_queue_deleted_and_defined_again) {
  for (const char* mode : {"REMOVE", "BROWSE"}) {
    SCOPED_TRACE(mode);
    Recreate(kPerfm);
    Make();
    Configure(std::string("SET MANAGER NAME(QM1) EVENTS(") + mode + ")\nPERFORM STARTMON SAMPINT(60)\n");
    Start();
    PutEvent("APP.ONE");
    ASSERT_TRUE(WaitFor([&] { return g_pureEvents->PendingCount() == 1; }));
    Recreate(kPerfm);
    PutEvent("APP.TWO");
    EXPECT_TRUE(WaitFor([&] { return g_pureEvents->PendingCount() == 2; }, 30));
    EXPECT_EQ(PendingRowQueues(), (std::vector<std::string>{"APP.ONE", "APP.TWO"}));
    EXPECT_EQ(manager_->Status(), 1);
    Stop();
    delete manager_;
    manager_ = nullptr;
    handler_->InitSignals();
    delete g_pureEvents;
    g_pureEvents = new VYD_PureEvents();
  }
}

TEST_F(EventQueueLoss, a_lost_event_or_copy_queue_is_opened_again_and_its_events_processed) {
  struct Case {
    const char* name;
    const char* lost;     // the queue deleted under the reader
    bool aPassWhileGone;  // a pass finds it missing before it is back
  };
  const Case cases[] = {
      {"event queue back before the next pass", kPerfm, false},
      {"event queue missing for a pass", kPerfm, true},
      {"copy queue back before the next pass", kCopy, false},
      {"copy queue missing for a pass", kCopy, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kCopy), 0);
    MakeSet(true);
    GOZEventQueue* perfm = set_->at(1);
    ASSERT_NE(perfm->CopyQueue(), nullptr);
    PutEvent("APP.ONE");
    set_->Collect();
    ASSERT_EQ(ReadNames(), (std::vector<std::string>{"APP.ONE"}));

    ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, c.lost), 0);
    if (!c.aPassWhileGone) {
      ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, c.lost), 0);
    }
    const bool eventQueueThere = c.lost == kCopy || !c.aPassWhileGone;
    if (eventQueueThere) PutEvent("APP.TWO");
    set_->Collect();  // finds the dead handle
    const int logged = Count("VYDMI102");
    set_->Collect();
    EXPECT_EQ(Count("VYDMI102"), logged);  // reported once, not once a pass
    if (c.aPassWhileGone) {
      g_shift += 301;
      set_->Collect();
      ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, c.lost), 0);
      if (!eventQueueThere) PutEvent("APP.TWO");
    }
    // A failed copy holds its event back until the copy pause is over.
    g_shift += 301;
    set_->Collect();
    EXPECT_TRUE(handler_->NoException());
    EXPECT_EQ(ReadNames(), (std::vector<std::string>{"APP.ONE", "APP.TWO"}));
    EXPECT_EQ(Depth(kPerfm), 0u);
    EXPECT_EQ(Depth(kCopy), c.lost == kCopy ? 1u : 2u);  // the copies on the copy queue there now
    EXPECT_FALSE(perfm->OpenFailed());
    EXPECT_FALSE(perfm->QueueLost());

    delete set_;
    set_ = nullptr;
    delete manager_;
    manager_ = nullptr;
    ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, kCopy), 0);
  }
}

// A message far larger than the usual gives its buffer back: six readers
// keeping twice the largest message each would hold it for the connection's
// life.
TEST_F(EventQueueLoss, a_large_event_leaves_no_large_buffer_in_its_reader) {
  MakeSet();
  PutEvent("APP.ONE", 6 * 1024 * 1024);
  const std::uint32_t before = PZMemoryManager::inUse();
  set_->Collect();
  ASSERT_EQ(ReadNames(), (std::vector<std::string>{"APP.ONE"}));
  manager_->DeleteEventMessages();
  EXPECT_LE(PZMemoryManager::inUse(), before + ZBInterface::kGetBufferKept + 64 * 1024);
  // The next large one is read all the same.
  PutEvent("APP.TWO", 6 * 1024 * 1024);
  set_->Collect();
  EXPECT_EQ(ReadNames(), (std::vector<std::string>{"APP.TWO"}));
}

// A large message the reader's buffer keeps growing for (below the size it
// gives back) costs the events after it no more than their own length:
// each is kept in the pass's list, and current events copy them.
TEST_F(EventQueueLoss, events_after_a_large_one_are_kept_at_their_own_size) {
  MakeSet();
  PutEvent("APP.BIG", 1536 * 1024);
  set_->Collect();
  ASSERT_EQ(ReadNames(), (std::vector<std::string>{"APP.BIG"}));
  manager_->DeleteEventMessages();
  constexpr int kSmall = 40;
  for (int i = 0; i < kSmall; ++i) PutEvent("APP.SMALL");
  const std::uint32_t before = PZMemoryManager::inUse();
  set_->Collect();
  ASSERT_EQ(ReadNames().size(), static_cast<std::size_t>(kSmall));
  std::int32_t largest = 0;
  for (PCFMessage* m : manager_->EventMessages()) largest = std::max(largest, m->Capacity());
  EXPECT_LE(largest, 4096);
  // Forty events of a few hundred bytes, not forty copies of a 3 MiB buffer.
  EXPECT_LE(PZMemoryManager::inUse(), before + 1024 * 1024);
}

// Applications that keep an event queue full as fast as it is read must not
// hold the reader (and the manager resource's lock) for as long as they
// keep on, nor grow the pass's list without end: a pass ends at its message
// or byte bound, and the next passes read the rest, each event once, in
// order.
TEST_F(EventQueueLoss, a_pass_ends_at_its_message_or_byte_bound_and_the_next_reads_on) {
  struct Case {
    const char* name;
    int events;
    std::size_t padding;
  };
  const Case cases[] = {
      {"many small events", PassReadBound::kMessages + 5, 0},
      {"fewer large events", 40, 1024 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, kPerfm), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kPerfm, 2 * PassReadBound::kMessages), 0);
    MakeSet();
    std::vector<std::string> expected;
    for (int i = 0; i < c.events; ++i) {
      expected.push_back("APP." + std::to_string(i));
      PutEvent(expected.back(), c.padding);
    }
    set_->Collect();
    std::vector<std::string> read = ReadNames();
    EXPECT_GE(read.size(), 1u);
    EXPECT_LT(read.size(), expected.size()) << "one pass read the whole stream";
    std::size_t passes = 1;
    while (read.size() < expected.size() && passes < 100) {
      manager_->DeleteEventMessages();
      set_->Collect();
      const std::vector<std::string> more = ReadNames();
      if (more.empty()) break;
      read.insert(read.end(), more.begin(), more.end());
      ++passes;
    }
    EXPECT_EQ(read, expected);
    EXPECT_EQ(Depth(kPerfm), 0u);
    EXPECT_TRUE(handler_->NoException());
    manager_->DeleteEventMessages();
    delete set_;
    set_ = nullptr;
    delete manager_;
    manager_ = nullptr;
  }
}

// A get whose buffer cannot grow for the message has failed: it must not
// pass for a get of the message read before it, which would be processed a
// second time.
TEST_F(EventQueueLoss, a_buffer_that_cannot_grow_fails_the_get_instead_of_repeating_the_last_event) {
  MakeSet();
  delete set_;  // the reader below holds the queue exclusively
  set_ = nullptr;
  GOZEventQueue reader(manager_->Connection(), kPerfm, "", 0x2084, manager_);
  ASSERT_TRUE(handler_->NoException());
  PutEvent("APP.ONE");
  reader.GetEvents(*manager_);
  ASSERT_EQ(ReadNames(), (std::vector<std::string>{"APP.ONE"}));
  PutEvent("APP.TWO", 4000);
  PZMemoryManager::failNextAllocations(1);
  reader.GetEvents(*manager_);
  PZMemoryManager::failNextAllocations(0);
  EXPECT_EQ(ReadNames(), (std::vector<std::string>{"APP.ONE"}));
  EXPECT_EQ(Depth(kPerfm), 1u);
  handler_->Remove();
  handler_->InitSignals();
  reader.GetEvents(*manager_);
  EXPECT_EQ(ReadNames(), (std::vector<std::string>{"APP.ONE", "APP.TWO"}));
}

}  // namespace
}  // namespace cycletest
