// Counters a busy queue manager keeps in 32-bit fields (a channel's
// messages, bytes, buffers and batches, a subscription's delivered
// messages, a publisher's publications) count on past 2^31, where they
// arrive negative. The status tables show such a count capped at
// 2147483647, never as a negative number; a count the queue manager marks
// not available (all bits set) stays -1.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "live_sample_fixture.h"
#include "tables/gen/vyd_qmchan_st.h"
#include "tables/gen/vyd_qmsubst.h"
#include "tables/gen/vyd_qmtpcpub.h"
#include "tables/gen/vyd_qmtpcsub.h"
#include "zbm/pubsub.h"

namespace {

using livetest::As;
using livetest::Col;
using livetest::kQmgr;
using vog::Cond;

constexpr std::int32_t Raw(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }
constexpr std::int32_t kTop = 2147483647;

using StatusCounterColumns = livetest::LiveSample;

TEST_F(StatusCounterColumns, channel_status_counters_past_2_31_show_capped_not_negative) {
  constexpr const char* kConname = "10.9.9.9";
  zbm::AttrMap instance{{3501, std::string("APP.SVRCONN")}, {3506, std::string(kConname)},
                        {1511, std::int32_t(7)},            {1527, std::int32_t(3)},
                        {1534, Raw(3000000000LL)},          {1535, Raw(2147483648LL)},
                        {1536, Raw(4294967294LL)},          {1537, std::int32_t(kTop)},
                        {1538, Raw(4294967295LL)},          {1539, std::int32_t(5)}};
  ASSERT_EQ(zbm::AddChannelStatus(kQmgr, instance), 0);
  int seen = 0;
  for (const auto& r : Sample("QMCHAN_ST", {Cond("CHNAME", IntfOper_EQ, "APP.SVRCONN")})) {
    const auto& row = As<vyd_qmchan_st_row>(r);
    if (Col(row.connam) != kConname) continue;
    ++seen;
    const struct {
      const char* column;
      std::int32_t shown, expected;
    } cases[] = {
        {"msgs, 3e9", row.msgs, kTop},          {"bytssent, 2^31", row.bytssent, kTop},
        {"bytsrcvd, 2^32-2", row.bytsrcvd, kTop}, {"batches, 2^31-1", row.batches, kTop},
        {"bufssent, not available", row.bufssent, -1}, {"bufsrcvd, 5", row.bufsrcvd, 5},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shown, c.expected) << c.column;
  }
  EXPECT_EQ(seen, 1);
}

TEST_F(StatusCounterColumns, publication_and_delivery_counts_past_2_31_show_capped_not_negative) {
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "COUNT.SUB.Q", 1000), 0);
  char name[48];
  zbm::SetField(name, kQmgr);
  ZBHCONN hconn = 0;
  ZBLONG cc = 0, reason = 0;
  ZBCONN(name, &hconn, &cc, &reason);
  ASSERT_EQ(reason, 0);
  zbm::SubscriptionSpec spec;
  spec.name = "COUNT.SUB";
  spec.topicString = "counts/busy";
  spec.destination = "COUNT.SUB.Q";
  ASSERT_EQ(zbm::Subscribe(hconn, spec), 0);
  ASSERT_EQ(zbm::Publish(hconn, "", "counts/busy", "one"), 0);
  // A queue manager that has run long: the next publication takes both
  // counts past 2^31.
  ASSERT_EQ(zbm::SetDeliveryCounts(kQmgr, "COUNT.SUB", kTop, kTop), 0);
  std::int32_t delivered = 0;
  ASSERT_EQ(zbm::Publish(hconn, "", "counts/busy", "two", {}, &delivered), 0);
  EXPECT_EQ(delivered, 1);

  const auto subst = Sample("QMSUBST", {Cond("USUBNAME", IntfOper_EQ, "COUNT.SUB")});
  ASSERT_EQ(subst.size(), 1u);
  EXPECT_EQ(As<vyd_qmsubst_row>(subst[0]).nummsgs, kTop) << "QMSUBST";

  int subscribers = 0;
  for (const auto& r : Sample("QMTPCSUB", {Cond("UTOPICSTR", IntfOper_EQ, "counts/busy")})) {
    const auto& row = As<vyd_qmtpcsub_row>(r);
    if (Col(row.nodetype) != "vyd.DurableSubNode") continue;
    ++subscribers;
    EXPECT_EQ(row.nummsgs, kTop) << "QMTPCSUB";
  }
  EXPECT_EQ(subscribers, 1);

  const auto publishers = Sample("QMTPCPUB", {Cond("UTOPICSTR", IntfOper_EQ, "counts/busy")});
  ASSERT_EQ(publishers.size(), 1u);
  EXPECT_EQ(As<vyd_qmtpcpub_row>(publishers[0]).numpubs, kTop) << "QMTPCPUB";
  ZBDISC(&hconn, &cc, &reason);
}

}  // namespace
