// The event-queue set against the stand-in: REMOVE and BROWSE reading, the
// statistics an event carries to its monitored queue, and the copy queue
// with its queue-full messages.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cycle_fixture.h"
#include "engine/collection/GOZEventQueue.h"
#include "engine/collection/GOZEventQueueSet.h"
#include "engine/QueueResource.h"
#include "history/VYD_PureEvents.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/PCFMessageIterator.h"
#include "zbaccess/ZBInterface.h"
#include "zbm/control.h"
#include "zbm/pcf.h"

namespace cycletest {
namespace {

const char* const kEventQueues[] = {"SYSTEM.ADMIN.QMGR.EVENT",   "SYSTEM.ADMIN.CHANNEL.EVENT",
                                    "SYSTEM.ADMIN.PERFM.EVENT",  "SYSTEM.ADMIN.LOGGER.EVENT",
                                    "SYSTEM.ADMIN.CONFIG.EVENT", "SYSTEM.ADMIN.COMMAND.EVENT"};

std::string Pad48(const std::string& s) {
  std::string out = s;
  out.resize(48, ' ');
  return out;
}

zbm::pcf::Message DepthHighEvent(const std::string& qmgr, const std::string& queue) {
  zbm::pcf::Message m;
  m.header.type = zbm::pcf::kEvent;
  m.header.command = 45;
  m.header.compCode = 1;
  m.header.reason = 2224;
  m.params = {zbm::pcf::Param::Str(2015, Pad48(qmgr)), zbm::pcf::Param::Str(2016, Pad48(queue)),
              zbm::pcf::Param::Int(36, 7), zbm::pcf::Param::Int(37, 3), zbm::pcf::Param::Int(38, 1)};
  return m;
}

class EventQueues : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    for (const char* q : kEventQueues) ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, q), 0);
    Make();
    manager_->SetConnection(new ZBInterface(kQmgr));
    ASSERT_TRUE(handler_->NoException());
    queue_ = new QueueResource("APP.ONE", 1, 1, "", "", manager_, 1);
    manager_->Queues().insert(queue_);
  }
  void TearDown() override {
    delete set_;
    set_ = nullptr;
    CycleFixture::TearDown();
  }

  std::size_t Depth(const char* queue) {
    auto contents = zbm::QueueContents(kQmgr, queue);
    return contents ? contents->size() : 0;
  }
  void Put(int n, const std::string& qmgr = kQmgr) {
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(zbm::PutEventMessage(kQmgr, "SYSTEM.ADMIN.PERFM.EVENT", DepthHighEvent(qmgr, "APP.ONE")), 0);
  }
  void Collect() {
    set_->Collect();
    EXPECT_TRUE(handler_->NoException());
  }

  QueueResource* queue_ = nullptr;  // owned by the manager's collection
  GOZEventQueueSet* set_ = nullptr;
};

TEST_F(EventQueues, remove_mode_takes_events_and_applies_their_statistics) {
  set_ = new GOZEventQueueSet(manager_->Connection(), 0x2084, manager_);
  ASSERT_EQ(set_->entries(), 6);
  Put(2);
  Put(1, "OTHER.QM");  // another queue manager's event updates nothing
  Collect();
  EXPECT_EQ(manager_->EventMessages().size(), 3u);
  EXPECT_EQ(Depth("SYSTEM.ADMIN.PERFM.EVENT"), 0u);
  EXPECT_EQ(queue_->HighDepth(), 7);
  EXPECT_EQ(queue_->EnqueueCount(), 6);
  EXPECT_EQ(queue_->DequeueCount(), 2);
  manager_->DeleteEventMessages();
  Collect();
  EXPECT_TRUE(manager_->EventMessages().empty());
}

