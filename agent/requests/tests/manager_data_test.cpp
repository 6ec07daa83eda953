// The manager record: initial markers, the manager reply, the version, the
// per-cycle counters over known queues and channels, and the copy a reader
// gets while the collection thread holds the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "engine/ChannelResource.h"
#include "engine/QueueResource.h"
#include "engine/Sample.h"
#include "engine/ZBManagerResource.h"
#include "foundation/PZLock.h"
#include "requests/VYD_FreeData.h"
#include "requests/VYD_GetManager.h"
#include "engine/VYD_GetManager_Data.h"
#include "requests/VYD_StatisticsLists.h"
#include "zbaccess/PCFMessage.h"
#include "zbm/pcf.h"

namespace {

using zbm::pcf::Param;

// Encodes the parameters as a PCF response and wraps the bytes in a newly allocated PCFMessage.
// The caller takes the pointer: the tests either hold it in a unique_ptr or pass it to a Sample.
PCFMessage* Reply(std::int32_t command, std::vector<Param> params) {
  zbm::pcf::Message m;
  m.header.type = zbm::pcf::kResponse;
  m.header.command = command;
  m.params = std::move(params);
  auto bytes = zbm::pcf::Encode(m);
  return new PCFMessage(ZBMessage(bytes.data(), static_cast<std::int32_t>(bytes.size())));
}

// Gives exactly n characters: a longer text is cut, a shorter one filled with blanks, so
// Pad("QM1", 48) is QM1 and 45 blanks.
std::string Pad(const std::string& s, std::size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

TEST(ManagerData, starts_with_its_markers) {
  VYD_GetManager_Data data;
  // The starting values differ from field to field (255, -10, -1, -2), so one common default for
  // the whole record would fail here.
  EXPECT_EQ(data.Status(), 3);
  EXPECT_EQ(data.CommandLevel(), 0);
  EXPECT_EQ(std::string(data.startTime, 16), std::string(16, '0'));
  EXPECT_EQ(std::string(data.version, 8), std::string(8, ' '));
  EXPECT_EQ(data.channelAutoDef, 255);
  EXPECT_EQ(data.queueAccounting, -10);
  EXPECT_EQ(data.accountingInterval, -1);
  EXPECT_EQ(data.maxPropertiesLength, -2);
  EXPECT_EQ(data.pubSubMode, 255);
  EXPECT_EQ(data.next, nullptr);
}

TEST(ManagerData, manager_reply_and_version) {
  VYD_GetManager_Data data;
  // Parameter 32 carries the very value that the platform check below rules out, and the
  // 80-character text is longer than the 64 characters compared later.
  std::unique_ptr<PCFMessage> reply(Reply(2, {Param::Str(2015, Pad("QM1", 48)), Param::Int(31, 701),
                                              Param::Int(2, 1208), Param::Int(32, 3),
                                              Param::Str(2006, Pad("MY.DLQ", 48)),
                                              Param::Str(2014, std::string(80, 'd')), Param::Int(134, 1)}));
  data.Parse_Mgr_Data(reply.get());
  // The version text is built by a call of its own, separate from the parse. Level 701 becomes
  // 7.0.1, one digit to each part, and three blanks fill the field to eight characters.
  data.setZBVersion(reply.get());
  EXPECT_EQ(data.CommandLevel(), 701);
  EXPECT_EQ(data.ccsid, 1208);
  EXPECT_NE(data.platform, 3) << "a local queue manager keeps the machine's platform";
  // The name arrived padded to 48 characters; the accessor gives it back terminated and without
  // the padding.
  EXPECT_STREQ(data.DeadLetterQueue(), "MY.DLQ");
  EXPECT_EQ(std::string(data.description, 64), std::string(64, 'd'));
  EXPECT_EQ(data.queueAccounting, 1);
  EXPECT_EQ(std::string(data.version, 8), "7.0.1   ");
  std::unique_ptr<PCFMessage> old(Reply(2, {Param::Int(31, 530)}));
  data.setZBVersion(old.get());
  EXPECT_EQ(std::string(data.version, 8), "5.3.0   ");
  // This reply carries no parameter 31. The expected text is the one left by the 530 reply, so the
  // order of these calls matters.
  std::unique_ptr<PCFMessage> none(Reply(2, {Param::Int(2, 437)}));
  data.setZBVersion(none.get());
  EXPECT_EQ(std::string(data.version, 8), "5.3.0   ") << "no command level, no change";
}

class ManagerCounters : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = std::make_unique<ZBManagerResource>("QM1", "REPLY");
    manager_->IncrementCycleCount();
  }
  // Some tests register the raw manager_ pointer in the shared lists. TearDown runs before the
  // fixture's members are destroyed, so the lists let go of the manager while it still exists.
  void TearDown() override { VYD_SetStatisticsLists(nullptr, nullptr, nullptr); }

