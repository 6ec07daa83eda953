// The stand-in queue manager's own error log: entries for what happens to it,
// in the layout the agent's error-log reader takes, rolled at the size limit.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "admin_client.h"
#include "fixture.h"
#include "zbm/admin.h"
#include "zbm/errlog.h"
#include "file_size_limit.h"

using zbm::pcf::Param;

namespace {

// The tests make the queue manager write entries, by changing its state, filling a queue, sending
// commands or calling the writer directly, and then check the text of the log files. The fixture
// points QM1 at a temporary directory; each check reads a whole file into a string again and
// counts or searches phrases in it. A string read earlier does not follow the file, so the tests
// call Log() again after each action they want to see. A file that cannot be opened reads as an
// empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The search resumes one character after each match, so overlapping matches would count
// separately. The phrases used here cannot overlap themselves.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// QM1 is already running when the directory is set, and the tests still find a start entry there.
// Each test therefore begins with one complete entry in the log, which the expected counts
// include.
class ErrorLogTest : public ZbmTest {
 public:
  void SetUp() override {
    ZbmTest::SetUp();
    // mkdtemp writes the generated name over the six X characters, so this must be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/zbm_errlog_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    errors = dir + "/errors";
    ASSERT_EQ(zbm::SetErrorLogDirectory("QM1", errors), 0);
  }
  void TearDown() override {
    // The base class disconnects and resets the queue managers first, so that the log directory is
    // removed only after its user is gone.
    ZbmTest::TearDown();
    std::system(("rm -rf " + dir).c_str());
  }
  std::string Log() const { return ReadFile(errors + "/AZBERR01.LOG"); }

  std::string dir, errors;
};

TEST_F(ErrorLogTest, start_and_stop_are_logged_as_complete_entries) {
  std::string log = Log();
  EXPECT_EQ(Count(log, "AZB5003I: ZB queue manager 'QM1' started."), 1) << log;
  ASSERT_EQ(zbm::SetQueueManagerState("QM1", zbm::QmgrState::Stopped), 0);
  ASSERT_EQ(zbm::SetQueueManagerState("QM1", zbm::QmgrState::Running), 0);
  log = Log();
  EXPECT_EQ(Count(log, "AZB5004I: ZB queue manager 'QM1' ended."), 1) << log;
  // One start from SetUp and one from the restart; with the stop between them that makes the three
  // entries counted below.
  EXPECT_EQ(Count(log, "AZB5003I"), 2);
  // Every entry: a date line, a host line naming this host, the message, the
  // explanation and action headings and a closing line of dashes.
  EXPECT_EQ(Count(log, "\nEXPLANATION:\n"), 3);
  EXPECT_EQ(Count(log, "\nACTION:\n"), 3);
  EXPECT_EQ(Count(log, "\n----- "), 3);
  EXPECT_EQ(Count(log, "Host("), 3);
  EXPECT_EQ(log.back(), '\n');
}

// The agent's reader takes the log entry by entry: an entry the disk had no
// room for must leave nothing that the next one would run into.
TEST_F(ErrorLogTest, an_entry_cut_short_by_a_full_disk_fails_and_leaves_no_piece) {
  const off_t before = static_cast<off_t>(Log().size());
  // Forty bytes are too few for an entry: the two headings, the start of the closing line, "Host("
  // and "AZB9001E: lost" alone take 44 characters without line ends. The write can thus begin but
  // cannot finish.
  FileSizeLimit full(static_cast<rlim_t>(before) + 40);
  ASSERT_TRUE(full.ok());
  const int32_t refused = zbm::WriteErrorLogEntry("QM1", "AZB9001E", "lost", "none", "none");
  // The limit has to go before the second entry, which must fit completely.
  full.Lift();
  EXPECT_NE(refused, 0);
  EXPECT_EQ(static_cast<off_t>(Log().size()), before);
  ASSERT_EQ(zbm::WriteErrorLogEntry("QM1", "AZB9002E", "kept", "none", "none"), 0);
  const std::string log = Log();
  // The start entry and the kept one. A remnant of the refused entry would already have shown in
  // the size comparison above.
  EXPECT_EQ(Count(log, "\n----- "), 2) << log;
  EXPECT_EQ(Count(log, "AZB9002E: kept"), 1) << log;
}

TEST_F(ErrorLogTest, a_full_queue_is_logged_once_until_a_message_was_taken) {
  // Q1 holds at most 5 messages, so the sixth put is the first to fail. The handle is opened for
  // input as well, because the same one later takes a message off.
  ZBHOBJ out = Open("Q1", ZBOO_OUTPUT | ZBOO_INPUT_SHARED);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Put(out, "m"), (Result{0, 0}));
  EXPECT_EQ(Put(out, "m"), (Result{2, ZBRC_Q_FULL}));
  EXPECT_EQ(Put(out, "m"), (Result{2, ZBRC_Q_FULL}));
  EXPECT_EQ(Count(Log(), "AZB7105W: Queue 'Q1' is full."), 1);
  char buffer[8];
  ZBMD md = zbm::NewMD();
  ZBGMO gmo = zbm::NewGMO(ZBGMO_NO_SYNCPOINT);
  ZBLONG length = 0, cc = 0, rc = 0;
  // Taking one message outside a unit of work frees a place at once. The next put fills it, and
  // the one after fails and is logged again, giving two entries in total.
  ZBGET(hc, out, &md, &gmo, sizeof(buffer), buffer, &length, &cc, &rc);
  ASSERT_EQ(cc, 0);
  ASSERT_EQ(Put(out, "m"), (Result{0, 0}));
  EXPECT_EQ(Put(out, "m"), (Result{2, ZBRC_Q_FULL}));
  EXPECT_EQ(Count(Log(), "AZB7105W"), 2);
  Close(out);
}

