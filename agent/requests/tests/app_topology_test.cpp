// Application topology against the stand-in with three applications on
// shared queues: the node walks of modes 1 to 3, the queue search of modes 2
// and 4 with its duplicate skipping and row limit, the standalone queue
// node, and the "_Queue" ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "demand_fixture.h"
#include "test_applications.h"
#include "engine/DemandRequest.h"
#include "requests/VYD_GetAppTopData.h"
#include "zbm/defaults.h"
#include "zbm/zbm.h"

namespace {

using demandtest::Col;

std::string Text(const char* field, std::size_t n) { return std::string(field, strnlen(field, n)); }

// The QMAPPTOP agent of one sample: its filter and the rows offered.
class RecordingAgent : public VYD_AppTopAgent {
 public:
  std::int32_t mode = 4, applType = -2, maxRow = 200;
  std::string connId, objName;
  std::vector<vyd_qmapptop_row> rows;
  int counter = 0;

  void GetAppTopFilter(std::int32_t* m, std::int32_t* a, std::int32_t* x, char* c, char* o, char*) override {
    *m = mode;
    *a = applType;
    *x = maxRow;
    std::memcpy(c, connId.data(), connId.size());
    std::memcpy(o, objName.data(), objName.size());
  }
  int GetRowCounter() override { return counter; }
  void SetRowCounter() override { ++counter; }
  int AddData(const void* r, int) override {
    rows.push_back(*static_cast<const vyd_qmapptop_row*>(r));
    return 0;
  }
};

class Topology : public demandtest::DemandFixture {
 protected:
  void SetUp() override {
    DemandFixture::SetUp();
    for (const char* q : {"Q1", "Q2", "Q3"}) ASSERT_EQ(zbm::DefineLocalQueue(demandtest::kQmgr, q), 0);
    putter_ = Start("putter", {{"Q1", ZBOO_OUTPUT}, {"Q2", ZBOO_OUTPUT}});
    getter_ = Start("getter", {{"Q1", ZBOO_INPUT_SHARED}});
    browser_ = Start("browser", {{"Q1", ZBOO_BROWSE}, {"Q1", ZBOO_BROWSE}});
    StartServing();
  }
  void TearDown() override {
    StopServing();
    apps_.CloseAll();
    DemandFixture::TearDown();
  }

  // Connects on a thread of its own and opens the queues; returns the id text.
  std::string Start(const char* tag, std::vector<std::pair<std::string, ZBLONG>> opens) {
    return apps_.Start(tag, std::move(opens));
  }

  vyd_qmapptop_row NewRow() {
    vyd_qmapptop_row row;
    std::memset(&row, ' ', sizeof row);
    std::memcpy(row.qmname, demandtest::kQmgr, std::strlen(demandtest::kQmgr));
    return row;
  }

  std::vector<vyd_qmapptop_row> Walk(std::int32_t mode, const std::string& connId = "") {
    std::vector<vyd_qmapptop_row> rows;
    vyd_qmapptop_row row = NewRow();
    DemandRequest* request = nullptr;
    while (VYD_GetAppTopData(&row, &request, demandtest::kQmgr, mode, -2, connId.c_str(), "", 0, nullptr) == 1) {
      EXPECT_EQ(row.tmode, mode);
      rows.push_back(row);
    }
    EXPECT_EQ(request, nullptr);
    return rows;
  }

  // "A" for an application node, else the queue node's id, with the id of
  // the node it hangs from.
  static std::vector<std::string> Picture(const std::vector<vyd_qmapptop_row>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
      const std::string type = Text(r.ntype, 48);
      if (type == kAppTopApp) out.push_back("A " + Text(r.nname, 48));
      else if (type == kAppTopQueue) out.push_back(Text(r.nuuid, 48) + " > " + Text(r.tonuuid, 48));
      else out.push_back("-");
    }
    return out;
  }

  std::string Name(const std::string& id) const {
    return id == putter_ ? "putter" : id == getter_ ? "getter" : id == browser_ ? "browser" : "?";
  }

  std::string putter_, getter_, browser_;
  TestApplications apps_{demandtest::kQmgr};
};

