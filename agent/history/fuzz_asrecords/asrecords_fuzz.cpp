// Fuzz target over accounting and statistics messages: each input is parsed
// by one record kind and every row it gives is built. Nothing may be read or
// written outside the message or the rows, and every walk must end.
//
// Input: byte 0 picks the record kind (164-168 by its value mod 5), the rest
// is the PCF message data in native encoding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "history/GOZChannelStatistics.h"
#include "history/GOZQueueAccounting.h"
#include "history/GOZQueueStatistics.h"
#include "history/GOZZBIAccounting.h"
#include "history/GOZZBIStatistics.h"
#include "vog/RequestDetail.h"
#include "vog/wygoz.h"
#include "zbaccess/PCFMessage.h"

namespace {

// Takes rows and drops them.
class Sink : public wygoz {
 public:
  Sink() : wygoz(Request(), nullptr, nullptr) {}
  void TakeSample() override {}
  unsigned AddData(char* rows, int count) override {
    for (int i = 0; i < count; ++i) sum_ += static_cast<unsigned char>(rows[i]);
    return 0;
  }

 private:
  static RequestDetail* Request() {
    static RequestDetail request;
    return &request;
  }
  unsigned sum_ = 0;
};

template <class Record, class Rows>
void Run(PCFMessage* m, Rows rows) {
  auto record = std::make_unique<Record>();
  record->parsePCF(m);
  rows(*record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  const int kind = data[0] % 5;
  const auto length = static_cast<std::int32_t>(size - 1);
  PCFMessage m(length > 0 ? length : 1);
  if (length > 0) std::memcpy(m.Data(), data + 1, static_cast<std::size_t>(length));
  m.SetDataLength(length);
  Sink sink;
  alignas(8) char row[1024] = {};
  switch (kind) {
    case 0:
      Run<GOZZBIStatistics>(&m, [&](GOZZBIStatistics& r) {
        r.GetData(&sink, row, 0);
        r.GetMessageData(&sink, row, 0);
        r.GetCallData(&sink, row, 0);
      });
      break;
    case 1:
      Run<GOZQueueStatistics>(&m, [&](GOZQueueStatistics& r) {
        r.GetData(&sink, row, 0, "");
        r.GetMessageData(&sink, row, 0, 1);
      });
      break;
    case 2:
      Run<GOZChannelStatistics>(&m, [&](GOZChannelStatistics& r) { r.GetData(&sink, row, 0, nullptr); });
      break;
    case 3:
      Run<GOZZBIAccounting>(&m, [&](GOZZBIAccounting& r) {
        r.GetData(&sink, row, 0);
        r.GetMessageData(&sink, row, 0);
        r.GetCallData(&sink, row, 0);
      });
      break;
    default:
      Run<GOZQueueAccounting>(&m, [&](GOZQueueAccounting& r) {
        r.GetData(&sink, row, "", 0);
        r.GetMessageData(&sink, row, 0, 1);
      });
      break;
  }
  return 0;
}