TEST_F(EventQueues, a_queue_name_behind_the_counted_parameters_is_not_credited) {
  set_ = new GOZEventQueueSet(manager_->Connection(), 0x2084, manager_);
  zbm::pcf::Message m = DepthHighEvent(kQmgr, "APP.GONE");
  m.params.push_back(zbm::pcf::Param::Str(2016, Pad48("APP.ONE")));
  std::vector<std::uint8_t> bytes = zbm::pcf::Encode(m);
  bytes[32] = 5;  // ParameterCount: the trailing name is not counted
  ZBMD md = zbm::NewMD();
  std::memcpy(md.Format, ZBFMT_EVENT, 8);
  ASSERT_EQ(zbm::PutRaw(kQmgr, "SYSTEM.ADMIN.PERFM.EVENT", md, std::string(bytes.begin(), bytes.end())), 0);
  Collect();
  EXPECT_EQ(manager_->EventMessages().size(), 1u);
  EXPECT_EQ(queue_->HighDepth(), 0);
  EXPECT_EQ(queue_->EnqueueCount(), 0);
}

TEST_F(EventQueues, reading_during_shutdown_stops_instead_of_rereading_the_buffer) {
  set_ = new GOZEventQueueSet(manager_->Connection(), 0x2084, manager_);
  Put(1);
  handler_->SetShutdown();
  set_->Collect();
  EXPECT_TRUE(manager_->EventMessages().empty());
  EXPECT_EQ(Depth("SYSTEM.ADMIN.PERFM.EVENT"), 1u);
}

TEST_F(EventQueues, every_event_read_goes_to_the_pure_event_processor) {
  ASSERT_EQ(setenv("WYGOZ_HIST_DIR", ::testing::TempDir().c_str(), 1), 0);
  VYD_PureEvents pure;
  g_pureEvents = &pure;
  set_ = new GOZEventQueueSet(manager_->Connection(), 0x2084, manager_);
  Put(2);
  ASSERT_EQ(zbm::PutEventMessage(kQmgr, "SYSTEM.ADMIN.QMGR.EVENT", DepthHighEvent(kQmgr, "APP.TWO")), 0);
  Collect();
  g_pureEvents = nullptr;
  EXPECT_EQ(manager_->EventMessages().size(), 3u);
  EXPECT_EQ(pure.PendingCount(), 3);
}

TEST_F(EventQueues, browse_mode_leaves_events_and_reads_each_once_per_set) {
  set_ = new GOZEventQueueSet(manager_->Connection(), 0x2008, manager_);
  Put(2);
  Collect();
  EXPECT_EQ(manager_->EventMessages().size(), 2u);
  EXPECT_EQ(Depth("SYSTEM.ADMIN.PERFM.EVENT"), 2u);
  manager_->DeleteEventMessages();
  Put(1);
  Collect();
  EXPECT_EQ(manager_->EventMessages().size(), 1u);
  manager_->DeleteEventMessages();
  // A new set (after a reconnect) browses from the start again.
  delete set_;
  set_ = new GOZEventQueueSet(manager_->Connection(), 0x2008, manager_);
  Collect();
  EXPECT_EQ(manager_->EventMessages().size(), 3u);
}

// A browse handle holds no context to pass on: its copies are put with the
// agent's own, and every event is copied and processed.
TEST_F(EventQueues, browse_mode_copies_every_event_and_processes_it) {
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "EVENT.COPY"), 0);
  manager_->SetEventQueueNames(2, "SYSTEM.ADMIN.PERFM.EVENT", "EVENT.COPY");
  set_ = new GOZEventQueueSet(manager_->Connection(), 0x2008, manager_);
  Put(2);
  Collect();
  EXPECT_EQ(manager_->EventMessages().size(), 2u);
  EXPECT_EQ(Depth("EVENT.COPY"), 2u);
  EXPECT_EQ(Depth("SYSTEM.ADMIN.PERFM.EVENT"), 2u);
  EXPECT_FALSE(set_->at(1)->IsCopyError());
}

