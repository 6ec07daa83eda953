// The demand inquiries against the stand-in command server: one row or
// record per call, the end of a walk, failures and their messages, the
// two-stage channel walk, the namelist continuation and the alias lookup.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "demand_fixture.h"
#include "engine/DemandRequest.h"
#include "engine/QueueResource.h"
#include "engine/Sample.h"
#include "requests/VYD_GetChannelInfo.h"
#include "requests/VYD_GetChannelStatus.h"
#include "requests/VYD_GetNamelistInfo.h"
#include "requests/VYD_GetQueueInfo.h"
#include "requests/VYD_GetQueueStatus.h"
#include "zbaccess/PCFMessage.h"
#include "zbm/defaults.h"
#include "zbm/zbm.h"

using namespace demandtest;

namespace {

// ASSERT_EQ returns from the function it stands in, so this helper has to stay void. A failed put
// ends just this loop: the test counts as failed, but the caller goes on with fewer messages on
// the queue.
void PutMessages(const char* queue, int count) {
  for (int i = 0; i < count; ++i) ASSERT_EQ(zbm::PutRaw(kQmgr, queue, zbm::NewMD(), "m"), 0);
}

// Gives each test three queues whose depths cover the cases of the fill percentage: 5 messages of
// 5000, none of 1000, and a maximum of 0. The rows and counts expected below rest on exactly these
// queues and messages.
class DemandWalk : public DemandFixture {
 protected:
  void SetUp() override {
    DemandFixture::SetUp();
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.A", 5000), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.B", 1000), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.C", 0), 0);
    PutMessages("APP.A", 5);
    StartServing();
  }

  // Runs one walk to its end. The request pointer starts null, which begins a new inquiry, and
  // goes back in with each call because it carries the position of the walk. The single row buffer
  // is overwritten by the next call, so name and row are copied out first. The blank-padded
  // manager name reaches the same manager as the plain QMD of the other tests.
  std::vector<std::string> QueueWalk(const char* mask, int nonEmptyOnly, std::vector<vyd_qmq_data_row>* rows = nullptr) {
    std::vector<std::string> names;
    DemandRequest* request = nullptr;
    vyd_qmq_data_row row{};
    while (VYD_GetQueueInfo(&row, &request, mask, "QMD     ", nonEmptyOnly, nullptr) == 1) {
      names.push_back(Col(row.qname));
      if (rows) rows->push_back(row);
    }
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_EQ(request, nullptr) << "the last call deletes the request";
    return names;
  }
};

TEST_F(DemandWalk, queue_walk_gives_one_row_per_queue_then_ends) {
  std::vector<vyd_qmq_data_row> rows;
  auto names = QueueWalk("APP.*", 0, &rows);
  ASSERT_EQ(names, (std::vector<std::string>{"APP.A", "APP.B", "APP.C"}));
  EXPECT_EQ(rows[0].qcurdep, 5);
  EXPECT_EQ(rows[0].qmaxdep, 5000);
  // 5 of 5000 is 0.1 percent, yet the row shows 1; the 0 of APP.B below belongs to a queue that is
  // really empty.
  EXPECT_EQ(rows[0].qpctfull, 1);
  EXPECT_EQ(rows[0].qtype, 1);
  EXPECT_EQ(rows[0].qtopens, rows[0].qipopens + rows[0].qopopens);
  EXPECT_EQ(rows[1].qpctfull, 0);
  EXPECT_EQ(rows[2].qpctfull, -1) << "maximum depth 0 leaves the percentage unknown";
  // With nonEmptyOnly set, the two queues without messages drop out of the same mask.
  EXPECT_EQ(QueueWalk("APP.*", 1), (std::vector<std::string>{"APP.A"}));
}

TEST_F(DemandWalk, a_caller_may_stop_early_and_delete_what_it_holds) {
  DemandRequest* request = nullptr;
  vyd_qmq_data_row row{};
  ASSERT_EQ(VYD_GetQueueInfo(&row, &request, "APP.*", "QMD", 0, nullptr), 1);
  ASSERT_NE(request, nullptr);
  // Three queues match and one row was taken, so two replies still wait in the request.
  EXPECT_EQ(request->ResponseCount(), 2) << "the replies not yet handed out";
  delete request;  // the replies go with it
  VYD_NamelistState state{};
  // 40 names of 48 characters take more than one row (20 fit into each), so after a single call
  // the reply still has names to give and the state must keep it.
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Namelist, "NL",
                              {{2020, std::vector<std::string>(40, std::string(48, 'N'))}}),
            0);
  vyd_qmnamels_row nl{};
  ASSERT_EQ(VYD_GetNamelistInfo(&nl, &state, "NL", "QMD"), 1);
  ASSERT_NE(state.reply, nullptr) << "held for its remaining names";
  // The reply being split into rows is held apart from the request and does not go with it, so a
  // caller that abandons a namelist walk deletes both.
  delete state.reply;
  delete state.request;
}

