// Fuzz target: what the event code reads from outside. The first byte picks
// the reader: even, the rest is an event message for ParsePCF (both rows
// must stay inside their bounds whatever the structures claim), for the
// event record, the current events it opens or closes (twice, so the second
// meets the first) and the statistics a queue takes from it; odd, the rest
// is a history header dictionary, read with a small data file beside it, and
// every row a reader delivers must fit the copy it fills.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/GOZEventData.h"
#include "engine/QueueResource.h"
#include "history/CurrentEventProcessor.h"
#include "history/HistoryFiles.h"
#include "history/VYD_PureEvents.h"
#include "zbaccess/PCFMessage.h"

namespace {

std::string Directory() {
  char pattern[] = "/tmp/vydfuzzXXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  setenv("WYGOZ_HIST_DIR", pattern, 1);
  static std::string made = pattern;
  std::atexit([] { rmdir(made.c_str()); });
  return pattern;
}

void Event(const uint8_t* data, size_t size) {
  static VYD_PureEvents* events = new VYD_PureEvents();
  auto* message = new PCFMessage(static_cast<std::int32_t>(size) + 64);
  std::memcpy(message->Data(), data, size);
  message->SetDataLength(static_cast<std::int32_t>(size));
  VYD_QMEventPRow row;
  VYD_QMEventHRow history;
  std::memset(&row, ' ', sizeof row);
  std::memset(&history, ' ', sizeof history);
  if (message->HasHeader()) events->ParsePCF(message, &row, &history);
  GOZEventData record;
  record.PCFInit(message);
  if (record.szResourceName[sizeof record.szResourceName - 1] != '\0' ||
      record.szQMgrName[sizeof record.szQMgrName - 1] != '\0' ||
      record.szApplName[sizeof record.szApplName - 1] != '\0' ||
      record.szSubResourceName[sizeof record.szSubResourceName - 1] != '\0')
    std::abort();
  {
    std::vector<PCFMessage*> received{message, message};
    CurrentEventProcessor current(nullptr, &received, nullptr, nullptr, nullptr);
    current.MaintainCurrentEvents();
  }
  QueueResource queue("Q", 1, 1, "", "", nullptr, 1);
  queue.ApplyQueueStatistics(message);
  delete message;
}

void Header(const std::string& dir, const uint8_t* data, size_t size) {
  FILE* header = std::fopen((dir + "/QMQ_LH.hdr").c_str(), "wb");
  FILE* rows = std::fopen((dir + "/QMQ_LH").c_str(), "wb");
  if (header == nullptr || rows == nullptr) std::abort();
  std::fwrite(data, 1, size, header);
  std::string filler(9000, 'r');
  std::fwrite(filler.data(), 1, filler.size(), rows);
  std::fclose(header);
  std::fclose(rows);
  HistoryFiles reader("QMQ_LH");
  if (reader.RowLength() > HistoryFiles::kRowBuffer) std::abort();
  if (reader.DataOffset() + reader.DataLength() > reader.RowLength() && reader.RowLength() > 0) std::abort();
  char copy[612];
  while (reader.GetNextRow(copy, sizeof copy) == 0) {
  }
  std::remove((dir + "/QMQ_LH.hdr").c_str());
  std::remove((dir + "/QMQ_LH").c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = Directory();
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    Event(data + 1, size - 1);
  } else {
    Header(dir, data + 1, size - 1);
  }
  return 0;
}