// A copy queue that is an event queue read by the set (its own, another
// reader's) would bring each copy back as a new event: refused with 180,
// every event read once, in both modes.
TEST_F(EventQueues, copy_queue_that_is_an_event_queue_read_is_refused_and_each_event_read_once) {
  manager_->SetEventQueueNames(2, "SYSTEM.ADMIN.PERFM.EVENT", "SYSTEM.ADMIN.PERFM.EVENT");
  manager_->SetEventQueueNames(0, "SYSTEM.ADMIN.QMGR.EVENT", "SYSTEM.ADMIN.CHANNEL.EVENT");
  for (const std::int32_t mode : {0x2084, 0x2008}) {
    SCOPED_TRACE(mode);
    const int refusals = Count("VYDMI180E");
    delete set_;
    set_ = new GOZEventQueueSet(manager_->Connection(), mode, manager_);
    EXPECT_EQ(Count("VYDMI180E"), refusals + 2);
    EXPECT_EQ(set_->at(0)->CopyQueue(), nullptr);
    EXPECT_EQ(set_->at(1)->CopyQueue(), nullptr);
    Put(1);
    ASSERT_EQ(zbm::PutEventMessage(kQmgr, "SYSTEM.ADMIN.QMGR.EVENT", DepthHighEvent(kQmgr, "APP.TWO")), 0);
    Collect();
    Collect();
    EXPECT_EQ(manager_->EventMessages().size(), 2u);
    EXPECT_EQ(Depth("SYSTEM.ADMIN.CHANNEL.EVENT"), 0u);
    manager_->DeleteEventMessages();  // remove mode leaves the queues empty for the browse round
  }
}

// A model queue named as an event queue or a copy queue would make a
// temporary queue of its own: nothing would ever be read from it, or every
// copy would go where it is lost at the disconnect. Such a reader does not
// open, says so and leaves the events where they are.
TEST_F(EventQueues, model_queue_named_as_event_or_copy_queue_makes_no_queue_and_takes_no_event) {
  ASSERT_EQ(zbm::DefineModelQueue(kQmgr, "EVENT.MODEL"), 0);
  ASSERT_EQ(zbm::DefineModelQueue(kQmgr, "COPY.MODEL", 2), 0);
  manager_->SetEventQueueNames(2, "SYSTEM.ADMIN.PERFM.EVENT", "COPY.MODEL");
  manager_->SetEventQueueNames(3, "EVENT.MODEL", "");
  const auto before = zbm::ObjectNames(kQmgr, zbm::ObjectKind::Queue);
  const int errors = Count("VYDMI102E");
  set_ = new GOZEventQueueSet(manager_->Connection(), 0x2084, manager_);
  EXPECT_TRUE(handler_->NoException());
  EXPECT_EQ(zbm::ObjectNames(kQmgr, zbm::ObjectKind::Queue), before);
  EXPECT_TRUE(set_->at(1)->OpenFailed());
  EXPECT_TRUE(set_->at(3)->OpenFailed());
  EXPECT_EQ(Count("VYDMI102E"), errors + 2);
  Put(1);
  Collect();
  EXPECT_TRUE(manager_->EventMessages().empty());
  EXPECT_EQ(Depth("SYSTEM.ADMIN.PERFM.EVENT"), 1u);
}

TEST_F(EventQueues, full_copy_queue_reports_133_and_134_once_and_keeps_reading) {
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "EVENT.COPY", 1), 0);
  manager_->SetEventQueueNames(2, "SYSTEM.ADMIN.PERFM.EVENT", "EVENT.COPY");
  set_ = new GOZEventQueueSet(manager_->Connection(), 0x2084, manager_);
  GOZEventQueue* perfm = set_->at(1);
  ASSERT_NE(perfm, nullptr);
  ASSERT_NE(perfm->CopyQueue(), nullptr);
  Put(3);
  Collect();
  EXPECT_EQ(manager_->EventMessages().size(), 3u);  // reading goes on
  EXPECT_EQ(Depth("EVENT.COPY"), 1u);
  EXPECT_EQ(Count("VYDMI233E"), 1);
  EXPECT_EQ(perfm->QueueFullReported(), 1);
  EXPECT_NE(perfm->HeldMessage(), nullptr);
  EXPECT_FALSE(perfm->IsCopyError());
  Put(1);
  Collect();
  EXPECT_EQ(Count("VYDMI233E"), 1);
  // Room again: the next copy works, 134 once, the held copy is dropped.
  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "EVENT.COPY", 15, 100), 0);
  Put(2);
  Collect();
  EXPECT_EQ(Count("VYDMI234W"), 1);
  EXPECT_EQ(perfm->QueueFullReported(), 0);
  EXPECT_EQ(perfm->HeldMessage(), nullptr);
  EXPECT_EQ(Depth("EVENT.COPY"), 3u);
  EXPECT_EQ(manager_->EventMessages().size(), 6u);
  EXPECT_EQ(Count("VYDMI233E"), 1);
}