TEST_F(DemandWalk, failures_are_logged_once_and_give_no_rows) {
  CapturedLog log;
  EXPECT_TRUE(QueueWalk("NONE.*", 0).empty());
  // RC stays 0 because the command was answered; the failure is in CompCode and Reason. The
  // time-out below is the opposite case and shows in RC itself.
  EXPECT_NE(log.Text().find("VYDMI225E Request for queue data failed. RC=0, CompCode=2, Reason=2085, Queue=NONE.*, "
                            "QMgr=QMD"),
            std::string::npos)
      << log.Text();
  // A command that is never answered runs into its time-out.
  ASSERT_EQ(zbm::SilenceNextCommand(kQmgr), 0);
  EXPECT_TRUE(QueueWalk("APP.*", 0).empty());
  EXPECT_NE(log.Text().find("RC=9009"), std::string::npos) << log.Text();
  // The log spans both walks, so 2 means one message for each failed inquiry, not one for each
  // call.
  EXPECT_EQ(log.Count("VYDMI225E"), 2);
}

TEST_F(DemandWalk, damaged_object_keeps_good_rows_of_queues_and_channels_only) {
  CapturedLog log;
  ASSERT_EQ(zbm::SetObjectDamaged(kQmgr, zbm::ObjectKind::Queue, "APP.B", true), 0);
  // Queues: no message for 2101, the good queues still come (the damaged
  // one's reply carries only its name and is a row of its own).
  auto names = QueueWalk("APP.*", 0);
  EXPECT_EQ(names, (std::vector<std::string>{"APP.A", "APP.B", "APP.C"}));
  EXPECT_EQ(log.Count("VYDMI225E"), 0);

  for (const char* c : {"CH.A", "CH.B"})
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, c, {{1511, 1}}), 0);
  // The queue part above stays silent about its damaged object. The same damage on a channel is
  // logged, although the walk still gives a row for both channels.
  ASSERT_EQ(zbm::SetObjectDamaged(kQmgr, zbm::ObjectKind::Channel, "CH.B", true), 0);
  VYD_ChannelInquiryState state{};
  vyd_qmch_data_row row{};
  std::vector<std::string> channels;
  while (VYD_GetChannelInfo(&row, &state, "CH.*", "QMD", 1) == 1) channels.push_back(Col(row.chname));
  EXPECT_EQ(channels, (std::vector<std::string>{"CH.A", "CH.B"}));
  EXPECT_EQ(log.Count("VYDMI226E"), 1) << "channels log every failure";
  // The message carries the mask that was asked for, CH.*, and not the name of the damaged
  // channel.
  EXPECT_NE(log.Text().find("Reason=2101, Channel=CH.*"), std::string::npos);
}

TEST_F(DemandWalk, standby_answers_without_message_or_rows) {
  CapturedLog log;
  // In this status a call ends like an exhausted walk, with 0 and no request left behind. Unlike
  // the failures above it must leave the log empty, so a caller cannot tell it from "no rows" by
  // the result.
  manager_->ManagerData().SetStatus(8);
  EXPECT_TRUE(QueueWalk("APP.*", 0).empty());
  DemandRequest* request = nullptr;
  vyd_qmchan_st_row row{};
  EXPECT_EQ(VYD_GetChannelStatus(&row, &request, "*", "QMD"), 0);
  EXPECT_EQ(request, nullptr);
  EXPECT_EQ(log.Text(), "");
}

