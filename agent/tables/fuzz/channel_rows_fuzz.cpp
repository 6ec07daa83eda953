// Fuzz target: a channel reply as QMCH_DEF turns it into rows. The reply is
// parsed into a channel-detail record, then every attribute that applies to
// whatever type, transport and definition type the reply claims becomes
// rows: exit lists with any commas, blanks and lengths, texts without
// terminators. Every row must be whole: the enumeration name terminated in
// its column, every piece of a list within the value column.
//
// Input: the message data of one reply, taken over as a received message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/ConfigFacts.h"
#include "juv/ras1.h"
#include "requests/VYD_GetChannelInfo.h"
#include "tables/agents/vyd_qmch_def_agent.h"
#include "zbaccess/PCFMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = RAS1_Configure("*:none");
  (void)quiet;
  if (size > (1u << 20)) return 0;
  ConfigFacts::SetConnectionCCSID(819);
  ZBMessage received(data, static_cast<std::int32_t>(size));
  PCFMessage reply(0);
  reply << received;
  auto record = std::make_unique<VYD_GetChannelDetails_Data>();
  int accepted = 0;
  ParseChannelDetails(&reply, "*", record.get(), &accepted);
  vyd_qmch_def_row row;
  std::memset(&row, 0, sizeof row);
  int rows = 0;
  vyd_qmch_def_agent::RecordRows(*record, size % 2 == 0 ? 819 : 0, row, [&](vyd_qmch_def_row& r) {
    if (std::memchr(r.parm_type, '\0', sizeof r.parm_type) == nullptr) std::abort();
    if (std::memchr(r.parm_value, '\0', sizeof r.parm_value) != nullptr) std::abort();
    ++rows;
  });
  if (rows > 75 * 64) std::abort();
  return 0;
}