// A copy failure other than a full copy queue holds back the event it was
// read with; an older copy still held from a full copy queue must not take
// its place, or that older event is processed twice and the held-back one
// never.
TEST_F(EventQueues, copy_failure_after_a_full_copy_queue_delivers_the_held_back_event) {
  GOZZBManagerResource::Timing().now = &ShiftedNow;
  g_shift = 0;
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "EVENT.COPY", 1), 0);
  manager_->SetEventQueueNames(2, "SYSTEM.ADMIN.PERFM.EVENT", "EVENT.COPY");
  set_ = new GOZEventQueueSet(manager_->Connection(), 0x2084, manager_);
  auto put = [](const char* queue) {
    ASSERT_EQ(zbm::PutEventMessage(kQmgr, "SYSTEM.ADMIN.PERFM.EVENT", DepthHighEvent(kQmgr, queue)), 0);
  };
  put("APP.ONE");
  put("APP.TWO");  // its copy finds the copy queue full
  Collect();
  ASSERT_EQ(manager_->EventMessages().size(), 2u);

  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "EVENT.COPY", 10, 1), 0);  // put inhibited
  put("APP.THREE");
  set_->Collect();
  handler_->Remove();
  EXPECT_EQ(manager_->EventMessages().size(), 2u);  // not processed before its copy exists

  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "EVENT.COPY", 10, 0), 0);
  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "EVENT.COPY", 15, 100), 0);
  g_shift = 301;
  Collect();
  std::vector<std::string> names;
  for (PCFMessage* m : manager_->EventMessages()) names.push_back(EventQueueName(m));
  EXPECT_EQ(names, (std::vector<std::string>{"APP.ONE", "APP.TWO", "APP.THREE"}));
  EXPECT_EQ(Depth("EVENT.COPY"), 2u);  // APP.ONE's copy and APP.THREE's
  EXPECT_FALSE(set_->at(1)->IsCopyError());
  EXPECT_EQ(set_->at(1)->HeldMessage(), nullptr);
}

TEST_F(EventQueues, missing_event_queue_is_kept_and_retried_later) {
  ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, "SYSTEM.ADMIN.LOGGER.EVENT"), 0);
  set_ = new GOZEventQueueSet(manager_->Connection(), 0x2084, manager_);
  EXPECT_TRUE(handler_->NoException());
  ASSERT_EQ(set_->entries(), 6);
  EXPECT_TRUE(set_->at(3)->OpenFailed());
  Put(1);
  Collect();
  EXPECT_EQ(manager_->EventMessages().size(), 1u);
}

using EventCycle = CycleFixture;

TEST_F(EventCycle, cycle_reads_event_queues_in_remove_mode) {
  for (const char* q : kEventQueues) ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, q), 0);
  ASSERT_EQ(zbm::PutEventMessage(kQmgr, "SYSTEM.ADMIN.PERFM.EVENT", DepthHighEvent(kQmgr, "APP.ONE")), 0);
  Make();
  Configure("SET MANAGER NAME(QM1) EVENTS(REMOVE)\nPERFORM STARTMON SAMPINT(60)\n");
  ASSERT_EQ(manager_->EventsMode(), 1);
  Start();
  ASSERT_TRUE(WaitFor([&] {
    auto contents = zbm::QueueContents(kQmgr, "SYSTEM.ADMIN.PERFM.EVENT");
    return contents && contents->empty();
  }));
  // Ten seconds later the next event read picks up a new one.
  ASSERT_EQ(zbm::PutEventMessage(kQmgr, "SYSTEM.ADMIN.QMGR.EVENT", DepthHighEvent(kQmgr, "APP.TWO")), 0);
  ASSERT_TRUE(WaitFor([&] {
    auto contents = zbm::QueueContents(kQmgr, "SYSTEM.ADMIN.QMGR.EVENT");
    return contents && contents->empty();
  }));
  EXPECT_EQ(manager_->Status(), 1);
}

}  // namespace
}  // namespace cycletest