  // A monitored queue whose latest reply holds these parameters.
  QueueResource* Queue(const std::string& name, std::vector<Param> params) {
    // params is a copy, so putting the name in front leaves the caller's table unchanged.
    params.insert(params.begin(), Param::Str(2016, Pad(name, 48)));
    auto* q = new QueueResource(name.c_str(), 1, 1, "", "", manager_.get(), 0);
    Sample sample(Reply(13, params));
    q->ApplySample(sample);
    manager_->Queues().insert(q);
    return q;
  }
  // Applies one definition reply, then one status reply per instance. The first indoubt instances
  // carry 1 in parameter 1528, the others 0; with no instances the channel has a definition only.
  ChannelResource* Channel(const std::string& name, std::int32_t type, int instances, int indoubt = 0,
                           std::int32_t defType = 0) {
    auto* c = new ChannelResource(name.c_str(), type, "", "", manager_.get());
    std::vector<Param> def = {Param::Str(3501, Pad(name, 20)), Param::Int(1511, type)};
    // Zero means the definition reply leaves parameter 1084 out altogether.
    if (defType) def.push_back(Param::Int(1084, defType));
    Sample sample(Reply(25, def));
    c->ApplySample(sample);
    for (int i = 0; i < instances; ++i) {
      // Each instance gets its own connection name, host0, host1 and so on, which sets it apart
      // from others on the same channel.
      Sample status(Reply(42, {Param::Str(3501, Pad(name, 20)), Param::Str(3506, Pad("host" + std::to_string(i), 264)),
                               Param::Int(1528, i < indoubt ? 1 : 0)}));
      c->ApplyStatusSample(status);
    }
    manager_->Channels().insert(c);
    return c;
  }

  std::unique_ptr<ZBManagerResource> manager_;
};

TEST_F(ManagerCounters, queues_of_a_known_installation) {
  VYD_GetManager_Data& d = manager_->ManagerData();
  d.SetDeadLetterQueue("DLQ.ALIAS");
  struct Q {
    const char* name;
    std::vector<Param> params;
  };
  // HIGH and LOW sit on either side of the 80 percent threshold: 4000 of 5000 is exactly 80
  // percent and counts as high, 3999 does not. REAL.DLQ, at 7 of 900, stays far below it.
  std::vector<Q> queues = {
      {"HIGH", {Param::Int(20, 1), Param::Int(3, 4000), Param::Int(15, 5000), Param::Int(40, 80), Param::Int(17, 1), Param::Int(18, 1)}},
      {"LOW", {Param::Int(20, 1), Param::Int(3, 3999), Param::Int(15, 5000), Param::Int(40, 80), Param::Int(7, 2)}},
      {"XMIT", {Param::Int(20, 1), Param::Int(12, 1), Param::Int(15, 0), Param::Int(9, 1), Param::Int(10, 1), Param::Int(7, 3)}},
      {"REAL.DLQ", {Param::Int(20, 1), Param::Int(3, 7), Param::Int(15, 900), Param::Int(40, 80)}},
      {"DLQ.ALIAS", {Param::Int(20, 3), Param::Str(2002, Pad("REAL.DLQ", 48))}},
      {"REMOTE", {Param::Int(20, 6)}},
      {"CLUSTERED", {Param::Int(20, 7)}},
  };
  for (auto& q : queues) Queue(q.name, q.params);
  // Reset clears the counters but keeps the dead-letter queue name set above; the depth expected
  // below could not be found without it.
  d.Reset();
  // Counting starts only once every queue is in the manager's list, so the alias can find its base
  // queue whatever order the list has.
  for (std::int32_t i = 0; i < manager_->Queues().entries(); ++i) d.PopulateQueueData(*manager_->Queues().at(i));
  // HIGH, LOW, XMIT and REAL.DLQ. XMIT counts here and again among the transmission queues.
  EXPECT_EQ(d.localQueues, 4);
  EXPECT_EQ(d.aliasQueues, 1);
  EXPECT_EQ(d.remoteQueues, 1);
  EXPECT_EQ(d.clusterQueues, 1);
  EXPECT_EQ(d.xmitQueues, 1);
  EXPECT_EQ(d.permDynQueues, 1);
  EXPECT_EQ(d.tempDynQueues, 1);
  EXPECT_EQ(d.openCount, 2) << "input and output each count";
  EXPECT_EQ(d.highDepthQueues, 2) << "HIGH at its threshold and XMIT whose maximum is 0";
  EXPECT_EQ(d.localMessages, 4000 + 3999 + 7);
  EXPECT_EQ(d.getInhibitedQueues, 1);
  EXPECT_EQ(d.putInhibitedQueues, 1);
  EXPECT_EQ(d.dlqDepth, 7) << "the alias dead-letter queue shows its base queue";
  EXPECT_EQ(d.dlqMaxDepth, 900);
  d.Reset();
  EXPECT_EQ(d.localQueues + d.localMessages + d.dlqDepth, 0);
}

