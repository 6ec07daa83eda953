#include "tables/common/ActionLogTable.h"

#include <cstddef>

#include "history/ActiontLogCollector.h"
#include "tables/gen/vyd_qmactlog.h"

// The collector copies its record into the row as bytes: every column must
// sit where the table's description puts it.
static_assert(sizeof(VYD_ActionRecord) == sizeof(vyd_qmactlog_row));
#define VYD_SAME_COLUMN(c)                                                     \
  static_assert(offsetof(VYD_ActionRecord, c) == offsetof(vyd_qmactlog_row, c) && \
                sizeof(VYD_ActionRecord::c) == sizeof(vyd_qmactlog_row::c))
VYD_SAME_COLUMN(originnode);
VYD_SAME_COLUMN(qmname);
VYD_SAME_COLUMN(host_name);
VYD_SAME_COLUMN(log_dttm);
VYD_SAME_COLUMN(userid);
VYD_SAME_COLUMN(acttype);
VYD_SAME_COLUMN(actcmd);
VYD_SAME_COLUMN(msgid);
VYD_SAME_COLUMN(correlid);
VYD_SAME_COLUMN(zbmd_crc);
VYD_SAME_COLUMN(srcqname);
VYD_SAME_COLUMN(tgtqmname);
VYD_SAME_COLUMN(tgtqname);
VYD_SAME_COLUMN(zbrsncode);
#undef VYD_SAME_COLUMN

void VYD_InstallActionLogTable() { ActiontLogCollector::SetRowSink(&vyd_qmactlog_base::EventArrived); }
