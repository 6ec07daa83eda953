// Fuzz target: message data as any application may put it, read by the
// message tables. The first 8 bytes are the descriptor's format, the next
// two pick the character set and how the walk found the headers; the rest
// is the data. The header walk locates what it recognises, then the summary
// columns, the detail rows and the dump read the message, and the field walk
// runs once more with located offsets taken from the input itself, and a
// retry takes the dead-letter header off a copy as got. Every
// read must stay inside the data whatever the headers claim: lengths,
// counts, offsets, a header format with a short message.
#include <cstdint>
#include <cstring>

#include "tables/agents/vyd_qmmsg_data_agent.h"
#include "tables/agents/vyd_qmmsg_det_agent.h"
#include "tables/agents/vyd_qmmsg_sum_agent.h"
#include "tables/common/MessageHeaders.h"
#include "vog/RequestDetail.h"
#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/ZBMessage.h"
#include "zbaccess/ZBOpenQueue.h"

namespace {

RequestDetail* Request(RequestDetail& r, const char* table) {
  r.table = table;
  r.application = "VYD";
  return &r;
}

constexpr std::int32_t kCcsids[] = {1208, 819, 500, 37, 1200, 930, 1392, 0, 5488, 99999};
constexpr const char* kFormats[] = {ZBFMT_DEAD_LETTER_HEADER, ZBFMT_XMIT_Q_HEADER, ZBFMT_DIST_HEADER,
                                    ZBFMT_MD_EXTENSION, ZBFMT_REF_MSG_HEADER, ZBFMT_STRING};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RequestDetail detRequest, dumpRequest;
  static vyd_qmmsg_det_agent* det = new vyd_qmmsg_det_agent(Request(detRequest, "QMMSG_DET"), nullptr, nullptr);
  static vyd_qmmsg_data_agent* dump =
      new vyd_qmmsg_data_agent(Request(dumpRequest, "QMMSG_DATA"), nullptr, nullptr);
  if (size < 10 || size > 0x10000) return 0;
  const std::uint8_t selector = data[8];
  const std::uint8_t located = data[9];
  ZBMessage message(data + 10, static_cast<std::int32_t>(size - 10));
  // A format byte below 6 names one of the header formats; otherwise the
  // first 8 bytes are the format as given.
  if (data[0] < 6)
    message.SetFormat1(kFormats[data[0]]);
  else
    message.SetFormat2(reinterpret_cast<const char*>(data), 8);
  message.SetCodedCharSetId(kCcsids[selector % (sizeof kCcsids / sizeof kCcsids[0])]);
  message.SetEncoding(selector & 0x80 ? 0x111 : 546);
  ZBOpenQueue::LocateHeaders(&message);

  vyd_qmmsg_sum_row sum;
  std::memset(&sum, ' ', sizeof sum);
  vyd_qmmsg_sum_agent::FillMessageColumns(sum, message);

  vyd_qmmsg_det_row row;
  std::memset(&row, 0, sizeof row);
  det->EmitFieldRows(row, message);
  det->ClearCount();

  vyd_qmmsg_data_row chunk;
  std::memset(&chunk, ' ', sizeof chunk);
  ZBMessage converted(data + 10, static_cast<std::int32_t>((size - 10) / 2));
  converted.SetCodedCharSetId(kCcsids[(selector >> 4) % (sizeof kCcsids / sizeof kCcsids[0])]);
  dump->DumpMessage(chunk, message, (selector & 1) ? &converted : nullptr);
  dump->ClearCount();

  // The walk on its own, with header offsets the input chooses.
  MessageDataView view = MessageDataView::Of(message);
  for (int k = 0; k < 5; ++k)
    view.located[k] = (located >> k) & 1 ? static_cast<std::int32_t>(data[k] % 64) * 8 - 8 : -1;
  int fields = 0;
  WalkMessageFields(*message.GetZBMD(), view, row.msgid, row.correlid, [&](const MessageField& f) {
    if (f.at == nullptr || f.length < 0) __builtin_trap();
    ++fields;
  });
  (void)fields;
  // A retry takes the dead-letter header off a message as got, its headers
  // not yet converted (no target: nothing is put).
  static ZBOpenQueue* queue = new ZBOpenQueue(nullptr, "FUZZ.Q", 0, nullptr, nullptr, nullptr);
  ZBMessage got(data + 10, static_cast<std::int32_t>(size - 10));
  std::memcpy(got.GetZBMD(), message.GetZBMD(), sizeof(ZBMD));
  queue->PutRetryMessage(&got, nullptr);
  if (got.DataLength() < 0 || got.DataLength() > static_cast<std::int32_t>(size - 10)) __builtin_trap();
  // Text the walk could not convert leaves its exception behind.
  TolvaExceptionHandler::Get()->Remove();
  return 0;
}
