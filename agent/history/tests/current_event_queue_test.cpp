// Whether a full queue has room again, decided from a monitored queue's
// latest sample or by inquiring the stand-in queue manager, and the
// queue-not-full event the processor then generates.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/collection/GOZZBManagerResource.h"
#include "foundation/TolvaExceptionHandler.h"
#include "history/CurrentEventProcessor.h"
#include "history/GOZCurEvent.h"
#include "history/VYD_PureEvents.h"
#include "history_fixture.h"
#include "zbaccess/ZBInterface.h"
#include "zbm/control.h"
#include "zbm/defaults.h"

namespace {

using histtest::Pad;

std::unique_ptr<PCFMessage> QueueFull(const std::string& queue, const char* time = "10101000") {
  auto m = std::make_unique<PCFMessage>(PCFMessage::kCommandSize);
  m->SetType(7);
  m->SetCommand(45);
  m->SetReasonCode(2053);
  m->NewParameter2(2015, "QM1");
  m->NewParameter2(2016, queue.c_str());
  m->SetPutDate1("20261214");
  m->SetPutTime1(time);
  return m;
}

// Where a queue-not-full decision writes: a history folder of its own, the
// monitored queue manager QM1 and the pure-event list, undone at the end.
struct PureEventScope {
  PureEventScope() : dir(MakeDir()), monitored("QM1", "REPLY") { g_pureEvents = &pure; }
  ~PureEventScope() {
    g_pureEvents = nullptr;
    std::system(("rm -rf " + dir).c_str());
  }
  static std::string MakeDir() {
    char made[] = "/tmp/vydcurXXXXXX";
    EXPECT_NE(mkdtemp(made), nullptr);
    EXPECT_EQ(setenv("WYGOZ_HIST_DIR", made, 1), 0);
    return made;
  }
  // In this order: the folder is named before the others are made.
  std::string dir;
  GOZZBManagerResource monitored;
  VYD_PureEvents pure;
};

void Fill(const std::string& queue, int messages) {
  for (int i = 0; i < messages; ++i) ASSERT_EQ(zbm::PutRaw("QM1", queue, zbm::NewMD(), "m"), 0);
}

class CurrentEventQueues : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    handler_->Remove();
    ASSERT_EQ(zbm::CreateQueueManager("QM1"), 0);
    ASSERT_EQ(zbm::DefineLocalQueue("QM1", "ROOM.Q", 10), 0);
    ASSERT_EQ(zbm::DefineLocalQueue("QM1", "FULL.Q", 2), 0);
    ASSERT_EQ(zbm::DefineAliasQueue("QM1", "ALIAS.ROOM", "ROOM.Q"), 0);
    ASSERT_EQ(zbm::DefineAliasQueue("QM1", "ALIAS.FULL", "FULL.Q"), 0);
    ASSERT_EQ(zbm::DefineRemoteQueue("QM1", "REMOTE.Q", "IN", "QM2", "QM2.XMIT"), 0);
    Fill("ROOM.Q", 2);
    Fill("FULL.Q", 2);
    connection_ = std::make_unique<ZBInterface>("QM1");
    ASSERT_TRUE(connection_->IsConnected());
    processor_ = std::make_unique<CurrentEventProcessor>(connection_.get(), nullptr, &world_.manager.Queues(),
                                                         nullptr, nullptr);
  }
  void TearDown() override {
    processor_.reset();
    connection_.reset();
    handler_->Remove();
    zbm::Reset();
  }
  // A monitored queue whose latest sample was put at `time` on the event's day.
  void Monitor(const std::string& name, std::int32_t type, std::int32_t depth, std::int32_t maximum,
               const char* time, const std::string& base = "") {
    QueueResource* q = world_.AddQueue(name, type);
    PCFMessage* m = histtest::Reply(13, {{20, type}, {3, depth}, {15, maximum}}, {{2016, Pad(name, 48)}});
    if (!base.empty()) m->NewParameter3(2002, Pad(base, 48).c_str(), 48, 0);
    m->SetPutDate1("20261214");
    m->SetPutTime1(time);
    Sample s(m);
    q->ApplySample(s);
  }

  TolvaExceptionHandler* handler_ = TolvaExceptionHandler::Get();
  histtest::HistoryWorld world_;
  std::unique_ptr<ZBInterface> connection_;
  std::unique_ptr<CurrentEventProcessor> processor_;
};

