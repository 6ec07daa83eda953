// Connects the action-log collector (history layer) to table QMACTLOG.
#pragma once

// Installs QMACTLOG's push entry as the collector's row sink. Called by
// start-up before commands are accepted.
void VYD_InstallActionLogTable();
