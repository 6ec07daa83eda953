// A subscription id that a request names is read as 48 hexadecimal digits.
// A text that is none names no subscription, even where its digits read
// pair by pair would give a real subscription's id: every table that takes a
// subscription id must then answer no rows, as it does for an id no
// subscription has.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../requests/tests/demand_fixture.h"
#include "engine/VYD_FindOriginNode.h"
#include "foundation/Conversions.h"
#include "tables/agents/vyd_qmattr_agent.h"
#include "tables/agents/vyd_qmsubdef_agent.h"
#include "tables/agents/vyd_qmsubst_agent.h"
#include "tables/agents/vyd_qmtpcsub_agent.h"
#include "vog/harness.h"
#include "zbm/admin.h"
#include "zbm/defaults.h"
#include "zbm/pubsub.h"
#include "zbm/zbm.h"

namespace {

using demandtest::kQmgr;

class SubscriptionIdRows : public demandtest::DemandFixture {
 protected:
  void SetUp() override {
    DemandFixture::SetUp();
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "SUB.Q", 1000), 0);
    char name[48];
    zbm::SetField(name, kQmgr);
    ZBLONG cc = 0, reason = 0;
    ZBCONN(name, &hconn_, &cc, &reason);
    ASSERT_EQ(reason, 0);
    origin_ = std::make_unique<VYD_Originnode_Data>(kQmgr, "host01", 11, 1, ManagerCcsid());
    VYD_SetOriginNode(origin_.get());
    vog::ResetForTest();
    for (auto init : {vyd_qmsubdef_init, vyd_qmsubst_init, vyd_qmtpcsub_init, vyd_qmattr_init})
      ASSERT_EQ(init(), 0u);
    StartServing();
  }
  void TearDown() override {
    StopServing();
    vog::ResetForTest();
    VYD_SetOriginNode(nullptr);
    ZBLONG cc = 0, reason = 0;
    if (hconn_ != 0) ZBDISC(&hconn_, &cc, &reason);
    DemandFixture::TearDown();
  }

  // A new subscription's id as 48 hexadecimal characters.
  std::string Subscribe(const std::string& subName) {
    zbm::SubscriptionSpec spec;
    spec.name = subName;
    spec.topicString = "ids/" + subName;
    spec.destination = "SUB.Q";
    std::string id;
    EXPECT_EQ(zbm::Subscribe(hconn_, spec, &id), 0) << subName;
    std::string text(48, ' ');
    VYD_HexToChars(text.data(), reinterpret_cast<const unsigned char*>(id.data()), 48, 24, 1);
    return text;
  }

  static std::size_t Rows(const char* table, std::vector<RequestCondition> conditions) {
    vog::TestRequest::Options options;
    options.conditions = std::move(conditions);
    vog::TestRequest request(table, options);
    EXPECT_TRUE(request.ok()) << table;
    return request.Sample().size();
  }

  ZBHCONN hconn_ = 0;
  std::unique_ptr<VYD_Originnode_Data> origin_;
};

TEST_F(SubscriptionIdRows, an_id_text_that_is_no_id_names_no_subscription) {
  // An id whose last byte is 00, so that the id without its last two digits
  // would read as this id too, as would a pair like "0G" in place of "00".
  std::string id;
  for (int i = 0; i < 300 && (id.empty() || id.compare(46, 2, "00") != 0); ++i) id = Subscribe("SUB." + std::to_string(i));
  ASSERT_EQ(id.compare(46, 2, "00"), 0) << id;
  std::string noDigit = id;
  noDigit[47] = 'G';

  const struct {
    std::string what;
    std::string text;
    bool rows;
  } texts[] = {
      {"the id", id, true},
      {"a character that is no digit", noDigit, false},
      {"one character appended", id + "0", false},
      {"a short id", id.substr(0, 46), false},
  };
  const auto eq = [](const char* column, const std::string& value) {
    return vog::Cond(column, IntfOper_EQ, value);
  };
  for (const auto& t : texts) {
    EXPECT_EQ(Rows("QMSUBDEF", {eq("SUBID", t.text)}) > 0, t.rows) << "QMSUBDEF, " << t.what;
    EXPECT_EQ(Rows("QMSUBST", {eq("SUBID", t.text)}) > 0, t.rows) << "QMSUBST, " << t.what;
    EXPECT_EQ(Rows("QMTPCSUB", {eq("SUBID", t.text)}) > 0, t.rows) << "QMTPCSUB, " << t.what;
    EXPECT_EQ(Rows("QMATTR", {eq("ATTR_TYPE", "2"), eq("ATTRUID", t.text)}) > 0, t.rows) << "QMATTR, " << t.what;
  }
}

}  // namespace
