// PCF encoder and decoder of the queue manager.
#include "zbm/pcf.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zbm::pcf {
namespace {

// Bounds the recursion of Reader::Structure, whose input chooses the nesting. Top-level parameters
// are read at depth 0, so sixteen groups may sit one inside another and a seventeenth is refused.
constexpr int kMaxDepth = 16;

uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }
uint64_t Swap64(uint64_t v) { return __builtin_bswap64(v); }

// Appends fields to a growing buffer in the byte order asked for. It keeps no count of structures
// or lengths: Write must state a length that equals the bytes it then appends.
class Writer {
 public:
  // Swapping is needed only when the wanted order differs from the machine's: on a little-endian
  // machine bigEndian = true swaps and false does not.
  explicit Writer(bool bigEndian) : swap_(bigEndian != (std::endian::native == std::endian::big)) {}

  void I32(int32_t v) {
    uint32_t u = uint32_t(v);
    if (swap_) u = Swap32(u);
    Raw(&u, 4);
  }
  void I64(int64_t v) {
    uint64_t u = uint64_t(v);
    if (swap_) u = Swap64(u);
    Raw(&u, 8);
  }
  // Text then blanks up to width.
  void Padded(std::string_view s, std::size_t width) {
    // Cuts a text longer than width. That matters for string lists, whose given item length may be
    // shorter than an item.
    Raw(s.data(), std::min(s.size(), width));
    if (s.size() < width) out_.insert(out_.end(), width - s.size(), uint8_t(' '));
  }
  void Raw(const void* p, std::size_t n) {
    // An empty string_view may carry a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (n == 0) return;
    const std::size_t at = out_.size();
    out_.resize(at + n);
    std::memcpy(out_.data() + at, p, n);
  }
  std::vector<uint8_t>& Out() { return out_; }

 private:
  bool swap_;
  std::vector<uint8_t> out_;
};

// Appends one parameter, and for a group everything below it. Each structure begins with type,
// length and id, and the reader finds the next one by that length.
void Write(Writer& w, const Param& p) {
  switch (p.type) {
    case kInteger:
      w.I32(kInteger), w.I32(16), w.I32(p.id), w.I32(p.value);
      break;
    case kString:
      // The structure length counts the padding, the string length does not: "ABCDE" gives 20 + 8
      // = 28 with a string length of 5, so a reader drops the three blanks.
      w.I32(kString), w.I32(int32_t(20 + Pad4(p.text.size()))), w.I32(p.id), w.I32(p.ccsid);
      w.I32(int32_t(p.text.size()));
      w.Padded(p.text, Pad4(p.text.size()));
      break;
    case kIntegerList:
      w.I32(kIntegerList), w.I32(int32_t(16 + 4 * p.ints.size())), w.I32(p.id), w.I32(int32_t(p.ints.size()));
      for (int32_t v : p.ints) w.I32(v);
      break;
    case kStringList: {
      // A positive itemLength fixes the width; zero or a negative value takes the longest item.
      // "AB" and "ABCDE" without a width give 5, padded to 8, and a structure of 24 + 2 * 8 = 40
      // bytes.
      std::size_t item = std::size_t(std::max(p.itemLength, 0));
      if (item == 0)
        for (const auto& s : p.strings) item = std::max(item, s.size());
      // Items of length 0 would take no room, and a reader bounds their count
      // by the structure: a list of empty names goes out as blank items.
      if (item == 0 && !p.strings.empty()) item = 4;
      item = Pad4(item);
      w.I32(kStringList), w.I32(int32_t(24 + item * p.strings.size())), w.I32(p.id), w.I32(p.ccsid);
      w.I32(int32_t(p.strings.size())), w.I32(int32_t(item));
      for (const auto& s : p.strings) w.Padded(s, item);
      break;
    }
    case kByteString:
      w.I32(kByteString), w.I32(int32_t(16 + Pad4(p.text.size()))), w.I32(p.id), w.I32(int32_t(p.text.size()));
      w.Padded(p.text, Pad4(p.text.size()));
      break;
    case kIntegerFilter:
      w.I32(kIntegerFilter), w.I32(20), w.I32(p.id), w.I32(p.value), w.I32(p.filterValue);
      break;
    case kStringFilter:
      w.I32(kStringFilter), w.I32(int32_t(24 + Pad4(p.text.size()))), w.I32(p.id), w.I32(p.value);
      w.I32(p.ccsid), w.I32(int32_t(p.text.size()));
      w.Padded(p.text, Pad4(p.text.size()));
      break;
    case kByteStringFilter:
      w.I32(kByteStringFilter), w.I32(int32_t(20 + Pad4(p.text.size()))), w.I32(p.id), w.I32(p.value);
      w.I32(int32_t(p.text.size()));
      w.Padded(p.text, Pad4(p.text.size()));
      break;
    case kGroup:
      // The length covers the group's own 16 bytes only. Its members follow as structures of their
      // own, and the count tells a reader how many belong to it.
      w.I32(kGroup), w.I32(16), w.I32(p.id), w.I32(int32_t(p.group.size()));
      for (const auto& n : p.group) Write(w, n);
      break;
    case kInteger64:
      // The zero word fills offset 12, so that the 64-bit value starts at offset 16, where the
      // reader takes it.
      w.I32(kInteger64), w.I32(24), w.I32(p.id), w.I32(0), w.I64(p.value64);
      break;
    case kInteger64List:
      w.I32(kInteger64List), w.I32(int32_t(16 + 8 * p.ints64.size())), w.I32(p.id);
      w.I32(int32_t(p.ints64.size()));
      for (int64_t v : p.ints64) w.I64(v);
      break;
    default:
      break;  // not a structure this codec writes
  }
}