TEST_F(DemandWalk, record_form_hands_out_one_record_refilled) {
  VYD_QueueDetailsState state{};
  VYD_GetQueueDetails_Data* first = nullptr;
  VYD_GetQueueDetails_Data* second = nullptr;
  ASSERT_EQ(VYD_GetQueueDetails(&first, &state, "APP.*", "QMD"), 1);
  EXPECT_EQ(Col(first->qName), "APP.A");
  EXPECT_EQ(first->maximumDepth, 5000);
  ASSERT_EQ(VYD_GetQueueDetails(&second, &state, "APP.*", "QMD"), 1);
  // The state keeps one record and refills it, so what `first` points to now describes APP.B. A
  // caller has to copy what it needs before it asks for the next record.
  EXPECT_EQ(first, second);
  EXPECT_EQ(Col(second->qName), "APP.B");
  EXPECT_EQ(second->next, nullptr);
  // The third call hands out APP.C; the fourth finds nothing more, returns 0 and clears both
  // pointers in the state.
  ASSERT_EQ(VYD_GetQueueDetails(&second, &state, "APP.*", "QMD"), 1);
  EXPECT_EQ(VYD_GetQueueDetails(&second, &state, "APP.*", "QMD"), 0);
  EXPECT_EQ(state.request, nullptr);
  EXPECT_EQ(state.record, nullptr);
}

TEST_F(DemandWalk, framework_threads_query_at_once) {
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread writes its own element and no
  // lock is needed. Every thread also has its own request, row and name list inside QueueWalk.
  std::vector<std::vector<std::string>> results(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t, &results] { results[t] = QueueWalk("APP.*", 0); });
  // All threads are joined before the results are read; the join is what makes their writes
  // visible here.
  for (auto& th : threads) th.join();
  for (const auto& r : results) EXPECT_EQ(r, (std::vector<std::string>{"APP.A", "APP.B", "APP.C"}));
}

TEST_F(DemandWalk, alias_status_is_inquired_under_its_base_and_shown_as_alias) {
  ASSERT_EQ(zbm::DefineAliasQueue(kQmgr, "ALIAS.Q", "APP.A"), 0);
  // The alias is a monitored queue whose latest reply names its base.
  {
    zbm::pcf::Message m;
    m.header.type = zbm::pcf::kResponse;
    m.header.command = 13;
    // Both names are padded to a width of 48 characters: 7 + 41 for the alias and 5 + 43 for the
    // base. The base name in this reply is what later leads the status inquiry from ALIAS.Q to
    // APP.A.
    m.params = {zbm::pcf::Param::Str(2016, std::string("ALIAS.Q").append(41, ' ')), zbm::pcf::Param::Int(20, 3),
                zbm::pcf::Param::Str(2002, std::string("APP.A").append(43, ' '))};
    auto bytes = zbm::pcf::Encode(m);
    auto* reply = new PCFMessage(ZBMessage(bytes.data(), static_cast<std::int32_t>(bytes.size())));
    auto* queue = new QueueResource("ALIAS.Q", 3, 0, "", "", manager_, 0);
    Sample sample(reply);
    queue->ApplySample(sample);
    // The manager's queue list is shared with other threads, so the insert happens under the
    // resource lock, and release gets the same 1 as get.
    manager_->ResourceLock().get(1, 0);
    manager_->Queues().insert(queue);
    manager_->ResourceLock().release(1);
  }
  ZBHCONN hc = 0;
  ZBLONG cc = 0, rc = 0;
  ZBCONN("QMD", &hc, &cc, &rc);
  ASSERT_EQ(cc, 0);
  ZBOD od = zbm::NewOD();
  zbm::SetField(od.ObjectName, "APP.A");
  ZBHOBJ ho = 0;
  // One handle opened for input and output at once counts in both columns, which gives ninput 1
  // and noutput 1 below. It has to stay open until the status and handle inquiries are done.
  ZBOPEN(hc, &od, ZBOO_INPUT_SHARED | ZBOO_OUTPUT, &ho, &cc, &rc);
  ASSERT_EQ(cc, 0);

  DemandRequest* request = nullptr;
  vyd_qmq_qu_st_row row{};
  // The depth of 5 is that of APP.A, filled in SetUp, while the name in the row stays the alias
  // the caller asked for.
  ASSERT_EQ(VYD_GetQueueStatus(&row, &request, "ALIAS.Q", "QMD", 0), 1);
  EXPECT_EQ(Col(row.qname), "ALIAS.Q");
  EXPECT_EQ(row.curdepth, 5);
  EXPECT_EQ(row.ninput, 1);
  EXPECT_EQ(row.noutput, 1);
  EXPECT_NE(std::string(row.lpdat_tim, 16), std::string(16, '0')) << "the last put has a time";
  // This walk has to be finished before the same request variable serves the handle inquiry, which
  // would otherwise be given a request of another kind.
  EXPECT_EQ(VYD_GetQueueStatus(&row, &request, "ALIAS.Q", "QMD", 0), 0);

  vyd_qmq_hdl_st_row handle{};
  ASSERT_EQ(VYD_GetQueueHandleStatus(&handle, &request, "APP.*", "QMD"), 1);
  EXPECT_EQ(Col(handle.qname), "APP.A");
  EXPECT_EQ(handle.oinput, 1);
  EXPECT_EQ(handle.ooutput, 1);
  EXPECT_EQ(handle.obrowse, 0);
  // Holds because this test thread made the connection itself; connecting from a helper thread
  // would change the expected id.
  EXPECT_EQ(handle.tid, static_cast<std::int32_t>(::syscall(SYS_gettid))) << "the connecting thread, as the connection reports it";
  // The queues nobody has open answer replies without parameters: no rows.
  EXPECT_EQ(VYD_GetQueueHandleStatus(&handle, &request, "APP.*", "QMD"), 0);
  EXPECT_EQ(request, nullptr);
  ZBCLOSE(hc, &ho, 0, &cc, &rc);
  ZBDISC(&hc, &cc, &rc);
}

