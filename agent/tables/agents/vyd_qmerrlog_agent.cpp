/*
 * Turns error-log samples into table rows along two paths that meet in setRow. New entries reach
 * emitEvent through the installed push object and go out as event rows. A sample request instead
 * hands itself to the collector, which calls reportEvent back for the entries it keeps.
 */
#include "tables/agents/vyd_qmerrlog_agent.h"

#include <cstring>

#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"

RAS1_UNIT("vyd_qmerrlog_agent");

namespace {

// What the collector sees of the table.
class QmerrlogPush : public ErrLogTable {
 public:
  // The leading :: is needed: the bare name would find this member and recurse without end.
  void emitEvent(const ErrorLogSample& sample) override { ::emitEvent(sample); }
};

QmerrlogPush g_push;

}  // namespace

void setRow(vyd_qmerrlog_row* row, const ErrorLogSample& sample) {
  std::memset(row, ' ', sizeof *row);
  // No request is at hand here to name a node, hence the null. When no origin is found, its
  // columns keep the blanks from the fill above.
  if (VYD_Originnode_Data* origin = VYD_FindOriginNode(nullptr); origin != nullptr)
    row->SetOriginColumns(origin->OriginNode(), origin->QMgrName(), origin->HostName());
  sample.copyLogDateTime(row->log_dttm, sizeof row->log_dttm);
  sample.copyMsgId(row->msg_id, sizeof row->msg_id);
  sample.copyuMsgText(row->umsg_text, sizeof row->umsg_text);
  sample.copyuExplan(row->uexplan, sizeof row->uexplan);
  sample.copyuUserAction(row->uuser_act, sizeof row->uuser_act);
  sample.copyMsgText(row->msg_text, sizeof row->msg_text);
  sample.copyExplan(row->explan, sizeof row->explan);
  sample.copyUserAction(row->user_act, sizeof row->user_act);
  sample.copyInvolvedObj(row->inv_obj, sizeof row->inv_obj);
  sample.copyMsgHost(row->msg_host, sizeof row->msg_host);
}

// Runs on the error-log thread; a push nobody takes is not an error.
void emitEvent(const ErrorLogSample& sample) {
  vyd_qmerrlog_row row;
  setRow(&row, sample);
  EventArrived_vyd_qmerrlog(reinterpret_cast<char*>(&row), 1);
}

void VYD_InstallErrLogTable() { ErrLogCollector::SetTable(&g_push); }

void vyd_qmerrlog_agent::TakeSampleConstructor() { RAS1_ENTRY("vyd_qmerrlog_agent::TakeSampleConstructor"); }

void vyd_qmerrlog_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmerrlog_agent::TakeSampleDestructor"); }

void vyd_qmerrlog_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmerrlog_agent::TakeSample");
  // One load into a local, so the test and the call use the same pointer even if the global
  // changes between them.
  if (ErrLogCollector* collector = g_errLogCollector.load(); collector != nullptr) collector->ReportAll(*this);
}

// A refused row does not stop the others: the framework keeps what it took.
void vyd_qmerrlog_agent::reportEvent(const ErrorLogSample& sample) {
  vyd_qmerrlog_row row;
  setRow(&row, sample);
  AddData(reinterpret_cast<char*>(&row), 1);
}
