// The queue-manager tables against the sample installation: QMANAGER (the
// row of SAMPLE.QM, the computed columns, the mainframe-only columns),
// QMAN_DEF (the parameter lists of command level 110 and of the others),
// QMCURSTAT (running, and the placeholder rows of a queue manager that
// cannot answer) and QMLSSTATUS (a started and a defined-only listener).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "live_sample_fixture.h"
#include "engine/VYD_GetManager_Data.h"
#include "tables/agents/vyd_qman_def_agent.h"
#include "tables/agents/vyd_qmanager_agent.h"
#include "tables/gen/vyd_qmch_def.h"
#include "tables/gen/vyd_qmq_def.h"
#include "tables/gen/vyd_qmcurstat.h"
#include "tables/gen/vyd_qmlsstatus.h"
#include "win/registry.h"
#include "zbm/defaults.h"

namespace {

using livetest::As;
using livetest::Col;
using livetest::kQmgr;
using zbm::SetField;

const std::string kNoTime(16, '0');

class QmgrTables : public livetest::LiveSample {};

TEST_F(QmgrTables, qmanager_row_of_the_sample_queue_manager) {
  auto rows = Sample("QMANAGER");
  ASSERT_EQ(rows.size(), 1u);
  const auto& r = As<vyd_qmanager_row>(rows[0]);
  EXPECT_EQ(std::string(r.originnode, 128), std::string(origin_->OriginNode(), 128));
  EXPECT_EQ(Col(r.qmname), kQmgr);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::string(r.type, 4), "N   ") << "platform 11";
  EXPECT_EQ(Col(r.dlq_name), "SYSTEM.DEAD.LETTER.QUEUE");
  EXPECT_EQ(r.dlq_maxdp, 5000);
  EXPECT_EQ(Col(r.commandq), "SYSTEM.ADMIN.COMMAND.QUEUE");
  EXPECT_EQ(Col(r.zb_version), "9.1.0");
  EXPECT_EQ(r.q_alias, 2);
  EXPECT_EQ(r.q_remote, 1);
  EXPECT_EQ(r.q_xmit, 1);
  EXPECT_GE(r.q_local, 15);
  EXPECT_EQ(r.q_put_inh, 1) << "APP.INHIBITED";
  EXPECT_EQ(r.q_get_inh, 1);
  EXPECT_GE(r.q_msgs, 3) << "the messages waiting on APP.IN";
  EXPECT_GT(r.q_total, 0);
  EXPECT_EQ(r.q_hidep_p, r.q_hidep_c * 1000 / r.q_total);
  EXPECT_EQ(r.ch_total, r.ch_tact + r.ch_tinact);
  EXPECT_GE(r.ch_svrconn, 2);
  EXPECT_EQ(r.altdat_tim[0], '1') << "altered this century";
  EXPECT_NE(std::string(r.altdat_tim, 16), kNoTime);
  EXPECT_EQ(std::string(r.sys_name, 4), "    ");
  EXPECT_EQ(r.lm_suspend, 0) << "mainframe only";
  EXPECT_EQ(r.int_time, 0);
  EXPECT_EQ(r.mm_get_r, 0);
}

// The manager row follows the queue manager's attributes from the pass after
// an alteration, however often it is asked in between.
TEST_F(QmgrTables, qmanager_shows_the_queue_manager_as_the_last_pass_found_it) {
  const struct {
    const char* date;
    const char* time;
    const char* altdat_tim;
  } alterations[] = {{"2027-01-02", "03.04.05", "1270102030405000"}, {"2027-06-30", "23.59.58", "1270630235958000"}};
  for (const auto& a : alterations) {
    Sample("QMANAGER");
    ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "", 2027, std::string(a.date)), 0);
    ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "", 2028, std::string(a.time)), 0);
    StopServing();
    Pass();
    StartServing();
    auto rows = Sample("QMANAGER");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::string(As<vyd_qmanager_row>(rows[0]).altdat_tim, 16), a.altdat_tim);
  }
}

