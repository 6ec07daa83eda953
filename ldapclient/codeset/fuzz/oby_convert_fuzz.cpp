// Arbitrary bytes through every converter in both directions, and arbitrary
// converter table images through every converter type: output stays inside
// its area, every call ends, nothing is read outside the table. The same
// bytes also go through the UCS converters of the translation layer, where
// a text taken as UTF-8 must write back as exactly the bytes it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codeset/ldap_xlate.h"
#include "codeset/oby.h"

namespace {

const char* const kNames[] = {"ISO88591", "SJIS", "EUCJP", "EUCTW", "937", "37", "GB18030", "UTF8", "NOSUCH", "BIG5"};

void all_directions(OBYConverter* cv, const uint8_t* data, size_t size) {
  for (size_t room : {size_t{1}, size_t{3}, size * 4 + 8}) {
    std::vector<unsigned char> out(room);
    std::vector<uint16_t> units(room);
    const unsigned char* in = data;
    size_t left = size, free = room;
    unsigned char* op = out.data();
    oby_convert_to_utf8(cv, &in, &left, &op, &free);
    in = data, left = size, free = room, op = out.data();
    oby_convert_from_utf8(cv, &in, &left, &op, &free);
    oby_convert_from_utf8(cv, nullptr, &left, &op, &free);
    in = data, left = size, free = room;
    uint16_t* up = units.data();
    oby_convert_to_ucs2(cv, &in, &left, &up, &free);
    std::vector<uint16_t> u16(size / 2);
    if (!u16.empty()) std::memcpy(u16.data(), data, u16.size() * 2);
    const uint16_t* uin = u16.data();
    left = u16.size(), free = room, op = out.data();
    if (left) oby_convert_from_ucs2(cv, &uin, &left, &op, &free);
    // The wrappers into a code set: the text and its closing shift code
    // stay inside the area, whatever size it has.
    const int area = static_cast<int>(room);
    if (oby_from_utf8(cv, reinterpret_cast<const char*>(data), static_cast<int>(size),
                      reinterpret_cast<char*>(out.data()), area) > area ||
        oby_from_ucs2(cv, u16.data(), static_cast<int>(u16.size()), reinterpret_cast<char*>(out.data()), area) >
            area)
      std::abort();
  }
}

// Only well-formed UTF-8 is read, so what was read writes back unchanged: a
// longer form, a swallowed ASCII byte or a UTF-16 half would not.
void ucs_round_trip(const uint8_t* data, size_t size) {
  unsigned char* units = nullptr;
  unsigned long n = 0;
  int width = 2;
  if (convert_UTF8toUniCode(data, size, &units, &n, &width) != 0) return;
  unsigned char* back = nullptr;
  unsigned long m = 0;
  if (convert_UniCodetoUTF8(units, n, width, &back, &m) != 0 || m != size || std::memcmp(back, data, size) != 0)
    std::abort();
  std::free(back);
  std::free(units);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    setenv("OBYDIR", HMV_CODESET_HOME, 0);
    return oby_initialize() == 0;
  }();
  if (!ready || size < 1) return 0;
  if (data[0] & 0x80) {
    // A table image of the type the low bits name, converting a fixed text.
    std::vector<unsigned char> image(data + 1, data + size);
    if (image.size() < OBY_MIN_TABLE_SIZE) image.resize(OBY_MIN_TABLE_SIZE, 0xFF);
    OBYConverter cv{};
    cv.table = image.data();
    cv.size = static_cast<uint32_t>(image.size());
    cv.type = static_cast<uint16_t>(data[0] & 0x0F);
    static const uint8_t kText[] = "a\x82\xA0\x8F\xA1\xA1\x0E\x45\x45\x0F\x90\x30\x81\x30\xE3\x81\x82\xFF\x80";
    all_directions(&cv, kText, sizeof kText - 1);
    return 0;
  }
  // Each converter's table is read from disk once: opening it per input
  // would spend the run on reading tables, not on converting.
  constexpr std::size_t kCount = sizeof kNames / sizeof kNames[0];
  static OBYConverter* converters[kCount] = {};
  static bool opened[kCount] = {};
  static const bool closer = [] {
    std::atexit([] {
      for (std::size_t i = 0; i < kCount; ++i)
        if (converters[i] != nullptr) oby_close(converters[i]);
    });
    return true;
  }();
  (void)closer;
  const std::size_t which = data[0] % kCount;
  if (!opened[which]) {
    converters[which] = oby_open(kNames[which]);
    opened[which] = true;
  }
  // A fresh copy per input: the shift states start over, the table is shared.
  OBYConverter* cv = converters[which] != nullptr ? oby_copy_converter(converters[which]) : nullptr;
  all_directions(cv, data + 1, size - 1);
  oby_close(cv);
  ucs_round_trip(data + 1, size - 1);
  return 0;
}