// Decodes from a buffer it does not own, which must outlive it. The field readers check no bounds;
// Structure proves that a range lies inside the buffer before it calls them.
class Reader {
 public:
  Reader(const uint8_t* d, std::size_t n, bool bigEndian, std::string* err)
      : d_(d), n_(n), swap_(bigEndian != (std::endian::native == std::endian::big)), err_(err) {}

  int32_t I32(std::size_t at) const {
    uint32_t u;
    // Copied rather than read through a cast pointer, because the caller's buffer may have any
    // alignment.
    std::memcpy(&u, d_ + at, 4);
    return int32_t(swap_ ? Swap32(u) : u);
  }
  int64_t I64(std::size_t at) const {
    uint64_t u;
    std::memcpy(&u, d_ + at, 8);
    return int64_t(swap_ ? Swap64(u) : u);
  }
  std::string Text(std::size_t at, std::size_t len) const { return std::string(reinterpret_cast<const char*>(d_ + at), len); }

  // Returns false so that a check can report and leave in one statement. Group callers pass the
  // false on without another Fail, so the text of the innermost failure is kept.
  bool Fail(const std::string& why) const {
    if (err_) *err_ = why;
    return false;
  }

  // Reads one structure at *pos (advancing it) into p; depth counts groups.
  bool Structure(std::size_t& pos, Param& p, int depth) const {
    // Cannot wrap: pos starts within the buffer and moves only by lengths already checked against
    // what is left.
    const std::size_t left = n_ - pos;
    if (left < 12) return Fail("structure header past the end at offset " + std::to_string(pos));
    p.type = I32(pos);
    const int32_t len = I32(pos + 4);
    p.id = I32(pos + 8);
    // Size of the fixed fields of each type. Once len is known to reach it, the second switch may
    // read those fields without further checks.
    std::size_t min = 0;
    switch (p.type) {
      case kInteger: min = 16; break;
      case kString: min = 20; break;
      case kIntegerList: min = 16; break;
      case kStringList: min = 24; break;
      case kByteString: min = 16; break;
      case kIntegerFilter: min = 20; break;
      case kStringFilter: min = 24; break;
      case kByteStringFilter: min = 20; break;
      case kGroup: min = 16; break;
      case kInteger64: min = 24; break;
      case kInteger64List: min = 16; break;
      default: return Fail("unknown structure type " + std::to_string(p.type) + " at offset " + std::to_string(pos));
    }
    // The signed comparison comes first, so a negative length is refused before it is converted to
    // an unsigned size.
    if (len < int32_t(min) || len % 4 != 0 || std::size_t(len) > left)
      return Fail("bad length " + std::to_string(len) + " of type " + std::to_string(p.type) + " at offset " +
                  std::to_string(pos));
    const std::size_t s = pos, L = std::size_t(len);
    // Counts are widened to 64 bits before they are multiplied: 1073741824 integers of 4 bytes
    // would wrap to 0 in 32 bits and pass.
    auto fits = [&](std::size_t fixed, int64_t varBytes) {
      return varBytes >= 0 && uint64_t(fixed) + uint64_t(varBytes) <= L;
    };
    switch (p.type) {
      case kInteger: p.value = I32(s + 12); break;
      case kString: {
        p.ccsid = I32(s + 12);
        const int32_t sl = I32(s + 16);
        if (!fits(20, sl)) return Fail("string length " + std::to_string(sl) + " beyond its structure");
        p.text = Text(s + 20, std::size_t(sl));
        break;
      }
      case kIntegerList: {
        const int32_t c = I32(s + 12);
        if (!fits(16, int64_t(c) * 4)) return Fail("integer count " + std::to_string(c) + " beyond its structure");
        for (int32_t i = 0; i < c; ++i) p.ints.push_back(I32(s + 16 + 4 * std::size_t(i)));
        break;
      }
      case kStringList: {
        p.ccsid = I32(s + 12);
        const int32_t c = I32(s + 16), il = I32(s + 20);
        // Items of length 0 take no room: bound their count by the structure too.
        if (c < 0 || il < 0 || !fits(24, int64_t(c) * il) || std::size_t(c) > L)
          return Fail("string list beyond its structure");
        // Kept so that encoding the list again uses the same item width.
        p.itemLength = il;
        // Items keep their padding: "AB" in a width of 4 comes back with two trailing blanks.
        for (int32_t i = 0; i < c; ++i) p.strings.push_back(Text(s + 24 + std::size_t(i) * std::size_t(il), std::size_t(il)));
        break;
      }
      case kByteString: {
        const int32_t sl = I32(s + 12);
        if (!fits(16, sl)) return Fail("byte string length beyond its structure");
        p.text = Text(s + 16, std::size_t(sl));
        break;
      }
      case kIntegerFilter:
        p.value = I32(s + 12);
        p.filterValue = I32(s + 16);
        break;
      case kStringFilter: {
        p.value = I32(s + 12);
        p.ccsid = I32(s + 16);
        const int32_t sl = I32(s + 20);
        if (!fits(24, sl)) return Fail("filter value beyond its structure");
        p.text = Text(s + 24, std::size_t(sl));
        break;
      }
      case kByteStringFilter: {
        p.value = I32(s + 12);
        const int32_t sl = I32(s + 16);
        if (!fits(20, sl)) return Fail("filter value beyond its structure");
        p.text = Text(s + 20, std::size_t(sl));
        break;
      }
      case kInteger64: p.value64 = I64(s + 16); break;
      case kInteger64List: {
        const int32_t c = I32(s + 12);
        if (!fits(16, int64_t(c) * 8)) return Fail("64-bit count beyond its structure");
        for (int32_t i = 0; i < c; ++i) p.ints64.push_back(I64(s + 16 + 8 * std::size_t(i)));
        break;
      }
      case kGroup: {
        if (depth >= kMaxDepth) return Fail("groups nested too deep");
        const int32_t c = I32(s + 12);
        // Steps over the group header alone, so that pos stands at the first member. With 30 bytes
        // left after it, a count of 2 passes the check below (24 bytes) and 3 does not (36).
        pos += 16;
        // Each nested structure takes at least 12 bytes: a count beyond that cannot be met.
        if (c < 0 || uint64_t(c) * 12 > n_ - pos) return Fail("group count " + std::to_string(c) + " beyond the message");
        for (int32_t i = 0; i < c; ++i) {
          Param n;
          if (!Structure(pos, n, depth + 1)) return false;
          p.group.push_back(std::move(n));
        }
        // Leaves before the common advance below, since reading the members has already moved pos
        // past them.
        return true;
      }
    }
    pos += L;
    return true;
  }

