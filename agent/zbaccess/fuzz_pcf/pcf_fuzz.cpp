// Fuzz target over received PCF data: take-over with translation in both
// byte orders and several character sets, then every reader of the message
// and the iterator, groups entered to any depth, and the iterator's own
// Translate on an untranslated copy. Nothing may be read or written outside
// the message, and every walk must end.
//
// Input: byte 0 picks the descriptor's encoding and CCSID, the rest is the
// message data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/ConfigFacts.h"
#include "foundation/TolvaExceptionHandler.h"
#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"

namespace {

struct Mode {
  std::int32_t encoding;
  std::int32_t ccsid;
};
const Mode kModes[] = {{546, 819}, {273, 500}, {273, 37},  {546, 1208}, {546, 9999},
                       {273, 0},   {546, 0},   {1, 273},   {273, 1047}, {273, 1200}};

// Reads every field of every structure under the cursor, `count` of them,
// entering groups with a copy of the cursor per level.
std::uint64_t Walk(PCFMessageIterator it, std::int32_t count, int depth) {
  std::uint64_t sum = 0;
  for (std::int32_t i = 0; i < count && !it.AtEnd(); ++i) {
    for (std::int32_t v : {it.Type(), it.Parameter(), it.Length(), it.IntegerValue(), it.StringLength(),
                           it.CodedCharSetId()})
      sum += static_cast<std::uint32_t>(v);
    sum += static_cast<std::uint64_t>(it.Integer64Value());
    std::int32_t n = it.Count();
    for (std::int32_t k = 0; k < n && k < 64; ++k) sum += static_cast<std::uint64_t>(it.ListValue(k));
    if (const char* s = it.String()) {
      std::int32_t len = it.StringLength();
      std::int32_t items = it.Type() == 6 ? it.Count() : 1;
      for (std::int64_t k = 0; k < static_cast<std::int64_t>(len) * items; ++k) sum += static_cast<unsigned char>(s[k]);
    }
    if (const std::int32_t* list = it.IntegerList())
      for (std::int32_t k = 0; k < n; ++k) sum += static_cast<std::uint32_t>(list[k]);
    if (it.Type() == 20 && depth < 64) {
      PCFMessageIterator inner = it;
      inner.EnterGroup();
      sum += Walk(inner, n, depth + 1);
    }
    if (it.Next() == 0) break;
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = RAS1_Configure("*:none");
  (void)quiet;
  if (size < 1 || size > (1u << 20)) return 0;
  const Mode& mode = kModes[data[0] % (sizeof kModes / sizeof kModes[0])];
  ConfigFacts::SetConnectionCCSID(819);
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();

  ZBMessage received(data + 1, static_cast<std::int32_t>(size - 1));
  received.SetEncoding(mode.encoding);
  received.SetCodedCharSetId(mode.ccsid);
  ZBMessage untouched(received);

  PCFMessage m(0);
  m << received;
  volatile std::uint64_t sink = Walk(PCFMessageIterator(&m), m.NumberParameters(), 0);
  sink = sink + m.IsWellFormed() + m.IsEvent() + m.ResourceType();
  m.FindStruc(4, 2016);
  char name[265];
  m.ResourceName(name, 264);
  delete[] m.EscapeText();

  // A copy of a received message, as the event and statistics readers take
  // one: translated like the take-over.
  PCFMessage copy(untouched);
  sink = sink + Walk(PCFMessageIterator(&copy), copy.NumberParameters(), 0);

  // The iterator's own Translate, structure by structure, on raw data
  // written into a message's buffer (a copy would be translated already).
  PCFMessage raw(untouched.DataLength());
  if (untouched.DataLength() > 0) std::memcpy(raw.Data(), untouched.Data(), static_cast<std::size_t>(untouched.DataLength()));
  raw.SetDataLength(untouched.DataLength());
  raw.SetEncoding(mode.encoding);
  raw.SetCodedCharSetId(mode.ccsid);
  PCFMessageIterator it(&raw);
  for (std::int32_t i = 0; i < 4096 && it.Offset() >= 0 && it.Offset() < raw.DataLength(); ++i) {
    it.Translate();
    if (it.Next() == 0) break;
  }
  sink = sink + Walk(PCFMessageIterator(&raw), raw.NumberParameters(), 0);
  (void)sink;

  handler->Remove();
  ConfigFacts::Reset();
  return 0;
}