TEST_F(QmgrTables, qmanager_mainframe_columns_follow_the_origin_nodes_platform) {
  VYD_Originnode_Data mainframe(kQmgr, "host01", 1, 1, 500);
  VYD_SetOriginNode(&mainframe);
  auto rows = Sample("QMANAGER");
  VYD_SetOriginNode(origin_);
  ASSERT_EQ(rows.size(), 1u);
  const auto& r = As<vyd_qmanager_row>(rows[0]);
  // What the record holds where this platform has no values of its own.
  EXPECT_EQ(r.lm_suspend, 255);
  EXPECT_EQ(r.lm_quiesce, 255);
  EXPECT_EQ(r.lm_offstat, 255);
  EXPECT_EQ(r.lm_pctfull, 0);
}

TEST(QmanagerRow, computed_and_mainframe_only_columns) {
  struct Case {
    std::int32_t platform;  // of the origin node
    std::int32_t total, high;
    char access;
    const char* altDate;
    const char* altTime;
    std::int32_t hidepP;
    const char* secure;
    const char* altdatTim;
  } cases[] = {
      {11, 8, 3, 2, "2009-12-14", "17.45.18", 375, "Y   ", "1091214174518000"},
      {11, 0, 0, 3, "", "", 0, "N   ", "0000000000000000"},
      {1, 7, 7, 0, "1999-01-02", "03.04.05", 1000, "Y   ", "0990102030405000"},
      {11, 3, 1, 5, " ", "10.00.00", 333, "N   ", "0000000000000000"},
  };
  for (const Case& c : cases) {
    VYD_Originnode_Data origin("QMF", "hostf", c.platform, 1, 437);
    VYD_GetManager_Data record;
    SetField(record.qmgrName, "QMF");
    SetField(record.hostName, "hostf");
    record.platformLetter = 'W';
    record.queuesInAll = c.total;
    record.highDepthQueues = c.high;
    record.msgAccess = c.access;
    record.activeChannels = 4;
    record.inactiveChannels = 5;
    SetField(record.alterationDate, c.altDate);
    SetField(record.alterationTime, c.altTime);
    std::memset(record.deadLetterQueue, ' ', sizeof record.deadLetterQueue);
    SetField(record.systemName, "SYS1");
    SetField(record.qsgName, "QSG1");
    SetField(record.logDataSet, "LOG.DSN");
    record.timeoutCount = 9;
    record.mainframeEventCount = -2;
    record.pageSetFigures[7] = 44;
    record.logFigures[7] = 3;
    vyd_qmanager_row row;
    vyd_qmanager_agent::FillRow(row, origin, record);
    const std::string what = std::to_string(c.total) + "/" + std::to_string(c.high);
    EXPECT_EQ(row.q_hidep_p, c.hidepP) << what;
    EXPECT_EQ(std::string(row.msgsecure, 4), c.secure) << what;
    EXPECT_EQ(std::string(row.altdat_tim, 16), c.altdatTim) << what;
    EXPECT_EQ(std::string(row.type, 4), "W   ");
    EXPECT_EQ(row.ch_total, 9);
    EXPECT_EQ(std::string(row.dlq_name, 48), std::string(48, ' ')) << "no dead-letter queue";
    EXPECT_EQ(std::string(row.stdat_tim, 16), kNoTime) << "no start time";
    EXPECT_EQ(Col(row.qmname), "QMF");
    const bool mainframe = c.platform == 1;
    EXPECT_EQ(std::string(row.sys_name, 4), mainframe ? "SYS1" : "    ");
    EXPECT_EQ(std::string(row.qsgname, 4), mainframe ? "QSG1" : "    ");
    EXPECT_EQ(Col(row.lm_dsname), mainframe ? "LOG.DSN" : "");
    EXPECT_EQ(row.timeout_ct, mainframe ? 9 : 0);
    EXPECT_EQ(row.hevent_cnt, mainframe ? -2 : 0);
    EXPECT_EQ(row.ps_avg_pg, mainframe ? 44 : 0);
    EXPECT_EQ(row.lm_mtapep, mainframe ? 3 : 0);
  }
}

