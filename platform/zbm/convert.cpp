// Character conversion of message data through ICU.
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "zbm/internal.h"
#include "zbm/pcf.h"

namespace zbm {
namespace detail {
namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr OpenCcsid(int32_t ccsid) {
  // ICU has no table under 5488; 1392 is the same GB18030 character set.
  if (ccsid == 5488) ccsid = 1392;
  if (ccsid <= 0) return nullptr;
  UErrorCode err = U_ZERO_ERROR;
  ConverterPtr c(ucnv_openCCSID(ccsid, UCNV_IBM, &err));
  if (U_FAILURE(err)) return nullptr;
  return c;
}

bool StringConverter(std::vector<uint8_t>& data, int32_t, int32_t fromCcsid, int32_t, int32_t toCcsid) {
  std::string out;
  if (!ConvertCcsid(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), fromCcsid,
                    toCcsid, out))
    return false;
  data.assign(out.begin(), out.end());
  return true;
}

// Commands, replies, events, accounting and statistics messages: every
// integer into the target encoding, every text (nested ones too) into the
// target character set. A message that is not well formed, or a text in a
// set that cannot be converted, leaves the data as it was.
bool PcfConverter(std::vector<uint8_t>& data, int32_t fromEncoding, int32_t fromCcsid, int32_t toEncoding,
                  int32_t toCcsid) {
  pcf::Message m;
  if (!pcf::Decode(data.data(), data.size(), pcf::IsBigEndian(fromEncoding), m)) return false;
  // A text that names its own character set is converted from that set.
  if (!pcf::ConvertTexts(m.params, fromCcsid, toCcsid)) return false;
  data = pcf::Encode(m, pcf::IsBigEndian(toEncoding));
  return true;
}

}  // namespace

void InstallBuiltinConverters(Registry& r) {
  std::lock_guard lk(r.convMu);
  r.converters.clear();
  r.converters[ZBFMT_STRING] = StringConverter;
  r.converters[ZBFMT_ADMIN] = PcfConverter;
  r.converters[ZBFMT_EVENT] = PcfConverter;
}

int32_t ConvertData(std::vector<uint8_t>& data, const char* format8, int32_t fromEnc, int32_t fromCcsid,
                    int32_t toEnc, int32_t toCcsid) {
  FormatConverter conv;
  {
    Registry& r = TheRegistry();
    std::lock_guard lk(r.convMu);
    auto it = r.converters.find(std::string(format8, 8));
    if (it == r.converters.end()) return ZBRC_FORMAT_ERROR;
    conv = it->second;
  }
  if (fromCcsid != toCcsid) {
    if (!OpenCcsid(fromCcsid)) return ZBRC_SOURCE_CCSID_ERROR;
    if (!OpenCcsid(toCcsid)) return ZBRC_TARGET_CCSID_ERROR;
  }
  std::vector<uint8_t> work = data;
  if (!conv(work, fromEnc, fromCcsid, toEnc, toCcsid)) return ZBRC_FORMAT_ERROR;
  data.swap(work);
  return 0;
}

}  // namespace detail

namespace pcf {
namespace {

// CodedCharSetId of text that must not be converted.
constexpr int32_t kCcsidEmbedded = -1000;

// One text from set `from` to set `to`, in place.
bool ConvertText(std::string& text, int32_t from, int32_t to) {
  std::string out;
  if (!ConvertCcsid(text, from, to, out)) return false;
  text.swap(out);
  return true;
}

}  // namespace

bool ConvertTexts(std::vector<Param>& params, int32_t from, int32_t to) {
  bool all = true;
  for (Param& p : params) {
    if (p.type == kGroup) {
      all = ConvertTexts(p.group, from, to) && all;
      continue;
    }
    if ((p.type != kString && p.type != kStringFilter && p.type != kStringList) || p.ccsid == kCcsidEmbedded)
      continue;
    // The set the structure names, else the message's.
    const int32_t source = p.ccsid == 0 ? from : p.ccsid;
    bool converted = true;
    if (p.type != kStringList) {
      converted = ConvertText(p.text, source, to);
    } else {
      // Items share one width, at least the one they had: a set of wider
      // characters makes every item as wide as the widest, padded with the
      // target's blank.
      std::vector<std::string> items = p.strings;
      std::string blank;
      std::size_t width = 0;
      for (std::string& item : items) {
        converted = converted && ConvertText(item, source, to);
        width = std::max(width, item.size());
      }
      converted = converted && ConvertCcsid(" ", source, to, blank) && !blank.empty();
      if (converted) {
        // The encoder rounds items up to four bytes: done here, the room is
        // the target's blanks rather than its single-byte padding.
        width = std::max(Pad4(width), std::size_t(std::max(p.itemLength, 0)));
        for (std::string& item : items)
          while (item.size() < width) item.append(blank, 0, std::min(blank.size(), width - item.size()));
        p.strings.swap(items);
        p.itemLength = int32_t(width);
      }
    }
    if (!converted) {
      all = false;
      continue;
    }
    // A text that named its own set is in the target's now; one that named
    // none follows the message, which is in the target's now too.
    if (p.ccsid != 0) p.ccsid = to;
  }
  return all;
}

}  // namespace pcf

bool ConvertCcsid(std::string_view in, int32_t fromCcsid, int32_t toCcsid, std::string& out) {
  out.clear();
  if (fromCcsid == toCcsid) {
    out.assign(in);
    return true;
  }
  auto from = detail::OpenCcsid(fromCcsid);
  auto to = detail::OpenCcsid(toCcsid);
  if (!from || !to) return false;
  if (in.empty()) return true;
  std::string buf(in.size() * 4 + 16, '\0');
  for (;;) {
    char* target = buf.data();
    const char* source = in.data();
    UErrorCode err = U_ZERO_ERROR;
    ucnv_convertEx(to.get(), from.get(), &target, buf.data() + buf.size(), &source, in.data() + in.size(),
                   nullptr, nullptr, nullptr, nullptr, true, true, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {  // start over with room to spare
      buf.assign(buf.size() * 2, '\0');
      continue;
    }
    if (U_FAILURE(err)) return false;
    out.assign(buf.data(), size_t(target - buf.data()));
    return true;
  }
}

}  // namespace zbm
