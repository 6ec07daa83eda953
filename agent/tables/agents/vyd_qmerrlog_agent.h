// QMERRLOG: the queue manager's error-log entries. The error-log collector
// pushes a row for every new entry to every open request (emitEvent); a
// sample gets one row for each entry the collector keeps.
#pragma once

#include "history/ErrLogCollector.h"
#include "tables/gen/vyd_qmerrlog.h"

class vyd_qmerrlog_agent : public vyd_qmerrlog_base, public ErrLogReportAgent {
 public:
  vyd_qmerrlog_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmerrlog_agent() override;
  void TakeSample() override;
  // Called by the collector, under its list lock, once per kept sample.
  void reportEvent(const ErrorLogSample& sample) override;

 private:
  void TakeSampleConstructor();
  void TakeSampleDestructor();
};

// Fills a whole row from a sample: the origin columns from the monitored
// manager's origin-node record, the others blank-padded sample fields.
void setRow(vyd_qmerrlog_row* row, const ErrorLogSample& sample);
// Pushes one row made from the sample to every open request.
void emitEvent(const ErrorLogSample& sample);

// Makes the collector push its new samples through emitEvent. Called by
// start-up before the error-log thread starts.
void VYD_InstallErrLogTable();