// The parameter ids of a QMAN_DEF answer, in order.
std::vector<std::int32_t> Ids(const std::vector<vyd_qman_def_row>& rows) {
  std::vector<std::int32_t> ids;
  for (const auto& r : rows) ids.push_back(r.parm_name);
  return ids;
}

const vyd_qman_def_row* Find(const std::vector<vyd_qman_def_row>& rows, std::int32_t id) {
  for (const auto& r : rows)
    if (r.parm_name == id) return &r;
  return nullptr;
}

TEST_F(QmgrTables, qman_def_reports_68_parameters_of_the_sample) {
  auto bytes = Sample("QMAN_DEF");
  std::vector<vyd_qman_def_row> rows;
  for (const auto& b : bytes) rows.push_back(As<vyd_qman_def_row>(b));
  ASSERT_EQ(rows.size(), 68u);
  EXPECT_EQ(rows[0].parm_name, 1);
  EXPECT_EQ(Col(rows[0].parm_value), kQmgr);
  EXPECT_EQ(Col(rows[0].uparm_val), kQmgr);
  for (const auto& r : rows) {
    EXPECT_EQ(r.parm_desc, r.parm_name);
    EXPECT_EQ(r.grouptype, 1);
    EXPECT_EQ(Col(r.qmname), kQmgr);
    EXPECT_EQ(std::string(r.originnode, 128), std::string(origin_->OriginNode(), 128));
  }
  const auto* platform = Find(rows, 15);
  ASSERT_NE(platform, nullptr);
  EXPECT_EQ(std::string(platform->parm_value, 64), "11" + std::string(62, ' '));
  EXPECT_STREQ(platform->parm_type, "QMAN_DEF.PLATFORM");
  EXPECT_EQ(std::string(platform->uparm_val, 66), "11" + std::string(62, ' ') + std::string(2, '\0'));
  const auto* description = Find(rows, 7);
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(Col(description->uparm_val), "Sample queue manager of the zbm stand-in");
  for (std::int32_t id : {33, 110, 147, 151, 155}) EXPECT_NE(Find(rows, id), nullptr) << id;
  EXPECT_EQ(Find(rows, 25), nullptr);
  EXPECT_STREQ(Find(rows, 147)->parm_type, "QMAN_DEF.TREELIFE");
  EXPECT_STREQ(Find(rows, 29)->parm_type, "") << "enumerated, but no name listed";
}

// A queue manager answering in EBCDIC: what it sent (the description, the
// cluster workload data) is converted from its code page, what the agent
// wrote itself (the numbers, the configured name, the blanks behind a text
// narrower than the value column) reads as written.
TEST_F(QmgrTables, qman_def_utf8_values_of_a_queue_manager_answering_in_ebcdic) {
  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "", 2014, "\xC1\x4E\xC2\x7E\xC3" + std::string(59, '\x40')),
            0);
  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "", 2034, "\xC4\xC1\xE3\xC1" + std::string(28, '\x40')), 0);
  StopServing();
  Pass();
  StartServing();
  VYD_Originnode_Data ebcdic(kQmgr, "host01", 11, 1, 500);
  VYD_SetOriginNode(&ebcdic);
  auto bytes = Sample("QMAN_DEF");
  VYD_SetOriginNode(origin_);
  std::vector<vyd_qman_def_row> rows;
  for (const auto& b : bytes) rows.push_back(As<vyd_qman_def_row>(b));
  ASSERT_EQ(rows.size(), 68u);
  const struct {
    std::int32_t id;
    const char* utf8;
  } cases[] = {{1, kQmgr}, {5, "910"}, {15, "11"}, {12, "9"}, {7, "A+B=C"}, {28, "DATA"}};
  for (const auto& c : cases) {
    const auto* row = Find(rows, c.id);
    ASSERT_NE(row, nullptr) << c.id;
    EXPECT_EQ(Col(row->uparm_val), c.utf8) << c.id;
  }
}