 private:
  const uint8_t* d_;
  std::size_t n_;
  bool swap_;
  std::string* err_;
};

}  // namespace

// Only the low four bits decide: 273 (0x111) is big-endian, 546 (0x222) is not.
bool IsBigEndian(int32_t encoding) { return (encoding & 0x0F) == 1; }

Param Param::Int(int32_t id, int32_t v) {
  Param p;
  p.type = kInteger, p.id = id, p.value = v;
  return p;
}
Param Param::Int64(int32_t id, int64_t v) {
  Param p;
  p.type = kInteger64, p.id = id, p.value64 = v;
  return p;
}
Param Param::Str(int32_t id, std::string_view text, int32_t ccsid) {
  Param p;
  p.type = kString, p.id = id, p.text = std::string(text), p.ccsid = ccsid;
  return p;
}
// Bytes share the text field with strings; zero bytes are kept, as the length comes from the view.
Param Param::Bytes(int32_t id, std::string_view bytes) {
  Param p;
  p.type = kByteString, p.id = id, p.text = std::string(bytes);
  return p;
}
Param Param::IntList(int32_t id, std::vector<int32_t> v) {
  Param p;
  p.type = kIntegerList, p.id = id, p.ints = std::move(v);
  return p;
}
// An itemLength of 0 leaves the width to Write, which then takes the longest item.
Param Param::StrList(int32_t id, std::vector<std::string> v, int32_t itemLength) {
  Param p;
  p.type = kStringList, p.id = id, p.strings = std::move(v), p.itemLength = itemLength;
  return p;
}
Param Param::Group(int32_t id, std::vector<Param> nested) {
  Param p;
  p.type = kGroup, p.id = id, p.group = std::move(nested);
  return p;
}