TEST_F(CurrentEventQueues, queues_that_are_not_monitored_are_inquired) {
  struct Case {
    const char* queue;
    bool notFull;
    bool missing;
    bool exceptionLeft;
    void (*prepare)();
  };
  const Case cases[] = {
      {"ROOM.Q", true, false, false, nullptr},
      {"FULL.Q", false, false, false, nullptr},
      {"GONE.Q", true, true, false, nullptr},
      {"ALIAS.ROOM", true, false, false, nullptr},  // by its base queue
      {"ALIAS.FULL", false, false, false, nullptr},
      {"REMOTE.Q", false, false, false, nullptr},   // no depth to judge by
      {"ROOM.Q", true, true, false, [] { zbm::InjectResult(zbm::Call::Inq, 2, 2052); }},
      {"ROOM.Q", false, false, false, [] { zbm::InjectResult(zbm::Call::Inq, 2, 2019); }},
      {"ROOM.Q", false, false, false, [] { zbm::InjectResult(zbm::Call::Open, 2, 2035); }},
      {"ROOM.Q", false, false, true, [] { zbm::InjectResult(zbm::Call::Inq, 2, 2162); }},  // for the cycle
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(index++) + " " + c.queue);
    if (c.prepare) c.prepare();
    auto event = QueueFull(c.queue);
    bool missing = false;
    EXPECT_EQ(processor_->IsQueueNotFull(c.queue, event.get(), &missing), c.notFull);
    EXPECT_EQ(missing, c.missing);
    EXPECT_EQ(!handler_->NoException(), c.exceptionLeft);
    handler_->Remove();
    zbm::ClearInjections();
  }
}

TEST_F(CurrentEventQueues, monitored_queues_are_judged_by_a_sample_taken_after_the_event) {
  Monitor("MON.ROOM", 1, 3, 10, "10102000");
  Monitor("MON.OLD", 1, 0, 10, "10100000");  // empty, but sampled before the event
  Monitor("MON.FULL", 1, 10, 10, "10102000");
  Monitor("MON.ALIAS", 3, 0, 0, "10102000", "MON.ROOM");
  Monitor("MON.NOBASE", 3, 0, 0, "10102000");
  const std::pair<const char*, bool> cases[] = {
      {"MON.ROOM", true}, {"MON.OLD", false}, {"MON.FULL", false}, {"MON.ALIAS", true}, {"MON.NOBASE", false}};
  for (const auto& [queue, notFull] : cases) {
    auto event = QueueFull(queue);
    EXPECT_EQ(processor_->IsQueueNotFull(queue, event.get()), notFull) << queue;
  }
}

// Aliases may be defined to name each other (or an alias), and the queue-full
// event any application may put can name one: an alias is followed one step
// to its base, as the inquiry does, and the queue stays full.
TEST_F(CurrentEventQueues, monitored_aliases_naming_aliases_are_followed_one_step) {
  PureEventScope scope;
  Monitor("MON.ROOM", 1, 3, 10, "10102000");
  Monitor("MON.A", 3, 0, 0, "10102000", "MON.B");
  Monitor("MON.B", 3, 0, 0, "10102000", "MON.A");
  Monitor("MON.C", 3, 0, 0, "10102000", "MON.ROOM");
  Monitor("MON.D", 3, 0, 0, "10102000", "MON.C");
  for (const char* queue : {"MON.A", "MON.D", "MON.C"}) {
    auto full = QueueFull(queue);
    GOZEventData data;
    data.PCFInit(full.get());
    ASSERT_TRUE(processor_->AddCurrentEvent(2053, CurrentEventProcessor::kQueueNotFull, full.get(), data));
  }
  processor_->ProcessQNotFullEvents();
  VYD_QMEventPRow row;
  ASSERT_EQ(scope.pure.PendingCount(), 1);
  ASSERT_TRUE(scope.pure.PendingRow(0, &row));
  EXPECT_EQ(std::string(row.ev_resrc, 6), "MON.C ");  // by its base with room
  EXPECT_EQ(processor_->Count(), 3);
  EXPECT_TRUE(handler_->NoException());
}

