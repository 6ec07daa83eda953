// What the accounting and statistics table agents share: the filter walk of
// their constructors (a plain equality that binds every row the request can
// accept; a column compared any other way, or named differently in two
// groups, falls back to its default), the exclusive hold of a container
// lock around one container operation, and the template row.
#pragma once

#include "foundation/PZLockGuard.h"
#include <cstddef>
#include <cstdint>

#include "tables/common/TableAgentCommon.h"
#include "vog/wygoz.h"

class PZLock;
class GOZZBManagerResource;
class VYD_Originnode_Data;

class ASFilterWalk {
 public:
  // An integer column: *field takes the value of its one equality
  // predicate, else `reset`. traceFormat ("...%d...") may be null.
  void Int(const char* column, std::int32_t* field, std::int32_t reset, const char* traceFormat);
  // A text column: at most maxChars characters (never more than the field
  // holds), trailing blanks removed; empty when unusable.
  void Text(const char* column, char* field, std::size_t fieldSize, int maxChars, const char* traceFormat);
  // Walks the request's filter once ("columnName is [%s]" per predicate),
  // then resets every column read with another operator than a plain
  // equality that binds every row the request can accept (EqualityNarrowing),
  // and traces the values read.
  void Walk(wygoz& object);

 private:
  struct Entry {
    const char* column = nullptr;
    std::int32_t* intField = nullptr;
    std::int32_t reset = 0;
    char* textField = nullptr;
    std::size_t fieldSize = 0;
    int maxChars = 0;
    const char* traceFormat = nullptr;
    EqualityNarrowing narrowing;
    bool usable = true;  // every value taken was a whole integer where one is needed
  };
  static constexpr int kMaxEntries = 3;
  Entry entries_[kMaxEntries];
  int used_ = 0;
};

// Holds a container lock exclusively (waiting) for one scope.
using ASExclusiveHold = PZLockGuard;

// The monitored queue-manager resource, or null before it exists.
GOZZBManagerResource* ASMonitoredResource();

// Traces the situation name and answers whether the request is the
// framework's historical collection.
bool ASHistoricalRequest(wygoz& object);

