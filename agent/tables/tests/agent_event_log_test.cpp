// QMEVENTH and QMEV_DET over an event log written the way the pure-event
// processor writes it: the first row per event, the origin node, the time
// window (and its clock-bound upper end), the message rebuilt from its
// parts, every value type and every enumeration name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "config/GOZBaseContainer.h"
#include "foundation/Log.h"
#include "foundation/tests/file_text.h"
#include "history/HistoryFiles.h"
#include "history/VYD_PureEventRows.h"
#include "engine/VYD_FindOriginNode.h"
#include "tables/agents/vyd_qmev_det_agent.h"
#include "requests/VYD_GetCurrentEvents_Data.h"
#include "tables/agents/vyd_qmeventc_agent.h"
#include "tables/agents/vyd_qmeventh_agent.h"
#include "vog/goz.h"
#include "vog/harness.h"
#include "zbm/pcf.h"

namespace {

using zbm::pcf::Param;

// The enumeration names of the detail table, as published: name, then the
// parameter identifiers that carry it.
const std::vector<std::pair<std::string, std::vector<int>>> kNames = {
    {"EVENT", {0}}, {"QTYPE", {20, 1261}}, {"APPLTYPE", {1, 1010}}, {"QSGDISP", {63}}, {"INDXTYPE", {57}},
    {"USAGE", {12}}, {"DEFTYPE", {7}}, {"REASONQUAL", {1020}}, {"BRIDGETYPE", {1073}}, {"CONVREASON", {1072}},
    {"COMMAND", {1021}}, {"OBJTYPE", {1016, 193}}, {"ORIGIN", {1011}}, {"CHNLTYPE", {1511, 1582}},
    {"TRPTYPE", {1501}},
    {"CONVERT", {1515, 1005, 1006, 1087, 1099, 1100, 1101, 1102, 1182, 1183, 1184, 1185, 1195, 1198, 1205, 1207, 1208, 1211, 1262}},
    {"MCATYPE", {1517}}, {"PUTAUT", {1508}}, {"NPMSPEED", {1562}}, {"SSLCLAUT", {1568}}, {"KAINT", {1566}},
    {"GET", {9}}, {"PUT", {10}}, {"DEFPSIST", {5, 185}}, {"SHARE", {23}}, {"DEFSOPT", {4}}, {"HARDENBO", {8}},
    {"MSGDLVSQ", {16}}, {"TRIGGER", {24}}, {"TRIGTYPE", {28}}, {"DEFBIND", {61}}, {"CHAD", {55}},
    {"EVENTRPT", {56, 47, 48, 49, 50, 52, 53, 51, 94, 73, 99, 75, 74, 136, 43, 44, 42}}, {"NLTYPE", {72}},
    {"PLATFORM", {32}}, {"IGQ", {64}}, {"IGQPUTAU", {65}}, {"CFRECOVER", {71}},
    {"MONVAL", {128, 134, 123, 122, 124, 127, 129, 130, 133}}, {"SCOPE", {45}}, {"CLWLUSEQ", {98}},
    {"DISTL", {34, 92, 106, 115, 117, 1007, 188, 1008, 1095}}, {"NPMCLASS", {78}}, {"PROPCTL", {190}},
    {"SERVCTL", {119, 120, 1601, 139}}, {"RECVAL", {137, 138}}, {"IPADDRV", {93}}, {"COMPHDR", {1575, 1576}},
    {"SERVTYPE", {121}}, {"SQQMNAME", {77}}, {"EXPRYINT", {39}}, {"ADOPTCHK", {102}}, {"ADOPTMCA", {103}},
    {"RCVTTYPE", {112}}, {"TCPSTACK", {116}}, {"STATTOP", {66}},
    {"CONSTANT", {1526, 1078, 1106, 1129, 1086, 1621}}, {"T_TYPE", {208}}, {"DEFPRTY", {6}},
    {"DURSUB", {175, 1274}}, {"PUBENBL", {181}}, {"SUBENBL", {182}}, {"PMSGDLV", {195}}, {"NPMSGDLV", {196}},
    {"PROXYSUB", {199}}, {"WILDCARD", {216}}, {"DEFPRESP", {184}}, {"PSPROP", {1271}}, {"DESTCLAS", {1273}},
    {"SUBSCOPE", {1275}}, {"PUBSCOPE", {219, 218}}, {"VARUSER", {1277}}, {"REQONLY", {1280}},
    {"PUBPRTY", {1283}}, {"SUBTYPE", {1289}}, {"WSCHEMA", {1288}}, {"EXPIRY", {1244, 192}}, {"PSMODE", {187}},
    {"PSNPMSG", {203, 205}}, {"PSSYNCPT", {207}}, {"SYNCPT", {30}}, {"CHLDISP", {1614}}, {"SCYCASE", {141}},
    {"CHSTATUS", {1527}}, {"CLEARTYPE", {1305}}, {"CLEARSCOPE", {1306}},
    {"PARM_NAME", {1103, 1110, 1114, 1122, 1123, 1124, 1125, 1133, 1135, 1145, 1151, 1156, 1157, 1223, 1225, 1229, 1258, 1260, 1264, 1001, 1002, 1003, 1004, 1015, 1019, 1026, 1093, 1107, 1222, 1224, 1524, 1269, 1287, 1294, 1301, 1318, 1083}},
    {"HNDSTATE", {1028}}, {"QMGRSTATUS", {1149}}, {"USGEXPTYPE", {1265}}, {"INDOUBT", {1516}},
    {"CHINSTTYPE", {1523}}, {"QSERVINTEV", {46}}, {"INDOUBSTAT", {1528}}, {"MCASTATUS", {1542}},
    {"STOPREQ", {1543}}, {"INBDISP", {1581}}, {"CHINITSTAT", {1599, 1232, 1233}}, {"CHLSUBSTAT", {1609}},
    {"AUTHOPTS", {1228}}, {"PGSETSTAT", {1165}}, {"UDSETTYPE", {1167}}, {"SYSPTYPE", {1175, 1215, 1219}},
    {"AUTHLIST", {1115, 1116, 1117}}, {"ENTITYTYPE", {1118}}, {"QSGDISPS", {1126}}, {"UOWSTATE", {1128}},
    {"CFSTRUSTAT", {1130}}, {"UOWTYPE", {1132}}, {"CFSTRUTYPE", {1139}}, {"SECSET", {1155}},
    {"ESCAPETYPE", {1017}}, {"OPENTYPE", {1023}}, {"QMDEFTYPE", {1084}}, {"OPENINTYPE", {1098}},
};

// Cuts trailing blanks and NULs from a fixed-width field, so it can be compared with a plain
// literal whichever padding it has. Leading and inner blanks stay, and a field of padding alone
// becomes an empty string.
std::string Trim(const char* field, std::size_t width) {
  std::string s(field, width);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Encodes an event message whose header is the same for every caller except for the reason. The
// same reason is also passed to LogEvent, which stores it in the row beside the message, so
// callers must keep the two equal.
std::vector<std::uint8_t> EventBytes(std::int32_t reason, std::vector<Param> params) {
  zbm::pcf::Message m;
  m.header.type = zbm::pcf::kEvent;
  m.header.command = 44;
  m.header.compCode = 1;
  m.header.reason = reason;
  m.params = std::move(params);
  return zbm::pcf::Encode(m);
}

// H and D view the bytes of a sampled row as the table's row struct without copying or checking
// the length. The reference points into the string, so the string must outlive it.
const vyd_qmeventh_row& H(const std::string& bytes) { return *reinterpret_cast<const vyd_qmeventh_row*>(bytes.data()); }
const vyd_qmev_det_row& D(const std::string& bytes) { return *reinterpret_cast<const vyd_qmev_det_row*>(bytes.data()); }

// Gives each test its own history directory, origin node and message log. LogEvent writes rows
// into that directory, Sample and Detail read them back through a table request, and Logged
// returns the messages issued on the way.
class EventLogTables : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/vydevtabXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // HistoryFiles is given a table name and no path, so the directory reaches it through the
    // environment. It must be set before the first LogEvent or request of the test.
    setenv("WYGOZ_HIST_DIR", dir_.c_str(), 1);
    unsetenv("WYGOZ_HOSTNAME");
    vog::ResetForTest();
    // The third argument, 11, is the platform, the same position that the last test varies. Rows
    // logged without an explicit node carry this object's node name.
    origin_ = new VYD_Originnode_Data("QM1", "host01", 11, 1, 437);
    VYD_SetOriginNode(origin_);
    file_ = std::tmpfile();
    // Both streams of the log go to one temporary file, so Logged finds a message whichever stream
    // it was sent to. The previous g_log is kept for TearDown to put back.
    log_ = new ::Log(file_, file_);
    saved_ = g_log;
    g_log = log_;
    ASSERT_EQ(vyd_qmeventh_init(), 0u);
    ASSERT_EQ(vyd_qmev_det_init(), 0u);
  }
  // The order matters: the origin node is unregistered before it is deleted, g_log points back to
  // the old log before the test's log is deleted, and the file is closed after the log that writes
  // to it is gone.
  void TearDown() override {
    vog::ResetForTest();
    VYD_SetOriginNode(nullptr);
    delete origin_;
    g_log = saved_;
    delete log_;
    std::fclose(file_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // Appends the rows of one event: one per 2048 bytes of its message.
  void LogEvent(const char* id, const char* time, std::int32_t reason, const std::vector<std::uint8_t>& message,
           const char* originNode = nullptr) {
    // 2744 is the length of the table data in one history row, without the columns that the
    // history file adds around it.
    HistoryFiles writer("QMEVENTH", 2744);
    VYD_QMEventHRow row;
    // Character fields are blank-padded in the log, so the row starts as blanks. The integer
    // fields are then set one by one, since blanks would leave meaningless numbers in them.
    std::memset(&row, ' ', sizeof row);
    // Appending 128 blanks ensures at least 128 bytes to copy: "OTHER::NODE" grows to 139 and the
    // first 128 are taken. The temporary string lives until the end of the statement, so its data
    // is still valid during the copy.
    std::memcpy(row.originnode, originNode ? std::string(originNode).append(128, ' ').data() : origin_->OriginNode(), 128);
    std::memcpy(row.qmname, origin_->QMgrName(), 48);
    std::memcpy(row.host_name, origin_->HostName(), 48);
    std::memcpy(row.evdat_time, time, 16);
    std::memcpy(row.event_id, id, 8);
    row.event_name = reason;
    row.evap_type = -2;
    row.ev_count = 1;
    row.num_parms = 0;
    const std::int32_t length = static_cast<std::int32_t>(message.size());
    // The test for at == 0 makes an empty message still produce one row. A message of 5000 bytes
    // gives rows at 0, 2048 and 4096.
    for (std::int32_t at = 0; at == 0 || at < length; at += VYD_QMEventHRow::kChunk) {
      // The length stored is what remains from this row on, not the size of the piece: 5000, 2952
      // and 904 for a 5000-byte message. The first row of an event therefore carries the full
      // length.
      row.pcf_length = length - at;
      // Cleared for each row, so that the short last piece is followed by zeros and not by the
      // tail of the piece before it.
      std::memset(row.pcf_parms, 0, sizeof row.pcf_parms);
      const std::int32_t part = std::min(length - at, VYD_QMEventHRow::kChunk);
      if (part > 0) std::memcpy(row.pcf_parms, message.data() + at, static_cast<std::size_t>(part));
      writer.PutRow(reinterpret_cast<const char*>(&row));
    }
  }
  // Opens a new request for each call and takes one sample from it. A test that needs two samples
  // of the same request has to build its own TestRequest.
  static std::vector<std::string> Sample(const char* table, std::vector<RequestCondition> conditions,
                                         const char* situation = "") {
    vog::TestRequest::Options options;
    options.conditions = std::move(conditions);
    options.situation = situation;
    vog::TestRequest request(table, options);
    // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used in
    // a function that returns rows.
    EXPECT_TRUE(request.ok());
    return request.Sample();
  }
  // Asks for the details of one event by id and time. A null time leaves the time condition out,
  // which is how a test asks with the id alone.
  static std::vector<std::string> Detail(const char* id, const char* time) {
    std::vector<RequestCondition> c = {vog::Cond("EVENT_ID", IntfOper_EQ, id)};
    if (time != nullptr) c.push_back(vog::Cond("EVDAT_TIME", IntfOper_EQ, time));
    return Sample("QMEV_DET", c);
  }
  std::string Logged() { return vydtest::WholeText(file_); }

  std::string dir_;
  // Owned by the fixture. VYD_SetOriginNode is handed the bare pointer, and TearDown deletes the
  // object after withdrawing it.
  VYD_Originnode_Data* origin_ = nullptr;
  std::FILE* file_ = nullptr;
  ::Log* log_ = nullptr;
  ::Log* saved_ = nullptr;
};

// Three stamps of 16 digits that differ in the seventh digit alone. With equal widths, comparing
// them as text puts them in time order, kT1 before kT2 before kT3.
constexpr const char* kT1 = "1261201101010000";
constexpr const char* kT2 = "1261202101010000";
constexpr const char* kT3 = "1261203101010000";

// Seven rows are stored and three are expected: the three rows of H0000001 count once, the row of
// the other node is left out, and the two equal rows of H0000002 count once.
TEST_F(EventLogTables, qmeventh_passes_the_first_row_of_each_event_of_this_node_within_the_window) {
  LogEvent("H0000000", kT1, 2053, EventBytes(2053, {Param::Str(2016, "Q.A")}));
  LogEvent("H0000001", kT2, 2224, std::vector<std::uint8_t>(5000, 7));  // three rows
  LogEvent("H0000009", kT2, 2282, EventBytes(2282, {}), "OTHER::NODE");
  LogEvent("H0000002", kT3, 2225, EventBytes(2225, {}));
  LogEvent("H0000002", kT3, 2225, EventBytes(2225, {}));  // same id and time: one event

  auto rows = Sample("QMEVENTH", {});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(H(rows[0]).event_name, 2053);
  EXPECT_EQ(H(rows[1]).event_name, 2224);
  // 5000 proves that the row shown is the event's first one, since its continuation rows hold 2952
  // and 904.
  EXPECT_EQ(H(rows[1]).pcf_length, 5000);
  EXPECT_EQ(H(rows[2]).event_name, 2225);

  // Each window is a set of time conditions with the reasons that should pass, in log order. LE
  // kT2 keeps the event stamped exactly kT2, while LT kT3 drops the one stamped exactly kT3.
  struct Window {
    std::vector<RequestCondition> conditions;
    std::vector<std::int32_t> reasons;
  } windows[] = {
      {{vog::Cond("EVDAT_TIME", IntfOper_GE, kT2)}, {2224, 2225}},
      {{vog::Cond("EVDAT_TIME", IntfOper_LE, kT2)}, {2053, 2224}},
      {{vog::Cond("EVDAT_TIME", IntfOper_GE, kT2), vog::Cond("EVDAT_TIME", IntfOper_LT, kT3)}, {2224}},
      // Three conditions only bound by the framework's own filter.
      {{vog::Cond("EVDAT_TIME", IntfOper_GE, kT1), vog::Cond("EVDAT_TIME", IntfOper_LE, kT3),
        vog::Cond("EVDAT_TIME", IntfOper_NE, kT2)},
       {2053, 2225}},
  };
  for (const Window& w : windows) {
    std::vector<std::int32_t> got;
    for (const std::string& r : Sample("QMEVENTH", w.conditions)) got.push_back(H(r).event_name);
    EXPECT_EQ(got, w.reasons);
  }
  // The same log gave three rows without conditions above, so the empty result comes from the
  // situation name and not from the data.
  EXPECT_TRUE(Sample("QMEVENTH", {}, "UADVISOR_QMEVENTH").empty());
}

// SET EVENTLOG SIZE for one test: the container is put back however the
// test ends, so a failed assertion leaves no pointer to a destroyed local.
class EventLogSize {
 public:
  // The old pointer is saved in the initializer list, before the body replaces the global. The
  // installed container is a member, so it stays valid for as long as the guard does.
  explicit EventLogSize(int megabytes) : saved_(pGOZBaseContainer) {
    container_.iEventLogSize = megabytes;
    pGOZBaseContainer = &container_;
  }
  ~EventLogSize() { pGOZBaseContainer = saved_; }
  // A copy would also restore the pointer when destroyed, possibly while the first guard is still
  // meant to be in force.
  EventLogSize(const EventLogSize&) = delete;
  EventLogSize& operator=(const EventLogSize&) = delete;

 private:
  GOZBaseContainer container_;
  GOZBaseContainer* saved_;
};

// Gives an eight-character id, the width of the event_id field: 100 becomes "H0000100". The buffer
// has one more byte for the terminator, so numbers above 9999999 would lose their last digits.
std::string EventId(std::int64_t i) {
  char id[9];
  std::snprintf(id, sizeof id, "H%07d", static_cast<int>(i));
  return id;
}

// A log written under a larger SIZE, or planted: the request reads the rows
// two full files of the current size hold, the newest, instead of the whole
// file from its oldest rows; passing the others over is no want of storage.
TEST_F(EventLogTables, qmeventh_of_an_oversized_log_shows_its_newest_events) {
  const EventLogSize size(1);
  // One row goes through the real writer and serves as the pattern for the rest, so the copies
  // have correct surrounding columns without the test having to build them.
  LogEvent(EventId(0).c_str(), kT1, 2053, EventBytes(2053, {}));
  std::int64_t most = 0;
  int rowLength = 0, dataOffset = 0;
  {
    HistoryFiles probe("QMEVENTH", 2744);
    // The bound on the rows that a request reads: twice what one full file of the current size
    // holds. It is asked of HistoryFiles and not written as a number, so it follows the size set
    // above.
    most = 2 * probe.RowsOfAFullFile(2744);
    rowLength = probe.RowLength();
    dataOffset = probe.DataOffset();
  }
  std::string first;
  {
    std::ifstream in(dir_ + "/QMEVENTH", std::ios::binary);
    first.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The file must be exactly one row long, with nothing before or after it. Otherwise appending
  // copies of its content would not make a well-formed log.
  ASSERT_EQ(first.size(), static_cast<std::size_t>(rowLength));
  {
    std::ofstream data(dir_ + "/QMEVENTH", std::ios::binary | std::ios::app);
    // With id 0 already in the file, this makes most + 100 rows, numbered 0 to most + 99. The
    // oldest 100 are passed over, so the request should show ids 100 to most + 99.
    for (std::int64_t i = 1; i < most + 100; ++i) {
      std::string row = first;
      // Eight bytes replace eight, so the row length is unchanged. The copies share one time stamp
      // and differ in the id alone, which is what keeps them separate events.
      row.replace(dataOffset + offsetof(VYD_QMEventHRow, event_id), 8, EventId(i));
      data << row;
    }
  }
  const auto rows = Sample("QMEVENTH", {});
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(most));
  EXPECT_EQ(std::string(H(rows.front()).event_id, 8), EventId(100));
  EXPECT_EQ(std::string(H(rows.back()).event_id, 8), EventId(most + 99));
  EXPECT_EQ(Logged().find("VYDMI103E"), std::string::npos) << Logged();
}

// The bound of an oversized log falls inside an event written in three rows:
// its continuation rows after the bound are passed over with its first row,
// not shown as an event of their own (nor rebuilt as its details).
TEST_F(EventLogTables, an_oversized_log_is_read_from_an_event_s_first_row) {
  const EventLogSize size(1);
  std::int64_t most = 0;
  int rowLength = 0, dataOffset = 0;
  {
    HistoryFiles probe("QMEVENTH", 2744);
    most = 2 * probe.RowsOfAFullFile(2744);
    rowLength = probe.RowLength();
    dataOffset = probe.DataOffset();
  }
  // The file will hold most + cut rows, so the bound falls after the first cut rows of event 0.
  // With cut 1 two of its continuation rows lie inside the bound, with cut 2 one does.
  for (const std::int64_t cut : {1, 2}) {  // rows of the event before the bound
    SCOPED_TRACE(cut);
    // The second pass must start from an empty log, or the rows of the first would shift the
    // bound.
    std::remove((dir_ + "/QMEVENTH").c_str());
    LogEvent(EventId(0).c_str(), kT1, 2224, std::vector<std::uint8_t>(5000, 7));  // three rows
    LogEvent(EventId(1).c_str(), kT2, 2053, EventBytes(2053, {Param::Str(2016, "Q.A")}));
    std::string single;
    {
      std::ifstream in(dir_ + "/QMEVENTH", std::ios::binary);
      std::string all(std::istreambuf_iterator<char>(in), {});
      ASSERT_EQ(all.size(), 4u * static_cast<std::size_t>(rowLength));
      // The fourth row is the whole of event 1. It is the pattern for the copies, because a row of
      // event 0 would be part of a longer message.
      single = all.substr(3u * static_cast<std::size_t>(rowLength));
    }
    {
      std::ofstream data(dir_ + "/QMEVENTH", std::ios::binary | std::ios::app);
      // Four rows exist already and this adds most + cut - 4, which brings the file to most + cut.
      for (std::int64_t i = 2; i < most + cut - 2; ++i) {
        std::string row = single;
        row.replace(dataOffset + offsetof(VYD_QMEventHRow, event_id), 8, EventId(i));
        data << row;
      }
    }
    const auto rows = Sample("QMEVENTH", {});
    // Of the most rows inside the bound, 3 - cut are continuation rows of event 0 and are not
    // shown: most - 2 events for cut 1, most - 1 for cut 2.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(most + cut - 3));
    EXPECT_EQ(std::string(H(rows.front()).event_id, 8), EventId(1));
    EXPECT_EQ(H(rows.front()).event_name, 2053);
    // The detail table has to apply the same bound: event 0 has lost its first row and cannot be
    // rebuilt, while event 1, just after it, still can.
    EXPECT_TRUE(Detail(EventId(0).c_str(), kT1).empty());
    EXPECT_FALSE(Detail(EventId(1).c_str(), kT2).empty());
  }
}

// A log whose rows are longer than the writer's (columns beside the table
// data): two full files hold fewer of them, and the bound counts its own.
TEST_F(EventLogTables, the_bound_of_an_oversized_log_counts_rows_of_its_own_length) {
  const EventLogSize size(1);
  // The 28 bytes are the columns around the data: 4 for TMZDIFF, 16 for WRITETIME, 4 each for
  // SAMPLES and INTERVAL. The table data starts at 20, EXTRA at 2764, SAMPLES at 3764 and INTERVAL
  // at 3768, which ends the row at 3772.
  const int data = 2744, extra = 1000, row = 28 + data + extra;
  // The dictionary must be on disk before HistoryFiles is first constructed here, since that
  // object takes its layout from it.
  std::ofstream(dir_ + "/QMEVENTH.hdr")
      << "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)\tQMEVENTH.originnode(char,20," << data << ")\tEXTRA(char,"
      << 20 + data << "," << extra << ")\tSAMPLES(int," << 20 + data + extra << ",4)\tINTERVAL(int,"
      << 24 + data + extra << ",4)\r\n";
  std::int64_t most = 0;
  {
    HistoryFiles probe("QMEVENTH");
    most = 2 * probe.RowsOfAFullFile(row - 28);
  }
  // Longer rows must really give a smaller bound. If the two were equal, the test could not tell
  // which row length was counted.
  ASSERT_LT(most, 2 * HistoryFiles("QMEVENTH", data).RowsOfAFullFile(data));
  {
    std::ofstream file(dir_ + "/QMEVENTH", std::ios::binary);
    for (std::int64_t i = 0; i < most + 40; ++i) {
      std::string bytes(static_cast<std::size_t>(row), ' ');
      // 20 is where the table data starts, and 176 and 240 are the places of the time and the
      // event id within it. These offsets are written by hand, so they must follow any change to
      // the row struct.
      std::memcpy(&bytes[20], origin_->OriginNode(), 128);
      std::memcpy(&bytes[20 + 176], kT1, 16);
      std::memcpy(&bytes[20 + 240], EventId(i).data(), 8);
      file << bytes;
    }
  }
  // Checks that the dictionary was understood as meant: the data length leaves EXTRA out, while
  // the row length includes it.
  const HistoryFiles layout("QMEVENTH");
  ASSERT_EQ(layout.DataLength(), data);
  ASSERT_EQ(layout.RowLength(), row);
  const auto rows = Sample("QMEVENTH", {});
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(most));
  EXPECT_EQ(std::string(H(rows.front()).event_id, 8), EventId(40));
}

// A log whose dictionary gives a longer row than the table's (a foreign or
// damaged file) is not read into the row: no rows, nothing written past it.
TEST_F(EventLogTables, a_log_with_rows_longer_than_the_table_row_yields_nothing) {
  // 256 bytes more than the 2744 of the table row, so copying the stored data whole would run past
  // the end of the row.
  const int data = 3000;
  std::string header = "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)\tQMEVENTH.originnode(char,20," + std::to_string(data) +
                       ")\tSAMPLES(int," + std::to_string(20 + data) + ",4)\tINTERVAL(int," +
                       std::to_string(24 + data) + ",4)\r\n";
  std::ofstream(dir_ + "/QMEVENTH.hdr") << header;
  std::string bytes(static_cast<std::size_t>(28 + data), ' ');
  std::memcpy(&bytes[20], origin_->OriginNode(), 128);
  std::memcpy(&bytes[20 + 176], kT1, 16);
  std::memcpy(&bytes[20 + 240], "H0000001", 8);
  std::ofstream(dir_ + "/QMEVENTH", std::ios::binary) << bytes << bytes;
  // Shows that the file opens and its dictionary parses. The empty results below then come from
  // refusing the row length, not from a failure to read.
  ASSERT_EQ(HistoryFiles("QMEVENTH").DataLength(), data) << "the file itself is readable";
  EXPECT_TRUE(Sample("QMEVENTH", {}).empty());
  EXPECT_TRUE(Detail("H0000001", kT1).empty());
}

TEST_F(EventLogTables, qmeventh_without_an_upper_bound_keeps_seeing_new_events) {
  vog::SetClockForTest(1800000000, 0);
  char opened[17] = {0};
  GOZ_GenerateTimeStamp(opened, 0);
  // The request is kept open over both samples, unlike in Sample. An upper bound fixed when it was
  // opened would hide the event logged afterwards.
  vog::TestRequest request("QMEVENTH");
  EXPECT_TRUE(request.Sample().empty());
  vog::SetClockForTest(1800000120, 0);
  char later[17] = {0};
  // The stamp lies 60 seconds after the request was opened and 60 seconds before the clock at the
  // second sample. The buffer holds 16 characters and a terminator.
  GOZ_GenerateTimeStamp(later, 1800000060);
  ASSERT_GT(std::string(later), std::string(opened));
  LogEvent("H0000000", later, 2053, EventBytes(2053, {}));
  auto rows = request.Sample();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::string(H(rows[0]).evdat_time, 16), later);
  vog::SetClockForTest(0, 0);
}

