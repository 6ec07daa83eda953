// Events put to the event queues by queue managers of other platforms, read
// by the running collection cycle and seen in the event-log rows: those the
// queue manager converts on the get, those it cannot convert (the agent then
// converts them itself), and the ordinary ones that follow either.
#include <cstring>
#include <string>
#include <vector>

#include "event_queue_cycle.h"
#include "tables/agents/vyd_qmeventh_agent.h"
#include "vog/harness.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/pcf.h"

namespace cycletest {
namespace {

const char* const kEventQueue = "SYSTEM.ADMIN.PERFM.EVENT";

// A queue-full event naming `queue`, its texts in `ccsid`, its integers in
// the byte order of `encoding`. With `unknownType` it also carries a
// structure of a type the queue manager's converter does not know, so that
// the queue manager hands it over unconverted.
std::string QueueFullEvent(const std::string& queue, std::int32_t encoding, std::int32_t ccsid, bool unknownType) {
  auto text = [&](const std::string& s) {
    std::string out;
    EXPECT_TRUE(zbm::ConvertCcsid(s, 1208, ccsid, out));
    return out;
  };
  zbm::pcf::Message m;
  m.header = {zbm::pcf::kEvent, 36, 1, 45, 1, 1, 1, 2053, 0};
  m.params = {zbm::pcf::Param::Str(2015, text("QM1")), zbm::pcf::Param::Str(2016, text(queue))};
  const bool big = zbm::pcf::IsBigEndian(encoding);
  std::vector<std::uint8_t> bytes = zbm::pcf::Encode(m, big);
  if (unknownType) {
    for (std::uint32_t word : {99u, 16u, 9999u, 0u})
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(word >> (big ? 8 * (3 - i) : 8 * i)));
    bytes[big ? 35 : 32] = 3;  // ParameterCount
  }
  return std::string(bytes.begin(), bytes.end());
}

void PutEvent(const std::string& bytes, std::int32_t encoding, std::int32_t ccsid) {
  ZBMD md = zbm::NewMD();
  md.Encoding = encoding;
  md.CodedCharSetId = ccsid;
  std::memcpy(md.Format, ZBFMT_EVENT, 8);
  ASSERT_EQ(zbm::PutRaw(kQmgr, kEventQueue, md, bytes), 0);
}

class ForeignEventCycle : public EventQueueCycle {
 protected:
  ForeignEventCycle() : EventQueueCycle("APP.EVT") {}
  void SetUp() override {
    EventQueueCycle::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(vyd_qmeventh_init(), 0u);
  }
  // Resource names of the logged queue-full events, in the order logged.
  std::vector<std::string> LoggedQueues() {
    vog::TestRequest request("QMEVENTH");
    EXPECT_TRUE(request.ok());
    std::vector<std::string> names;
    for (const std::string& r : request.Sample()) {
      const auto& row = *reinterpret_cast<const vyd_qmeventh_row*>(r.data());
      if (row.event_name == 2053) names.push_back(Text(row.ev_resrc, sizeof row.ev_resrc));
    }
    return names;
  }
};

TEST_F(ForeignEventCycle, events_of_other_platforms_are_logged_with_their_own_names) {
  ASSERT_NO_FATAL_FAILURE(StartMonitoring());

  // Big-endian UTF-16: only the queue manager can convert it.
  PutEvent(QueueFullEvent("PAY.WIDE", 273, 1200, false), 273, 1200);
  // Big-endian EBCDIC the queue manager cannot convert: the agent does.
  PutEvent(QueueFullEvent("PAY-IN.B", 273, 500, true), 273, 500);
  // Big-endian UTF-16 nobody converts (logged by its reason alone), then an
  // ordinary event, which must not be converted into the form of the one
  // before it.
  PutEvent(QueueFullEvent("PAY.LOST", 273, 1200, true), 273, 1200);
  // Labelled with a character set nobody knows: the queue manager hands it
  // over as it was put, with a warning, and it is taken off the queue.
  PutEvent(QueueFullEvent("PAY.ODD", 546, 1208, false), 546, 9999);
  PutEvent(QueueFullEvent("PAY.AFTER", 546, 1208, false), 546, 1208);

  ASSERT_TRUE(WaitFor([&] { return LoggedQueues().size() == 5; })) << LoggedQueues().size();
  const std::vector<std::string> names = LoggedQueues();
  EXPECT_EQ(names[0], "PAY.WIDE");
  EXPECT_EQ(names[1], "PAY-IN.B");
  EXPECT_EQ(names[3], "PAY.ODD");
  EXPECT_EQ(names[4], "PAY.AFTER");
}

}  // namespace
}  // namespace cycletest
