// The column dictionary of a table's history file, made from the table's
// generated catalogue: TMZDIFF and WRITETIME, then each column as
// TABLE.column with its place in a written row, then SAMPLES and INTERVAL;
// entries separated by tabs, ended by CR LF.
#pragma once

#include <string>

#include "tables/template/TableTemplate.h"

std::string HistoryDictionary(const TableDescription& table);
