/*
 * Builds API records with their default values and moves text in and out of fixed-width fields.
 * Each record is zeroed whole before its identifier, version and other defaults are written, so a
 * field not set here is zero. Records are returned by value and share no state, so calls may come
 * in any order.
 */
#include "zbm/defaults.h"

#include <algorithm>
#include <cstring>

namespace zbm {

// No NUL is added: "AB" in a width of 4 becomes "AB" and two blanks, and "ABCDE" becomes "ABCD".
void SetField(char* field, std::size_t width, std::string_view text) {
  std::memset(field, ' ', width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

// The NUL is sought first, then blanks before it are dropped: "AB", blank, NUL, "X" gives "AB".
std::string FieldText(const char* field, std::size_t width) {
  std::size_t n = 0;
  while (n < width && field[n] != '\0') ++n;
  while (n > 0 && field[n - 1] == ' ') --n;
  return std::string(field, n);
}

ZBMD NewMD() {
  ZBMD md;
  std::memset(&md, 0, sizeof md);
  std::memcpy(md.StrucId, "MD  ", 4);
  md.Version = 1;
  md.MsgType = ZBMT_DATAGRAM;
  md.Expiry = ZBEI_UNLIMITED;
  md.Encoding = ZBENC_NATIVE;
  std::memcpy(md.Format, ZBFMT_NONE, 8);
  md.Priority = ZBPRI_AS_Q_DEF;
  md.Persistence = ZBPER_AS_Q_DEF;
  md.MsgSeqNumber = 1;
  md.OriginalLength = -1;
  return md;
}

ZBMDE NewMDE() {
  ZBMDE mde;
  std::memset(&mde, 0, sizeof mde);
  std::memcpy(mde.StrucId, "MDE ", 4);
  mde.Version = 2;
  mde.StrucLength = sizeof(ZBMDE);
  mde.Encoding = ZBENC_NATIVE;
  std::memcpy(mde.Format, ZBFMT_NONE, 8);
  mde.MsgSeqNumber = 1;
  mde.OriginalLength = -1;
  return mde;
}

ZBGMO NewGMO(ZBLONG options, ZBLONG waitInterval) {
  ZBGMO gmo;
  std::memset(&gmo, 0, sizeof gmo);
  std::memcpy(gmo.StrucId, "GMO ", 4);
  gmo.Version = 1;
  gmo.Options = options;
  gmo.WaitInterval = waitInterval;
  gmo.MatchOptions = ZBMO_MATCH_MSG_ID | ZBMO_MATCH_CORREL_ID;
  gmo.GroupStatus = gmo.SegmentStatus = gmo.Segmentation = gmo.Reserved1 = ' ';
  gmo.ReturnedLength = -1;
  return gmo;
}

ZBPMO NewPMO(ZBLONG options, ZBHOBJ context) {
  ZBPMO pmo;
  std::memset(&pmo, 0, sizeof pmo);
  std::memcpy(pmo.StrucId, "PMO ", 4);
  pmo.Version = 1;
  pmo.Options = options;
  pmo.Timeout = -1;
  pmo.Context = context;
  pmo.LaterLevel = 9;
  return pmo;
}

ZBOD NewOD(ZBLONG objectType, std::string_view name) {
  ZBOD od;
  std::memset(&od, 0, sizeof od);
  std::memcpy(od.StrucId, "OD  ", 4);
  od.Version = 1;
  od.ObjectType = objectType;
  // Without a name the field stays all zero, not blank; FieldText reads both as empty.
  if (!name.empty()) SetField(od.ObjectName, name);
  std::memcpy(od.DynamicQName, "AZB.*", 5);
  od.LaterLength1 = od.LaterLength2 = od.LaterLength3 = -3;
  return od;
}

}  // namespace zbm