TEST_F(Topology, node_walks_of_modes_1_to_3) {
  auto apps = Walk(1);
  ASSERT_GE(apps.size(), 5u);  // three applications, the agent, the command server
  int named = 0;
  for (const auto& r : apps) {
    EXPECT_EQ(Text(r.ntype, 48), kAppTopApp);
    EXPECT_EQ(Text(r.tonuuid, 48), demandtest::kQmgr + std::string(48 - std::strlen(demandtest::kQmgr), ' '));
    if (Text(r.nname, 48) == "putter") {
      ++named;
      EXPECT_EQ(Text(r.nuuid, 48), putter_);
      EXPECT_GT(r.pid, 0);
      EXPECT_EQ(r.qdepthrpct, -1);
    }
  }
  EXPECT_EQ(named, 1);

  auto one = Walk(2, putter_);
  EXPECT_EQ(Picture(one),
            (std::vector<std::string>{"A putter", "Q1_Queue > " + putter_, "Q2_Queue > " + putter_}));
  EXPECT_EQ(Text(one[1].nname, 48), "Q1");
  EXPECT_EQ(one[1].objtype, 1);
  EXPECT_GE(one[1].qdepthrpct, 0);  // from the queue's own inquiry

  // Mode 3: every application and its queues; a handle on something else
  // (the agent's queue-manager object) gives a row without a node id.
  auto all = Walk(3);
  int queues = 0, empty = 0;
  for (const auto& r : all) {
    if (Text(r.ntype, 48) == kAppTopQueue) ++queues;
    if (Text(r.nuuid, 48).empty()) ++empty;
  }
  EXPECT_GE(queues, 6);  // the five application handles and the agent's own queues
  EXPECT_GE(empty, 1);
  EXPECT_TRUE(Walk(5).empty());
}

TEST_F(Topology, queue_search_offers_each_link_once) {
  RecordingAgent agent;
  VYD_KeySet apps, queues;
  vyd_qmapptop_row row = NewRow();
  EXPECT_EQ(VYD_FindAppConnByQueue(&row, &apps, &queues, demandtest::kQmgr, "Q1", "", 4, &agent), 1);
  const std::vector<std::string> expected{"A putter",  "Q1_Queue > " + putter_,  "A getter",
                                          "Q1_Queue > " + getter_, "A browser", "Q1_Queue > " + browser_};
  EXPECT_EQ(Picture(agent.rows), expected);  // the browser's second handle is skipped
  EXPECT_EQ(agent.counter, 6);
  EXPECT_EQ(apps.size(), 3u);
  EXPECT_EQ(queues.size(), 3u);

  // Mode 2 for the putter: its own application node is not offered.
  RecordingAgent byApp;
  byApp.mode = 2;
  VYD_KeySet apps2, queues2;
  EXPECT_EQ(VYD_FindAppConnByQueue(&row, &apps2, &queues2, demandtest::kQmgr, "Q1", putter_.c_str(), 2, &byApp), 1);
  EXPECT_EQ(Picture(byApp.rows), (std::vector<std::string>{"Q1_Queue > " + putter_, "A getter",
                                                           "Q1_Queue > " + getter_, "A browser",
                                                           "Q1_Queue > " + browser_}));
  // Its next queue in the same sample: the keys of Q1 do not hide Q2.
  EXPECT_EQ(VYD_FindAppConnByQueue(&row, &apps2, &queues2, demandtest::kQmgr, "Q2", putter_.c_str(), 2, &byApp), 1);
  EXPECT_EQ(Picture(byApp.rows).back(), "Q2_Queue > " + putter_);
}

// Mode 2 as the QMAPPTOP sample runs it: the walk of one application gives
// a queue node per handle, and each is searched with the sample's key sets.
// The browser holds Q1 through two handles; every link is still shown once.
TEST_F(Topology, a_queue_held_through_two_handles_is_shown_once_in_mode_2) {
  RecordingAgent agent;
  agent.mode = 2;
  agent.connId = browser_;
  VYD_KeySet apps, queues;
  vyd_qmapptop_row row = NewRow();
  int searched = 0;
  for (const auto& node : Walk(2, browser_)) {
    if (Text(node.ntype, 48) != kAppTopQueue) continue;
    ++searched;
    VYD_FindAppConnByQueue(&row, &apps, &queues, demandtest::kQmgr, Text(node.nname, 48).c_str(), browser_.c_str(),
                           2, &agent);
  }
  EXPECT_EQ(searched, 2);
  EXPECT_EQ(Picture(agent.rows), (std::vector<std::string>{"A putter", "Q1_Queue > " + putter_, "A getter",
                                                           "Q1_Queue > " + getter_, "Q1_Queue > " + browser_}));
  EXPECT_EQ(agent.counter, 5);
}

