/*
 * Builds the dictionary text from a table's catalogue, moving each column offset past the 20 bytes
 * that precede the table's data.
 */
#include "tables/common/HistoryDictionary.h"

#include <cstdio>

namespace {
constexpr unsigned kDataOffset = 20;  // TMZDIFF and WRITETIME before the table's data
}  // namespace

std::string HistoryDictionary(const TableDescription& table) {
  std::string text = "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)";
  char entry[128];
  for (unsigned i = 0; i < table.numColumns; ++i) {
    const TableColumn& c = table.columns[i];
    const bool integer = c.type == 3 || c.type == 4;
    std::snprintf(entry, sizeof entry, "\t%s.%s(%s,%u,%u)", table.table, c.name, integer ? "long" : "char",
                  kDataOffset + c.offset, static_cast<unsigned>(c.length));
    text += entry;
  }
  // These two integers follow the row directly: a rowSize of 100 puts them at 120 and 124.
  std::snprintf(entry, sizeof entry, "\tSAMPLES(int,%u,4)\tINTERVAL(int,%u,4)\r\n", kDataOffset + table.rowSize,
                kDataOffset + table.rowSize + 4);
  text += entry;
  return text;
}
