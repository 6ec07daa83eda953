// The enumeration tables of VYD_Enumerate: per table a prefix and rows of
// (attribute key, name). The name shown to the framework is prefix + name.
#ifndef FOUNDATION_ENUMERATIONTABLES_H
#define FOUNDATION_ENUMERATIONTABLES_H

#include <cstddef>

struct EnumRow {
  int key;
  const char* name;
};

struct EnumTable {
  const char* prefix;    // e.g. "QMQ_DEF."
  const EnumRow* rows;   // static storage
  std::size_t count;
};

// Table 0-5, or null for any other number.
const EnumTable* VYD_EnumerationTable(int table);

// Name of the first row with `key`, or null.
const char* VYD_EnumerationName(const EnumTable& table, int key);

#endif  // FOUNDATION_ENUMERATIONTABLES_H