// The first match wins when an id occurs twice, and members of groups are not searched. The
// pointer leads into params and is valid only while that vector is unchanged.
const Param* FindParam(const std::vector<Param>& params, int32_t id) {
  for (const auto& p : params)
    if (p.id == id) return &p;
  return nullptr;
}

const Param* Message::Find(int32_t id) const { return FindParam(params, id); }

// The header's strucLength and parameterCount are not used: the length is written as 36 (nine
// 4-byte fields) and the count is taken from params, so a caller need not keep them in step.
std::vector<uint8_t> Encode(const Message& m, bool bigEndian) {
  Writer w(bigEndian);
  const Header& h = m.header;
  w.I32(h.type), w.I32(36), w.I32(h.version), w.I32(h.command), w.I32(h.msgSeqNumber);
  w.I32(h.control), w.I32(h.compCode), w.I32(h.reason), w.I32(int32_t(m.params.size()));
  for (const auto& p : m.params) Write(w, p);
  // Out returns a reference, so without the move the whole buffer would be copied.
  return std::move(w.Out());
}

// Clears out first. On failure it may hold the header and the parameters read so far, so use it
// only when the result is true; error is written only on failure.
bool Decode(const uint8_t* data, std::size_t size, bool bigEndian, Message& out, std::string* error) {
  Reader r(data, size, bigEndian, error);
  out = Message{};
  if (!data || size < 36) return r.Fail("shorter than the 36-byte header");
  Header& h = out.header;
  h.type = r.I32(0), h.strucLength = r.I32(4), h.version = r.I32(8), h.command = r.I32(12);
  h.msgSeqNumber = r.I32(16), h.control = r.I32(20), h.compCode = r.I32(24), h.reason = r.I32(28);
  h.parameterCount = r.I32(32);
  if (h.strucLength != 36) return r.Fail("header length " + std::to_string(h.strucLength));
  // The size check above keeps size - 36 from wrapping. Every structure takes at least 12 bytes,
  // so an impossible count is refused before the loop.
  if (h.parameterCount < 0 || uint64_t(h.parameterCount) * 12 > size - 36)
    return r.Fail("parameter count " + std::to_string(h.parameterCount) + " beyond the message");
  std::size_t pos = 36;
  for (int32_t i = 0; i < h.parameterCount; ++i) {
    Param p;
    if (!r.Structure(pos, p, 0)) return false;
    out.params.push_back(std::move(p));
  }
  // Bytes after the last counted parameter are not examined and do not make the message fail.
  return true;
}

}  // namespace zbm::pcf