// The clock is no upper bound: events stamped after it (the clock was set
// back an hour, or to an earlier day) are the request's all the same.
TEST_F(EventLogTables, qmeventh_after_the_clock_is_set_back_still_shows_later_events) {
  LogEvent("H0000000", kT1, 2053, EventBytes(2053, {}));
  LogEvent("H0000001", kT3, 2225, EventBytes(2225, {}));
  vog::SetClockForTest(1000000000, 0);  // 2001, before both events
  std::vector<std::int32_t> got;
  for (const std::string& r : Sample("QMEVENTH", {})) got.push_back(H(r).event_name);
  EXPECT_EQ(got, (std::vector<std::int32_t>{2053, 2225}));
  got.clear();
  for (const std::string& r : Sample("QMEVENTH", {vog::Cond("EVDAT_TIME", IntfOper_GE, kT2)}))
    got.push_back(H(r).event_name);
  EXPECT_EQ(got, (std::vector<std::int32_t>{2225}));
  vog::SetClockForTest(0, 0);
}

TEST_F(EventLogTables, qmev_det_needs_a_usable_event_id_and_a_time_for_logged_events) {
  EXPECT_TRUE(Detail("X0000001", kT1).empty());
  EXPECT_TRUE(Sample("QMEV_DET", {}).empty());
  EXPECT_TRUE(Detail("H0000001", nullptr).empty());
  // Two different ids joined by AND can match no row, so the request has no usable id even though
  // each one is well formed.
  EXPECT_TRUE(Sample("QMEV_DET", {vog::Cond("EVENT_ID", IntfOper_EQ, "H0000001"),
                                  vog::Cond("EVENT_ID", IntfOper_EQ, "H0000002"),
                                  vog::Cond("EVDAT_TIME", IntfOper_EQ, kT1)})
                  .empty());
  const std::string log = Logged();
  EXPECT_NE(log.find("VYDMI160E Component vyd_qmev_det_agent invalid table index, value=X0000001"), std::string::npos)
      << log;
  // The line end belongs to the search text: without it, "value=" would also be found in the
  // message about X0000001, and the case of a request without an id would go unchecked.
  EXPECT_NE(log.find("VYDMI160E Component vyd_qmev_det_agent invalid table index, value=\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("VYDMI161E Component vyd_qmev_det_agent is missing required table index values"),
            std::string::npos);
}

// The event id binds every row when it is an "equal" of the request, though
// another comparison on the id stands beside it or every OR group names it.
TEST_F(EventLogTables, qmev_det_takes_the_id_every_row_must_have) {
  LogEvent("H0000005", kT1, 2053, EventBytes(2053, {Param::Str(2016, "Q.A")}));
  // The row count of the plain request is the measure for the others. It must not be zero, or
  // comparing two empty results would pass.
  const auto named = Detail("H0000005", kT1);
  ASSERT_FALSE(named.empty());
  const RequestCondition id = vog::Cond("EVENT_ID", IntfOper_EQ, "H0000005");
  const RequestCondition time = vog::Cond("EVDAT_TIME", IntfOper_EQ, kT1);
  EXPECT_EQ(Sample("QMEV_DET", {id, vog::Cond("EVENT_ID", IntfOper_NE, "H0000009"), time}).size(), named.size());
  // OrCond starts a second group, so the time is repeated to bind that group too. The trailing
  // blanks in the second id must not make it a different id.
  EXPECT_EQ(Sample("QMEV_DET", {id, time, vog::OrCond("EVENT_ID", IntfOper_EQ, "H0000005  "), time}).size(),
            named.size());
  // The groups name different ids, so no single id holds for every row. The result is empty
  // although H0000005 is in the log.
  EXPECT_TRUE(Sample("QMEV_DET", {id, time, vog::OrCond("EVENT_ID", IntfOper_EQ, "H0000009"), time}).empty());
}

TEST_F(EventLogTables, qmev_det_names_every_listed_identifier_from_a_rebuilt_message) {
  std::vector<Param> params;
  std::vector<std::pair<int, std::string>> expected;
  // emplace keeps the name met first, so an identifier listed under two names would be expected
  // under the earlier one.
  std::map<int, std::string> first;
  for (const auto& [name, ids] : kNames)
    for (int id : ids) first.emplace(id, name);
  for (const auto& [name, ids] : kNames)
    for (int id : ids) {
      params.push_back(Param::Int(id, 1));
      expected.emplace_back(id, "QMEV_DET." + first[id]);
    }
  // Pins the size of the name table. Adding or removing an identifier in kNames means changing
  // this number too.
  ASSERT_EQ(expected.size(), 226u);
  const auto message = EventBytes(2053, params);
  // An integer parameter takes 16 bytes after a 36-byte header, so 226 of them make 3652 bytes,
  // stored as rows of 2048 and 1604. A smaller message would not test the rebuilding.
  ASSERT_GT(message.size(), 2048u) << "the message must span rows";
  LogEvent("H0000004", kT1, 2053, message);
  LogEvent("H0000004", kT2, 2099, EventBytes(2099, {}));  // same id, another time

  auto rows = Detail("H0000004", kT1);
  // The first row stands for the event itself, with parameter 0 and the reason as its value. The
  // parameters follow in message order.
  ASSERT_EQ(rows.size(), 1u + expected.size());
  EXPECT_EQ(D(rows[0]).parm_name, 0);
  EXPECT_EQ(Trim(D(rows[0]).parm_value, 264), "2053");
  EXPECT_STREQ(D(rows[0]).parm_type, "QMEV_DET.EVENT");
  EXPECT_EQ(std::string(D(rows[0]).evdat_time, 16), kT1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const vyd_qmev_det_row& r = D(rows[i + 1]);
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(r.parm_name, expected[i].first);
    EXPECT_EQ(std::string(r.parm_type), expected[i].second);
    // The parameters were logged with the value 1, yet these two columns stay 0, even in the rows
    // for identifiers 0 and 219. The name of an enumeration is carried by parm_type.
    EXPECT_EQ(r.event, 0);
    EXPECT_EQ(r.pubscope, 0);
  }
}

TEST_F(EventLogTables, qmev_det_renders_each_value_type) {
  std::string utf8Long(300, 'a');
  utf8Long[35] = '\xC3';  // a two-byte character across the cut at 36
  utf8Long[36] = '\xA9';
  // The list covers the less plain cases: a group, long and short text, integer lists, bytes
  // longer than the column, a 64-bit integer and a string list.
  LogEvent("H0000007", kT1, 2282,
      EventBytes(2282, {
                           Param::Int(1016, 1),
                           Param::Int(1129, 3),
                           Param::Int(1013, 0x9514),
                           Param::Group(8001, {Param::Int(1021, 1), Param::Str(3025, "USER1"), Param::Int(1, 11)}),
                           Param::Str(3152, utf8Long, 1208),
                           Param::Str(3160, "0123456789", 1208),
                           Param::IntList(1575, {1, 2}),
                           Param::IntList(1261, {3}),
                           Param::Bytes(7004, std::string(200, '\xAB')),
                           Param::Int64(1400, 5),
                           Param::StrList(2002, {"ONE", "TWO"}),
                           Param::Str(2016, "PAY.IN"),
                       }));
  auto rows = Detail("H0000007", kT1);
  std::vector<std::int32_t> names;
  // Group 8001 has no row of its own and its three members appear in its place. Each list item
  // gets a row, so 1575 and 2002 occur twice. The 64-bit integer 1400 gives none.
  for (const std::string& r : rows) names.push_back(D(r).parm_name);
  EXPECT_EQ(names, (std::vector<std::int32_t>{0, 1016, 1129, 1013, 1021, 3025, 1, 3152, 3160, 1575, 1575, 1261, 7004,
                                              2002, 2002, 2016}));
  ASSERT_EQ(rows.size(), 16u);
  auto value = [&](int i) { return Trim(D(rows[i]).parm_value, 264); };
  auto utf8 = [&](int i) { return std::string(D(rows[i]).uparm_val, 264); };
  EXPECT_EQ(value(1), "1");
  EXPECT_STREQ(D(rows[1]).parm_type, "QMEV_DET.OBJTYPE");
  EXPECT_EQ(value(2), "43");
  EXPECT_STREQ(D(rows[2]).parm_type, "QMEV_DET.CONSTANT");
  EXPECT_EQ(value(3), "00009514");
  EXPECT_STREQ(D(rows[3]).parm_type, "");
  EXPECT_EQ(value(5), "USER1");
  // The long UTF-8 value keeps its end from the next character start.
  EXPECT_EQ(utf8(7), std::string(263, 'a') + " ");
  EXPECT_EQ(value(7), std::string(263, 'a'));
  // A value that fits is followed by NULs in this column, unlike the shortened one above, which
  // ends in a blank.
  EXPECT_EQ(utf8(8), "0123456789" + std::string(254, '\0'));
  EXPECT_EQ(value(9), "1");
  EXPECT_EQ(value(10), "2");
  // The two columns show the same item differently: eight hexadecimal digits here and the plain
  // number in uparm_val.
  EXPECT_EQ(value(11), "00000003");
  EXPECT_EQ(Trim(D(rows[11]).uparm_val, 264), "3");
  EXPECT_STREQ(D(rows[11]).parm_type, "QMEV_DET.QTYPE");
  // 200 bytes would need 400 hexadecimal digits. The column holds 264, so the first 132 bytes are
  // shown and no digit pair is split.
  std::string hex;
  for (int i = 0; i < 132; ++i) hex += "AB";
  EXPECT_EQ(std::string(D(rows[12]).parm_value, 264), hex);
  EXPECT_EQ(value(13), "ONE");
  EXPECT_EQ(value(14), "TWO");
  EXPECT_EQ(Trim(D(rows[15]).uparm_val, 264), "PAY.IN");
  // 23 is the PCF structure type of a 64-bit integer, so the skipped parameter 1400 is reported
  // and the parameters after it are still read.
  EXPECT_NE(Logged().find("VYDMI162E vyd_qmev_det_agent encountered unexpected value=23"), std::string::npos);
}

// One 60-byte logged event whose string list claims 2^31-1 empty items
// gives its header row only; a real list of empty items gives a row each
// until the request takes no more rows, and not one attempt after that.
TEST_F(EventLogTables, qmev_det_rows_of_empty_list_items_are_bounded) {
  // Nine words of header, then a string list of 24 bytes: type 6, its length, identifier 2002,
  // character set 0, the item count and an item length of 0. With zero-length items the huge count
  // needs no further bytes, so a check of lengths alone would accept it.
  const std::int32_t words[] = {7, 36, 1, 44, 1, 1, 1, 2053, 1, 6, 24, 2002, 0, 0x7fffffff, 0};
  std::vector<std::uint8_t> sixty(reinterpret_cast<const std::uint8_t*>(words),
                                  reinterpret_cast<const std::uint8_t*>(words) + sizeof words);
  ASSERT_EQ(sixty.size(), 60u);
  LogEvent("H0000009", kT1, 2053, sixty);
  EXPECT_EQ(Detail("H0000009", kT1).size(), 1u);

  LogEvent("H0000010", kT1, 2053,
           EventBytes(2053, {Param::StrList(2002, std::vector<std::string>(20, "")),
                             Param::Bytes(7004, std::string(100, 'x'))}));
  // One row for the event, twenty for the empty items and one for the bytes parameter.
  EXPECT_EQ(Detail("H0000010", kT1).size(), 22u);
  vog::TestRequest::Options options;
  options.conditions = {vog::Cond("EVENT_ID", IntfOper_EQ, "H0000010"), vog::Cond("EVDAT_TIME", IntfOper_EQ, kT1)};
  vog::TestRequest request("QMEV_DET", options);
  // The fifth row is refused, so four of the 22 remain.
  request.FailInsertRowAt(5);
  EXPECT_EQ(request.Sample().size(), 4u);
}

// Calls FillRow directly with an origin and a record, so it needs neither the fixture's log nor a
// request.
TEST(QmeventcRow, other_queue_managers_are_remote_and_sys_name_shows_only_on_the_mainframe) {
  // Pads with blanks up to the width and cuts longer text, so the record's fields look like
  // fixed-width ones without a terminator.
  auto fill = [](char* field, std::size_t width, const std::string& text) {
    std::memset(field, ' ', width);
    std::memcpy(field, text.data(), std::min(width, text.size()));
  };
  VYD_GetCurrentEvents_Data record;
  fill(record.systemName, 4, "SYSA");
  fill(record.hostName, 48, "host01");
  fill(record.qmName, 48, "QM1");
  fill(record.eventQMgrName, 48, "QM1");
  fill(record.eventId, 8, "C0000003");
  fill(record.putDate, 8, "        ");
  fill(record.putTime, 8, "10101000");
  fill(record.resourceName, 48, "PAY.IN");
  fill(record.applName, 28, "app");
  struct Case {
    std::int32_t platform;
    const char* eventQMgr;
    std::string origHost;
    std::string sysName;
  } cases[] = {
      {11, "QM1", "host01" + std::string(42, ' '), "    "},
      {11, "QM2", "REMOTE" + std::string(42, ' '), "    "},
      {1, "QM1", "host01" + std::string(42, ' '), "SYSA"},
  };
  for (const Case& c : cases) {
    VYD_Originnode_Data origin("QM1", "host01", c.platform, 1, 437);
    fill(record.eventQMgrName, 48, c.eventQMgr);
    vyd_qmeventc_row row;
    // Filled with a visible pattern, so a field that FillRow leaves untouched reads as a run of U
    // and cannot pass for a blank or zero one.
    std::memset(&row, 0x55, sizeof row);
    vyd_qmeventc_agent::FillRow(row, origin, record);
    EXPECT_EQ(std::string(row.orig_host, 48), c.origHost);
    EXPECT_EQ(std::string(row.sys_name, 4), c.sysName);
    EXPECT_EQ(Trim(row.orig_qmgr, 48), c.eventQMgr);
    // The record does have a put time, but without a date the whole stamp becomes zeros and not a
    // mixture of the two.
    EXPECT_EQ(std::string(row.evdat_time, 16), std::string(16, '0')) << "a blank put date";
  }
}

}  // namespace
