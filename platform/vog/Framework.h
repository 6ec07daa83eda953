// Internal state of the framework stand-in: the table registry, loader,
// command callbacks, product and node settings, the shutdown latch and the
// test clock. Not for agents: they use goz.h, wygoz.h and TableManager.h.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vog/TableManager.h"
#include "vog/goz.h"

namespace vog {

struct FrameworkState {
  std::mutex mutex;  // guards everything below
  std::map<std::string, TableManager*> tables;  // by upper-case table name
  std::vector<TableManager*> retired;  // unregistered by a test reset; kept alive
  GOZ_AgentLoader loader = nullptr;
  std::map<std::string, GOZ_TableInit> offered;  // by upper-case table name
  std::map<std::string, GOZ_CommandCallback> callbacks;  // by application
  std::map<std::string, std::string> products;           // product -> version
  std::string affinity;
  std::string nodeType;
  std::string subsystemId;
  std::string hostname;
  long fixedClockSeconds = 0;  // test clock; 0 = the real one
  int fixedClockMillis = 0;
};

FrameworkState& State();

// The registered manager of a table (case-insensitive name), or null.
TableManager* FindTable(const std::string& table);
// The registered tables, sorted by name.
std::vector<TableManager*> RegisteredTables();

// The callback for the application, or null.
GOZ_CommandCallback FindCallback(const std::string& application);
// The first registered application and its callback; false when none.
bool FirstCallback(std::string* application, GOZ_CommandCallback* callback);

// One sample the way the framework runs it: takes the object for use,
// forgets old rows, calls TakeSample, dispatches the rows it inserted and
// forgets them. Returns the Dispatch status.
unsigned RunSample(wygoz* object);

// Registers an offered table unless it is registered already. Returns 0
// when the table is registered afterwards, else the registration's status
// (0x21060002 style) or -1 when nothing offers the table.
long RegisterOffered(const std::string& table);

// Clears the shutdown latch (tests only).
void ResetShutdown();

// True for a column that holds a 32-bit integer (signed or unsigned).
bool IsIntegerColumn(const ColumnInfo& column);
// Converts a condition's text to the integer an integer column compares
// with; false (and *out 0) when the text is no integer of the column's kind.
bool IntegerForColumn(const ColumnInfo& column, const std::string& value, std::int32_t* out);

// Closes the requests the prompt keeps open (`watch`); before the tables'
// managers shut down, so no watch keeps a closed object.
void CloseWatches();

}  // namespace vog