// The queue and channel definition tables, as QMAN_DEF: the numbers the
// agent prints are its own text, only the texts the queue manager sent are
// read in its code page.
TEST_F(QmgrTables, definition_values_of_a_queue_manager_answering_in_ebcdic) {
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "EB.Q"), 0);
  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "EB.Q", 2013, "\xC1\xC2\xC3" + std::string(61, '\x40')), 0);
  VYD_Originnode_Data ebcdic(kQmgr, "host01", 11, 1, 500);
  VYD_SetOriginNode(&ebcdic);
  const auto queueRows = Sample("QMQ_DEF", {vog::Cond("QNAME", IntfOper_EQ, "EB.Q")});
  const auto channelRows = Sample("QMCH_DEF", {vog::Cond("CHNAME", IntfOper_EQ, "SAMPLE.TO.QM2")});
  VYD_SetOriginNode(origin_);
  const auto isNumber = [](const std::string& text) {
    return !text.empty() && text.find_first_not_of("-0123456789") == std::string::npos;
  };
  int numbers = 0;
  bool description = false;
  for (const auto& b : queueRows) {
    const auto& r = As<vyd_qmq_def_row>(b);
    if (isNumber(Col(r.parm_value))) {
      ++numbers;
      EXPECT_EQ(Col(r.uparm_val), Col(r.parm_value)) << r.parm_name;
    }
    if (r.parm_name == 2) {
      description = true;
      EXPECT_EQ(Col(r.uparm_val), "ABC");
    }
  }
  EXPECT_TRUE(description);
  for (const auto& b : channelRows) {
    const auto& r = As<vyd_qmch_def_row>(b);
    if (!isNumber(Col(r.parm_value))) continue;
    ++numbers;
    EXPECT_EQ(Col(r.uparm_val), Col(r.parm_value)) << "channel " << r.parm_name;
  }
  EXPECT_GT(numbers, 20);
}

TEST(QmanDefRows, parameter_lists_by_command_level) {
  VYD_Originnode_Data origin("QMF", "hostf", 11, 1, 437);
  VYD_GetManager_Data record;
  SetField(record.qmgrName, "QMF");
  SetField(record.repositoryNamelist, "REPOS.NL");
  std::memset(record.sslKeyRepository, 'k', sizeof record.sslKeyRepository);
  record.platform = 11;
  for (std::int32_t level : {100, 110, 910}) {
    record.SetCommandLevel(level);
    std::vector<vyd_qman_def_row> rows(vyd_qman_def_agent::kParameterCount);
    for (int i = 0; i < vyd_qman_def_agent::kParameterCount; ++i)
      vyd_qman_def_agent::FillRow(rows[static_cast<std::size_t>(i)], origin, record, i);
    const auto ids = Ids(rows);
    EXPECT_EQ(std::set<std::int32_t>(ids.begin(), ids.end()).size(), 68u) << level;
    if (level == 110) {
      EXPECT_EQ(ids[0], 25);
      EXPECT_EQ(ids[1], 26);
      EXPECT_EQ(ids[2], 1);
      EXPECT_EQ(Find(rows, 33), nullptr);
      EXPECT_EQ(Find(rows, 110), nullptr);
      for (std::int32_t id : {147, 151, 155}) EXPECT_STREQ(Find(rows, id)->parm_type, "") << id;
    } else {
      EXPECT_EQ(ids[0], 1) << level;
      EXPECT_STREQ(Find(rows, 33)->parm_type, "QMAN_DEF.CONFIGEV");
      EXPECT_STREQ(Find(rows, 110)->parm_type, "QMAN_DEF.CMDEV");
      EXPECT_STREQ(Find(rows, 151)->parm_type, "QMAN_DEF.PSRTYCNT");
      EXPECT_STREQ(Find(rows, 155)->parm_type, "QMAN_DEF.MARKINT");
    }
    EXPECT_EQ(ids.back(), 155);
    // A 256-character source without a terminator: its first 64 characters.
    EXPECT_EQ(std::string(Find(rows, 37)->parm_value, 64), std::string(64, 'k'));
    for (const auto& r : rows) {
      EXPECT_EQ(Col(r.reposnl), "REPOS.NL");
      EXPECT_EQ(r.grouptype, 1);
    }
  }
  EXPECT_EQ(vyd_qman_def_agent::GroupOf(44), 2);
  EXPECT_EQ(vyd_qman_def_agent::GroupOf(157), 2);
  EXPECT_EQ(vyd_qman_def_agent::GroupOf(95), 3);
  EXPECT_EQ(vyd_qman_def_agent::GroupOf(156), 3);
  EXPECT_EQ(vyd_qman_def_agent::GroupOf(158), 1);
  EXPECT_EQ(vyd_qman_def_agent::GroupOf(159), 0);
}

