// Failures within a set of inquiry replies: a damaged object and the summary
// that closes a set in which some object failed.
#include "zbm/admin.h"
#include "zbm/internal.h"

namespace zbm::detail {

namespace {
constexpr int32_t kRcObjectDamaged = 2101;
}  // namespace

pcf::Message DamagedObjectReply(const pcf::Message& cmd, int32_t nameId, const std::string& name) {
  pcf::Message r;
  r.header.type = pcf::kResponse;
  r.header.command = cmd.header.command;
  r.header.compCode = ZBCC_FAILED;
  r.header.reason = kRcObjectDamaged;
  // The name is cut to 48 characters, then blank-filled to the width ReplyTextWidth gives for this
  // parameter, or to 48 when it gives none. A width below the name's length cuts it further, since
  // resize works both ways.
  std::string padded = name.substr(0, 48);
  padded.resize(std::size_t(ReplyTextWidth(nameId) > 0 ? ReplyTextWidth(nameId) : 48), ' ');
  r.params.push_back(pcf::Param::Str(nameId, padded));
  return r;
}

pcf::Message FailedSetSummary(const pcf::Message& cmd) {
  pcf::Message summary;
  summary.header.type = pcf::kResponse;
  summary.header.command = cmd.header.command;
  summary.header.compCode = ZBCC_FAILED;
  summary.header.reason = kRcCommandFailed;
  return summary;
}

// Call this once, after the last reply is in: a warning counts as much as a failure, and the
// summary itself has a nonzero compCode, so a second call would add another. An empty set stays
// empty.
void EndFailedSet(const pcf::Message& cmd, std::vector<pcf::Message>& replies) {
  bool failed = false;
  for (const auto& r : replies) failed = failed || r.header.compCode != 0;
  if (failed) replies.push_back(FailedSetSummary(cmd));
}

}  // namespace zbm::detail

namespace zbm {

int32_t SetObjectDamaged(const std::string& qmgr, ObjectKind kind, const std::string& name, bool damaged) {
  auto qm = detail::FindQm(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  // The lock covers both the lookup and the write to the flag.
  std::lock_guard lk(qm->mu);
  auto o = qm->Find(kind, name);
  if (!o) return ZBRC_UNKNOWN_OBJECT_NAME;
  o->damaged = damaged;
  return 0;
}

}  // namespace zbm
