// Crafted message headers for the message-table tests: what any
// application may put.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "zbm/defaults.h"
#include "zbm/zbm.h"

namespace cycletest {

// Bytes of a record, for crafted headers.
template <typename T>
std::string Bytes(const T& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}
inline std::string Int(std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// A distribution header with `present` records claimed and `held` of them
// in the data: object records, then put-message records with a message id
// and a feedback each.
inline std::string DistributionHeader(std::int32_t present, int held) {
  ZBDH dh;
  std::memset(&dh, 0, sizeof dh);
  std::memcpy(dh.StrucId, "DH  ", 4);
  dh.Version = 1;
  dh.StrucLength = static_cast<ZBLONG>(sizeof dh + held * (96 + 28));
  dh.Encoding = 546;
  dh.CodedCharSetId = 1208;
  std::memcpy(dh.Format, ZBFMT_STRING, 8);
  dh.PutMsgRecFields = 0x1 | 0x8;
  dh.RecsPresent = present;
  dh.ObjectRecOffset = sizeof dh;
  dh.PutMsgRecOffset = static_cast<ZBLONG>(sizeof dh + held * 96);
  std::string out = Bytes(dh);
  for (int i = 0; i < held; ++i) {
    char names[96];
    zbm::SetField(names, 48, "DEST.Q" + std::to_string(i + 1));
    zbm::SetField(names + 48, 48, "QM" + std::to_string(i + 2));
    out.append(names, 96);
  }
  for (int i = 0; i < held; ++i) {
    unsigned char id[24] = {};
    id[0] = static_cast<unsigned char>(0xA0 + i);
    out.append(reinterpret_cast<const char*>(id), 24);
    out += Int(256 + i);
  }
  return out;
}

}  // namespace cycletest