// The queue manager of the old release (command level 110) keeps its
// connection and its start in the registry.
class OldReleaseTables : public QmgrTables {
 protected:
  static constexpr const char* kKey = "SOFTWARE\\Vantrel\\Ostrelle for Windows\\2.1";
  void TearDown() override {
    RegDeleteKey(HKEY_LOCAL_MACHINE, kKey);
    RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel\\Ostrelle for Windows");
    QmgrTables::TearDown();
  }
  // The release's record of its active queue manager, started at `seconds`.
  static void Started(std::uint32_t seconds) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::uint32_t one = 1;
    std::string manager(444, '\0');
    std::memcpy(&manager[440], &seconds, 4);
    std::string connection(225, '\0');
    connection.replace(0, 9, "CONN.NAME");
    connection.replace(177, 7, "PARTNER");
    for (const char* active : {"ActiveQueueManager", "ActiveConnection"})
      RegSetValueEx(key, active, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
    RegSetValueEx(key, "QueueManager_1", 0, REG_BINARY, reinterpret_cast<const BYTE*>(manager.data()), 444);
    RegSetValueEx(key, "Connection_1", 0, REG_BINARY, reinterpret_cast<const BYTE*>(connection.data()), 225);
    RegCloseKey(key);
  }
  // The framework timestamp of a start in local time.
  static std::string Stamp(std::uint32_t seconds) {
    const std::time_t t = seconds;
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%d%02d%02d%02d%02d%02d%02d000", tm.tm_year / 100, tm.tm_year % 100,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
  }
  static vyd_qmanager_row ManagerRow() {
    const auto rows = Sample("QMANAGER");
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? vyd_qmanager_row{} : As<vyd_qmanager_row>(rows[0]);
  }
  // What a reconnection does to the manager's record.
  void Reconnected() {
    StopServing();
    manager_->ResourceLock().get(1, 0);
    manager_->ManagerData().InitNames(*manager_);
    manager_->ManagerData().Init(*manager_);
    manager_->ManagerData().Publish();
    manager_->ResourceLock().release(1);
    StartServing();
  }
  // Passes until the record shows the command level's version: a pass on a
  // loaded machine may end before the manager's reply is in.
  vyd_qmanager_row PassUntilVersion(const char* version) {
    vyd_qmanager_row row{};
    for (int pass = 0; pass < 20; ++pass) {
      StopServing();
      Pass();
      StartServing();
      row = ManagerRow();
      if (Col(row.zb_version) == version) break;
    }
    return row;
  }
};

TEST_F(OldReleaseTables, a_restarted_queue_manager_shows_its_new_start) {
  Started(1600000000);
  ASSERT_EQ(zbm::FakeAttribute(kQmgr, "", 31, 110), 0);
  auto row = PassUntilVersion("2.1.0");
  ASSERT_EQ(Col(row.zb_version), "2.1.0");
  EXPECT_EQ(std::string(row.stdat_tim, 16), Stamp(1600000000));
  std::vector<std::string> connection;
  for (const auto& b : Sample("QMAN_DEF")) {
    const auto& r = As<vyd_qman_def_row>(b);
    if (r.parm_name == 25 || r.parm_name == 26) connection.push_back(Col(r.parm_value));
  }
  EXPECT_EQ(connection, (std::vector<std::string>{"CONN.NAME", "PARTNER"}));

  // The queue manager starts again and the agent connects to it anew.
  Started(1700000000);
  Reconnected();
  row = PassUntilVersion("2.1.0");
  EXPECT_EQ(Col(row.zb_version), "2.1.0");
  EXPECT_EQ(std::string(row.stdat_tim, 16), Stamp(1700000000)) << "not the start of no time at all";
}

