// The history files of the event log and the queue long history in a
// private directory, read back through the QMEVENTH and QMQ_LH tables of the
// framework stand-in, with the agent's log kept for the checks: what the
// tests of damaged and contested history files share.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/GOZBaseContainer.h"
#include "engine/VYD_FindOriginNode.h"
#include "foundation/Log.h"
#include "foundation/tests/file_text.h"
#include "history/HistoryCollectionFiles.h"
#include "history/HistoryFiles.h"
#include "history/VYD_PureEventRows.h"
#include "tables/agents/vyd_qmeventh_agent.h"
#include "tables/agents/vyd_qmq_lh_agent.h"
#include "vog/harness.h"

namespace histfiles_test {

constexpr int kEventData = 2744;
constexpr int kEventRow = kEventData + 28;

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class HistoryTables : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vydhistXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("WYGOZ_HIST_DIR", dir_.c_str(), 1);
    unsetenv("CLOSE_HIST_FILE");
    vog::ResetForTest();
    origin_ = new VYD_Originnode_Data("QM1", "host01", 11, 1, 437);
    VYD_SetOriginNode(origin_);
    file_ = std::tmpfile();
    log_ = new ::Log(file_, file_);
    saved_ = g_log;
    g_log = log_;
    pGOZBaseContainer = new GOZBaseContainer();
    HistoryCollectionFiles::CloseAll();
    ASSERT_EQ(vyd_qmeventh_init(), 0u);
    ASSERT_EQ(vyd_qmq_lh_init(), 0u);
  }
  void TearDown() override {
    HistoryCollectionFiles::CloseAll();
    vog::ResetForTest();
    VYD_SetOriginNode(nullptr);
    delete origin_;
    delete pGOZBaseContainer;
    pGOZBaseContainer = nullptr;
    g_log = saved_;
    delete log_;
    std::fclose(file_);
    unsetenv("VYDPATH");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string Data() const { return dir_ + "/QMEVENTH"; }
  std::string Header() const { return dir_ + "/QMEVENTH.hdr"; }
  // One event-log row of event id "H<id>" and event reason `reason`.
  std::string EventRow(int id, std::int32_t reason) const {
    VYD_QMEventHRow row;
    std::memset(&row, ' ', sizeof row);
    std::memcpy(row.originnode, origin_->OriginNode(), 128);
    char text[9];
    std::snprintf(text, sizeof text, "H%07d", id);
    std::memcpy(row.event_id, text, 8);
    std::memcpy(row.evdat_time, "1261201101010000", 16);
    row.event_name = reason;
    row.pcf_length = 0;
    return std::string(reinterpret_cast<const char*>(&row), sizeof row);
  }
  // The event reasons the QMEVENTH table answers, in file order.
  std::vector<std::int32_t> Events() {
    vog::TestRequest request("QMEVENTH");
    EXPECT_TRUE(request.ok());
    std::vector<std::int32_t> reasons;
    for (const std::string& r : request.Sample())
      reasons.push_back(reinterpret_cast<const vyd_qmeventh_row*>(r.data())->event_name);
    return reasons;
  }
  // Everything the agent logged so far.
  std::string Logged() { return vydtest::WholeText(file_); }

  std::string dir_;
  VYD_Originnode_Data* origin_ = nullptr;
  std::FILE* file_ = nullptr;
  ::Log* log_ = nullptr;
  ::Log* saved_ = nullptr;
};

}  // namespace histfiles_test
