// The manager record's construction values and its setters.
#include <gtest/gtest.h>

#include <string>

#include "requests/VYD_GetManager_Data.h"

TEST(ManagerData, starts_initiating_without_command_level) {
  VYD_GetManager_Data data;
  EXPECT_EQ(data.Status(), 3);
  EXPECT_EQ(data.CommandLevel(), -10);
  EXPECT_STREQ(data.DeadLetterQueue(), "");
  EXPECT_EQ(data.QueueCount(), 0);
}

TEST(ManagerData, dead_letter_name_is_cut_to_48_and_counters_reset) {
  VYD_GetManager_Data data;
  std::string longName(60, 'Q');
  data.SetDeadLetterQueue(longName.c_str());
  EXPECT_EQ(std::string(data.DeadLetterQueue()), std::string(48, 'Q'));
  data.SetDeadLetterQueue(nullptr);
  EXPECT_STREQ(data.DeadLetterQueue(), "");
  data.CountQueue();
  data.CountChannel();
  data.CountChannel();
  EXPECT_EQ(data.QueuesSeen(), 1);
  EXPECT_EQ(data.ChannelsSeen(), 2);
  data.Reset();
  EXPECT_EQ(data.QueuesSeen() + data.ChannelsSeen(), 0);
  data.SetStatus(8);
  EXPECT_EQ(data.Status(), 8);
}
