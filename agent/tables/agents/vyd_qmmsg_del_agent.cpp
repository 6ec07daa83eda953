/*
 * Reads the request once and runs the delete action on it. The action fills the row, which nothing
 * here initialises, and it is passed on only when RunMessageAction returns true.
 */
#include "tables/agents/vyd_qmmsg_del_agent.h"

#include "juv/ras1.h"

RAS1_UNIT("vyd_qmmsg_del_agent");

void vyd_qmmsg_del_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmmsg_del_agent::TakeSampleConstructor");
  request_.Read(*this, false);
}

void vyd_qmmsg_del_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmmsg_del_agent::TakeSampleDestructor"); }

void vyd_qmmsg_del_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmmsg_del_agent::TakeSample");
  vyd_qmmsg_del_row row;
  if (RunMessageAction(MessageActionKind::kDelete, request_, "vyd_qmmsg_del_agent", row))
    AddData(reinterpret_cast<char*>(&row), 1);
}
