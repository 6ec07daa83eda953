// Properties file reader: key/value entries ("object.name.property = value")
// read byte by byte and stored in the configuration tree, or in a table of
// text pairs when one is given. A byte order mark that opens the file is
// skipped.
#pragma once

#include "CxError.h"

namespace fyrccl {

struct CxStringPairs;

// True when the whole file was read and every entry stored. Only a regular
// file of at most 16 MiB is read: anything else fails with 'p' EISDIR
// (directory), EINVAL (FIFO, device, socket) or EFBIG (larger). *error (may
// be null) is written only for those and for failures of the file layer; a
// syntax error (a zero byte in a key or a value, written or as \u0000,
// among them) or a refused entry returns false and leaves it alone. Entries
// before a syntax error stay stored. With the configuration tree as target the caller holds
// the toolkit lock.
bool JqtReadProps(const char* path, CxStringPairs* target, CxError* error);

}  // namespace fyrccl
