// The row copies a filtering history reader keeps: records of one table's
// data size, in file order, owned by the reader.
#ifndef HISTORY_HISTORYROWCOPIES_H
#define HISTORY_HISTORYROWCOPIES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "foundation/Log.h"
#include "history/HistoryFiles.h"

template <typename Row>
class HistoryRowCopies {
 public:
  // Reads the rows of `file` and keeps a copy of those `keep` accepts. No
  // memory for a copy: message 3 with `rowName`, and the rows kept so far
  // stay. Only the newest rows two full files of the table hold are read
  // (HistoryFiles::SkipToNewestOfTwoFullFiles): a copy of each row of a
  // larger file could take all the agent's memory. The older rows are
  // passed over, traced, not told as a want of memory; with `continues`,
  // so is the rest of a record the bound cuts.
  template <typename Keep>
  void ReadAll(HistoryFiles& file, const char* rowName, Keep keep,
               HistoryFiles::RowContinues continues = nullptr) {
    Row row;
    file.SkipToNewestOfTwoFullFiles(static_cast<int>(sizeof row.data), continues);
    while (file.GetNextRow(row.data, static_cast<int>(sizeof row.data)) == 0) {
      if (!keep(row.data)) continue;
      std::unique_ptr<Row> copy(new (std::nothrow) Row(row));
      if (!copy) {
        if (g_log != nullptr) g_log->LogMessage(3, rowName);
        return;
      }
      rows_.push_back(std::move(copy));
    }
  }
  int Count() const { return static_cast<int>(rows_.size()); }
  // Row `index` in file order; null out of range. Valid while the reader lives.
  const Row* At(int index) const {
    return index < 0 || index >= Count() ? nullptr : rows_[static_cast<std::size_t>(index)].get();
  }

 private:
  std::vector<std::unique_ptr<Row>> rows_;
};

// Helpers of the filters: a NUL-terminated request value against a column.
namespace history_filter {
// The value blank-padded to the column's width equals the column.
bool Equal(const char* column, const char* value, std::size_t width);
// The column begins with the value (at most `width` characters of it; a
// null or empty value matches).
bool BeginsWith(const char* column, const char* value, std::size_t width);
// Framework timestamps compared as 16-character texts: -1, 0 or 1.
int CompareTime(const char* column, const char* value);
}  // namespace history_filter

#endif  // HISTORY_HISTORYROWCOPIES_H
