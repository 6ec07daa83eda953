// What the framework knows of a request when it opens a table object: the
// table, the conditions, the sample type and where the rows go. The object
// copies what it needs, so a RequestDetail may be a temporary.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vog/wygoz.h"

// One condition of a request, as the requester states it. The value is text;
// for an integer column the framework converts it once it knows the column.
struct RequestCondition {
  std::string attribute;  // compared exactly with the upper-case column name
  _IntfOper oper = IntfOper_EQ;
  std::string value;
  std::int32_t functionCode = 0;
  bool startsGroup = false;  // true: OR, this condition opens a new group
};

// Receives the rows of a request when Dispatch sends them. Returns 0 when
// they were taken; a non-zero status makes Dispatch fail with it.
using RowSink = std::function<unsigned(const wygoz& source, const char* rows,
                                       int count, unsigned rowSize)>;

// What the framework knows of a request when it opens a table object. The
// object copies what it needs, so a RequestDetail may be a temporary.
struct RequestDetail {
  std::string application = "VYD";
  std::string table;
  std::vector<RequestCondition> conditions;
  _IntfSampleType sampleType = IntfSample_OnDemand;
  int interval = 0;                // seconds between samples, 0 = none
  std::string situationName;       // empty = none (SituationName() is null)
  std::string destinationNode;     // the managed-system name addressed
  RowSink sink;                    // where Dispatch sends rows; may be empty
};

// Per-request context of the framework's caller.
struct ContextInfo {
  std::string user;  // the requesting portal user, if any
};