// Two queues whose names begin with the same 42 characters share their node
// id; one application holding both still shows each, named, in mode 2 (the
// sample's key sets across its queues) as in mode 3, while a queue it holds
// twice is still shown once.
TEST_F(Topology, queues_sharing_their_node_id_are_each_shown_in_mode_2) {
  const std::string stem = "APP." + std::string(38, 'L');
  const std::string one = stem + "ONE", two = stem + "TWO";
  for (const std::string& q : {one, two}) ASSERT_EQ(zbm::DefineLocalQueue(demandtest::kQmgr, q), 0);
  const std::string holder = Start("holder", {{one, ZBOO_OUTPUT}, {two, ZBOO_OUTPUT}, {two, ZBOO_OUTPUT}});
  RecordingAgent agent;
  agent.mode = 2;
  agent.connId = holder;
  VYD_KeySet apps, queues;
  vyd_qmapptop_row row = NewRow();
  std::set<std::string> searched;
  for (const auto& node : Walk(2, holder)) {
    if (Text(node.ntype, 48) != kAppTopQueue || !searched.insert(Text(node.nname, 48)).second) continue;
    VYD_FindAppConnByQueue(&row, &apps, &queues, demandtest::kQmgr, Text(node.nname, 48).c_str(), holder.c_str(), 2,
                           &agent);
  }
  std::vector<std::string> shown;
  for (const auto& r : agent.rows) {
    EXPECT_EQ(Text(r.nuuid, 48), stem + "_Queue");
    EXPECT_EQ(Text(r.tonuuid, 48), holder);
    shown.push_back(Text(r.nname, 48));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{one, two}));
}

TEST_F(Topology, row_limit_and_standalone_queue) {
  RecordingAgent limited;
  limited.maxRow = 1;
  VYD_KeySet apps, queues;
  vyd_qmapptop_row row = NewRow();
  EXPECT_EQ(VYD_FindAppConnByQueue(&row, &apps, &queues, demandtest::kQmgr, "Q1", "", 4, &limited), 1);
  EXPECT_EQ(Picture(limited.rows), (std::vector<std::string>{"A putter"}));

  for (std::int32_t maxRow : {200, -1}) {
    RecordingAgent agent;
    agent.maxRow = maxRow;
    VYD_KeySet a, q;
    EXPECT_EQ(VYD_FindAppConnByQueue(&row, &a, &q, demandtest::kQmgr, "Q3", "", 4, &agent), 0);
    ASSERT_EQ(agent.rows.size(), 1u);
    EXPECT_EQ(Text(agent.rows[0].nuuid, 48), "Q3_Queue");
    EXPECT_EQ(Text(agent.rows[0].nname, 48), "Q3");
    EXPECT_EQ(Text(agent.rows[0].tonuuid, 48), "");
    EXPECT_EQ(agent.rows[0].maxrow, maxRow);
  }
}

// A standalone queue node carries the depth of its own queue only: a name
// with a mask character matches other queues, whose depth is not its own.
TEST_F(Topology, a_standalone_queue_node_shows_the_depth_of_its_own_queue_only) {
  const struct {
    const char* queue;
    bool ownDepth;
  } cases[] = {{"Q3", true}, {"Q*", false}, {"*", false}};
  for (const auto& c : cases) {
    RecordingAgent agent;
    VYD_KeySet a, q;
    vyd_qmapptop_row row = NewRow();
    VYD_FindAppConnByQueue(&row, &a, &q, demandtest::kQmgr, c.queue, "", 4, &agent);
    ASSERT_EQ(agent.rows.size(), 1u) << c.queue;
    EXPECT_EQ(Text(agent.rows[0].nuuid, 48), std::string(c.queue) + "_Queue");
    EXPECT_EQ(agent.rows[0].qdepthrpct >= 0, c.ownDepth) << c.queue << " " << agent.rows[0].qdepthrpct;
    EXPECT_EQ(agent.rows[0].qpctfull >= 0, c.ownDepth) << c.queue << " " << agent.rows[0].qpctfull;
  }
}

