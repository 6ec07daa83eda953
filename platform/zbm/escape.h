// The escape command's small command interpreter (internal). Not installed
// for callers.
#pragma once

#include <string>
#include <vector>

#include "zbm/internal.h"
#include "zbm/pcf.h"

namespace zbm::detail {

// Runs the command text (parameter 3014) of an escape command against the
// queue manager's state; one reply per text, completion code and reason in
// each reply's header. A command that changes an object runs only when
// `actor` may change it (MayChange; empty: the queue manager itself). Takes
// qm.mu itself.
std::vector<pcf::Message> RunEscape(QueueManager& qm, const pcf::Message& cmd, const std::string& actor = {});

}  // namespace zbm::detail