TEST_F(ManagerCounters, channels_active_inactive_and_instances) {
  VYD_GetManager_Data& d = manager_->ManagerData();
  Channel("SDR", 1, 1, 1);
  Channel("RCVR.IDLE", 3, 0);
  Channel("CLNT", 6, 0);
  Channel("RQSTR", 4, 1);
  Channel("CLUS.AUTO", kChannelTypeClusQmgr, 0, 0, 2);
  Channel("CLUS.RCVR", kChannelTypeClusQmgr, 0, 0, 3);
  d.Reset();
  for (std::int32_t i = 0; i < manager_->Channels().entries(); ++i) d.PopulateChannelData(*manager_->Channels().at(i));
  // SDR and RQSTR, the two channels that were given a status instance.
  EXPECT_EQ(d.activeChannels, 2);
  EXPECT_EQ(d.activeSenders, 1);
  EXPECT_EQ(d.activeRequesters, 1);
  EXPECT_EQ(d.indoubtChannels, 1);
  EXPECT_EQ(d.inactiveChannels, 1) << "client connections and cluster entries are not counted inactive";
  EXPECT_EQ(d.inactiveReceivers, 1);
  EXPECT_EQ(d.autoClusterSenders, 1);
  EXPECT_EQ(d.clusterReceivers, 1);
}

TEST_F(ManagerCounters, busy_lock_gives_the_published_copy_at_once) {
  VYD_SetStatisticsLists(manager_.get(), nullptr, nullptr);
  VYD_GetManager_Data& d = manager_->ManagerData();
  d.localQueues = 4;
  // Publishes 4 as the last complete state, which a reader gets while the lock is held.
  d.Publish();
  std::atomic<bool> held{false};
  std::atomic<bool> done{false};
  std::thread collector([&] {
    manager_->ResourceLock().get(1, 0);
    d.Reset();  // half way through a refill
    d.localQueues = 1;
    // Raised only after the lock is taken and the record is half filled, so the request on the
    // main thread is sure to fall in that gap.
    held = true;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    d.localQueues = 5;
    d.Publish();
    manager_->ResourceLock().release(1);
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  VYD_GetManager_Data* copy = nullptr;
  // The collector keeps the lock until done is set further down, so a request that waited for the
  // lock to be released would never get there.
  ASSERT_EQ(VYD_GetManager(nullptr, &copy, 1), kGetManagerOk);
  EXPECT_EQ(copy->localQueues, 4) << "never the half-refilled record";
  EXPECT_EQ(copy->next, nullptr);
  VYD_FreeData1(copy);
  done = true;
  collector.join();
  // After the join the lock is free and the second Publish has run, so this request sees 5.
  ASSERT_EQ(VYD_GetManager(nullptr, &copy, 0), kGetManagerOk);
  EXPECT_EQ(copy->localQueues, 5);
  VYD_FreeData1(copy);
}

// A reply that names the command level twice, and once more as a text: the
// record keeps the last number, and the version tells that same release.
TEST_F(ManagerCounters, command_level_named_twice_gives_one_release) {
  VYD_SetStatisticsLists(manager_.get(), nullptr, nullptr);
  // Parameter 2 also comes twice, first as the number 1208 and then as a list; the list must not
  // replace the number.
  Sample reply(Reply(2, {Param::Int(31, 701), Param::Int(2, 1208), Param::Int(31, 910), Param::Str(31, "5"),
                         Param::IntList(2, {37, 500})}));
  manager_->ApplySample(reply);
  // Both values of the flag must give the same level and version.
  for (int reparse : {1, 0}) {
    VYD_GetManager_Data* copy = nullptr;
    ASSERT_EQ(VYD_GetManager(nullptr, &copy, reparse), kGetManagerOk);
    EXPECT_EQ(copy->CommandLevel(), 910) << reparse;
    EXPECT_EQ(std::string(copy->version, 8), "9.1.0   ") << reparse;
    EXPECT_EQ(copy->ccsid, 1208) << reparse;
    VYD_FreeData1(copy);
  }
}

TEST_F(ManagerCounters, unavailable_manager_shows_no_start_time) {
  VYD_SetStatisticsLists(manager_.get(), nullptr, nullptr);
  // A new record already starts with sixteen zeros, so the field is filled with ones first; zeros
  // in the copy then prove that the request blanked it for this status.
  std::memset(manager_->ManagerData().startTime, '1', 16);
  manager_->ManagerData().SetStatus(4);
  VYD_GetManager_Data* copy = nullptr;
  ASSERT_EQ(VYD_GetManager(nullptr, &copy, 0), kGetManagerOk);
  EXPECT_EQ(std::string(copy->startTime, 16), std::string(16, '0'));
  VYD_FreeData1(copy);
}

}  // namespace
