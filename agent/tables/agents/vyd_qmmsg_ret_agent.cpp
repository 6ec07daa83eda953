/*
 * Runs the retry action on the request read once, lets it fill a delete row, and answers with the
 * same bytes as a retry row when the action returns true.
 */
#include "tables/agents/vyd_qmmsg_ret_agent.h"

#include <cstddef>
#include <cstring>

#include "juv/ras1.h"

RAS1_UNIT("vyd_qmmsg_ret_agent");

// The twins share one row layout; the action fills it once for both.
static_assert(sizeof(vyd_qmmsg_ret_row) == sizeof(vyd_qmmsg_del_row));
static_assert(offsetof(vyd_qmmsg_ret_row, status) == offsetof(vyd_qmmsg_del_row, status));
static_assert(offsetof(vyd_qmmsg_ret_row, jyxpwd) == offsetof(vyd_qmmsg_del_row, jyxpwd));

void vyd_qmmsg_ret_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmmsg_ret_agent::TakeSampleConstructor");
  request_.Read(*this, true);
}

void vyd_qmmsg_ret_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmmsg_ret_agent::TakeSampleDestructor"); }

void vyd_qmmsg_ret_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmmsg_ret_agent::TakeSample");
  vyd_qmmsg_del_row filled;
  if (!RunMessageAction(MessageActionKind::kRetry, request_, "vyd_qmmsg_ret_agent", filled)) return;
  vyd_qmmsg_ret_row row;
  // The byte copy relies on the size and offset checks above; if the two layouts drifted apart,
  // values would land in the wrong columns.
  std::memcpy(&row, &filled, sizeof row);
  AddData(reinterpret_cast<char*>(&row), 1);
}