TEST_F(DemandWalk, long_namelist_continues_in_further_rows) {
  // Each name is 13 + 3 + 32 = 48 characters. Counting from 100 keeps the number at three digits
  // up to 129, so the lengths do not vary.
  std::vector<std::string> names;
  // Names that fill their 48 characters.
  for (int i = 0; i < 30; ++i) names.push_back("QUEUE.NUMBER." + std::to_string(100 + i) + std::string(32, 'X'));
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Namelist, "NL.LONG", {{2020, names}, {19, 30}}), 0);
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Namelist, "NL.SHORT",
                              {{2020, std::vector<std::string>{"Q1", "Q2", "Q3"}}, {19, 3}}),
            0);
  VYD_NamelistState state{};
  vyd_qmnamels_row row{};
  std::vector<std::string> texts;
  while (VYD_GetNamelistInfo(&row, &state, "NL.*", "QMD") == 1) {
    texts.push_back(Col(row.nlnames));
    // The count is that of the whole namelist, not of the row: both rows of NL.LONG show 30
    // although they hold 20 and 10 names.
    EXPECT_EQ(row.nlcount, Col(row.namelist) == "NL.LONG" ? 30 : 3);
  }
  EXPECT_EQ(state.request, nullptr);
  EXPECT_EQ(state.reply, nullptr);
  // 20 names of 48 fit into 1,024 (20 * 49 <= 1024 < 21 * 49), then 10.
  ASSERT_EQ(texts.size(), 3u);
  // 20 names of 48 and the 19 blanks between them make 979 characters; no blank follows the last
  // one.
  EXPECT_EQ(texts[0].size(), 20u * 49 - 1);
  // The last name of the first row is number 119 and the next row starts with 120, so no name is
  // lost or repeated at the break.
  EXPECT_EQ(texts[0].substr(texts[0].size() - 48, 16), "QUEUE.NUMBER.119");
  EXPECT_EQ(texts[1].substr(0, 16), "QUEUE.NUMBER.120");
  EXPECT_EQ(texts[1].size(), 10u * 49 - 1);
  EXPECT_EQ(texts[2], "Q1 Q2 Q3");
}

