// The operations every generated table part shares. The generator writes,
// per table, the row record, the catalogue and thin overrides that call these
// with the table's description; the logic lives here once.
#pragma once

#include <cstdint>

#include "juv/ras1.h"
#include "vog/TableManager.h"
#include "vog/wygoz.h"

// Registration could not allocate the table manager.
inline constexpr unsigned kTableNoManagerStorage = 0x21060002;
// GetColumnInfo was asked for an index outside the catalogue.
inline constexpr unsigned kTableBadColumnIndex = 0x21060007;

// One column of a generated catalogue.
struct TableColumn {
  const char* name;         // lower case, as GetColumnInfo reports it
  const char* attribute;    // upper case, as filters name it
  std::uint16_t offset;
  std::uint16_t length;
  std::uint16_t type;       // 3, 4, 9 or 12, as GetColumnInfo reports it
  std::uint16_t testType;   // type the attribute test uses (12 for a UTF-8 test of a type-9 column,
                            // kHexTextTest for hexadecimal text)
};

// The attribute test of a type-9 column of hexadecimal digits (connection
// ids): the column holds upper-case digits, and a condition's value is
// compared in that form, so "ab01" finds the row of "AB01".
inline constexpr std::uint16_t kHexTextTest = 109;

// Turns the hexadecimal digits a-f of a terminated text into A-F, the one
// form in which the tables show and compare connection ids.
void UpperHexDigits(char* text);

// A table as data. Generated once per table; lives for the whole process.
struct TableDescription {
  const char* application;
  const char* table;
  const char* baseClass;       // "vyd_<table>_base", for PrintSelf
  const char* traceLevel;      // "VOG130", or as the description names it ("1.2")
  unsigned rowSize;
  unsigned allocationDefault;
  unsigned numColumns;
  const TableColumn* columns;  // numColumns entries, in row order
  bool tracedVariant;          // registration traced, EventArrived_vyd_<table>
  RAS1_Unit& unit;             // the table part's own trace unit
};

// Entry and exit events (flow flag) of one generated operation; the exit
// event carries the status when one was set.
class TableTrace {
 public:
  TableTrace(RAS1_Unit& unit, int line, const char* function);
  ~TableTrace();
  TableTrace(const TableTrace&) = delete;
  TableTrace& operator=(const TableTrace&) = delete;
  void SetStatus(unsigned status) {
    status_ = status;
    hasStatus_ = true;
  }

 private:
  RAS1_Unit& unit_;
  const char* function_;  // static text
  bool on_;               // flow was on at entry
  bool hasStatus_ = false;
  unsigned status_ = 0;
};

// Fills *info with column `index`, or returns kTableBadColumnIndex and leaves
// it untouched.
unsigned TemplateGetColumnInfo(const TableDescription& table, ColumnInfo* info, int index);

// Tests one condition on one row through the framework's IsException for
// the column the attribute names (exact, case-sensitive match with the
// upper-case column name). 0 for an attribute that is no column.
int TemplateIsColumnException(const TableDescription& table, wygoz& object, char* row,
                              char* attribute, _IntfOper oper, char* value);

// The trace dump of a table object: nothing unless the table unit's state
// flag (0x10) is on.
void TemplatePrintSelf(const TableDescription& table, wygoz& object);

// Offers the rows to every object of the manager open when the push begins
// (null: table not registered, returns 0), each in turn while no other
// thread uses it; the table's lock is not held meanwhile. Returns the last
// non-zero Dispatch status, else 0.
unsigned TemplateEventArrived(TableManager* manager, char* rows, int count);
