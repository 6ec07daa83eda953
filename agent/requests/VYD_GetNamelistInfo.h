// Namelists on demand (Inquire Namelist, command 36): one QMNAMELS row per
// call. A namelist whose names do not fit the 1,024-character names column
// goes on in further rows, each with the names the row before could not take.
#ifndef REQUESTS_VYD_GETNAMELISTINFO_H
#define REQUESTS_VYD_GETNAMELISTINFO_H

#include <cstdint>

#include "tables/gen/vyd_qmnamels_row.h"

class DemandRequest;
class PCFMessage;

// Between calls; all nil or 0 before the first call. A caller that stops
// before the walk's end deletes `reply` and `request`.
struct VYD_NamelistState {
  DemandRequest* request;
  PCFMessage* reply;    // held while its names are handed out in pieces
  std::int32_t index;   // first name still to show from `reply`
};

// Null when nothing is to be parsed (message 124 for any failure but
// standby or elsewhere).
DemandRequest* MakeRequestNamelist(const char* name, const char* qmgr);

// 1 with `row` filled, 0 at the end.
int VYD_GetNamelistInfo(vyd_qmnamels_row* row, VYD_NamelistState* state, const char* name, const char* qmgr);

// Fills the row from the reply, its names from *index on; *index becomes
// the first name left over, 0 when every name was shown. Every row shows at
// least one name, cut to the column when it alone is wider, so a walk always
// moves on.
void ParseNameList(PCFMessage* reply, const char* name, vyd_qmnamels_row* row, std::int32_t* index);

#endif  // REQUESTS_VYD_GETNAMELISTINFO_H
