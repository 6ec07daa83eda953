// Integer attributes of a reply, as the records that keep them take them.
#ifndef ENGINE_REPLYINTEGER_H
#define ENGINE_REPLYINTEGER_H

#include <cstdint>

#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessageIterator.h"

// Stores the value of the integer under the cursor in *field and returns
// true. A parameter of another type (a text, a list, a 64-bit number) holds
// no value for a 32-bit field: read as 0 it would pass for one and overwrite
// what the field held (a marker of "not reported", or the value an earlier
// structure gave), so the field is left as it is and false returned.
inline bool TakeReplyInteger(const PCFMessageIterator& p, std::int32_t* field) {
  if (p.Type() != pcf::kInteger) return false;
  *field = p.IntegerValue();
  return true;
}

#endif  // ENGINE_REPLYINTEGER_H
