// The two rows a pure event becomes: one row of table QMEVENTP, offered to
// that table's open requests, and the table data of one row of the event
// log QMEVENTH (more rows for a message longer than 2048 bytes). Texts are
// fixed-width and blank-padded, integers 32-bit (little-endian on disk).
#ifndef HISTORY_VYD_PUREEVENTROWS_H
#define HISTORY_VYD_PUREEVENTROWS_H

#include <cstddef>
#include <cstdint>

struct VYD_QMEventPRow {
  char originnode[128];
  char orig_qmgr[48];
  std::int32_t event_name;  // reason code
  std::int32_t event_qual;  // reason qualifier
  char ev_resrc[48];
  char evdat_time[16];
  char qmname[48];
  char host_name[48];
  std::int32_t evap_type;   // -2 when the event names no application
  char evap_name[28];
  char orig_host[48];       // "REMOTE" or the host name
  char event_id[8];         // "H%07d"
  char uev_resrc[256];      // resource name in UTF-8
};
static_assert(sizeof(VYD_QMEventPRow) == 688, "QMEVENTP row");
static_assert(offsetof(VYD_QMEventPRow, event_name) == 176 && offsetof(VYD_QMEventPRow, ev_resrc) == 184 &&
                  offsetof(VYD_QMEventPRow, evap_type) == 344 && offsetof(VYD_QMEventPRow, event_id) == 424 &&
                  offsetof(VYD_QMEventPRow, uev_resrc) == 432,
              "QMEVENTP columns");

struct VYD_QMEventHRow {
  static constexpr int kChunk = 2048;  // message bytes one row carries
  char originnode[128];
  char qmname[48];
  char evdat_time[16];
  char host_name[48];
  char event_id[8];
  std::int32_t event_name;
  char ev_resrc[48];
  std::int32_t evap_type;
  char evap_name[28];
  std::int32_t ev_count;    // 1
  char orig_host[48];
  char orig_qmgr[48];
  std::int32_t num_parms;   // the reason qualifier, not a parameter count
  std::int32_t pcf_length;  // bytes of the message from this row's chunk on
  char pcf_parms[kChunk];
  char uev_resrc[256];
};
static_assert(sizeof(VYD_QMEventHRow) == 2744, "QMEVENTH row");
static_assert(offsetof(VYD_QMEventHRow, evdat_time) == 176 && offsetof(VYD_QMEventHRow, event_id) == 240 &&
                  offsetof(VYD_QMEventHRow, event_name) == 248 && offsetof(VYD_QMEventHRow, ev_count) == 332 &&
                  offsetof(VYD_QMEventHRow, num_parms) == 432 && offsetof(VYD_QMEventHRow, pcf_parms) == 440 &&
                  offsetof(VYD_QMEventHRow, uev_resrc) == 2488,
              "QMEVENTH columns");

#endif  // HISTORY_VYD_PUREEVENTROWS_H
