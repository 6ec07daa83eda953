/*
 * Loads the rows of one request while constructing, by running the base reader through a filter on
 * fixed column offsets.
 */
#include "history/QueueHistoryFiles.h"

namespace {
constexpr std::size_t kOriginNode = 0, kOriginNodeWidth = 128;
constexpr std::size_t kQueue = 176, kQueueWidth = 48;
constexpr std::size_t kStart = 224;
}  // namespace

QueueHistoryFiles::QueueHistoryFiles(const char* originNode, const char* queue, const char* start, const char* end)
    : HistoryFiles("QMQ_LH") {
  using namespace history_filter;
  // Both time bounds are inclusive. The lambda refers to the constructor's parameters, which
  // outlive this call.
  rows_.ReadAll(*this, "QLHRow", [&](const char* row) {
    return Equal(row + kOriginNode, originNode, kOriginNodeWidth) && BeginsWith(row + kQueue, queue, kQueueWidth) &&
           CompareTime(row + kStart, start) >= 0 && CompareTime(row + kStart, end) <= 0;
  });
}