TEST_F(CurrentEventQueues, a_deleted_queue_closes_its_event_once_without_a_command) {
  PureEventScope scope;
  VYD_PureEvents& pure = scope.pure;
  auto full = QueueFull("GONE.Q");
  GOZEventData data;
  data.PCFInit(full.get());
  ASSERT_TRUE(processor_->AddCurrentEvent(2053, CurrentEventProcessor::kQueueNotFull, full.get(), data));
  ASSERT_TRUE(processor_->AddCurrentEvent(2053, CurrentEventProcessor::kQueueNotFull, full.get(), data));
  processor_->ProcessQNotFullEvents();
  // Both twins closed by the one generated event; nothing on later samples.
  EXPECT_EQ(processor_->Count(), 0);
  processor_->ProcessQNotFullEvents();
  ASSERT_EQ(pure.PendingCount(), 1);
  VYD_QMEventPRow row;
  ASSERT_TRUE(pure.PendingRow(0, &row));
  EXPECT_EQ(row.event_name, 1002053);
  EXPECT_EQ(std::string(row.ev_resrc, 7), "GONE.Q ");
  EXPECT_EQ(std::string(row.orig_qmgr, 4), "QM1 ");
  EXPECT_NE(std::string(row.evdat_time, 16), std::string(16, '0'));  // stamped now
  EXPECT_TRUE(handler_->NoException());
}

TEST_F(CurrentEventQueues, twins_of_a_full_queue_with_room_are_announced_once) {
  // Any application may put the same queue-full event many times.
  PureEventScope scope;
  VYD_PureEvents& pure = scope.pure;
  for (const char* queue : {"ROOM.Q", "ALIAS.ROOM", "ROOM.Q", "ALIAS.ROOM", "ROOM.Q"}) {
    auto full = QueueFull(queue);
    GOZEventData data;
    data.PCFInit(full.get());
    ASSERT_TRUE(processor_->AddCurrentEvent(2053, CurrentEventProcessor::kQueueNotFull, full.get(), data));
  }
  processor_->ProcessQNotFullEvents();
  // One queue-not-full event a queue; without a command server the change
  // is not sent and the events stay open for the next sample.
  std::vector<std::string> announced;
  VYD_QMEventPRow row;
  for (int i = 0; pure.PendingRow(i, &row); ++i) {
    EXPECT_EQ(row.event_name, 1002053);
    std::string name(row.ev_resrc, sizeof row.ev_resrc);
    announced.push_back(name.substr(0, name.find(' ')));
  }
  EXPECT_EQ(announced, (std::vector<std::string>{"ROOM.Q", "ALIAS.ROOM"}));
  EXPECT_EQ(processor_->Count(), 5);
  EXPECT_TRUE(handler_->NoException());
}

TEST_F(CurrentEventQueues, the_generated_event_names_the_queue_under_its_opening_parameter) {
  GOZZBManagerResource monitored("QM1", "REPLY");
  auto full = QueueFull("ROOM.Q");
  GOZEventData data;
  data.PCFInit(full.get());
  ASSERT_TRUE(processor_->AddCurrentEvent(2053, CurrentEventProcessor::kQueueNotFull, full.get(), data));
  PCFMessage message(*full);
  ASSERT_TRUE(processor_->PopulatePCF(&message, processor_->Event(0)));
  GOZEventData generated;
  generated.PCFInit(&message);
  EXPECT_EQ(message.Reason(), 1002053);
  EXPECT_EQ(message.NumberParameters(), 2);
  EXPECT_STREQ(generated.szQMgrName, "QM1");
  EXPECT_STREQ(generated.szResourceName, "ROOM.Q");
  EXPECT_EQ(generated.iResourceNameParm, 2016);
  // Without a command server the change cannot be sent: the event stays.
  processor_->ProcessQNotFullEvents();
  EXPECT_EQ(processor_->Count(), 1);
}

}  // namespace