// Replaced by a queue manager of a current release across a reconnection:
// the old release's registry record is no longer its start.
TEST_F(OldReleaseTables, an_upgraded_queue_manager_shows_its_own_start) {
  const std::string ownStart(ManagerRow().stdat_tim, 16);
  Started(1600000000);
  ASSERT_EQ(zbm::FakeAttribute(kQmgr, "", 31, 110), 0);
  ASSERT_EQ(Col(PassUntilVersion("2.1.0").zb_version), "2.1.0");
  ASSERT_EQ(zbm::FakeAttribute(kQmgr, "", 31, 910), 0);
  Reconnected();
  const auto row = PassUntilVersion("9.1.0");
  ASSERT_EQ(Col(row.zb_version), "9.1.0");
  EXPECT_EQ(std::string(row.stdat_tim, 16), ownStart);
}

TEST_F(QmgrTables, qmcurstat_while_running) {
  auto rows = Sample("QMCURSTAT");
  ASSERT_EQ(rows.size(), 1u);
  const auto& r = As<vyd_qmcurstat_row>(rows[0]);
  EXPECT_EQ(Col(r.qmname), kQmgr);
  EXPECT_EQ(r.qmstatus, 2);
  EXPECT_EQ(r.cmdserv, 2);
  EXPECT_GE(r.conns, 2) << "the agent's own connection and the command server's";
  EXPECT_NE(Col(r.currlog), "");
  EXPECT_NE(Col(r.logpath), "");
  EXPECT_EQ(std::string(r.culogdsn, 44), std::string(44, ' '));
  EXPECT_EQ(std::string(r.relogdsn, 44), std::string(44, ' '));
  EXPECT_EQ(r.chcncur, -1);
  EXPECT_EQ(r.chcnact, -1);
}

TEST_F(QmgrTables, qmcurstat_placeholder_when_the_queue_manager_cannot_answer) {
  struct Case {
    const char* what;
    void (*make)();
    std::int32_t qmstatus, standby;
  } cases[] = {
      {"standby instance", [] { zbm::InjectResult(zbm::Call::Conn, 2, 2543, kQmgr); }, 5, 1},
      {"command server stopped", [] { zbm::StopCommandServer(kQmgr); }, 2, -1},
      // Last: a stopped queue manager breaks every connection.
      {"stopped", [] { zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Stopped); }, 0, -1},
  };
  for (const Case& c : cases) {
    c.make();
    auto rows = Sample("QMCURSTAT");
    ASSERT_EQ(rows.size(), 1u) << c.what;
    const auto& r = As<vyd_qmcurstat_row>(rows[0]);
    EXPECT_EQ(Col(r.qmname), kQmgr) << c.what;
    EXPECT_EQ(r.qmstatus, c.qmstatus) << c.what;
    EXPECT_EQ(r.cmdserv, 0) << c.what;
    EXPECT_EQ(r.chinit, -1) << c.what;
    EXPECT_EQ(r.conns, -1) << c.what;
    EXPECT_EQ(r.standby, c.standby) << c.what;
    EXPECT_EQ(std::string(r.logpath, 1024), std::string(1024, ' ')) << c.what;
  }
}

// The status test connects twice: a refusal of the second connection is
// the queue manager's state as well, and the test's handle on the command
// queue is closed even when its disconnection fails.
TEST_F(QmgrTables, qmcurstat_status_test_reports_a_refused_second_connection_and_leaves_no_handle) {
  zbm::InjectResult(zbm::Call::Conn, 0, 0, kQmgr);     // the first connection
  zbm::InjectResult(zbm::Call::Conn, 2, 2161, kQmgr);  // the second: quiescing
  auto rows = Sample("QMCURSTAT");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(As<vyd_qmcurstat_row>(rows[0]).qmstatus, 3) << "quiescing, not running";
  EXPECT_EQ(As<vyd_qmcurstat_row>(rows[0]).cmdserv, 0);
  zbm::ClearInjections();

  const std::vector<RequestCondition> onCommandQueue{vog::Cond("QNAME", IntfOper_EQ, "SYSTEM.ADMIN.COMMAND.QUEUE")};
  const std::size_t before = Sample("QMQ_HDL_ST", onCommandQueue).size();
  zbm::InjectResult(zbm::Call::Disc, 0, 0, kQmgr);     // the first connection's
  zbm::InjectResult(zbm::Call::Disc, 2, 2009, kQmgr);  // the second's fails
  ASSERT_EQ(Sample("QMCURSTAT").size(), 1u);
  zbm::ClearInjections();
  EXPECT_EQ(Sample("QMQ_HDL_ST", onCommandQueue).size(), before) << "the test's handle was closed";
}

