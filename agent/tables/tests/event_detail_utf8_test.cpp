// Whoever puts an event message chooses the bytes of its UTF-8 strings: a
// stray byte, a character cut short at the end of its field or an overlong
// form must not reach the UTF-8 value column of QMEV_DET as it came, while
// well-formed text keeps every character.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unicode/utf8.h>

#include "engine/VYD_FindOriginNode.h"
#include "foundation/Log.h"
#include "history/HistoryFiles.h"
#include "history/VYD_PureEventRows.h"
#include "tables/agents/vyd_qmev_det_agent.h"
#include "tables/agents/vyd_qmeventh_agent.h"
#include "vog/harness.h"
#include "zbm/pcf.h"

namespace {

using zbm::pcf::Param;

const char kTime[] = "1261214101010000";

// True when the bytes are well-formed UTF-8 throughout.
bool WellFormed(const std::string& s) {
  std::int32_t i = 0;
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto length = static_cast<std::int32_t>(s.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(p, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

class EventDetailUtf8 : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vydevutfXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("WYGOZ_HIST_DIR", dir_.c_str(), 1);
    unsetenv("WYGOZ_HOSTNAME");
    vog::ResetForTest();
    origin_ = new VYD_Originnode_Data("QM1", "host01", 11, 1, 437);
    VYD_SetOriginNode(origin_);
    file_ = std::tmpfile();
    log_ = new ::Log(file_, file_);
    saved_ = g_log;
    g_log = log_;
    ASSERT_EQ(vyd_qmeventh_init(), 0u);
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
  // Logs one event carrying the UTF-8 string `value` (parameter 3152) and
  // gives the UTF-8 value column of its detail row.
  std::string Utf8ValueOf(const char* id, const std::string& value) {
    zbm::pcf::Message m;
    m.header.type = zbm::pcf::kEvent;
    m.header.command = 44;
    m.header.compCode = 1;
    m.header.reason = 2282;
    m.params = {Param::Str(3152, value, 1208)};
    const std::vector<std::uint8_t> message = zbm::pcf::Encode(m);
    {
      HistoryFiles writer("QMEVENTH", 2744);
      VYD_QMEventHRow row;
      std::memset(&row, ' ', sizeof row);
      std::memcpy(row.originnode, origin_->OriginNode(), 128);
      std::memcpy(row.qmname, origin_->QMgrName(), 48);
      std::memcpy(row.host_name, origin_->HostName(), 48);
      std::memcpy(row.evdat_time, kTime, 16);
      std::memcpy(row.event_id, id, 8);
      row.event_name = 2282;
      row.evap_type = -2;
      row.ev_count = 1;
      row.num_parms = 0;
      row.pcf_length = static_cast<std::int32_t>(message.size());
      std::memset(row.pcf_parms, 0, sizeof row.pcf_parms);
      std::memcpy(row.pcf_parms, message.data(), message.size());
      writer.PutRow(reinterpret_cast<const char*>(&row));
    }
    vog::TestRequest::Options options;
    options.conditions = {vog::Cond("EVENT_ID", IntfOper_EQ, id), vog::Cond("EVDAT_TIME", IntfOper_EQ, kTime)};
    vog::TestRequest request("QMEV_DET", options);
    for (const std::string& r : request.Sample()) {
      const auto& row = *reinterpret_cast<const vyd_qmev_det_row*>(r.data());
      if (row.parm_name != 3152) continue;
      std::string column(row.uparm_val, sizeof row.uparm_val);
      column.erase(std::find(column.begin(), column.end(), '\0'), column.end());
      return column;
    }
    ADD_FAILURE() << "no row of parameter 3152 for " << id;
    return {};
  }

  std::string dir_;
  VYD_Originnode_Data* origin_ = nullptr;
  std::FILE* file_ = nullptr;
  ::Log* log_ = nullptr;
  ::Log* saved_ = nullptr;
};

TEST_F(EventDetailUtf8, values_that_are_no_utf8_reach_the_column_well_formed) {
  struct Case {
    const char* id;
    std::string value;
    std::string kept;  // a part the column must still hold
  } cases[] = {
      {"H0000001", "caf\xC3\xA9", "caf\xC3\xA9"},             // well-formed text is kept whole
      {"H0000002", "PAY.\xC3", "PAY."},                       // a character cut short at the field's end
      {"H0000003", "A\xFF\xFE" "B", "B"},                     // bytes no UTF-8 text holds
      {"H0000004", "X\xC0\xAFY", "Y"},                        // an overlong form
      {"H0000005", std::string(270, 'a') + "\xE2\x82", "aaa"},  // long, and cut inside its last character
  };
  for (const Case& c : cases) {
    const std::string column = Utf8ValueOf(c.id, c.value);
    EXPECT_TRUE(WellFormed(column)) << c.id;
    EXPECT_NE(column.find(c.kept), std::string::npos) << c.id;
    EXPECT_LE(column.size(), 264u) << c.id;
  }
}

}  // namespace
