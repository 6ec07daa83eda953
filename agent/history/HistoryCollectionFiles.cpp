/*
 * Routes the rows of a collection sample to one HistoryFiles writer per table, held in a
 * process-wide map. Append finds or makes the writer, checks the row length and puts the rows in
 * order; both it and CloseAll work under one mutex, so samples of different tables also wait for
 * each other.
 */
#include "history/HistoryCollectionFiles.h"

#include <map>
#include <memory>
#include <mutex>

#include "history/HistoryFiles.h"
#include "juv/ras1.h"

RAS1_UNIT("HistoryCollectionFiles");

namespace {

std::mutex& WritersLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, std::unique_ptr<HistoryFiles>>& Writers() {
  // Never deleted, so the writers are not destroyed at process exit; CloseAll is what closes them.
  static auto* writers = new std::map<std::string, std::unique_ptr<HistoryFiles>>;
  return *writers;
}

}  // namespace

void HistoryCollectionFiles::Append(const char* tableName, int dataLength, const std::string& dictionary,
                                    const char* rows, int count) {
  if (tableName == nullptr || rows == nullptr || count <= 0 || dataLength <= 0) return;
  std::lock_guard<std::mutex> hold(WritersLock());
  // A new table gets an empty slot here, which the next line fills; for a known table the
  // dictionary passed is ignored.
  std::unique_ptr<HistoryFiles>& writer = Writers()[tableName];
  if (!writer) writer = std::make_unique<HistoryFiles>(tableName, dataLength, dictionary);
  if (writer->DataLength() != dataLength) {
    if (RAS1_FLAGS() & RAS1_ERROR)
      RAS1_PRINTF("Rows of %d bytes refused for %s, whose rows have %d\n", dataLength, tableName,
                  writer->DataLength());
    return;
  }
  // The offset is computed as long, since the product could overflow an int; with 1000-byte rows,
  // row 2 starts at byte 2000.
  for (int i = 0; i < count; ++i) writer->PutRow(rows + static_cast<long>(i) * dataLength);
}

void HistoryCollectionFiles::CloseAll() {
  std::lock_guard<std::mutex> hold(WritersLock());
  Writers().clear();
}
