// Character conversion of message data through ICU.
#include <unicode/ucnv.h>

#include <cstring>
#include <memory>

#include "zbm/internal.h"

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

}  // namespace

void InstallBuiltinConverters(Registry& r) {
  std::lock_guard lk(r.convMu);
  r.converters.clear();
  r.converters[ZBFMT_STRING] = StringConverter;
}

bool ConvertData(std::vector<uint8_t>& data, const char* format8, int32_t fromEnc, int32_t fromCcsid,
                 int32_t toEnc, int32_t toCcsid) {
  FormatConverter conv;
  {
    Registry& r = TheRegistry();
    std::lock_guard lk(r.convMu);
    auto it = r.converters.find(std::string(format8, 8));
    if (it == r.converters.end()) return false;
    conv = it->second;
  }
  std::vector<uint8_t> work = data;
  if (!conv(work, fromEnc, fromCcsid, toEnc, toCcsid)) return false;
  data.swap(work);
  return true;
}

}  // namespace detail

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
