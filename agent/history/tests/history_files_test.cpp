// History files: the event-log writer and the readers of the three
// histories, against real files in a private directory, with a stand-in
// archiver on the search path of VYDPATH.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "config/GOZBaseContainer.h"
#include "foundation/Log.h"
#include "foundation/tests/file_text.h"
#include "history/ChannelHistoryFiles.h"
#include "history/EventHistoryFiles.h"
#include "history/HistoryCollectionFiles.h"
#include "history/HistoryFiles.h"
#include "history/QueueHistoryFiles.h"
#include "juv/bss1.h"
#include "vog/harness.h"
#include "file_size_limit.h"

namespace {

constexpr int kEventData = 2744;
constexpr int kEventRow = 2772;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

long long Size(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

std::string Pad(const std::string& s, std::size_t width) {
  std::string r = s.substr(0, width);
  r.resize(width, ' ');
  return r;
}

class HistoryFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vydhistXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(setenv("WYGOZ_HIST_DIR", dir_.c_str(), 1), 0);
    unsetenv("CLOSE_HIST_FILE");
    logOut_ = std::tmpfile();
    log_ = new Log(logOut_, logOut_);
    g_log = log_;
    pGOZBaseContainer = new GOZBaseContainer();
  }
  void TearDown() override {
    g_log = nullptr;
    delete log_;
    std::fclose(logOut_);
    delete pGOZBaseContainer;
    pGOZBaseContainer = nullptr;
    unsetenv("VYDPATH");
    unsetenv("CLOSE_HIST_FILE");
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string Logged() { return vydtest::WholeText(logOut_); }
  // An archiver that counts its runs and either empties the data file
  // (status 0) or fails with `status`.
  void Archiver(int status) {
    const std::string bin = dir_ + "/bin";
    mkdir(bin.c_str(), 0700);
    std::ofstream script(bin + "/vogrloff");
    script << "#!/bin/sh\necho \"$@\" >> '" << dir_ << "/archiver.runs'\n";
    if (status == 0) {
      script << "for last; do :; done\ncat \"$last\" >> \"$last.arc\"\n: > \"$last\"\n";
    }
    script << "exit " << status << "\n";
    script.close();
    chmod((bin + "/vogrloff").c_str(), 0700);
    setenv("VYDPATH", (bin + "/").c_str(), 1);
  }
  int ArchiverRuns() {
    std::string runs = Slurp(dir_ + "/archiver.runs");
    int n = 0;
    for (char c : runs) n += c == '\n';
    return n;
  }
  // One event-log row whose first bytes name it.
  static std::string EventRow(const std::string& origin, const std::string& id, const std::string& time) {
    std::string row(kEventData, ' ');
    row.replace(0, 128, Pad(origin, 128));
    row.replace(176, 16, time);
    row.replace(240, 8, Pad(id, 8));
    return row;
  }
  std::string DataFile(const char* table) const { return dir_ + "/" + table; }

  std::string dir_;
  FILE* logOut_ = nullptr;
  Log* log_ = nullptr;
};

// The zone changes while the writer lives (the registry environment sets TZ,
// or daylight saving time begins): each row's TMZDIFF and WRITETIME are of
// the zone at its own writing, so that WRITETIME plus TMZDIFF is its GMT.
TEST_F(HistoryFilesTest, each_row_carries_the_zone_difference_of_its_write_time) {
  const char* old = std::getenv("TZ");
  const std::string saved = old != nullptr ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  vog::SetClockForTest(1792888200L, 0);  // 2026-10-25 00:30:00 UTC
  {
    HistoryFiles writer("QMEVENTH", kEventData);
    writer.PutRow(EventRow("N", "H0000000", "1261025003000000").c_str());
    ASSERT_EQ(BSS1_SetEnv("TZ", "Asia/Kathmandu"), 0);
    writer.PutRow(EventRow("N", "H0000001", "1261025061500000").c_str());
  }
  vog::SetClockForTest(0, 0);
  ASSERT_EQ(BSS1_SetEnv("TZ", old != nullptr ? saved.c_str() : nullptr), 0);
  tzset();
  const std::string data = Slurp(DataFile("QMEVENTH"));
  ASSERT_EQ(data.size(), 2u * kEventRow);
  struct Want {
    std::int32_t difference;
    const char* written;
  } want[] = {{0, "1261025003000000"}, {-20700, "1261025061500000"}};
  for (int i = 0; i < 2; ++i) {
    std::int32_t difference = 1;
    std::memcpy(&difference, data.data() + i * kEventRow, 4);
    EXPECT_EQ(difference, want[i].difference) << "row " << i;
    EXPECT_EQ(data.substr(static_cast<std::size_t>(i) * kEventRow + 4, 16), want[i].written) << "row " << i;
  }
}

TEST_F(HistoryFilesTest, event_log_rows_round_trip_with_header_and_trailer) {
  {
    HistoryFiles writer("QMEVENTH", kEventData);
    writer.PutRow(EventRow("NODE1", "H0000000", "1261214101010000").c_str());
    writer.PutRow(EventRow("NODE1", "H0000001", "1261214101011000").c_str());
    EXPECT_EQ(writer.RowLimit(), 10LL * 1048576 / kEventRow);
  }
  const std::string data = Slurp(DataFile("QMEVENTH"));
  ASSERT_EQ(data.size(), 2u * kEventRow);
  std::int32_t samples = 0, interval = 0;
  std::memcpy(&samples, data.data() + 20 + kEventData, 4);
  std::memcpy(&interval, data.data() + 24 + kEventData, 4);
  EXPECT_EQ(samples, 1);
  EXPECT_EQ(interval, 900);
  const std::string header = Slurp(DataFile("QMEVENTH") + ".hdr");
  EXPECT_EQ(header.rfind("TMZDIFF(int,0,4)\tWRITETIME(char,4,16)\tQMEVENTH.originnode(char,20,128)\t", 0), 0u);
  EXPECT_NE(header.find("\tSAMPLES(int,2764,4)\tINTERVAL(int,2768,4)\r\n"), std::string::npos);

  HistoryFiles reader("QMEVENTH");
  EXPECT_EQ(reader.DataOffset(), 20);
  EXPECT_EQ(reader.DataLength(), kEventData);
  EXPECT_EQ(reader.RowLength(), kEventRow);
  std::string row(kEventData, '\0');
  ASSERT_EQ(reader.GetNextRow(row.data(), kEventData), 0);
  EXPECT_EQ(row.substr(240, 8), "H0000000");
  ASSERT_EQ(reader.GetNextRow(row.data(), kEventData), 0);
  EXPECT_EQ(row.substr(240, 8), "H0000001");
  EXPECT_EQ(reader.GetNextRow(row.data(), kEventData), 1);
  // A caller buffer too small for the data part gets nothing.
  HistoryFiles again("QMEVENTH");
  char small[100];
  EXPECT_EQ(again.GetNextRow(small, sizeof small), 1);
}

// Installed by a careless hand with the umask 0000, the agent still makes
// its history files writable by nobody else: another user who could write
// them would put forged rows into every history read from them.
TEST_F(HistoryFilesTest, history_files_made_under_an_open_umask_are_writable_by_the_agent_alone) {
  const mode_t old = umask(0);
  {
    HistoryFiles writer("QMEVENTH", kEventData);
    writer.PutRow(EventRow("NODE1", "H0000000", "1261214101010000").c_str());
  }
  umask(old);
  for (const std::string& file : {DataFile("QMEVENTH"), DataFile("QMEVENTH") + ".hdr"}) {
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0644u) << file;
  }
  // One found open to all is closed to others when the agent writes to it.
  ASSERT_EQ(chmod(DataFile("QMEVENTH").c_str(), 0666), 0);
  {
    HistoryFiles writer("QMEVENTH", kEventData);
    writer.PutRow(EventRow("NODE1", "H0000001", "1261214101010000").c_str());
  }
  struct stat st {};
  ASSERT_EQ(stat(DataFile("QMEVENTH").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
}

// A history directory others can write: a link another user planted under
// the data file's name before the agent started leads no row into the file
// it names, and with a header of another layout beside it, does not have the
// archiver empty that file either (a site's own link is followed, as the
// fault table tests show).
TEST_F(HistoryFilesTest, a_link_another_user_planted_for_the_data_file_is_not_written_through) {
  const std::string victim = dir_ + "/victim";
  std::ofstream(victim) << "precious\n";
  ASSERT_EQ(symlink(victim.c_str(), DataFile("QMEVENTH").c_str()), 0);
  if (lchown(DataFile("QMEVENTH").c_str(), 65534, 65534) != 0) GTEST_SKIP() << "only root gives a link away";
  std::ofstream(DataFile("QMEVENTH") + ".hdr", std::ios::binary)
      << "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)\tQMEVENTH.c(char,20,30)\tSAMPLES(int,50,4)\r\n";
  Archiver(0);
  {
    HistoryFiles writer("QMEVENTH", kEventData);
    writer.PutRow(EventRow("NODE1", "H0000000", "1261214101010000").c_str());
  }
  EXPECT_EQ(Slurp(victim), "precious\n");
}

TEST_F(HistoryFilesTest, filtering_readers_keep_the_rows_of_their_request) {
  {
    HistoryFiles writer("QMEVENTH", kEventData);
    writer.PutRow(EventRow("NODE1", "H0000007", "1261214101010000").c_str());
    writer.PutRow(EventRow("NODE1", "H0000007", "1261214101010000").c_str());  // continuation row
    writer.PutRow(EventRow("NODE2", "H0000008", "1261214101011000").c_str());
    writer.PutRow(EventRow("NODE1", "H0000009", "1261214101020000").c_str());
  }
  EventHistoryFiles byId("NODE1", "H0000007", "1261214101010000", nullptr);
  EXPECT_EQ(byId.Count(), 2);
  EventHistoryFiles byTime("NODE1", "", "1261214101010000", "1261214101015000");
  EXPECT_EQ(byTime.Count(), 2);
  EventHistoryFiles wrongTime("NODE1", "H0000007", "1261214101011000", nullptr);
  EXPECT_EQ(wrongTime.Count(), 0);

  // QMQ_LH and QMCH_LH come from the framework: its own dictionaries.
  const std::string qHeader = "TMZDIFF(int,0,4) WRITETIME(char,4,16) QMQ_LH.originnode(char,20,128)\n"
                              "QMQ_LH.qname(char,196,48) QMQ_LH.rest(char,244,388) SAMPLES(int,632,4) INTERVAL(int,636,4)\r\n";
  std::ofstream(DataFile("QMQ_LH") + ".hdr") << qHeader;
  std::ofstream qData(DataFile("QMQ_LH"), std::ios::binary);
  for (const auto& [queue, time] : {std::pair<std::string, std::string>{"APP.IN", "1261214100000000"},
                                    {"APP.INPUT", "1261214110000000"},
                                    {"APP.OUT", "1261214100000000"}}) {
    std::string row(640, ' ');
    std::string data(612, ' ');
    data.replace(0, 128, Pad("NODE1", 128));
    data.replace(176, 48, Pad(queue, 48));
    data.replace(224, 16, time);
    row.replace(20, 612, data);
    qData << row;
  }
  qData.close();
  QueueHistoryFiles queues("NODE1", "APP.IN", "1261214000000000", "1261214105959999");
  ASSERT_EQ(queues.Count(), 1);
  EXPECT_EQ(std::string(queues.Row(0)->data + 176, 6), "APP.IN");
  QueueHistoryFiles all("NODE1", "", "0000000000000000", "1999999999999999");
  EXPECT_EQ(all.Count(), 3);

  const std::string cHeader = "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)\tQMCH_LH.originnode(char,20,932)\t"
                              "SAMPLES(int,952,4)\tINTERVAL(int,956,4)\r\n";
  std::ofstream(DataFile("QMCH_LH") + ".hdr") << cHeader;
  std::ofstream cData(DataFile("QMCH_LH"), std::ios::binary);
  for (const auto& [channel, connection] : {std::pair<std::string, std::string>{"TO.QM2", "10.0.0.2(1414)"},
                                            {"TO.QM2", "10.0.0.3(1414)"}}) {
    std::string row(960, ' ');
    std::string data(932, ' ');
    data.replace(0, 128, Pad("NODE1", 128));
    data.replace(176, 20, Pad(channel, 20));
    data.replace(196, 264, Pad(connection, 264));
    data.replace(460, 16, "1261214100000000");
    data.replace(740, 8, "JOB00001");
    row.replace(20, 932, data);
    cData << row;
  }
  cData.close();
  ChannelHistoryFiles any("NODE1", "TO.QM2", "", "JOB", "1261214000000000", "1261214200000000");
  EXPECT_EQ(any.Count(), 2);
  ChannelHistoryFiles one("NODE1", "TO.QM2", "10.0.0.3", "", "1261214000000000", "1261214200000000");
  EXPECT_EQ(one.Count(), 1);
  ChannelHistoryFiles otherNode("NODE2", "", "", "", "0000000000000000", "1999999999999999");
  EXPECT_EQ(otherNode.Count(), 0);
}

// The event log's SIZE was lowered since its file was written under a
// larger one (or someone planted a huge file): a reader reads the rows of
// two full files of the new size, and they are the newest (the oldest go
// with the next archive), not the oldest, which crowded out every later one.
// Passing the oldest over is traced, not told as a want of storage.
TEST_F(HistoryFilesTest, a_file_written_under_a_larger_size_shows_its_newest_rows) {
  pGOZBaseContainer->iEventLogSize = 1;
  const int most = 2 * (1048576 / kEventRow);
  const auto Id = [](int i) {
    char id[9];
    std::snprintf(id, sizeof id, "H%07d", i);
    return std::string(id);
  };
  {
    HistoryFiles writer("QMEVENTH", kEventData);
    writer.PutRow(EventRow("NODE1", Id(0), "1261214100000000").c_str());
  }
  {
    std::ofstream data(DataFile("QMEVENTH"), std::ios::binary | std::ios::app);
    for (int i = 1; i < most + 100; ++i) {
      std::string row(kEventRow, '\0');
      row.replace(20, kEventData, EventRow("NODE1", Id(i), "1261214100000000"));
      data << row;
    }
  }
  EventHistoryFiles all("NODE1", "", "0000000000000000", "1999999999999999");
  ASSERT_EQ(all.Count(), most);
  EXPECT_EQ(std::string(all.Row(0)->data + 240, 8), Id(100));
  EXPECT_EQ(std::string(all.Row(most - 1)->data + 240, 8), Id(most + 99)) << "the newest row is shown";
  EXPECT_EQ(Logged().find("VYDMI103E"), std::string::npos) << "rows passed over are no want of storage";
  EventHistoryFiles newest("NODE1", Id(most + 99).c_str(), "1261214100000000", nullptr);
  EXPECT_EQ(newest.Count(), 1);
}

TEST_F(HistoryFilesTest, header_dictionaries_are_read_whole_and_impossible_layouts_refused) {
  // A dictionary of over 3,000 bytes: the trailer entries that give the row
  // length come after byte 2,047.
  std::string header = "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)";
  int offset = 20;
  for (int i = 0; i < 80; ++i, offset += 8) header += "\tQMQ_LH.column_with_a_long_name_" + std::to_string(i) + "(char," + std::to_string(offset) + ",8)";
  header += "\tSAMPLES(int," + std::to_string(offset) + ",4)\tINTERVAL(int," + std::to_string(offset + 4) + ",4)\r\n";
  ASSERT_GT(header.size(), 3000u);
  std::ofstream(DataFile("QMQ_LH") + ".hdr") << header;
  std::ofstream(DataFile("QMQ_LH"), std::ios::binary) << std::string(offset + 8, 'x');
  HistoryFiles reader("QMQ_LH");
  EXPECT_EQ(reader.DataOffset(), 20);
  EXPECT_EQ(reader.DataLength(), offset - 20);
  EXPECT_EQ(reader.RowLength(), offset + 8);

  // A row longer than the reader's buffer, or a data part outside the row.
  std::ofstream(DataFile("QMQ_LH") + ".hdr", std::ios::trunc) << "QMQ_LH.a(char,0,5000)\tSAMPLES(int,5000,4)\r\n";
  HistoryFiles tooLong("QMQ_LH");
  EXPECT_EQ(tooLong.RowLength(), 0);
  char row[700];
  EXPECT_EQ(tooLong.GetNextRow(row, sizeof row), 1);
  std::ofstream(DataFile("QMQ_LH") + ".hdr", std::ios::trunc) << "X(int,0,4)\tQMQ_LH.a(char,4,90)\tZ(int,2000,4)\tY(int,10,4)\r\n";
  HistoryFiles outside("QMQ_LH");
  EXPECT_EQ(outside.RowLength(), 0);
  // No header beside the data: message 84 and no rows.
  std::remove((DataFile("QMQ_LH") + ".hdr").c_str());
  HistoryFiles headless("QMQ_LH");
  EXPECT_EQ(headless.GetNextRow(row, sizeof row), 1);
  EXPECT_NE(Logged().find("VYDMI184E Error in opening " + DataFile("QMQ_LH") + ".hdr file"), std::string::npos);
}

TEST_F(HistoryFilesTest, names_keep_the_length_limit) {
  // Header name = directory + "/" + "QMEVENTH" + ".hdr": exactly 260 is fine.
  std::string deep = dir_ + "/";
  while (deep.size() < 260 - 1 - 8 - 4) deep += "d";
  deep.resize(260 - 1 - 8 - 4);
  ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  pGOZBaseContainer->eventLogDir = deep;
  {
    HistoryFiles writer("QMEVENTH", kEventData);
    writer.PutRow(EventRow("N", "H0000000", "1261214101010000").c_str());
    EXPECT_EQ(std::string(writer.HeaderFileName()).size(), 260u);
    EXPECT_EQ(std::string(writer.DataFileName()), deep + "/QMEVENTH");
  }
  EXPECT_EQ(Size(deep + "/QMEVENTH"), kEventRow);
  // One character more (the directory ending in "/" adds none): bare name.
  pGOZBaseContainer->eventLogDir = deep + "e";
  const std::string cwd = dir_ + "/cwd";
  ASSERT_EQ(mkdir(cwd.c_str(), 0700), 0);
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  {
    HistoryFiles writer("QMEVENTH", kEventData);
    writer.PutRow(EventRow("N", "H0000000", "1261214101010000").c_str());
    EXPECT_STREQ(writer.DataFileName(), "QMEVENTH");
  }
  EXPECT_EQ(chdir(previous), 0);
  EXPECT_EQ(Size(cwd + "/QMEVENTH"), kEventRow);
  EXPECT_NE(Logged().find("VYDMI204W Directory name EventLog DIR is too long and ignored. The maximum allowed length is 247."),
            std::string::npos);
  pGOZBaseContainer->eventLogDir = dir_ + "/";
  HistoryFiles slash("QMEVENTH", kEventData);
  slash.PutRow(EventRow("N", "H0000000", "1261214101010000").c_str());
  EXPECT_EQ(std::string(slash.DataFileName()), dir_ + "/QMEVENTH");
}

TEST_F(HistoryFilesTest, full_file_is_archived_once_and_a_failed_archive_is_not_retried_per_row) {
  pGOZBaseContainer->iEventLogSize = 1;  // 378 rows
  const std::string row = EventRow("N", "H0000000", "1261214101010000");
  // The file already holds the limit when the writer starts.
  {
    std::ofstream seed(DataFile("QMEVENTH"), std::ios::binary);
    for (int i = 0; i < 378; ++i) seed << std::string(kEventRow, 'r');
  }
  Archiver(1);
  {
    HistoryFiles writer("QMEVENTH", kEventData);
    writer.PutRow(row.c_str());  // the first row is written without a check
    EXPECT_EQ(writer.RowsInFile(), 379);
    EXPECT_EQ(ArchiverRuns(), 0);
    for (int i = 0; i < 20; ++i) writer.PutRow(row.c_str());
    // One failed run, then rows are dropped for the pause: no archiver per
    // row, and the file does not grow past its limit.
    EXPECT_EQ(ArchiverRuns(), 1);
    EXPECT_EQ(Size(DataFile("QMEVENTH")), 379LL * kEventRow);
    EXPECT_NE(Logged().find("VYDMI185E Error in writing to " + DataFile("QMEVENTH")), std::string::npos);
  }
  Archiver(0);
  {
    HistoryFiles writer("QMEVENTH", kEventData);
    writer.PutRow(row.c_str());
    writer.PutRow(row.c_str());  // archived here, then written to the empty file
    EXPECT_EQ(ArchiverRuns(), 2);
    EXPECT_EQ(writer.RowsInFile(), 1);
    EXPECT_EQ(Size(DataFile("QMEVENTH")), kEventRow);
    EXPECT_EQ(Size(DataFile("QMEVENTH") + ".arc"), 380LL * kEventRow);
  }
}

// The writer keeps the data file locked while its archiver runs, so that no
// other writer adds rows the emptying would lose: the archiver the
// installation carries must archive under that lock, not wait for it.
TEST_F(HistoryFilesTest, a_full_file_is_archived_by_the_installed_archiver) {
  pGOZBaseContainer->iEventLogSize = 1;  // 378 rows
  const std::string row = EventRow("N", "H0000000", "1261214101010000");
  {
    std::ofstream seed(DataFile("QMEVENTH"), std::ios::binary);
    for (int i = 0; i < 378; ++i) seed << std::string(kEventRow, 'r');
  }
  const std::string bin = dir_ + "/bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  ASSERT_EQ(symlink(VOGRLOFF_PATH, (bin + "/vogrloff").c_str()), 0);
  setenv("VYDPATH", (bin + "/").c_str(), 1);
  HistoryFiles writer("QMEVENTH", kEventData);
  writer.PutRow(row.c_str());
  writer.PutRow(row.c_str());  // archived here, then written to the empty file
  EXPECT_EQ(writer.RowsInFile(), 1);
  EXPECT_EQ(Size(DataFile("QMEVENTH")), kEventRow);
  EXPECT_EQ(Size(DataFile("QMEVENTH") + ".arc"), 379LL * kEventRow);
}

TEST_F(HistoryFilesTest, close_after_row_mode_and_a_data_file_removed_under_the_writer) {
  const std::string row = EventRow("N", "H0000000", "1261214101010000");
  for (const char* value : {"y", "Yes", "no"}) {
    setenv("CLOSE_HIST_FILE", value, 1);
    HistoryFiles writer("QMEVENTH", kEventData);
    writer.PutRow(row.c_str());
    EXPECT_EQ(writer.CloseAfterRow(), value[0] != 'n') << value;
  }
  unsetenv("CLOSE_HIST_FILE");
  std::remove(DataFile("QMEVENTH").c_str());
  HistoryFiles writer("QMEVENTH", kEventData);
  writer.PutRow(row.c_str());
  ASSERT_EQ(std::rename(DataFile("QMEVENTH").c_str(), (dir_ + "/moved").c_str()), 0);
  for (int i = 0; i < 99; ++i) writer.PutRow(row.c_str());
  // The check after the 100th row found the file gone and started a new one.
  EXPECT_EQ(Size(DataFile("QMEVENTH")), 0);
  writer.PutRow(row.c_str());
  EXPECT_EQ(Size(DataFile("QMEVENTH")), kEventRow);
  EXPECT_NE(Logged().find("VYDMI185E"), std::string::npos);
}

// The disk fills so that the header cannot be written while short rows still
// go into the data file (a file size limit stops the longer file first): the
// header is written at the next row once there is room, so that the rows are
// read, in either CLOSE_HIST_FILE mode. A row is not written under a header
// of other content that could not be replaced: it would be read in that
// layout.
TEST_F(HistoryFilesTest, header_that_could_not_be_written_is_written_at_the_next_row) {
  // A table of 100 one-byte columns: its dictionary is far longer than a row.
  std::string dictionary = "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)";
  for (int i = 0; i < 100; ++i)
    dictionary += "\tQMQ_LH.c" + std::to_string(i) + "(char," + std::to_string(20 + i) + ",1)";
  dictionary += "\tSAMPLES(int,120,4)\tINTERVAL(int,124,4)\r\n";
  const std::string other = "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)\tQMQ_LH.c(char,20,30)\tSAMPLES(int,50,4)\r\n";
  const std::string row(100, 'r');
  const struct {
    const char* close;
    bool otherHeader;  // one of another layout lies there
    int rows;          // read back at the end
  } cases[] = {{"N", false, 2}, {"Y", false, 2}, {"N", true, 1}, {"Y", true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.close) + (c.otherHeader ? " other header" : " no header"));
    setenv("CLOSE_HIST_FILE", c.close, 1);
    std::remove(DataFile("QMQ_LH").c_str());
    std::remove((DataFile("QMQ_LH") + ".hdr").c_str());
    if (c.otherHeader) std::ofstream(DataFile("QMQ_LH") + ".hdr", std::ios::binary) << other;
    HistoryCollectionFiles::CloseAll();
    {
      FileSizeLimit full(1000);
      ASSERT_TRUE(full.ok());
      HistoryCollectionFiles::Append("QMQ_LH", 100, dictionary, row.data(), 1);
    }
    EXPECT_EQ(Slurp(DataFile("QMQ_LH") + ".hdr"), c.otherHeader ? other : "");
    EXPECT_EQ(Size(DataFile("QMQ_LH")), c.otherHeader ? 0 : 128);
    HistoryCollectionFiles::Append("QMQ_LH", 100, dictionary, row.data(), 1);
    HistoryCollectionFiles::CloseAll();
    EXPECT_EQ(Slurp(DataFile("QMQ_LH") + ".hdr"), dictionary);
    HistoryFiles reader("QMQ_LH");
    std::string data(100, '\0');
    int rows = 0;
    while (reader.GetNextRow(data.data(), 100) == 0) ++rows;
    EXPECT_EQ(rows, c.rows);
  }
  EXPECT_NE(Logged().find("VYDMI184E"), std::string::npos);
  EXPECT_NE(Logged().find("VYDMI185E"), std::string::npos);
}

TEST_F(HistoryFilesTest, torn_rows_never_shift_later_rows) {
  const std::string row = EventRow("N", "H0000000", "1261214101010000");
  {
    std::ofstream seed(DataFile("QMEVENTH"), std::ios::binary);
    seed << std::string(kEventRow, 'r') << std::string(kEventRow / 2, 't');
  }
  {
    HistoryFiles writer("QMEVENTH", kEventData);
    writer.PutRow(row.c_str());
    EXPECT_EQ(writer.RowsInFile(), 2);
  }
  EXPECT_EQ(Size(DataFile("QMEVENTH")), 2LL * kEventRow);
  // A write cut short by the file-size limit is cut back to whole rows.
  {
    HistoryFiles writer("QMEVENTH", kEventData);
    FileSizeLimit tight(2 * kEventRow + kEventRow / 3);
    ASSERT_TRUE(tight.ok());
    writer.PutRow(row.c_str());
    writer.PutRow(row.c_str());
    tight.Lift();
    writer.PutRow(row.c_str());
  }
  EXPECT_EQ(Size(DataFile("QMEVENTH")), 3LL * kEventRow);
  EXPECT_NE(Logged().find("VYDMI185E"), std::string::npos);
  HistoryFiles reader("QMEVENTH");
  std::string data(kEventData, '\0');
  int rows = 0;
  while (reader.GetNextRow(data.data(), kEventData) == 0) ++rows;
  EXPECT_EQ(rows, 3);
}

// The channel long history written by its collection: its own dictionary,
// rows the channel reader takes back, and an archive of its own even when
// the event log names one.
TEST_F(HistoryFilesTest, collection_rows_of_the_channel_history_round_trip) {
  constexpr int kChannelData = 932;
  const std::string dictionary =
      "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)\tQMCH_LH.originnode(char,20,128)\t"
      "QMCH_LH.stopreq(long,948,4)\tSAMPLES(int,952,4)\tINTERVAL(int,956,4)\r\n";
  auto row = [](const std::string& channel, const std::string& time) {
    std::string r(kChannelData, ' ');
    r.replace(0, 128, Pad("QM1::ZB", 128));
    r.replace(176, 20, Pad(channel, 20));
    r.replace(460, 16, time);
    return r;
  };
  const std::string rows = row("CH.A", "1260101000100000") + row("CH.B", "1260101000100000");
  pGOZBaseContainer->archiveFile = dir_ + "/events.arc";
  HistoryCollectionFiles::CloseAll();
  HistoryCollectionFiles::Append("QMCH_LH", kChannelData, dictionary, rows.data(), 2);
  const std::string wrong(100, 'x');
  HistoryCollectionFiles::Append("QMCH_LH", 100, dictionary, wrong.data(), 1);  // refused
  HistoryCollectionFiles::Append("QMCH_LH", kChannelData, "ignored", row("CH.A", "1260101000200000").data(), 1);
  HistoryCollectionFiles::CloseAll();

  EXPECT_EQ(Slurp(DataFile("QMCH_LH") + ".hdr"), dictionary) << "written once, by the first writer";
  EXPECT_EQ(Size(DataFile("QMCH_LH")), 3LL * (kChannelData + 28));
  ChannelHistoryFiles reader("QM1::ZB", "CH.A", "", "", "0000000000000000", "1999999999999999");
  ASSERT_EQ(reader.Count(), 2);
  EXPECT_EQ(std::string(reader.Row(1)->data + 460, 16), "1260101000200000");
  HistoryFiles writer("QMCH_LH", kChannelData, dictionary);
  writer.PutRow(rows.data());
  EXPECT_EQ(std::string(writer.ArchiveFileName()), DataFile("QMCH_LH") + ".arc");
}

}  // namespace
