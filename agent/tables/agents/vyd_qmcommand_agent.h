// QMCOMMAND: each sample runs the request's command on the monitored queue
// manager as a synchronous take-action request, held to the same rules as
// the prompt's take action (the requester gate: ACTIONAUTHUSERS,
// ACTIONACCOUNT, COMMAND), and answers with one row carrying the command,
// the user id as received and the result code. Every command it runs or
// refuses is recorded in the action log.
#pragma once

#include <string>

#include "tables/common/TableAgentCommon.h"
#include "tables/gen/vyd_qmcommand.h"

class VYD_Originnode_Data;

class vyd_qmcommand_agent : public vyd_qmcommand_base {
 public:
  // Result of a request the gate refuses, among them one that names no
  // requesting user: no command runs without someone to answer for it.
  static constexpr int kNoRequester = 2035;

  vyd_qmcommand_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmcommand_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();
  // Runs the command; the result column's value.
  int RunCommand();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  RequestingUser user_;                    // JYXUID, as received (scrambled)
  char command_[257] = {0};                // trailing blanks dropped
  std::string refusal_;                    // why the named command cannot run whole; empty when it can
};
