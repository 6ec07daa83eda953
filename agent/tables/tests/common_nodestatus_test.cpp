// The offline push of the node-status row at a stop.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/Log.h"
#include "foundation/tests/file_text.h"
#include "tables/common/NodeStatus.h"
#include "vog/RequestDetail.h"
#include "vog/wygoz.h"

namespace {

// Sizes both the framework's row and the array behind it, so a push never reads past the array. It
// must exceed kNodeStatusOnlineOffset.
constexpr unsigned kRowSize = 220;

// A node-status table object reduced to its row.
class NodeStatusObject : public wygoz {
 public:
  // Registers the handle together with a pointer to the row, which is how SetOffline, called
  // without arguments, finds this object. The row is filled first; copying two bytes of "Y"
  // includes its terminating zero.
  explicit NodeStatusObject(RequestDetail* request) : wygoz(request, nullptr, nullptr) {
    SetRowSize(kRowSize);
    std::memset(row, 0, sizeof row);
    std::memcpy(row + kNodeStatusOnlineOffset, "Y", 2);
    VYD_SetNodeStatus(Handle(), row);
  }
  // Withdraws the registration before the row's memory goes away.
  ~NodeStatusObject() override { VYD_ClearNodeStatus(Handle()); }
  void TakeSample() override {}
  char row[kRowSize];
};

class NodeStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    errors_ = std::tmpfile();
    ASSERT_NE(errors_, nullptr);
    log_ = new Log(stdout, errors_);
    saved_ = g_log;
    g_log = log_;
    request_.table = "RNODESTS";
  }
  void TearDown() override {
    // The previous log goes back before this one is deleted, so g_log never points at a dead
    // object.
    g_log = saved_;
    delete log_;
    std::fclose(errors_);
  }
  std::string Errors() { return vydtest::WholeText(errors_); }
  std::FILE* errors_ = nullptr;
  Log* log_ = nullptr;
  Log* saved_ = nullptr;
  RequestDetail request_;
};

TEST_F(NodeStatus, set_offline_pushes_the_row_marked_offline_with_the_dispatch_status) {
  NodeStatusObject object(&request_);
  // A value other than 0 shows that SetOffline returns the dispatch status, as 0 is its answer
  // when nothing is pushed.
  object.SetDispatchStatus(7);
  EXPECT_EQ(SetOffline(), 7u);
  ASSERT_EQ(object.NumDataItems(), 1u);
  EXPECT_EQ(object.Data(0)[kNodeStatusOnlineOffset], 'N');
  // The registered row itself is changed, not just the pushed copy.
  EXPECT_EQ(object.row[kNodeStatusOnlineOffset], 'N');
  EXPECT_EQ(Errors().find("VYDMI201W"), std::string::npos);
}

TEST_F(NodeStatus, set_offline_without_a_live_node_status_object_logs_101_and_returns_0) {
  EXPECT_EQ(SetOffline(), 0u);
  {
    NodeStatusObject gone(&request_);
  }
  EXPECT_EQ(SetOffline(), 0u);
  {
    // Closed but not yet destroyed: nothing may be pushed through it.
    NodeStatusObject closing(&request_);
    // The object and its row still exist here; retiring the handle alone must be enough to stop
    // the push.
    closing.RetireHandle();
    EXPECT_EQ(SetOffline(), 0u);
    EXPECT_EQ(closing.NumDataItems(), 0u);
  }
  std::string errors = Errors();
  std::size_t first = errors.find("VYDMI201W Failed to notify offline status");
  ASSERT_NE(first, std::string::npos);
  std::size_t count = 0;
  for (std::size_t p = first; p != std::string::npos; p = errors.find("VYDMI201W", p + 1)) ++count;
  // One warning for each call: before any object existed, after one was destroyed, and with a
  // retired handle.
  EXPECT_EQ(count, 3u);
}

}  // namespace