// The queue manager's command server is lost once it has read the inquiry
// (its answer held back meanwhile): the sample gives the row of the answer,
// not that row and a second one saying the command server does not run.
TEST_F(QmgrTables, qmcurstat_gives_one_row_when_the_command_server_goes_after_answering) {
  const std::int64_t read = zbm::CommandsRead(kQmgr);
  ASSERT_EQ(zbm::DelayNextCommand(kQmgr, 500), 0);
  std::thread lose([&] {
    for (int i = 0; i < 20000 && zbm::CommandsRead(kQmgr) == read; ++i)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    zbm::FakeAttribute(kQmgr, "SYSTEM.ADMIN.COMMAND.QUEUE", 17, 0);  // nobody holds it for input
  });
  auto rows = Sample("QMCURSTAT");
  lose.join();
  zbm::ClearFakes(kQmgr);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(As<vyd_qmcurstat_row>(rows[0]).qmstatus, 2);
  EXPECT_NE(As<vyd_qmcurstat_row>(rows[0]).conns, -1) << "the row of the answer, not a placeholder";
}

TEST_F(QmgrTables, qmlsstatus_started_listener_first_then_the_defined_one) {
  auto rows = Sample("QMLSSTATUS");
  ASSERT_EQ(rows.size(), 2u);
  const auto& running = As<vyd_qmlsstatus_row>(rows[0]);
  const auto& spare = As<vyd_qmlsstatus_row>(rows[1]);
  EXPECT_EQ(Col(running.lsname), "LISTENER.TCP");
  EXPECT_GT(running.status, 0);
  EXPECT_GT(running.pid, 0);
  EXPECT_NE(std::string(running.stdat_tim, 16), kNoTime);
  EXPECT_EQ(running.port, 1414);
  EXPECT_EQ(Col(running.lsdesc), "Listener of the application channels");
  EXPECT_EQ(Col(running.qmname), kQmgr);
  EXPECT_EQ(Col(spare.lsname), "LISTENER.SPARE");
  EXPECT_EQ(spare.status, 0);
  EXPECT_EQ(spare.pid, -1);
  EXPECT_EQ(std::string(spare.stdat_tim, 16), kNoTime);
  EXPECT_EQ(spare.port, 1415);
  EXPECT_EQ(Col(spare.qmname), kQmgr);

  // Started too: both from their status, each once.
  ASSERT_EQ(zbm::StartListener(kQmgr, "LISTENER.SPARE"), 0);
  rows = Sample("QMLSSTATUS");
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& b : rows) EXPECT_GT(As<vyd_qmlsstatus_row>(b).pid, 0);
}

// A damaged listener answers both inquiries with an error and each set ends
// failed: the other listeners are still listed, each once, and the damaged
// one gets no row of defaults.
TEST_F(QmgrTables, qmlsstatus_one_damaged_listener_does_not_empty_the_table) {
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Listener, "LISTENER.IDLE", {{1522, 1416}}), 0);
  ASSERT_EQ(zbm::StartListener(kQmgr, "LISTENER.SPARE"), 0);
  ASSERT_EQ(zbm::SetObjectDamaged(kQmgr, zbm::ObjectKind::Listener, "LISTENER.TCP", true), 0);
  std::vector<std::string> rows;
  for (const auto& b : Sample("QMLSSTATUS")) {
    const auto& r = As<vyd_qmlsstatus_row>(b);
    rows.push_back(Col(r.lsname) + ":" + std::to_string(r.status) + ":" + std::to_string(r.port));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"LISTENER.SPARE:2:1415", "LISTENER.IDLE:0:1416"}));
}

}  // namespace
