// On-demand inquiries while the agent's reply queue cannot be read: the
// caller, a table request on a framework thread, must not wait for the next
// sample pass, which may be many minutes away, for an answer that cannot come.
#include <functional>
#include <string>

#include "cycle_fixture.h"
#include "engine/DemandRequest.h"
#include "engine/DisplayQueueDemandCmd.h"

namespace cycletest {
namespace {

class ReplyQueueUnreadable : public CycleFixture {};

struct UnreadableCase {
  const char* name;
  std::function<void()> breakIt;
  std::function<void()> mendIt;
};

TEST_F(ReplyQueueUnreadable, inquiry_is_answered_within_its_time_out_and_answered_again_once_mended) {
  const UnreadableCase cases[] = {
      {"get-inhibited",
       [] { ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, kReplyQueue, ZBIA_INHIBIT_GET, 1), 0); },
       [] { ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, kReplyQueue, ZBIA_INHIBIT_GET, 0), 0); }},
      {"deleted", [] { ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, kReplyQueue), 0); },
       [] { ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kReplyQueue), 0); }},
  };
  for (const UnreadableCase& c : cases) {
    SCOPED_TRACE(c.name);
    Make();
    // Passes minutes apart: a request must not wait for one.
    Configure("SET MANAGER NAME(QM1)\nPERFORM STARTMON SAMPINT(200)\n");
    const int verified = Count("VYDMI197I");
    Start();
    ASSERT_TRUE(WaitFor([&] { return Verified(verified + 1) && manager_->Status() == 1; }));
    c.breakIt();
    {
      const double start = ScaledNow();
      DemandRequest request(new DisplayQueueDemandCmd("APP.*", 1, 60));
      EXPECT_EQ(request.Execute(), 0);
      EXPECT_LT(ScaledNow() - start, 120) << "the caller waited far past the inquiry's 60-second time-out";
      EXPECT_EQ(request.ReturnCode(), 9);
      EXPECT_EQ(request.CompletionCode(), 2);
      EXPECT_EQ(request.Reason(), 2059);
    }
    c.mendIt();
    ASSERT_TRUE(WaitFor([&] {
      DemandRequest request(new DisplayQueueDemandCmd("APP.*", 1, 60));
      return request.Execute() == 1 && request.Responses().size() == 2u;
    }, 60)) << "inquiries never answered again";
    Stop();
    delete manager_;
    manager_ = nullptr;
    handler_->Remove();
    handler_->InitSignals();
  }
}

}  // namespace
}  // namespace cycletest