TEST_F(DemandWalk, channel_walk_gives_definitions_then_cluster_entries) {
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, "A", {{1511, 1}, {3506, std::string("host(1414)")}}), 0);
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, "B", {{1511, 7}}), 0);
  ASSERT_EQ(zbm::AddClusterQueueManager(kQmgr, {{3501, std::string("CH3")}, {2031, std::string("CLQM")},
                                                {2029, std::string("CL1")}}),
            0);
  // Selection 0 gives channel definitions and then cluster entries, 1 the definitions alone, 2 the
  // cluster entries alone. Each run needs a fresh state, since the state remembers the stage as
  // well as the request.
  auto walk = [](int selection) {
    VYD_ChannelInquiryState state{};
    vyd_qmch_data_row row{};
    std::vector<std::pair<std::string, int>> rows;
    while (VYD_GetChannelInfo(&row, &state, "*", "QMD", selection) == 1) rows.emplace_back(Col(row.chname), row.chtype);
    EXPECT_EQ(state.request, nullptr);
    return rows;
  };
  using Rows = std::vector<std::pair<std::string, int>>;
  // The cluster entry was added without a channel type; its row shows 254, which sets it apart
  // from the definitions with 1 and 7.
  EXPECT_EQ(walk(0), (Rows{{"A", 1}, {"B", 7}, {"CH3", 254}}));
  EXPECT_EQ(walk(1), (Rows{{"A", 1}, {"B", 7}}));
  EXPECT_EQ(walk(2), (Rows{{"CH3", 254}}));

  VYD_ChannelInquiryState state{};
  VYD_GetChannelDetails_Data* record = nullptr;
  std::vector<std::string> names;
  while (VYD_GetChannelDetails(&record, &state, "*", "QMD", 0) == 1) names.push_back(Col(record->channelName));
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "CH3"}));
  EXPECT_EQ(state.record, nullptr);
}

// A name no channel has leads the walk on to the cluster entries: the
// channel inquiry's "unknown object" is no failure to report then, and the
// cluster inquiry reports its own. Asked for channels alone, it is one.
TEST_F(DemandWalk, a_name_only_a_cluster_entry_has_is_no_channel_failure) {
  CapturedLog log;
  ASSERT_EQ(zbm::AddClusterQueueManager(kQmgr, {{3501, std::string("CH3")}, {2031, std::string("CLQM")},
                                                {2029, std::string("CL1")}}),
            0);
  auto walk = [](const char* name, int selection) {
    VYD_ChannelInquiryState state{};
    vyd_qmch_data_row row{};
    std::vector<std::string> rows;
    while (VYD_GetChannelInfo(&row, &state, name, "QMD", selection) == 1) rows.push_back(Col(row.chname));
    return rows;
  };
  EXPECT_EQ(walk("CH3", 0), std::vector<std::string>{"CH3"});
  EXPECT_EQ(log.Count("VYDMI226E"), 0) << log.Text();
  EXPECT_TRUE(walk("NO.SUCH", 0).empty());
  EXPECT_EQ(log.Count("VYDMI226E"), 0) << log.Text();
  // Both stages found nothing for NO.SUCH, but only the last one reports, so the user sees one
  // message for one question.
  EXPECT_EQ(log.Count("VYDMI227E"), 1) << log.Text();
  EXPECT_TRUE(walk("CH3", 1).empty());
  // The same name that passed silently with selection 0 is logged now, because no second stage
  // follows that could still find it.
  EXPECT_EQ(log.Count("VYDMI226E"), 1) << log.Text();
  EXPECT_NE(log.Text().find("Reason=2085, Channel=CH3"), std::string::npos) << log.Text();
}

TEST_F(DemandWalk, channel_status_rows_and_a_channel_that_is_not_running) {
  CapturedLog log;
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, "TO.QM2", {{1511, 1}}), 0);
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, "IDLE", {{1511, 1}}), 0);
  ASSERT_EQ(zbm::AddChannelStatus(kQmgr, {{3501, std::string("TO.QM2")}, {1534, 7}}), 0);
  ASSERT_EQ(zbm::AddChannelStatus(kQmgr, {{3501, std::string("TO.QM2")}, {1534, 9}}), 0);
  DemandRequest* request = nullptr;
  vyd_qmchan_st_row row{};
  std::vector<int> msgs;
  while (VYD_GetChannelStatus(&row, &request, "TO.*", "QMD") == 1) {
    msgs.push_back(row.msgs);
    // The entries above set neither this value nor the status; just the message counts 7 and 9
    // tell the two rows of the one channel apart.
    EXPECT_EQ(row.chlitype, 1011);
    EXPECT_EQ(row.status, 3);
  }
  EXPECT_EQ(msgs, (std::vector<int>{7, 9}));
  // IDLE is defined but has no status entry. That is answered as an error and logged, whereas a
  // queue nobody has open merely gives no handle row.
  EXPECT_EQ(VYD_GetChannelStatus(&row, &request, "IDLE", "QMD"), 0);
  EXPECT_NE(log.Text().find("VYDMI223E Request for channel status failed. RC=0, CompCode=2, Reason=3065, "
                            "Channel=IDLE, QMgr=QMD"),
            std::string::npos)
      << log.Text();
}

}  // namespace
