#include <cstring>

#include "engine/program/VYDGOZ_MAIN.h"
#include "history/VYD_PureEvents.h"
#include "juv/ras1.h"
#include "tables/gen/vyd_all_tables.h"
#include "tables/gen/vyd_qmch_sh.h"
#include "tables/gen/vyd_qmch_stat.h"
#include "tables/gen/vyd_qmeventp.h"
#include "tables/gen/vyd_qmq_acct.h"
#include "tables/gen/vyd_qmq_sh.h"
#include "tables/gen/vyd_qmq_stat.h"
#include "tables/gen/vyd_qmzbiacct.h"
#include "tables/gen/vyd_qmzbistat.h"
#include "vog/goz.h"

RAS1_UNIT("LoadAgents");

namespace {

// The framework tells agent kinds apart by these; they are fixed for the
// product and must not change between releases.
const char* const kAffinities[7] = {
    "VYDZB07010000000000000000000000000000100000",
    "VYDZB07010000000000000000000000000000200000",
    "VYDZB07010000000000000000000000000000400000",
    "VYDZB07010000000000000000000000000000800000",
    "VYDZB07010000000000000000000000000001000000",
    "VYDZB07010000000000000000000000000002000000",
    "VYDZB07010000000000000000000000000004000000",
};

}  // namespace

int LoadAgents() {
  RAS1_ENTRY("LoadAgents");
  char version[9];
  std::memset(version, 0, sizeof version);
  if (GOZ_SetVersionUsingProduct("ZB", version, 9) != 0) GOZ_SetProduct("ZB", "07.01.00");
  for (const char* affinity : kAffinities) GOZ_SetAffinity(affinity);
  // The framework registers the other tables itself when it wants one (the
  // node-status table while it is connected to its server).
  for (const VydTableEntry& table : kVydTables) GOZ_OfferTable(table.table, table.init);
  vyd_qmq_sh_init();
  vyd_qmch_sh_init();
  vyd_qmzbistat_init();
  vyd_qmzbiacct_init();
  vyd_qmq_acct_init();
  vyd_qmq_stat_init();
  vyd_qmch_stat_init();
  // Pure events reach the open QMEVENTP requests through the table's push
  // entry (which does nothing while the table is not registered).
  static_assert(sizeof(vyd_qmeventp_row) == sizeof(VYD_QMEventPRow), "QMEVENTP row");
  VYD_SetPureEventArrived(&vyd_qmeventp_base::EventArrived);
  return 0;
}
