// Closing current events by their clearing reason and names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/GOZEventData.h"
#include "history/CurrentEventProcessor.h"
#include "history/GOZCurEvent.h"
#include "zbaccess/PCFMessage.h"

namespace {

// Copies at most size - 1 bytes, so a longer name is cut and the last byte of each field stays as
// the GOZEventData constructor left it.
GOZEventData Data(const char* resource, const char* qmgr, const char* connection = "") {
  GOZEventData data;
  std::strncpy(data.szResourceName, resource, sizeof data.szResourceName - 1);
  std::strncpy(data.szQMgrName, qmgr, sizeof data.szQMgrName - 1);
  std::strncpy(data.szSubResourceName, connection, sizeof data.szSubResourceName - 1);
  return data;
}

// Ids come out in index order, so comparing the result with a list checks both which events are
// open and their order. Event(i) is used without a null check because i stays below Count().
std::vector<std::string> OpenIds(const CurrentEventProcessor& processor) {
  std::vector<std::string> ids;
  for (std::int32_t i = 0; i < processor.Count(); ++i) ids.push_back(processor.Event(i)->Id());
  return ids;
}

// Each test gets a new processor, so ids start again at C0000000. All five constructor arguments
// are null: events come in only through AddCurrentEvent.
class CurrentEvents : public ::testing::Test {
 protected:
  CurrentEventProcessor processor{nullptr, nullptr, nullptr, nullptr, nullptr};
};

TEST_F(CurrentEvents, events_open_in_order_with_numbered_ids_and_the_opening_reason) {
  PCFMessage message(PCFMessage::kCommandSize);
  message.SetType(7);
  message.SetReasonCode(2053);
  GOZEventData data = Data("Q1", "QM1");
  // Differs from the 2053 passed to AddCurrentEvent, so the iReason check below shows that the
  // opening reason replaces the one in the data.
  data.iReason = 1;
  ASSERT_TRUE(processor.AddCurrentEvent(2053, 1002053, &message, data));
  ASSERT_TRUE(processor.AddCurrentEvent(2283, 2282, nullptr, Data("CH", "QM1")));
  EXPECT_EQ(OpenIds(processor), (std::vector<std::string>{"C0000000", "C0000001"}));
  EXPECT_EQ(processor.Event(0)->EventData().iReason, 2053);
  EXPECT_EQ(processor.Event(0)->ClearingReason(), 1002053);
  ASSERT_NE(processor.Event(0)->Message(), nullptr);
  EXPECT_NE(processor.Event(0)->Message(), &message) << "the event keeps its own copy";
  EXPECT_EQ(processor.Event(0)->Message()->Reason(), 2053);
  // One past the last open event gives null.
  EXPECT_EQ(processor.Event(2), nullptr);
}

// The ids in left are those open after this step and all steps before it.
struct CloseCase {
  const char* label;
  std::int32_t clearingReason;
  GOZEventData data;
  std::vector<std::string> left;
};

TEST_F(CurrentEvents, DeleteCurrentEvent_closes_every_match_and_nothing_else) {
  processor.AddCurrentEvent(2053, 1002053, nullptr, Data("Q1", "QM1"));                 // C0000000
  processor.AddCurrentEvent(2053, 1002053, nullptr, Data("Q1", "QM1"));                 // C0000001
  processor.AddCurrentEvent(2053, 1002053, nullptr, Data("Q2", "QM1"));                 // C0000002
  // Same queue and manager as C0000000 but cleared by 2225, so closing with 1002053 must leave it
  // open.
  processor.AddCurrentEvent(2224, 2225, nullptr, Data("Q1", "QM1"));                    // C0000003
  processor.AddCurrentEvent(2283, 2282, nullptr, Data("CH", "QM1", "10.0.0.1(1414)"));  // C0000004
  processor.AddCurrentEvent(2283, 2282, nullptr, Data("CH", "QM1", "10.0.0.2(1414)"));  // C0000005
  processor.AddCurrentEvent(2053, 1002053, nullptr, Data("Q1", "QM2"));                 // C0000006

  // The order matters, as all steps share one processor: C0000005 is closed by its connection
  // first, so the later blank connection, which matches any, has only C0000004 left to close.
  const CloseCase steps[] = {
      {"other clearing reason closes nothing", 2227, Data("Q1", "QM1"),
       {"C0000000", "C0000001", "C0000002", "C0000003", "C0000004", "C0000005", "C0000006"}},
      {"queue-not-full closes both Q1 events of QM1, blanks ignored", 1002053, Data("Q1      ", "QM1   "),
       {"C0000002", "C0000003", "C0000004", "C0000005", "C0000006"}},
      {"channel started on another connection closes nothing", 2282, Data("CH", "QM1", "10.0.0.9(1414)"),
       {"C0000002", "C0000003", "C0000004", "C0000005", "C0000006"}},
      {"channel started on one connection closes that one", 2282, Data("CH", "QM1", "10.0.0.2(1414)"),
       {"C0000002", "C0000003", "C0000004", "C0000006"}},
      {"channel started without connection closes the rest", 2282, Data("CH", "QM1", " "),
       {"C0000002", "C0000003", "C0000006"}},
      {"other queue manager", 1002053, Data("Q1", "QM2"), {"C0000002", "C0000003"}},
  };
  for (const CloseCase& step : steps) {
    processor.DeleteCurrentEvent(step.clearingReason, step.data);
    // A failed step does not stop the loop, and its leftovers can fail later steps too, so look at
    // the first label reported.
    EXPECT_EQ(OpenIds(processor), step.left) << step.label;
  }
}

}  // namespace
