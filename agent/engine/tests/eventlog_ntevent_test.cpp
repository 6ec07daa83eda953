// The agent's event-log writer against the platform's event log file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/NTEventLog.h"
#include "entry_child.h"
#include "win/eventlog.h"
#include "win/registry.h"

namespace {

class EventLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = entry_test::MakePrivateDir();
    file_ = dir_ + "/events.log";
    setenv("VYD_EVENTLOG_FILE", file_.c_str(), 1);
    win::registry_reset();
  }
  void TearDown() override {
    win::registry_reset();
    unsetenv("VYD_EVENTLOG_FILE");
    std::system(("rm -rf " + dir_).c_str());
  }
  std::vector<win::EventLogEntry> Entries() { return win::ReadEventLog(file_); }
  std::string dir_;
  std::string file_;
};

TEST_F(EventLogTest, every_entry_leads_with_the_instance_name) {
  NTEventLog log("Vantrel Quendar VYD Agent", "QM1", 0);
  ASSERT_EQ(1, log.Enabled());
  log.Report(EVENTLOG_ERROR_TYPE, 0, 0xC0002C24u, nullptr, 0, nullptr, "ss", "first", "second");
  log.Report(EVENTLOG_INFORMATION_TYPE, 0, 0x40004CF4u, nullptr, 0, nullptr, "");
  auto entries = Entries();
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("Vantrel Quendar VYD Agent", entries[0].source);
  EXPECT_EQ("ERROR", entries[0].type);
  EXPECT_EQ(0xC0002C24u, entries[0].event_id);
  EXPECT_EQ((std::vector<std::string>{"QM1", "first", "second"}), entries[0].strings);
  EXPECT_EQ("INFORMATION", entries[1].type);
  EXPECT_EQ((std::vector<std::string>{"QM1"}), entries[1].strings);
}

TEST_F(EventLogTest, each_type_letter_formats_its_argument) {
  NTEventLog log("src", nullptr, 1);
  log.Report(EVENTLOG_WARNING_TYPE, 3, 1, nullptr, 0, nullptr, "bbcfixs", 0x100, 1, 'Z', 1.5, -7, 255, nullptr);
  auto entries = Entries();
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(3, entries[0].category);
  // A non-zero int whose low byte is zero counts as false.
  EXPECT_EQ((std::vector<std::string>{"false", "true", "Z", "1.500000", "-7", "0XFF", ""}), entries[0].strings);
}

TEST_F(EventLogTest, registry_source_name_wins_unless_the_given_name_is_forced) {
  win::registry_load_text(
      "[HKEY_LOCAL_MACHINE\\Software\\Morvish\\VYD\\Ver701\\Primary\\Configuration]\n"
      "\"EventSource\"=\"Site Agent\"\n");
  {
    NTEventLog log("Vantrel Quendar VYD Agent", "QM1", 0);
    EXPECT_STREQ("Site Agent", log.ConfiguredSource());
    log.Report(EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 0, nullptr, "");
  }
  {
    NTEventLog log("Vantrel Quendar VYD Agent", "QM1", 1);
    log.Report(EVENTLOG_INFORMATION_TYPE, 0, 2, nullptr, 0, nullptr, "");
  }
  auto entries = Entries();
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("Site Agent", entries[0].source);
  EXPECT_EQ("Vantrel Quendar VYD Agent", entries[1].source);
}

// A value of that name that holds no text names no source: its bytes would.
TEST_F(EventLogTest, a_source_value_that_is_not_text_is_passed_over) {
  win::registry_load_text(
      "[HKEY_LOCAL_MACHINE\\Software\\Morvish\\VYD\\Ver701\\Primary\\Configuration]\n"
      "\"EventSource\"=hex:53,69,74,65\n");
  NTEventLog log("Vantrel Quendar VYD Agent", "QM1", 0);
  EXPECT_EQ(0, log.EventSourceFound());
  log.Report(EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 0, nullptr, "");
  auto entries = Entries();
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ("Vantrel Quendar VYD Agent", entries[0].source);
}

// A source value that was cleared names no source: entries go on under the
// given name instead of nowhere.
TEST_F(EventLogTest, an_empty_source_value_leaves_the_given_name) {
  win::registry_load_text(
      "[HKEY_LOCAL_MACHINE\\Software\\Morvish\\VYD\\Ver701\\Primary\\Configuration]\n"
      "\"EventSource\"=\"\"\n");
  NTEventLog log("Vantrel Quendar VYD Agent", "QM1", 0);
  EXPECT_EQ(1, log.Enabled());
  log.Report(EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 0, nullptr, "");
  auto entries = Entries();
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ("Vantrel Quendar VYD Agent", entries[0].source);
}

// Control characters in any insertion string, the leading instance name
// included, stay visible escapes: none can break an entry into lines that
// read as further messages.
TEST_F(EventLogTest, no_insertion_string_carries_a_control_character) {
  NTEventLog log("src", "QM1\r\nForged entry", 1);
  log.Report(EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 0, nullptr, "s", "Q.A\nForged\x1b[2J");
  auto entries = Entries();
  ASSERT_EQ(1u, entries.size());
  ASSERT_EQ(2u, entries[0].strings.size());
  for (const std::string& s : entries[0].strings)
    for (char c : s) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << s;
}

TEST_F(EventLogTest, without_a_source_name_nothing_is_written) {
  NTEventLog log("", "QM1", 1);
  EXPECT_EQ(0, log.Enabled());
  log.Report(EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 0, nullptr, "s", "x");
  EXPECT_TRUE(Entries().empty());
  NTEventLog none("src", nullptr, 0);  // no registry value: the given name
  EXPECT_EQ(0, none.EventSourceFound());
}

}  // namespace
