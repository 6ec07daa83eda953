// A small table for the framework's tests: name (text 8), count (signed),
// size (unsigned), utext (UTF-8 text 6). Rows are 24 bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "vog/RequestDetail.h"
#include "vog/TableManager.h"
#include "vog/wygoz.h"

// The offsets follow from the order and sizes: name at 0, count at 8, size at 12, utext at 16, pad
// at 22. GetColumnInfo and the utext test in IsColumnException repeat these numbers, so a changed
// field must be changed there too.
struct ToyRow {
  char name[8];
  std::int32_t count;
  std::uint32_t size;
  char utext[6];
  char pad[2];
};

inline ToyRow MakeToyRow(const char* name, std::int32_t count, std::uint32_t size = 0,
                         const char* utext = "") {
  ToyRow r;
  // Blanks go in first because the copies below bring no terminating zero: "beta" ends up as four
  // letters and four blanks, and an eight-letter name fills the field with no end mark.
  std::memset(&r, ' ', sizeof r);
  std::memcpy(r.name, name, std::strlen(name) < 8 ? std::strlen(name) : 8);
  r.count = count;
  r.size = size;
  std::memcpy(r.utext, utext, std::strlen(utext) < 6 ? std::strlen(utext) : 6);
  return r;
}

class ToyTable : public wygoz {
 public:
  ToyTable(RequestDetail* r, ContextInfo* c, TableManager* m) : wygoz(r, c, m) {
    SetRowSize(sizeof(ToyRow));
    SetAllocationDefault(2);
  }
  // Rows the next samples produce.
  static inline std::vector<ToyRow> rowsToProduce;

  void TakeSample() override {
    // Works on a copy, since AddData takes a writable pointer and the static rows serve later
    // samples as well.
    std::vector<ToyRow> rows = rowsToProduce;
    if (!rows.empty()) AddData(reinterpret_cast<char*>(rows.data()), static_cast<int>(rows.size()));
  }
  unsigned NumColumns() override { return 4; }
  unsigned GetColumnInfo(ColumnInfo* info, int index) override {
    static const ColumnInfo cols[] = {{"name", 0, 8, 9}, {"count", 8, 4, 3}, {"size", 12, 4, 4},
                                      {"utext", 16, 6, 12}};
    // An index outside 0 to 3 leaves info untouched and returns 1.
    if (index < 0 || index >= 4) return 1;
    *info = cols[index];
    return 0;
  }
  int IsColumnException(char* row, char* attribute, _IntfOper oper, char* value) override {
    ToyRow r;
    // Copying into a ToyRow gives aligned integers whatever the alignment of row.
    std::memcpy(&r, row, sizeof r);
    std::string a = attribute;
    // Names are compared in upper case here, although GetColumnInfo reports them in lower case. An
    // unknown name falls through to 0.
    if (a == "NAME") return IsException(oper, row, value, 8);
    if (a == "COUNT") return IsException(oper, r.count, value);
    if (a == "SIZE") return IsException(oper, r.size, value);
    if (a == "UTEXT") return IsException(oper, row + 16, value, 6, IntfDtype_UTF8);
    return 0;
  }
};

class ToyManager : public TableManager {
 public:
  explicit ToyManager(const char* table = "TOY") : TableManager("VYD", table) {}
  wygoz* CreateInstance(RequestDetail* r, ContextInfo* c) override { return new ToyTable(r, c, this); }
};
