// Pure events: how each event category fills the QMEVENTP and QMEVENTH rows,
// the continuation rows of long messages, and the parking, direct and
// dropping states around the init-wait deadline.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config/GOZBaseContainer.h"
#include "foundation/Log.h"
#include "history/HistoryFiles.h"
#include "history/VYD_PureEvents.h"
#include "zbaccess/PCFMessage.h"
#include "zbm/pcf.h"

namespace {

using zbm::pcf::Param;

// Cuts first and fills with blanks after, so the result is exactly `width` bytes for a short, an
// equal or a longer name. Both the string parameters and the preset row columns rely on that.
std::string Pad(const std::string& s, std::size_t width) {
  std::string r = s.substr(0, width);
  r.resize(width, ' ');
  return r;
}
// Strips blanks and NULs alike, because a column may end in either: names are blank-filled and
// topic strings end with a NUL. A field of blanks alone gives an empty string, which is how the
// cases below express "no resource".
std::string Trim(const char* field, std::size_t width) {
  std::string s(field, width);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// An event message as the queue manager puts it, put at 2026-12-14 10:10:10 GMT.
PCFMessage* Event(std::int32_t category, std::int32_t reason, std::vector<Param> params, std::int32_t sequence = 1) {
  zbm::pcf::Message m;
  m.header.type = zbm::pcf::kEvent;
  m.header.command = category;
  m.header.compCode = 1;
  m.header.reason = reason;
  m.header.msgSeqNumber = sequence;
  m.params = std::move(params);
  const std::vector<std::uint8_t> bytes = zbm::pcf::Encode(m);
  // The buffer is 64 bytes larger than the message, so a reader that went by the buffer size
  // instead of DataLength() would see bytes that are not part of the event.
  auto* message = new PCFMessage(static_cast<std::int32_t>(bytes.size()) + 64);
  std::memcpy(message->Data(), bytes.data(), bytes.size());
  message->SetDataLength(static_cast<std::int32_t>(bytes.size()));
  message->SetPutDate1("20261214");
  message->SetPutTime1("10101000");
  return message;
}

// The arrival callback is a plain function without a context argument, so what it receives and the
// status it answers live in globals. SetUp resets both, or one test would see the rows of another.
std::vector<VYD_QMEventPRow> g_arrived;
unsigned g_arrivedStatus = 0;
// Rows lie back to back, `sizeof row` apart. Each is copied out, so the tests can look at it after
// the caller's buffer is gone.
unsigned Arrived(char* rows, int count) {
  for (int i = 0; i < count; ++i) {
    VYD_QMEventPRow row;
    std::memcpy(&row, rows + i * sizeof row, sizeof row);
    g_arrived.push_back(row);
  }
  return g_arrivedStatus;
}

// Each test has its own history directory, log and container. They are in place before
// VYD_PureEvents is built, and TearDown deletes the events object first, while the log and the
// container it may still use exist.
class PureEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vydpureXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(setenv("WYGOZ_HIST_DIR", dir_.c_str(), 1), 0);
    logOut_ = std::tmpfile();
    // Both streams of the log are the same temporary file, so Count() finds a message whichever
    // one it was written to.
    log_ = new Log(logOut_, logOut_);
    g_log = log_;
    pGOZBaseContainer = new GOZBaseContainer();
    g_arrived.clear();
    g_arrivedStatus = 0;
    VYD_SetPureEventArrived(Arrived);
    VYD_SetAgentOnline(true);
    events_ = new VYD_PureEvents();
    // The lambda reads now_ at each call, so a test moves time just by changing now_. An events
    // object made later in a test needs its own SetClock to follow it.
    events_->SetClock([this] { return now_; });
  }
  void TearDown() override {
    // Tests that delete the object themselves leave nullptr or a new object here, and deleting
    // nullptr does nothing.
    delete events_;
    VYD_SetPureEventArrived(nullptr);
    VYD_SetAgentOnline(false);
    g_log = nullptr;
    delete log_;
    std::fclose(logOut_);
    delete pGOZBaseContainer;
    pGOZBaseContainer = nullptr;
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Parses one message into fresh rows.
  VYD_QMEventPRow Parse(PCFMessage* message, VYD_QMEventHRow* history = nullptr) {
    VYD_QMEventPRow row;
    VYD_QMEventHRow h;
    // Blanks first, so a column the parser leaves alone trims to an empty string instead of
    // showing stack contents.
    std::memset(&row, ' ', sizeof row);
    std::memset(&h, ' ', sizeof h);
    // The caller's manager and host are preset because an event need not name a manager: the cases
    // without a manager parameter still expect QM1 and host1 as the origin.
    std::memcpy(row.qmname, Pad("QM1", 48).data(), 48);
    std::memcpy(row.host_name, Pad("host1", 48).data(), 48);
    events_->ParsePCF(message, &row, &h);
    if (history != nullptr) *history = h;
    delete message;
    return row;
  }
  // Takes the full path through ProcessEvent, with the event log and the parking or dispatch of
  // the row, where Parse stops at the filled rows. The message is deleted straight away, so
  // nothing parked may point into it.
  void Process(PCFMessage* message) {
    events_->ProcessEvent(message, "QM1", "host1", 11);
    delete message;
  }
  // Counts lines that hold the text, not occurrences. The flush brings out buffered messages, and
  // reading on to the end of the file leaves the stream where the log can go on writing.
  int Count(const char* text) {
    std::fflush(logOut_);
    std::rewind(logOut_);
    int n = 0;
    char buf[512];
    while (std::fgets(buf, sizeof buf, logOut_) != nullptr) n += std::strstr(buf, text) != nullptr;
    return n;
  }

  std::string dir_;
  FILE* logOut_ = nullptr;
  Log* log_ = nullptr;
  VYD_PureEvents* events_ = nullptr;
  std::time_t now_ = 1797000000;
};

// The fields up to `sequence` describe the message; those from `resource` on are what the rows
// must show.
struct CategoryCase {
  const char* name;
  std::int32_t category;
  std::int32_t reason;
  std::vector<Param> params;
  std::int32_t sequence;
  std::string resource;
  std::string origQmgr;
  std::string origHost;
  std::int32_t applType;
  std::string applName;
  std::int32_t qualifier;
};

TEST_F(PureEventsTest, each_category_fills_the_rows_from_its_parameters) {
  // In the configuration case the values 99, "ignored" and "IGNORED" are traps: they would show up
  // in the application and manager columns if parameters 1, 3024 and 2015 were taken there. The
  // origin has to come from 1010, 3050 and 3047.
  const std::vector<CategoryCase> cases = {
      {"44 unknown object", 44, 2085,
       {Param::Str(2015, Pad("QM1", 48)), Param::Str(2016, Pad("NO.Q", 48)), Param::Int(1, 6),
        Param::Str(3024, Pad("prog", 28))},
       1, "NO.Q", "QM1", "host1", 6, "prog", 0},
      {"44 start without application", 44, 2222, {Param::Str(2015, Pad("QM1", 48))}, 1, "", "QM1", "host1", 7, "QM1", 0},
      {"45 depth high", 45, 2224, {Param::Str(2015, Pad("QM1", 48)), Param::Str(2016, Pad("APP.IN", 48))}, 1,
       "APP.IN", "QM1", "host1", 7, "QM1", 0},
      {"46 channel stopped on another manager", 46, 2283,
       {Param::Str(2015, Pad("QM2", 48)), Param::Str(3501, Pad("TO.QM2", 20)), Param::Int(1020, 8)}, 1, "TO.QM2",
       "QM2", "REMOTE", 7, "QM2", 8},
      {"43 configuration change, second message", 43, 2368,
       {Param::Str(3045, Pad("user1", 12)), Param::Str(3047, Pad("QM1", 48)), Param::Int(1010, 6),
        Param::Str(3050, Pad("admin", 28)), Param::Int(1, 99), Param::Str(3024, Pad("ignored", 28)),
        Param::Str(2015, Pad("IGNORED", 48)), Param::Int(1016, 1), Param::Str(2016, Pad("CFG.Q", 48))},
       2, "CFG.Q", "QM1", "host1", 6, "admin", 1000002},
      {"91 logger", 91, 2411, {Param::Str(2015, Pad("QM1", 48))}, 1, "", "QM1", "host1", 7, "QM1", 0},
      {"99 command: groups, the first name of 8002 wins", 99, 2412,
       {Param::Group(8001, {Param::Str(3045, Pad("user1", 12)), Param::Str(3047, Pad("QM1", 48)),
                            Param::Int(1010, 28), Param::Str(3050, Pad("console", 28)), Param::Int(1021, 8)}),
        Param::Group(8002, {Param::Int(20, 1), Param::Str(2016, Pad("APP.Q", 48)), Param::Str(3501, Pad("CH", 20))})},
       1, "APP.Q", "QM1", "host1", 28, "console", 1008},
      {"top level: the last name wins", 44, 2051,
       {Param::Str(2016, Pad("APP.Q", 48)), Param::Str(3501, Pad("CH", 20)), Param::Str(2015, Pad("QM1", 48))}, 1,
       "CH", "QM1", "host1", 7, "QM1", 0},
      {"2002 only fills an empty resource", 44, 2082,
       {Param::Str(2016, Pad("ALIAS.Q", 48)), Param::Str(2002, Pad("BASE.Q", 48))}, 1, "ALIAS.Q", "QM1", "host1", 7,
       "QM1", 0},
      {"process object", 43, 2367, {Param::Int(1016, 3), Param::Str(2012, Pad("PROC1", 48))}, 1, "PROC1", "QM1",
       "host1", 7, "QM1", 0},
      {"topic object", 43, 2367, {Param::Int(1016, 8), Param::Str(2092, Pad("TOPIC1", 48))}, 1, "TOPIC1", "QM1",
       "host1", 7, "QM1", 0},
      {"8002 byte string as hexadecimal", 99, 2412,
       {Param::Group(8002, {Param::Bytes(7006, std::string("\x01\xAB\x00\xFF", 4))})}, 1,
       "01AB00FF0000000000000000000000000000000000000000", "QM1", "host1", 7, "QM1", 0},
  };
  for (const CategoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    VYD_QMEventHRow history;
    VYD_QMEventPRow row = Parse(Event(c.category, c.reason, c.params, c.sequence), &history);
    EXPECT_EQ(row.event_name, c.reason);
    // The byte string case fills the column to its end: 01 AB 00 FF becomes the digits 01AB00FF,
    // followed by zeros.
    EXPECT_EQ(Trim(row.ev_resrc, 48), c.resource);
    EXPECT_EQ(Trim(row.uev_resrc, 256), c.resource);
    EXPECT_EQ(Trim(row.orig_qmgr, 48), c.origQmgr);
    // The host is known only for the manager being watched. An event that names QM2 while the row
    // was preset for QM1 gets REMOTE.
    EXPECT_EQ(Trim(row.orig_host, 48), c.origHost);
    // Without an application in the event, the type is 7 and the name is that of the originating
    // manager, so the channel case expects QM2 and not QM1.
    EXPECT_EQ(row.evap_type, c.applType);
    EXPECT_EQ(Trim(row.evap_name, 28), c.applName);
    // The same value can lead to different qualifiers: 8 in parameter 1020 of the channel event
    // stays 8, while 8 in 1021 of the command event gives 1008.
    EXPECT_EQ(row.event_qual, c.qualifier);
    // The leading 1 is the century digit of a date in 20xx; the message was put in 2026.
    EXPECT_EQ(std::string(row.evdat_time, 1), "1");
    // num_parms repeats the qualifier and is no parameter count: the logger event has one
    // parameter and expects 0.
    EXPECT_EQ(history.num_parms, c.qualifier);
    EXPECT_EQ(history.ev_count, 1);
    EXPECT_EQ(std::memcmp(history.ev_resrc, row.ev_resrc, 48), 0);
    EXPECT_EQ(std::memcmp(history.evdat_time, row.evdat_time, 16), 0);
  }
}

TEST_F(PureEventsTest, a_topic_string_keeps_its_end_from_a_character_start) {
  // 60 bytes; bytes 10 to 12 are one character, so byte 12 continues it.
  const std::string topic = std::string(10, 'a') + "\xE2\x82\xAC" + std::string(47, 'b');
  ASSERT_EQ(topic.size(), 60u);
  VYD_QMEventPRow row = Parse(Event(44, 2085, {Param::Str(2094, topic, 1208)}));
  // A cut 48 bytes from the end would begin at byte 12, inside the character. The next start is
  // byte 13, which leaves 60 - 13 = 47 bytes and room for the NUL.
  EXPECT_EQ(std::string(row.ev_resrc, 47), std::string(47, 'b'));
  EXPECT_EQ(row.ev_resrc[47], '\0');
  EXPECT_EQ(std::string(row.uev_resrc, 60), topic);
  // The wide column holds the whole topic. The row was blank before, so this NUL was written by
  // the parser.
  EXPECT_EQ(row.uev_resrc[60], '\0');
}

TEST_F(PureEventsTest, a_long_topic_string_keeps_whole_utf8_characters_of_its_end) {
  // 302 bytes: the last 256 would begin inside a three-byte character.
  std::string topic = "ab";
  for (int i = 0; i < 100; ++i) topic += "\xE2\x82\xAC";
  VYD_QMEventPRow utf8 = Parse(Event(44, 2085, {Param::Str(2094, topic, 1208)}));
  // The last 256 bytes would begin at byte 46, the third byte of a character that starts at 44.
  // Moving on to byte 47 leaves 302 - 47 = 255 bytes.
  EXPECT_EQ(std::string(utf8.uev_resrc, 255), topic.substr(topic.size() - 255));
  EXPECT_EQ(utf8.uev_resrc[255], '\0');
  // A topic in Latin-1 reaches the column as UTF-8.
  VYD_QMEventPRow latin = Parse(Event(44, 2085, {Param::Str(2094, "caf\xE9", 819)}));
  EXPECT_EQ(std::string(latin.uev_resrc), "caf\xC3\xA9");
}

TEST_F(PureEventsTest, long_messages_continue_in_further_event_log_rows) {
  // A 5000-byte message: a header, a queue name and a long text.
  const std::string filler(5000 - 36 - (20 + 48) - 20, 'z');
  PCFMessage* message = Event(44, 2085, {Param::Str(2016, Pad("Q", 48)), Param::Str(3014, filler)});
  ASSERT_EQ(message->DataLength(), 5000);
  // Copied now because Process() deletes the message.
  const std::string bytes(reinterpret_cast<const char*>(message->Data()), 5000);
  Process(message);
  delete events_;  // closes the writer
  events_ = nullptr;
  HistoryFiles reader("QMEVENTH");
  VYD_QMEventHRow row;
  std::string rebuilt(5000, '\0');
  std::vector<std::int32_t> lengths;
  std::int32_t total = 0;
  while (reader.GetNextRow(reinterpret_cast<char*>(&row), sizeof row) == 0) {
    if (lengths.empty()) total = row.pcf_length;
    lengths.push_back(row.pcf_length);
    EXPECT_EQ(std::string(row.event_id, 8), "H0000000");
    const std::int32_t chunk = std::min(row.pcf_length, 2048);
    // pcf_length is what remains from this row on, so total minus it is the row's place in the
    // message: 0, 2048 and 4096. The last row carries only 904 bytes.
    std::memcpy(rebuilt.data() + (total - row.pcf_length), row.pcf_parms, static_cast<std::size_t>(chunk));
  }
  EXPECT_EQ(lengths, (std::vector<std::int32_t>{5000, 2952, 904}));
  EXPECT_EQ(rebuilt, bytes);
  events_ = new VYD_PureEvents();
}

// A long event reaching a nearly full event log: when its rows do not all
// fit, the log is archived before its first row, not between its rows, so
// the event is read whole from one file (its continuation rows alone would
// be read as an event whose message begins in its middle).
TEST_F(PureEventsTest, an_event_and_its_continuation_rows_stay_in_one_file) {
  // A megabyte of 1048576 bytes holds 378 whole rows of 2772 bytes.
  pGOZBaseContainer->iEventLogSize = 1;  // 378 rows
  const std::string bin = dir_ + "/bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  std::ofstream(bin + "/vogrloff") << "#!/bin/sh\nfor last; do :; done\ncat \"$last\" >> \"$last.arc\"\n: > \"$last\"\n";
  ASSERT_EQ(chmod((bin + "/vogrloff").c_str(), 0700), 0);
  ASSERT_EQ(setenv("VYDPATH", (bin + "/").c_str(), 1), 0);
  const std::string data = dir_ + "/QMEVENTH";
  const std::string filler(5000 - 36 - (20 + 48) - 20, 'z');
  // 374 + 1 + 3 = 378 rows just fit, so nothing is archived. 376 + 1 + 3 = 380 do not, so the 377
  // rows already there go to the archive and the long event starts the emptied file.
  const struct {
    int seeded;         // rows in the log before the agent starts
    int archivedRows;   // rows handed to the archiver
    int rowsAfter;      // rows in the log at the end
  } cases[] = {{374, 0, 378}, {376, 377, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seeded);
    // An archive left by the previous case would be appended to and spoil the size check.
    std::remove((data + ".arc").c_str());
    std::ofstream(data, std::ios::binary | std::ios::trunc) << std::string(c.seeded * 2772, '\0');
    delete events_;
    events_ = new VYD_PureEvents();
    events_->SetClock([this] { return now_; });
    Process(Event(44, 2085, {Param::Str(2016, Pad("Q", 48))}));  // one row
    Process(Event(44, 2085, {Param::Str(2016, Pad("Q", 48)), Param::Str(3014, filler)}));  // three rows
    delete events_;  // closes the writer
    events_ = nullptr;
    struct stat archive {};
    EXPECT_EQ(stat((data + ".arc").c_str(), &archive) == 0 ? archive.st_size : 0, c.archivedRows * 2772);
    HistoryFiles reader("QMEVENTH");
    VYD_QMEventHRow row;
    std::vector<std::int32_t> lengths;
    while (reader.GetNextRow(reinterpret_cast<char*>(&row), sizeof row) == 0) lengths.push_back(row.pcf_length);
    // Fatal on a mismatch, because the next line steps back three rows from the end.
    ASSERT_EQ(static_cast<int>(lengths.size()), c.rowsAfter);
    EXPECT_EQ(std::vector<std::int32_t>(lengths.end() - 3, lengths.end()), (std::vector<std::int32_t>{5000, 2952, 904}));
  }
  events_ = new VYD_PureEvents();
  events_->SetClock([this] { return now_; });
  unsetenv("VYDPATH");
}

TEST_F(PureEventsTest, parking_keeps_the_newest_thousand_until_the_deadline) {
  for (int i = 0; i < 1200; ++i) Process(Event(45, 2224, {Param::Str(2016, Pad("Q", 48))}));
  EXPECT_EQ(events_->PendingCount(), 1000);
  VYD_QMEventPRow oldest;
  ASSERT_TRUE(events_->PendingRow(0, &oldest));
  // Numbering starts at 0, so 1200 events end at H0001199, and the 200 pushed out are H0000000 to
  // H0000199.
  EXPECT_EQ(std::string(oldest.event_id, 8), "H0000200");
  EXPECT_EQ(Count("VYDMI182I"), 1);
  EXPECT_TRUE(g_arrived.empty());

  events_->AddInstance();  // a request on the table; no deadline yet
  EXPECT_FALSE(events_->HasDeadline());
  events_->SetInitWaitTime();
  // The wait is 120 seconds: at 119 the rows stay parked, and one second later they are all
  // delivered.
  now_ += 119;
  events_->PostInitSignalProcessor();
  EXPECT_EQ(events_->PendingCount(), 1000);
  now_ += 1;
  EXPECT_TRUE(events_->CheckInitWaitTime());
  events_->PostInitSignalProcessor();
  EXPECT_EQ(g_arrived.size(), 1000u);
  EXPECT_EQ(events_->PendingCount(), 0);
  EXPECT_TRUE(events_->SignalEventsOK());
  EXPECT_FALSE(events_->HasDeadline());
  // Direct now; a failing dispatch is logged and the row counts as delivered.
  g_arrivedStatus = 5;
  Process(Event(45, 2225, {Param::Str(2016, Pad("Q", 48))}));
  EXPECT_EQ(g_arrived.size(), 1001u);
  // The number goes on from the 1200 parked events, including those that were pushed out.
  EXPECT_EQ(std::string(g_arrived.back().event_id, 8), "H0001200");
  EXPECT_EQ(Count("VYDMI173E Event arrived from ProcessEvent, failed with status 5"), 1);

  // The last request ends while online: parking again, with a new deadline.
  events_->RemoveInstance();
  EXPECT_FALSE(events_->SignalEventsOK());
  EXPECT_TRUE(events_->HasDeadline());
  // The list was emptied by the delivery, so 1000 rows fill it without pushing one out. The
  // message still comes a second time: it does not wait for a row to be lost, and each new parking
  // tells it again.
  for (int i = 0; i < 1000; ++i) Process(Event(45, 2224, {Param::Str(2016, Pad("Q", 48))}));
  EXPECT_EQ(Count("VYDMI182I"), 2);
}

// The clock is set back a day while parked rows wait for the deadline: they
// reach the table when the wait has run its length, not a day later after
// the newest thousand had pushed the rest out.
TEST_F(PureEventsTest, a_clock_set_back_during_the_wait_keeps_the_wait_to_its_length) {
  events_->AddInstance();
  events_->SetInitWaitTime();
  for (int i = 0; i < 10; ++i) Process(Event(45, 2224, {Param::Str(2016, Pad("Q", 48))}));
  // A deadline held as a plain clock time would now be 86400 + 120 seconds away. The rows must
  // instead leave 120 seconds after the step back.
  now_ -= 86400;
  events_->PostInitSignalProcessor();
  EXPECT_EQ(events_->PendingCount(), 10);
  now_ += 119;
  events_->PostInitSignalProcessor();
  EXPECT_TRUE(g_arrived.empty()) << "the wait keeps its length";
  now_ += 1;
  events_->PostInitSignalProcessor();
  EXPECT_EQ(g_arrived.size(), 10u);
  EXPECT_EQ(events_->PendingCount(), 0);
}

TEST_F(PureEventsTest, a_deadline_without_requests_discards_and_drops_until_one_starts) {
  // No AddInstance() before this, so at the deadline nobody wants the rows, and they are discarded
  // instead of dispatched.
  events_->SetInitWaitTime();
  Process(Event(45, 2224, {}));
  EXPECT_EQ(events_->PendingCount(), 1);
  now_ += 120;
  events_->PostInitSignalProcessor();
  EXPECT_EQ(events_->PendingCount(), 0);
  EXPECT_TRUE(g_arrived.empty());
  EXPECT_FALSE(events_->SignallingPureEvents());
  Process(Event(45, 2224, {}));
  EXPECT_EQ(events_->PendingCount(), 0);  // dropped
  // Coming after a passed deadline, the request starts parking again and sets a deadline itself,
  // unlike a request made before the first deadline was set.
  events_->AddInstance();
  EXPECT_TRUE(events_->SignallingPureEvents());
  EXPECT_TRUE(events_->HasDeadline());
  Process(Event(45, 2224, {}));
  EXPECT_EQ(events_->PendingCount(), 1);
  // Offline: no deadline, rows wait for the next one.
  VYD_SetAgentOnline(false);
  events_->UnSetInitWaitTime();
  // While online, the end of the last request sets a new deadline; offline it must not.
  events_->RemoveInstance();
  EXPECT_FALSE(events_->HasDeadline());
}

TEST_F(PureEventsTest, event_log_size_zero_switches_the_log_off_for_good) {
  // Set after SetUp has built the events object, so this works only because the size is looked at
  // when the first event comes, not in the constructor.
  pGOZBaseContainer->iEventLogSize = 0;
  Process(Event(45, 2224, {}));
  EXPECT_EQ(events_->EventLog(), nullptr);
  // A size raised later does not bring the log back: the second event finds it still off and
  // creates neither the data file nor its header.
  pGOZBaseContainer->iEventLogSize = 10;
  Process(Event(45, 2224, {}));
  EXPECT_EQ(events_->EventLog(), nullptr);
  EXPECT_NE(access((dir_ + "/QMEVENTH").c_str(), F_OK), 0);
  EXPECT_NE(access((dir_ + "/QMEVENTH.hdr").c_str(), F_OK), 0);
}

}  // namespace