// The application list holds every connected application, and the search
// through a queue's handle status finds those holding it by process and
// thread id, each with its queue node.
TEST_F(Topology, application_list_and_the_search_through_handle_status) {
  VYD_APP_CONN_STRUCT first;
  int count = -1;
  EXPECT_EQ(VYD_GetAllAppConnList(&first, demandtest::kQmgr, nullptr, &count), 1);
  std::vector<vyd_qmapptop_row> listed;
  for (const VYD_APP_CONN_STRUCT* n = &first; n != nullptr; n = n->next) listed.push_back(n->row);
  EXPECT_EQ(static_cast<int>(listed.size()), count);
  EXPECT_EQ(Picture(listed), Picture(Walk(1))) << "the applications of mode 1, in order";

  vyd_qmapptop_row row = NewRow();
  RecordingAgent agent;
  EXPECT_EQ(VYD_FindAppConnByQ(&row, &first, demandtest::kQmgr, "Q1", "", 4, &agent), 1);
  EXPECT_EQ(row.tmode, 4);
  const auto pictured = Picture(agent.rows);
  const std::multiset<std::string> picture(pictured.begin(), pictured.end());
  // One application node and one queue node per handle: the browser holds
  // two.
  EXPECT_EQ(picture, (std::multiset<std::string>{"A putter", "Q1_Queue > " + putter_, "A getter",
                                                 "Q1_Queue > " + getter_, "A browser", "Q1_Queue > " + browser_,
                                                 "A browser", "Q1_Queue > " + browser_}));
  for (const auto& r : agent.rows) {
    if (Text(r.ntype, 48) == kAppTopApp) {
      EXPECT_EQ(Text(r.tonuuid, 48).substr(0, std::strlen(demandtest::kQmgr)), demandtest::kQmgr) << "hangs from the manager";
    }
  }

  // Mode 2 for the getter: its own node is not offered, its queue node is.
  RecordingAgent byApp;
  byApp.mode = 2;
  EXPECT_EQ(VYD_FindAppConnByQ(&row, &first, demandtest::kQmgr, "Q1", getter_.c_str(), 2, &byApp), 1);
  const auto two = Picture(byApp.rows);
  EXPECT_EQ(std::count(two.begin(), two.end(), "A getter"), 0);
  EXPECT_EQ(std::count(two.begin(), two.end(), "Q1_Queue > " + getter_), 1);

  // A row limit of 1 ends the search after the first application node.
  RecordingAgent limited;
  limited.maxRow = 1;
  EXPECT_EQ(VYD_FindAppConnByQ(&row, &first, demandtest::kQmgr, "Q1", "", 4, &limited), 1);
  EXPECT_EQ(limited.rows.size(), 1u);

  // A queue nobody holds: the queue node alone; no queue name: nothing.
  RecordingAgent lone;
  EXPECT_EQ(VYD_FindAppConnByQ(&row, &first, demandtest::kQmgr, "Q3", "", 4, &lone), 0);
  EXPECT_EQ(Picture(lone.rows), (std::vector<std::string>{"Q3_Queue > "}));
  RecordingAgent none;
  EXPECT_EQ(VYD_FindAppConnByQ(&row, &first, demandtest::kQmgr, "", "", 4, &none), 0);
  EXPECT_TRUE(none.rows.empty());
  VYD_FreeAppConnList(&first);
  EXPECT_EQ(first.next, nullptr);
}

TEST(TopologyText, queue_ids_and_lengths) {
  char field[48];
  const std::string name45(45, 'N');
  EXPECT_EQ(VYD_TruncateSpace(field, 48, name45.c_str(), 48, 1), 45);
  EXPECT_EQ(std::string(field, 48), std::string(42, 'N') + "_Queue");
  EXPECT_EQ(VYD_TruncateSpace(field, 48, "APP.IN   ", 9, 1), 6);
  EXPECT_EQ(std::string(field, 13), "APP.IN_Queue" + std::string(1, '\0'));
  EXPECT_EQ(VYD_TruncateSpace(field, 48, "APP.IN   ", 9, 0), 6);
  EXPECT_EQ(std::string(field, 48), "APP.IN" + std::string(42, ' '));
  EXPECT_EQ(VYD_StrLenNoSpace("AB  \0\0", 6), 2);
  EXPECT_EQ(VYD_StrLenNoSpace("", 6), 0);

  vyd_qmapptop_row row;
  std::memset(&row, ' ', sizeof row);
  std::memcpy(row.qmname, "QMT", 3);
  VYD_FormatReturnData(0, &row, nullptr);
  VYD_FormatReturnData(3, &row, nullptr);
  EXPECT_EQ(Text(row.ntype, 48), kAppTopQmgr);
  EXPECT_EQ(Text(row.tonuuid, 48), "Root");
  EXPECT_EQ(Col(row.nuuid), "QMT");
  EXPECT_EQ(row.maxrow, 200);
  EXPECT_EQ(row.appltype, -2);
  EXPECT_EQ(VYD_GetQueueNodeInfo(nullptr), 0);
}

}  // namespace
