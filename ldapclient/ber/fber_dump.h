// Trace dumps of an FBER record (category TRC_BER; bytes go through the
// masked dump so no password shows in a trace).
#pragma once

#include "ber/BerElement.h"

// Mode 1 dumps ber_ptr..ber_end (what is left to read), any other mode
// ber_buf..ber_ptr (what was written).
void fber_dump(const BerElement* ber, int mode);
// The same with the socket number in the heading.
void fber_dump_with_fd(const BerElement* ber, int mode, int sd);
