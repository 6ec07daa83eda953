// QMEV_DET: the parameters of one event, named by the request's EVENT_ID: a
// header row with the reason code, then one row per parameter value of the
// event's PCF message. "C..." ids name an open current event (its copy of
// the message); "H..." ids a logged event, whose message is put together
// again from its rows in the QMEVENTH history file and which must also be
// named by its EVDAT_TIME, because logged ids repeat after a restart.
#pragma once

#include <cstdint>

#include "tables/gen/vyd_qmev_det.h"

class VYD_Originnode_Data;
class PCFMessage;
class PCFMessageIterator;

class vyd_qmev_det_agent : public vyd_qmev_det_base {
 public:
  vyd_qmev_det_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmev_det_agent() override;
  void TakeSample() override;

  // 1 for the parameters whose string values arrive in UTF-8, else 0.
  static int isUTF8Parm(int parameter);

  // Passes one row per value-bearing parameter of `message`, members of a
  // top-level group in their place. The identity columns of `row` are the
  // caller's; the value columns are overwritten row by row. Stops when the
  // request takes no more rows.
  void ParseEventDetails(vyd_qmev_det_row& row, PCFMessage& message);
  // One row per value of the iterator's current parameter (none, and Log
  // message 62, for a type the table does not show). False when a row was
  // not taken (the request's storage is full): the caller stops then.
  bool ProcessOneParam(vyd_qmev_det_row& row, const PCFMessageIterator& parameter);

 private:
  void TakeSampleConstructor();  // reads EVENT_ID and EVDAT_TIME
  void TakeSampleDestructor();

  void CurrentEventAnswer();
  void LoggedEventAnswer();
  // Builds the message from `length` raw bytes and passes its parameter
  // rows; nothing when the message cannot be made.
  void ParseRawMessage(vyd_qmev_det_row& row, const unsigned char* bytes, std::int32_t length);

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  char eventId_[9] = {0};                  // EVENT_ID, empty when missing or ambiguous
  char eventTime_[17] = {0};               // EVDAT_TIME, empty when missing or ambiguous
};
