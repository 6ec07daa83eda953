// Samples and the queue, channel and connection resources: reply accessors,
// moving replies, keys, statistics counters and channel-status filing.
#include <gtest/gtest.h>

#include <string>

#include "config/GOZBaseContainer.h"
#include "engine/ChannelConnectionResource.h"
#include "engine/ChannelResource.h"
#include "engine/QueueResource.h"
#include "engine/Sample.h"
#include "engine/ZBManagerResource.h"
#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/PCFMessageIterator.h"

namespace {

// Adds no blanks when the name already fills the width. A longer name is not allowed, because the
// unsigned difference would wrap.
std::string Padded(const std::string& name, std::size_t width) {
  return name + std::string(width - name.size(), ' ');
}

// A string parameter blank-padded to `width`, as the queue manager sends it.
void AddPadded(PCFMessage* m, std::int32_t id, const char* text, std::size_t width) {
  std::string padded = Padded(text, width);
  // The full width is passed as the length, so the blanks belong to the value and the accessors
  // have to deal with them.
  m->NewParameter3(id, padded.c_str(), static_cast<std::int32_t>(width), 0);
}

// A reply of `command` as the queue manager would send it.
PCFMessage* Reply(std::int32_t command) {
  auto* message = new PCFMessage(PCFMessage::kCommandSize);
  // Type 2 tells a reply from the message of a default Sample, whose type is 0.
  message->SetType(2);
  message->SetCommand(command);
  return message;
}

PCFMessage* QueueReply(const char* name, std::int32_t type, std::int32_t defType) {
  PCFMessage* m = Reply(13);
  AddPadded(m, 2016, name, 48);
  // Parameter 20 is what QueueType reads back, and parameter 7 is what QueueDefType reads.
  m->NewParameter1(20, type);
  m->NewParameter1(7, defType);
  return m;
}

PCFMessage* StatusReply(const char* channel, std::int32_t type, const char* connection) {
  PCFMessage* m = Reply(42);
  AddPadded(m, 3501, channel, 20);
  m->NewParameter1(1511, type);
  // A null connection leaves parameter 3506 out, while an empty string sends it as 264 blanks; the
  // status cases below use both forms.
  if (connection != nullptr) AddPadded(m, 3506, connection, 264);
  return m;
}

TEST(Sample, accessors_read_a_queue_reply) {
  Sample sample(QueueReply("PAYROLL.IN", 1, 2));
  EXPECT_EQ(sample.Type(), 2);
  char name[49];
  // The size counts the terminator, so 49 bytes hold a full 48-character name. Trailing blanks are
  // dropped.
  sample.ResourceName(name, sizeof name);
  EXPECT_STREQ(name, "PAYROLL.IN");
  EXPECT_EQ(sample.QueueType(), 1);
  EXPECT_EQ(sample.QueueDefType(), 2);
  EXPECT_EQ(sample.ChannelType(), 0) << "a queue reply has no channel type";
  EXPECT_EQ(sample.Find1(2016, 20), 1);
  EXPECT_EQ(sample.Find1(3501, 20), 0);
  // A value that the reply does not contain, so an unwanted write would show.
  std::int32_t value = -5;
  EXPECT_EQ(sample.Find2(99, &value), 0);
  EXPECT_EQ(value, -5) << "a missing parameter leaves the out value alone";
  EXPECT_EQ(sample.Find2(7, &value), 1);
  EXPECT_EQ(value, 2);
  const char* text = "x";
  // Returns the parameter's length with its blanks, so the text is read with an explicit length of
  // 48 and not as a C string.
  EXPECT_EQ(sample.Find3(2016, &text), 48);
  EXPECT_EQ(std::string(text, 48), Padded("PAYROLL.IN", 48));
  EXPECT_EQ(sample.Find3(2029, &text), 0);
  // Unlike Find2, which leaves its out value alone, Find3 sets the pointer to null when the
  // parameter is missing.
  EXPECT_EQ(text, nullptr);
  sample.ConnectionName(name, sizeof name);
  EXPECT_STREQ(name, "");
}

TEST(Sample, names_are_cut_to_the_destination) {
  Sample sample(StatusReply("TO.QMB", 1, "host.example(1414)"));
  // Five bytes leave room for four characters and the terminator, hence "TO.Q".
  char small[5];
  sample.ResourceName(small, sizeof small);
  EXPECT_STREQ(small, "TO.Q");
  sample.ConnectionName(small, sizeof small);
  EXPECT_STREQ(small, "host");
  char connection[265];
  sample.ConnectionName(connection, sizeof connection);
  EXPECT_STREQ(connection, "host.example(1414)");
  EXPECT_EQ(sample.ChannelType(), 1);
}

TEST(Sample, move_leaves_the_source_without_a_message) {
  Sample target;
  // A default Sample already has a message, with type 0. Only a sample that has been moved from
  // has none.
  ASSERT_NE(target.Message(), nullptr);
  EXPECT_EQ(target.Type(), 0);
  PCFMessage* reply = QueueReply("Q", 1, 1);
  Sample source(reply);
  // Moves the message itself, not a copy: the target ends with the same address and the source
  // with null.
  target << source;
  EXPECT_EQ(target.Message(), reply);
  EXPECT_EQ(target.Type(), 2);
  EXPECT_EQ(source.Message(), nullptr);
  char name[49];
  // The accessors must cope with a null message and answer with an empty name and 0.
  source.ResourceName(name, sizeof name);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(source.QueueType(), 0);
}

TEST(MonitoredResource, ApplySample_takes_the_reply_and_stamps_the_cycle) {
  ZBManagerResource manager("QM1", "REPLY.Q");
  QueueResource queue("Q", 1, 1, "", "", &manager, 0);
  EXPECT_EQ(queue.TestUpdated(), 1) << "stamp 0 equals the manager's first cycle count";
  manager.IncrementCycleCount();
  // The manager has moved to a new cycle while the queue keeps its old stamp, so the queue counts
  // as not updated until a sample is applied.
  EXPECT_EQ(queue.TestUpdated(), 0);
  PCFMessage* reply = QueueReply("Q", 1, 1);
  Sample sample(reply);
  queue.ApplySample(sample);
  EXPECT_EQ(queue.CurrentSample().Message(), reply);
  EXPECT_EQ(sample.Message(), nullptr);
  EXPECT_EQ(queue.CycleStamp(), manager.CycleCount());
  EXPECT_EQ(queue.TestUpdated(), 1);
}

TEST(QueueResource, keys_types_and_resource_id) {
  QueueResource local("ORDERS", 1, 2, "", "", nullptr, 0);
  EXPECT_EQ(std::string(local.Name()), Padded("ORDERS", 48));
  EXPECT_EQ(local.SubType(), 1);
  EXPECT_EQ(local.DefinitionType(), 2);
  EXPECT_EQ(local.ResourceType(), -2000);
  QueueResource clusterOnlyQmgr("ORDERS", 7, 0, "", "QMB", nullptr, 0);
  // Only the manager name was given, yet the blank cluster part is kept, so each part stays at its
  // fixed offset in the 144 characters.
  EXPECT_EQ(std::string(clusterOnlyQmgr.Name()), Padded("ORDERS", 48) + Padded("", 48) + Padded("QMB", 48));
  std::string longName(60, 'L');
  QueueResource cut(longName.c_str(), 1, 1, "", "", nullptr, 0);
  // The 60 characters are cut to 48, and without cluster names the key is no longer than that.
  EXPECT_EQ(std::string(cut.QueueName()), std::string(48, 'L'));
  EXPECT_EQ(std::string(cut.Name()).size(), 48u);

  PCFMessage message(PCFMessage::kCommandSize);
  local.InsertResourceId(&message);
  PCFMessageIterator cursor(&message);
  // ASSERT because the cursor is read next and must stand on a found parameter. The name is
  // inserted without the key's padding.
  ASSERT_TRUE(message.FindStruc(4, 2016, &cursor));
  EXPECT_EQ(std::string(cursor.String(), static_cast<std::size_t>(cursor.StringLength())), "ORDERS");
}

PCFMessage* StatisticsReply(std::int32_t highDepth, std::int32_t put, std::int32_t got) {
  PCFMessage* m = Reply(17);
  AddPadded(m, 2016, "Q", 48);
  m->NewParameter1(36, highDepth);
  m->NewParameter1(37, put);
  m->NewParameter1(38, got);
  // A second parameter 38, this time a string: the counters must pass over it, or the dequeue
  // totals below would be wrong.
  m->NewParameter2(38, "not an integer");
  return m;
}

TEST(QueueResource, statistics_accumulate_only_with_the_flag_and_reset_to_zero) {
  PCFMessage* first = StatisticsReply(50, 10, 4);
  PCFMessage* second = StatisticsReply(30, 7, 2);
  // The last argument is the statistics flag: 0 here, so the reply is ignored, and 1 for the queue
  // below.
  QueueResource off("Q", 1, 1, "", "", nullptr, 0);
  off.ApplyQueueStatistics(first);
  EXPECT_EQ(off.EnqueueCount() + off.DequeueCount() + off.HighDepth(), 0);

  QueueResource on("Q", 1, 1, "", "", nullptr, 1);
  on.ApplyQueueStatistics(first);
  on.ApplyQueueStatistics(second);
  // The depth is a maximum, the larger of 50 and 30, while the counts are sums: 10 + 7 puts and 4
  // + 2 gets.
  EXPECT_EQ(on.HighDepth(), 50);
  EXPECT_EQ(on.EnqueueCount(), 17);
  EXPECT_EQ(on.DequeueCount(), 6);
  on.ResetQueueStatistics();
  EXPECT_EQ(on.EnqueueCount() + on.DequeueCount() + on.HighDepth(), 0);
  // Applying statistics does not take the reply over, which is why first could be applied to two
  // queues and is deleted here.
  delete first;
  delete second;
}

TEST(QueueResource, counters_add_up_wide_instead_of_overflowing) {
  QueueResource on("Q", 1, 1, "", "", nullptr, 1);
  // 0x7fffff00 is 2147483392, which still fits in 32 bits; twice that is 4294966784, which does
  // not, so the counter has to be 64 bits wide.
  PCFMessage* huge = StatisticsReply(1, 0x7fffff00, 0);
  on.ApplyQueueStatistics(huge);
  on.ApplyQueueStatistics(huge);
  EXPECT_EQ(on.EnqueueCount(), 2 * std::int64_t{0x7fffff00});
  delete huge;
}

TEST(ChannelResource, keys_and_resource_ids) {
  ChannelResource sender("TO.QMB", 1, "", "", nullptr);
  EXPECT_EQ(std::string(sender.Name()), Padded("TO.QMB", 20));
  EXPECT_EQ(sender.ResourceType(), -2001);
  ChannelResource entry("TO.QMB", kChannelTypeClusQmgr, "CL1", "QMB", nullptr);
  // A channel name takes 20 characters, not 48, so this key has 20 + 48 + 48 = 116.
  EXPECT_EQ(std::string(entry.Name()), Padded("TO.QMB", 20) + Padded("CL1", 48) + Padded("QMB", 48));
  // The separate key names come back without the padding they have inside the key.
  EXPECT_STREQ(entry.KeyName2(), "CL1");
  EXPECT_STREQ(entry.KeyName3(), "QMB");

  // The owning channel is passed in because its name becomes part of the connection's resource id.
  ChannelConnectionResource connection("10.0.0.1(1414)", &sender, nullptr);
  EXPECT_STREQ(connection.Name(), "10.0.0.1(1414)");
  EXPECT_EQ(connection.ResourceType(), -2002);
  PCFMessage message(PCFMessage::kCommandSize);
  connection.InsertResourceId(&message);
  PCFMessageIterator cursor(&message);
  EXPECT_EQ(cursor.Parameter(), 3501) << "the channel name comes first";
  // A new cursor stands on the first parameter, so one step reaches the connection name.
  cursor.Next();
  EXPECT_EQ(cursor.Parameter(), 3506);
  EXPECT_EQ(std::string(cursor.String(), static_cast<std::size_t>(cursor.StringLength())), "10.0.0.1(1414)");
}

struct StatusCase {
  const char* label;
  std::int32_t channelType;
  const char* firstConnection;   // null: no 3506 parameter
  const char* secondConnection;
  // Entries left after both replies were applied to the same channel.
  int expectedEntries;
};

TEST(ChannelResource, status_replies_land_on_connection_entries_by_channel_type) {
  const StatusCase cases[] = {
      {"sender: one entry, latest wins", 1, "A(1)", "B(2)", 1},
      {"sender without connection name makes none", 1, "", "", 0},
      {"requester without connection name makes none", 4, nullptr, nullptr, 0},
      {"server with empty connection name", 2, "", "", 1},
      {"receiver: an entry per reply", 3, "", "", 2},
      {"server connection: an entry per reply", 7, "A(1)", "B(2)", 2},
      {"cluster receiver: an entry per reply", 8, "A(1)", "", 2},
      {"cluster queue-manager entry behaves like a sender", kChannelTypeClusQmgr, "A(1)", "B(2)", 1},
  };
  for (const StatusCase& c : cases) {
    ChannelResource channel("CH", c.channelType, "", "", nullptr);
    // Both replies go to one channel in turn, so the count tells reuse of an entry from the adding
    // of another.
    for (const char* connection : {c.firstConnection, c.secondConnection}) {
      Sample sample(StatusReply("CH", c.channelType, connection));
      channel.ApplyStatusSample(sample);
    }
    ASSERT_EQ(channel.ConnectionCount(), c.expectedEntries) << c.label;
    // The name is compared only if one entry remains and the second reply carried a name; the null
    // test has to come before the first character is read.
    if (c.expectedEntries == 1 && c.secondConnection != nullptr && c.secondConnection[0] != '\0') {
      char name[265];
      channel.Connection(0)->CurrentSample().ConnectionName(name, sizeof name);
      EXPECT_STREQ(name, c.secondConnection) << c.label << ": the last reply wins";
      // The entry was made by the first reply, so it keeps the name A(1) even though its sample
      // now says B(2).
      EXPECT_STREQ(channel.Connection(0)->Name(), c.firstConnection) << c.label << ": the key stays";
    }
    // Type 0 is that of a default Sample: a status reply goes to a connection entry and does not
    // replace the channel's own sample.
    EXPECT_EQ(channel.CurrentSample().Type(), 0) << c.label << ": the channel's own sample is untouched";
  }
}

TEST(ChannelResource, server_connection_status_is_ignored_while_svrconn_is_off) {
  GOZBaseContainer container;
  container.iSvrConn = 0;
  GOZBaseContainer* saved = pGOZBaseContainer;
  // The global points at a local object until it is restored at the end. The checks in between are
  // EXPECT, since a failed ASSERT would return with the pointer left dangling.
  pGOZBaseContainer = &container;
  ChannelResource svrconn("APP.CONN", 7, "", "", nullptr);
  Sample sample(StatusReply("APP.CONN", 7, "A(1)"));
  svrconn.ApplyStatusSample(sample);
  EXPECT_EQ(svrconn.ConnectionCount(), 0);
  EXPECT_NE(sample.Message(), nullptr) << "the ignored reply stays with its sample";
  ChannelResource receiver("IN", 3, "", "", nullptr);
  Sample other(StatusReply("IN", 3, "A(1)"));
  receiver.ApplyStatusSample(other);
  // Type 3 still gets its entry, so the switch holds back server connections and not receivers.
  EXPECT_EQ(receiver.ConnectionCount(), 1);
  pGOZBaseContainer = saved;
}

TEST(ChannelResource, connection_entries_are_taken_off_the_front_in_order) {
  ChannelResource receiver("IN", 3, "", "", nullptr);
  for (const char* connection : {"A(1)", "B(2)", "C(3)"}) {
    Sample sample(StatusReply("IN", 3, connection));
    receiver.ApplyStatusSample(sample);
  }
  // The entry leaves the channel and belongs to the caller, which deletes it. The others move up,
  // so B(2) is then at index 0.
  ChannelConnectionResource* first = receiver.RemoveFirstConnection();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->Name(), "A(1)");
  EXPECT_EQ(first->Channel(), &receiver);
  delete first;
  EXPECT_EQ(receiver.ConnectionCount(), 2);
  EXPECT_STREQ(receiver.Connection(0)->Name(), "B(2)");
  // Two entries remain at 0 and 1, so index 2 is out of range and gives null.
  EXPECT_EQ(receiver.Connection(2), nullptr);
  // The remaining entries go with the channel.
}

TEST(ChannelResource, failed_entry_allocation_is_reported_and_the_reply_ignored) {
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  ChannelResource receiver("IN", 3, "", "", nullptr);
  Sample sample(StatusReply("IN", 3, "A(1)"));
  // Armed only after the channel and the reply exist, so that the failure falls inside
  // ApplyStatusSample and not in the set-up.
  PZMemoryManager::failNextAllocations(1);
  receiver.ApplyStatusSample(sample);
  EXPECT_EQ(receiver.ConnectionCount(), 0);
  EXPECT_TRUE(handler->NoException()) << "the out-of-memory exception is logged and removed";
  // The reply is moved only into an entry that exists, so after the failure it still belongs to
  // its sample.
  EXPECT_NE(sample.Message(), nullptr);
}

}  // namespace
