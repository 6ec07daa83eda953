// QMEV_DET reads the one logged event its request names by id and time. A
// condition beside the naming "equal" (a bound, a "not equal", the same
// equal in every OR group) is the framework filter's to apply: it must not
// pick another event, or none, in place of the one the filter keeps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/VYD_FindOriginNode.h"
#include "foundation/Log.h"
#include "history/HistoryFiles.h"
#include "history/VYD_PureEventRows.h"
#include "requests/VYD_GetCurrentEvents_Data.h"
#include "tables/agents/vyd_qmev_det_agent.h"
#include "vog/harness.h"
#include "zbm/pcf.h"

namespace {

using zbm::pcf::Param;
using vog::Cond;
using vog::OrCond;

constexpr const char* kT1 = "1261201101010000";
constexpr const char* kT2 = "1261202101010000";

class EventDetailKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vydevkeyXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("WYGOZ_HIST_DIR", dir_.c_str(), 1);
    vog::ResetForTest();
    origin_ = new VYD_Originnode_Data("QM1", "host01", 11, 1, 437);
    VYD_SetOriginNode(origin_);
    file_ = std::tmpfile();
    log_ = new ::Log(file_, file_);
    saved_ = g_log;
    g_log = log_;
    ASSERT_EQ(vyd_qmev_det_init(), 0u);
  }
  void TearDown() override {
    vog::ResetForTest();
    VYD_SetOriginNode(nullptr);
    delete origin_;
    g_log = saved_;
    delete log_;
    std::fclose(file_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // One logged event of one row: its id, time and a queue-name parameter.
  void LogEvent(const char* id, const char* time, std::int32_t reason, const char* queue) {
    zbm::pcf::Message m;
    m.header.type = zbm::pcf::kEvent;
    m.header.command = 44;
    m.header.compCode = 1;
    m.header.reason = reason;
    m.params = {Param::Str(2016, queue)};
    const std::vector<std::uint8_t> message = zbm::pcf::Encode(m);
    HistoryFiles writer("QMEVENTH", 2744);
    VYD_QMEventHRow row;
    std::memset(&row, ' ', sizeof row);
    std::memcpy(row.originnode, origin_->OriginNode(), 128);
    std::memcpy(row.qmname, origin_->QMgrName(), 48);
    std::memcpy(row.host_name, origin_->HostName(), 48);
    std::memcpy(row.evdat_time, time, 16);
    std::memcpy(row.event_id, id, 8);
    row.event_name = reason;
    row.evap_type = -2;
    row.ev_count = 1;
    row.num_parms = 0;
    row.pcf_length = static_cast<std::int32_t>(message.size());
    std::memset(row.pcf_parms, 0, sizeof row.pcf_parms);
    std::memcpy(row.pcf_parms, message.data(), message.size());
    writer.PutRow(reinterpret_cast<const char*>(&row));
  }
  // The reason codes of the header rows of the answer.
  static std::vector<std::string> Answer(std::vector<RequestCondition> conditions) {
    vog::TestRequest::Options options;
    options.conditions = std::move(conditions);
    vog::TestRequest request("QMEV_DET", options);
    EXPECT_TRUE(request.ok());
    std::vector<std::string> got;
    for (const std::string& bytes : request.Sample()) {
      const auto& row = *reinterpret_cast<const vyd_qmev_det_row*>(bytes.data());
      got.push_back(std::string(row.evdat_time, 16) + ":" + std::to_string(row.parm_name));
    }
    return got;
  }

  std::string dir_;
  VYD_Originnode_Data* origin_ = nullptr;
  std::FILE* file_ = nullptr;
  ::Log* log_ = nullptr;
  ::Log* saved_ = nullptr;
};

TEST_F(EventDetailKeys, only_the_time_every_row_must_have_picks_the_logged_event) {
  // The same id twice: the agent was restarted between the two events.
  LogEvent("H0000003", kT1, 2053, "Q.FIRST");
  LogEvent("H0000003", kT2, 2085, "Q.SECOND");
  const RequestCondition id = Cond("EVENT_ID", IntfOper_EQ, "H0000003");
  const RequestCondition first = Cond("EVDAT_TIME", IntfOper_EQ, kT1);
  const std::vector<std::string> firstRows = Answer({id, first});
  ASSERT_EQ(firstRows, (std::vector<std::string>{std::string(kT1) + ":0", std::string(kT1) + ":2016"}));

  struct Case {
    const char* what;
    std::vector<RequestCondition> conditions;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a not-equal after the equal", {id, first, Cond("EVDAT_TIME", IntfOper_NE, kT2)}, firstRows},
      {"a bound after the equal", {id, first, Cond("EVDAT_TIME", IntfOper_GE, "0000000000000000")}, firstRows},
      {"the equal in every group", {id, first, OrCond("EVENT_ID", IntfOper_EQ, "H0000003"), first}, firstRows},
      {"padded alike in every group",
       {id, first, OrCond("EVENT_ID", IntfOper_EQ, "H0000003"), Cond("EVDAT_TIME", IntfOper_EQ, std::string(kT1) + "  ")},
       firstRows},
      // The event of the one time named, though another group takes any.
      {"a time in one group only", {id, first, OrCond("EVENT_ID", IntfOper_EQ, "H0000003")}, firstRows},
      // Two times, or only a bound, name no one event.
      {"two times", {id, first, OrCond("EVENT_ID", IntfOper_EQ, "H0000003"), Cond("EVDAT_TIME", IntfOper_EQ, kT2)},
       {}},
      {"only a bound", {id, Cond("EVDAT_TIME", IntfOper_LE, kT2)}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Answer(c.conditions), c.expected) << c.what;
}

}  // namespace
