// The columns a subscription's status reply fills, alike in every row that
// shows one: the subscription status row and the subscriber rows of a topic.
#pragma once

#include <cstdint>

#include "requests/DemandInquiry.h"
#include "zbaccess/PCFMessageIterator.h"

// The last-message and resumed date/time pairs of the reply.
struct SubscriptionStatusDates {
  ReplyDateTime last;
  ReplyDateTime resumed;
  bool Keep(std::int32_t id, const PCFMessageIterator& p) {
    return last.Keep(id, 3168, 3167, p) || resumed.Keep(id, 2098, 2099, p);
  }
};

// Puts the parameter into its column; false for one that is none of these.
template <class Row>
bool PutSubscriptionStatus(Row* row, const PCFMessageIterator& p) {
  switch (p.Parameter()) {
    case 7016: PutHex(row->subid, static_cast<int>(sizeof row->subid), p); return true;
    case 3156: PutText(row->subuser, static_cast<int>(sizeof row->subuser), p); return true;
    case 1274: PutInteger(&row->durable, p); return true;
    case 1289: PutInteger(&row->subtype, p); return true;
    case 7006: PutHex(row->actconn, static_cast<int>(sizeof row->actconn), p); return true;
    case 1290: PutCounter(&row->nummsgs, p); return true;
    default: return false;
  }
}
