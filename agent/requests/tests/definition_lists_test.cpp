// The cached definition lists walked without a new inquiry: list order,
// the seen-this-cycle flag, shared fields of cluster queues, the channel
// type groups, and the one-shot look-up.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/ChannelResource.h"
#include "engine/QueueResource.h"
#include "engine/Sample.h"
#include "engine/ZBManagerResource.h"
#include "requests/VYD_GetChannelDefinitions.h"
#include "requests/VYD_GetQueueDefinitions.h"
#include "requests/VYD_StatisticsLists.h"
#include "zbaccess/PCFMessage.h"
#include "zbm/pcf.h"

namespace {

using zbm::pcf::Param;

// Fills a manager's queue and channel lists from hand-encoded replies and reads them back through
// the two definition calls. The number before the last argument picks the step: 1 opens a walk, 2
// moves on, 3 closes it early and 0 looks up a single record. A walk hands out its record and
// iterator through the caller's pointers and sets both to null at its end, while a record from a
// look-up is deleted by the test. The calls find the manager through a shared pointer, which the
// fixture sets before each test and clears afterwards.
PCFMessage* Reply(std::int32_t command, std::vector<Param> params) {
  zbm::pcf::Message m;
  m.header.type = zbm::pcf::kResponse;
  m.header.command = command;
  m.params = std::move(params);
  auto bytes = zbm::pcf::Encode(m);
  return new PCFMessage(ZBMessage(bytes.data(), static_cast<std::int32_t>(bytes.size())));
}

std::string Pad(const std::string& s, std::size_t n) {
  // Cutting comes first, so a name longer than the column is shortened and a shorter one is filled
  // with blanks.
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

template <std::size_t N>
std::string Col(const char (&f)[N]) {
  // The array's own size gives the length, so a column filled to its last byte needs no
  // terminator.
  std::string s(f, N);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

class DefinitionLists : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = std::make_unique<ZBManagerResource>("QM1", "REPLY");
    // Gives the objects added first a cycle of their own, so that a later increment makes them
    // older than the current one.
    manager_->IncrementCycleCount();
    VYD_SetStatisticsLists(manager_.get(), nullptr, nullptr);
  }
  // Runs before manager_ is destroyed, so the shared pointer does not outlive the manager.
  void TearDown() override { VYD_SetStatisticsLists(nullptr, nullptr, nullptr); }

  void Queue(const std::string& name, std::vector<Param> params) {
    // The name goes in front of the test's own parameters, padded to the 48 characters of a queue
    // name. Channel names use 20.
    params.insert(params.begin(), Param::Str(2016, Pad(name, 48)));
    auto* q = new QueueResource(name.c_str(), 1, 1, "", "", manager_.get(), 0);
    Sample sample(Reply(13, params));
    q->ApplySample(sample);
    manager_->Queues().insert(q);
  }
  void Channel(const std::string& name, std::int32_t type, std::vector<Param> params) {
    params.insert(params.begin(), Param::Str(3501, Pad(name, 20)));
    auto* c = new ChannelResource(name.c_str(), type, "", "", manager_.get());
    Sample sample(Reply(25, params));
    c->ApplySample(sample);
    manager_->Channels().insert(c);
  }

  // Pass a vector as seen to collect the cycle flag of each record in the same order as the names.
  std::vector<std::string> QueueWalk(std::vector<int>* seen = nullptr) {
    VYD_GetQueueDefinitions_Data* record = nullptr;
    DataIterator* iterator = nullptr;
    std::vector<std::string> names;
    VYD_GetQueueDefinitions("", "", "", "", &record, nullptr, &iterator, 1, nullptr);
    while (record != nullptr) {
      names.push_back(Col(record->qName));
      if (seen) seen->push_back(record->seenThisCycle);
      // The same record variable goes back in, and the call replaces it with the next record or
      // with null after the last one.
      VYD_GetQueueDefinitions("", "", "", "", &record, nullptr, &iterator, 2, nullptr);
    }
    EXPECT_EQ(iterator, nullptr) << "the walk's end releases the iterator";
    return names;
  }
  std::vector<std::pair<std::string, int>> ChannelWalk(int group) {
    VYD_GetChannelDefinitions_Data* record = nullptr;
    DataIterator* iterator = nullptr;
    std::vector<std::pair<std::string, int>> rows;
    VYD_GetChannelDefinitions("", "", 0, group, "", "", &record, nullptr, &iterator, 1, nullptr);
    while (record != nullptr) {
      rows.emplace_back(Col(record->channelName), record->channelType);
      // The group is passed again on every step, with the same value that opened the walk.
      VYD_GetChannelDefinitions("", "", 0, group, "", "", &record, nullptr, &iterator, 2, nullptr);
    }
    EXPECT_EQ(iterator, nullptr);
    return rows;
  }

  std::unique_ptr<ZBManagerResource> manager_;
};

TEST_F(DefinitionLists, queue_walk_in_list_order_with_cycle_flag) {
  // With an empty list the opening call already gives a null record, so the loop body does not
  // run.
  EXPECT_TRUE(QueueWalk().empty());
  Queue("A.LOCAL", {Param::Int(20, 1), Param::Int(7, 1), Param::Str(2004, "2026-12-14"), Param::Str(2005, "10.00.00")});
  // The creation date and time come under 2037 and 2038 here, not 2004 and 2005 as for A.LOCAL,
  // yet they must end up in the same record fields.
  Queue("B.CLUSTER", {Param::Int(20, 7), Param::Int(59, 2), Param::Str(2037, "2026-11-01"), Param::Str(2038, "09.00.00"),
                      Param::Str(2031, "QM9")});
  manager_->IncrementCycleCount();  // a complete pass that finds C only
  Queue("C.ALIAS", {Param::Int(20, 3), Param::Str(2002, "A.LOCAL")});
  manager_->PassCompleted();
  std::vector<int> seen;
  EXPECT_EQ(QueueWalk(&seen), (std::vector<std::string>{"A.LOCAL", "B.CLUSTER", "C.ALIAS"}));
  // A and B were last seen in the cycle before the increment and C in the one just completed,
  // hence 0, 0, 1.
  EXPECT_EQ(seen, (std::vector<int>{0, 0, 1}));

  VYD_GetQueueDefinitions_Data* record = nullptr;
  // A look-up needs no iterator, so null is passed for it.
  VYD_GetQueueDefinitions("B.CLUSTER", "", "", "", &record, nullptr, nullptr, 0, nullptr);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(Col(record->creationDate), "2026-11-01");
  EXPECT_EQ(Col(record->creationTime), "09.00.00");
  EXPECT_EQ(record->definitionType, 2);
  EXPECT_EQ(Col(record->clusterQmgrName), "QM9");
  EXPECT_EQ(Col(record->clusterName), "") << "blank when the reply has none";
  delete record;
  // The variable still holds the address deleted above, so a null afterwards proves that a failed
  // look-up clears the caller's pointer.
  VYD_GetQueueDefinitions("NONE", "", "", "", &record, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(record, nullptr);
}

TEST_F(DefinitionLists, channel_type_groups_and_cut_connection_name) {
  EXPECT_TRUE(ChannelWalk(2).empty());
  Channel("SDR", 1, {Param::Int(1511, 1), Param::Str(3506, std::string(300, 'h'))});
  // No channel type is among the parameters; the type given to the constructor is what the walk
  // reports, as 254.
  Channel("CLUSENTRY", kChannelTypeClusQmgr, {Param::Str(2031, "QM3"), Param::Int(1084, 2)});
  Channel("SVRCONN", 7, {Param::Int(1511, 7)});
  using Rows = std::vector<std::pair<std::string, int>>;
  // Rows come back in name order, although SDR was inserted first. Group 0 takes all three, 1
  // leaves out the cluster entry, 2 takes only that one, and 3 matches none.
  EXPECT_EQ(ChannelWalk(0), (Rows{{"CLUSENTRY", 254}, {"SDR", 1}, {"SVRCONN", 7}}));
  EXPECT_EQ(ChannelWalk(1), (Rows{{"SDR", 1}, {"SVRCONN", 7}}));
  EXPECT_EQ(ChannelWalk(2), (Rows{{"CLUSENTRY", 254}}));
  EXPECT_TRUE(ChannelWalk(3).empty());

  VYD_GetChannelDefinitions_Data* record = nullptr;
  VYD_GetChannelDefinitions("SDR", "", 0, 0, "", "", &record, nullptr, nullptr, 0, nullptr);
  ASSERT_NE(record, nullptr);
  // Of the 300 characters sent, 264 fill the whole column, so it is compared by length.
  EXPECT_EQ(std::string(record->connectionName, 264), std::string(264, 'h'));
  // The reply gave neither value. The markers differ by field: -1 for the batch size, 255 for the
  // suspended state.
  EXPECT_EQ(record->batchSize, -1);
  EXPECT_EQ(record->suspended, 255);
  delete record;
  record = nullptr;
  VYD_GetChannelDefinitions("SDR", "", 7, 0, "", "", &record, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(record, nullptr) << "the type key must match";
}

// A number sent as a text or a list holds no value: the field keeps its
// initial marker, or what an earlier structure of the reply gave.
TEST_F(DefinitionLists, numbers_of_another_type_leave_the_field_as_it_is) {
  // 1502 arrives as text and 1087 as a list, so both fields keep their markers. 1510 comes first
  // as the number 4096 and then as text, and the second must not wipe the first.
  Channel("SDR", 1, {Param::Int(1511, 1), Param::Str(1502, "25"), Param::IntList(1087, {1, 2}),
                     Param::Int(1510, 4096), Param::Str(1510, "x")});
  // Parameter 5 is given as the number 1 and again as a string list holding "0", so the field has
  // to stay 1.
  Queue("Q", {Param::Int(20, 1), Param::Int(5, 1), Param::StrList(5, {"0"}, 4)});
  VYD_GetChannelDefinitions_Data* channel = nullptr;
  VYD_GetChannelDefinitions("SDR", "", 0, 0, "", "", &channel, nullptr, nullptr, 0, nullptr);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->batchSize, -1);
  EXPECT_EQ(channel->suspended, 255);
  EXPECT_EQ(channel->maximumMessageLength, 4096);
  delete channel;
  VYD_GetQueueDefinitions_Data* queue = nullptr;
  VYD_GetQueueDefinitions("Q", "", "", "", &queue, nullptr, nullptr, 0, nullptr);
  ASSERT_NE(queue, nullptr);
  EXPECT_EQ(queue->defaultPersistence, 1);
  delete queue;
}

TEST_F(DefinitionLists, closing_a_walk_early_releases_both) {
  Queue("A", {Param::Int(20, 1)});
  Queue("B", {Param::Int(20, 1)});
  VYD_GetQueueDefinitions_Data* record = nullptr;
  DataIterator* iterator = nullptr;
  VYD_GetQueueDefinitions("", "", "", "", &record, nullptr, &iterator, 1, nullptr);
  ASSERT_NE(record, nullptr);
  // Step 3 is called with A still in hand and B not yet visited, so the record and the iterator
  // are both live when the walk is closed.
  VYD_GetQueueDefinitions("", "", "", "", &record, nullptr, &iterator, 3, nullptr);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(iterator, nullptr);
}

}  // namespace
