// Messages that cannot be delivered (control API): the dead-letter queue.
//
// DeliverMessage is how a message arrives from elsewhere, for a test and for
// a sender channel's delivery alike: it is put to its queue as a channel
// would put it, and what cannot be put there goes to the queue manager's
// dead-letter queue behind a dead-letter header ("ZBDEAD  ", a ZBDLH naming the reason, the
// destination and the original format, encoding and character set). The
// command server treats replies it cannot put the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zbm/zbm_records.h"

namespace zbm {

// Puts `data` with descriptor `md` on `queue` of `qmgr` (an alias reaches its
// base queue). 0 when it arrived there. Otherwise the reason it could not
// (2085 unknown, 2051 put inhibited, 2053 full, 2030 too long); the message
// is then on the dead-letter queue when *deadLettered is set. 2058 for an
// unknown queue manager.
int32_t DeliverMessage(const std::string& qmgr, const std::string& queue, const ZBMD& md, std::string_view data,
                       bool* deadLettered = nullptr);

}  // namespace zbm