TEST_F(ErrorLogTest, a_stopped_channel_and_a_failed_command_are_logged_through_the_command_server) {
  ASSERT_EQ(zbm::DefineObject("QM1", zbm::ObjectKind::Channel, "TO.QM2", {{3501, std::string("TO.QM2")}}), 0);
  ASSERT_EQ(zbm::StartCommandServer("QM1"), 0);
  AdminClient c("QM1");
  // Wraps a command text in an escape command and returns the replies. The callers expect exactly
  // one, also for a text that fails.
  auto escape = [&](const std::string& text) {
    zbm::pcf::Message m;
    m.header.command = 38;
    m.params = {Param::Int(1017, 1), Param::Str(3014, text)};
    return c.Ask(m);
  };
  ASSERT_EQ(escape("START CHANNEL(TO.QM2)").size(), 1u);
  ASSERT_EQ(escape("STOP CHANNEL(TO.QM2)").size(), 1u);
  ASSERT_EQ(escape("FROB THE QUEUE").size(), 1u);
  zbm::pcf::Message inquiry;  // no match: an answer, not a failure
  inquiry.header.command = 13;
  inquiry.params = {Param::Str(2016, "NO.SUCH.*")};
  ASSERT_EQ(c.Ask(inquiry).size(), 1u);
  std::string log = Log();
  EXPECT_EQ(Count(log, "AZB9050I: Channel 'TO.QM2' ended."), 1) << log;
  EXPECT_EQ(Count(log, "AZB8126E: Command 'FROB THE QUEUE' failed with reason 3008."), 1) << log;
  // Counts the message number without its text, so an entry for the inquiry without a match would
  // raise it to 2.
  EXPECT_EQ(Count(log, "AZB8126E"), 1) << log;
}

// Six entries do not fit in 1500 bytes, so at least one roll happens on the way. The newest entry
// must be in the first file and older ones in the second; the test does not demand that all six
// survive.
TEST_F(ErrorLogTest, the_first_file_rolls_to_the_second_at_the_limit) {
  zbm::SetErrorLogLimit(1500);
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(zbm::WriteErrorLogEntry("QM1", "AZB0001I", "Entry " + std::to_string(i) + ".", "Why.", "None."),
              0);
  }
  std::string first = Log(), second = ReadFile(errors + "/AZBERR02.LOG");
  EXPECT_LE(first.size(), 1500u);
  EXPECT_LE(second.size(), 1500u);
  EXPECT_NE(first.find("Entry 5."), std::string::npos);
  EXPECT_EQ(second.find("Entry 5."), std::string::npos);
  EXPECT_FALSE(second.empty());
  // An entry that lost its heading or its closing line in a roll would make these counts differ.
  EXPECT_EQ(Count(first + second, "\n----- "), Count(first + second, "EXPLANATION:"));
}

TEST_F(ErrorLogTest, the_date_follows_the_error_log_locale) {
  zbm::SetErrorLogLocale("de_DE");
  ASSERT_EQ(zbm::WriteErrorLogEntry("QM1", "AZB0002I", "German.", "Why.", "None."), 0);
  std::string log = Log();
  // Minus 2 steps over the line end before the message, so this finds the end of the date line.
  // The next search goes back to the dashes closing the previous entry, and the date line starts
  // after that line's end. The start entry from SetUp provides those dashes.
  std::size_t at = log.rfind("\n", log.find("AZB0002I") - 2);
  at = log.rfind("----", at);
  std::string dateLine = log.substr(log.find('\n', at) + 1, 20);
  // dd.MM.yy, HH:mm:ss
  EXPECT_EQ(dateLine[2], '.') << dateLine;
  EXPECT_EQ(dateLine[5], '.') << dateLine;
  zbm::SetErrorLogLocale("en_US_POSIX");
  ASSERT_EQ(zbm::WriteErrorLogEntry("QM1", "AZB0003I", "Plain.", "Why.", "None."), 0);
  log = Log();
  at = log.rfind("----", log.find("AZB0003I"));
  // A date line shaped like MM/dd/yyyy hh:mm:ss AM has 22 characters, with slashes at 2 and 5 and
  // the AM or PM mark at 20. A one-digit hour would shift the mark and fail the check.
  dateLine = log.substr(log.find('\n', at) + 1, 22);
  EXPECT_EQ(dateLine[2], '/') << dateLine;
  EXPECT_EQ(dateLine[5], '/') << dateLine;
  EXPECT_TRUE(dateLine.substr(20, 2) == "AM" || dateLine.substr(20, 2) == "PM") << dateLine;
}

}  // namespace
