// Writes the converter table files of the code-set library, and its alias
// file, from ICU's converters. Only round-trip mappings are taken: a code
// set's bytes for a character and the character for those bytes agree both
// ways, so the tables never map two ways differently.
//
// usage: ucv_gen <output directory>
#include <unicode/ucnv.h>
#include <unicode/uset.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Turns each entry of a fixed list into one binary table file and writes an alias file beside
// them. For every entry, main collects (bytes, code) pairs from ICU, hands them to the builder its
// type selects, and saves the finished image. The builders share one layout: a 1760-byte header
// with index tables at 224 (by high byte of the code) and 736 (by first byte), then a mapping area
// that those tables point into with scaled offsets. Each builder calls header first, because it
// fills the 736 table with 0xFFFF and a later call would erase real entries. The first failure
// ends the program, and files already written stay.
struct Entry {
  // At most 21 characters survive in the header's name field, which is 22 bytes with its
  // terminator.
  const char* file;  // normalised name = file name
  const char* icu;   // ICU converter name
  // Selects the builder in main and is stored in the header: 1 and 8 hold one-byte sets, 2 and 4
  // one- and two-byte sets, 3 sets with longer sequences, 10 the range tables of GB18030.
  int type;
};

// The code pages the LDAP client's charset table names, the vendor code
// page 943 that replaces 932, and one code page of each EBCDIC type.
const Entry kEntries[] = {
    {"ISO88591", "ISO-8859-1", 1},    {"ISO88592", "ISO-8859-2", 1},
    {"ISO88595", "ISO-8859-5", 1},    {"ISO88596", "ISO-8859-6", 1},
    {"ISO88597", "ISO-8859-7", 1},    {"ISO88598", "ISO-8859-8", 1},
    {"ISO88599", "ISO-8859-9", 1},    {"ISO885915", "ISO-8859-15", 1},
    {"437", "ibm-437", 1},            {"850", "ibm-850", 1},
    {"852", "ibm-852", 1},            {"857", "ibm-857", 1},
    {"862", "ibm-862", 1},            {"864", "ibm-864", 1},
    {"866", "ibm-866", 1},            {"869", "ibm-869", 1},
    {"TIS620", "TIS-620", 1},         {"1250", "windows-1250", 1},
    {"1251", "windows-1251", 1},      {"1252", "windows-1252", 1},
    {"1253", "windows-1253", 1},      {"1254", "windows-1254", 1},
    {"1255", "windows-1255", 1},      {"1256", "windows-1256", 1},
    {"EUCJP", "EUC-JP", 3},           {"EUCKR", "EUC-KR", 2},
    {"EUCCN", "EUC-CN", 2},           {"EUCTW", "EUC-TW", 3},
    {"SJIS", "Shift_JIS", 2},         {"943", "ibm-943", 2},
    {"GBK", "GBK", 2},                {"BIG5", "Big5", 2},
    {"949", "windows-949", 2},        {"GB18030", "gb18030", 10},
    {"37", "ibm-37", 8},              {"937", "ibm-937", 4},
};

// Each target must be a file name from kEntries, since nothing else is written for it to lead to.
// UTF8 is the exception: no table is made for it, and the library's tests get a built-in converter
// under that name. The left-hand names must be in normalised form, so "Shift_JIS" is found as
// SHIFTJIS.
const char* kAliases =
    "# Other names of the code sets (normalised name, converter file name)\n"
    "LATIN1 ISO88591\n"
    "LATIN2 ISO88592\n"
    "LATIN9 ISO885915\n"
    "SHIFTJIS SJIS\n"
    "932 943\n"
    "936 GBK\n"
    "950 BIG5\n"
    "54936 GB18030\n"
    "874 TIS620\n"
    "28591 ISO88591\n"
    "65001 UTF8\n"
    "UTF8 UTF8\n";

// One character and its byte sequence. The code fits 16 bits, and for type 4 the shift bytes are
// already removed.
struct Pair {
  std::vector<uint8_t> bytes;
  uint32_t code;
};

// A byte buffer that grows on demand and stores numbers low byte first whatever the host's byte
// order. Gaps skipped by a write read as zero, which the builders rely on for reserved fields and
// padding.
class Image {
 public:
  std::vector<uint8_t> d;
  explicit Image(std::size_t n) : d(n, 0) {}
  // Never shrinks, so fields can be written in any order. It may move the buffer, so pointers into
  // d don't survive a put call.
  void grow(std::size_t n) {
    if (d.size() < n) d.resize(n, 0);
  }
  void put8(std::size_t off, unsigned v) {
    grow(off + 1);
    d[off] = static_cast<uint8_t>(v);
  }
  void put16(std::size_t off, unsigned v) {
    grow(off + 2);
    d[off] = static_cast<uint8_t>(v);
    d[off + 1] = static_cast<uint8_t>(v >> 8);
  }
  void put32(std::size_t off, uint32_t v) {
    put16(off, v & 0xFFFF);
    put16(off + 2, v >> 16);
  }
};

// Offsets stored in the index tables count from here, not from the start of the file. The header
// also records this value at offset 0.
constexpr uint32_t kM = 1760;  // mapping area right after the header

[[noreturn]] void fail(const char* file, const char* why) {
  std::fprintf(stderr, "ucv_gen: %s: %s\n", file, why);
  std::exit(1);
}

// Turns a byte offset from kM into the scaled number stored in a 16-bit field: offset 512 at scale
// 4 becomes 128. The offset must be a multiple of the scale, and 0xFFFF itself is refused because
// the tables use it for "no entry". With scale 4 the last usable offset is 262136.
uint16_t unit(const char* file, std::size_t byte_offset, std::size_t scale) {
  if (byte_offset % scale || byte_offset / scale >= 0xFFFF) fail(file, "table too large for 16-bit numbers");
  return static_cast<uint16_t>(byte_offset / scale);
}

// Walks the converter's round-trip set and encodes each character on its own, so the pairs come
// out in ascending code order. build_multi depends on that order when two pairs compete for one
// lead byte.
std::vector<Pair> round_trip_pairs(const Entry& e) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(e.icu, &err);
  if (U_FAILURE(err)) fail(e.file, "ICU has no such converter");
  USet* set = uset_openEmpty();
  ucnv_getUnicodeSet(cnv, set, UCNV_ROUNDTRIP_SET, &err);
  std::vector<Pair> pairs;
  int32_t n = uset_getItemCount(set);
  for (int32_t i = 0; i < n; ++i) {
    UChar32 lo, hi;
    err = U_ZERO_ERROR;
    uset_getItem(set, i, &lo, &hi, nullptr, 0, &err);
    // Table cells are 16 bits wide, so codes above 0xFFFF are left out.
    for (UChar32 c = lo; c <= hi && c <= 0xFFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      UChar u = static_cast<UChar>(c);
      char out[16];
      err = U_ZERO_ERROR;
      ucnv_reset(cnv);
      int32_t len = ucnv_fromUChars(cnv, out, sizeof out, &u, 1, &err);
      if (U_FAILURE(err) || len <= 0) continue;
      std::vector<uint8_t> b(out, out + len);
      // A shifted converter wraps a lone two-byte character as 0E b1 b2 0F. Only b1 b2 belong in
      // the table; anything still longer than two bytes is dropped by the next line.
      if (e.type == 4 && b.size() == 4 && b[0] == 0x0E && b[3] == 0x0F) b = {b[1], b[2]};
      if (e.type == 4 && b.size() > 2) continue;
      pairs.push_back({b, static_cast<uint32_t>(c)});
    }
  }
  uset_close(set);
  ucnv_close(cnv);
  return pairs;
}

// Fills the fields common to all types. The memcpy and snprintf write straight into the buffer
// without growing it, so the image must already have its 1760 bytes. The name occupies 16 to 37,
// which leaves offset 38 free for build_gb18030.
void header(Image& img, const Entry& e, int type, uint8_t subbyte, uint16_t subchar) {
  img.put32(0, kM);
  std::memcpy(&img.d[8], "ucv", 3);
  std::snprintf(reinterpret_cast<char*>(&img.d[16]), 22, "%s", e.file);
  img.put16(48, type);
  if (type == 8) img.put16(50, 0x1100);
  img.put16(58, subchar);
  img.put8(60, subbyte);
  for (int h = 0; h < 256; ++h) img.put16(736 + 2 * h, 0xFFFF);
}

// Types 1 and 8: forward codes, reverse blocks of bytes.
void build_single(Image& img, const Entry& e, const std::vector<Pair>& pairs) {
  bool ascii = e.type == 1;
  uint8_t subbyte = ascii ? 0x1A : 0x3F;
  header(img, e, e.type, subbyte, 0x001A);
  std::map<int, std::vector<uint8_t>> blocks;
  for (const Pair& p : pairs) {
    if (p.bytes.size() != 1) continue;
    uint8_t b = p.bytes[0];
    if (ascii && (b < 0x80 || p.code < 0x80)) continue;  // the ASCII range is copied as it is
    // The forward side needs no block: the 736 table holds the code itself. For ISO88591, byte E9
    // puts 0x00E9 at 736 + 2 * 233 = 1202.
    img.put16(736 + 2 * b, p.code);
    auto& blk = blocks[p.code >> 8];
    // Characters without a mapping hold the substitute byte, as a one-byte cell has no spare value
    // to mean "none".
    if (blk.empty()) blk.assign(256, subbyte);
    blk[p.code & 0xFF] = b;
  }
  std::size_t at = kM;
  // One block of substitutes comes first and serves every high byte that has no characters. Real
  // blocks then follow at units 64, 128 and so on, being 256 bytes each.
  uint16_t empty = unit(e.file, at - kM, 4);
  img.grow(at + 256);
  std::fill(img.d.begin() + at, img.d.begin() + at + 256, subbyte);
  at += 256;
  for (int h = 0; h < 256; ++h) img.put16(224 + 2 * h, empty);
  for (auto& [h, blk] : blocks) {
    img.put16(224 + 2 * h, unit(e.file, at - kM, 4));
    img.grow(at + 256);
    std::copy(blk.begin(), blk.end(), img.d.begin() + at);
    at += 256;
  }
}

// Types 2 and 4: rows of codes by lead byte, reverse blocks of 16-bit values.
void build_double(Image& img, const Entry& e, const std::vector<Pair>& pairs) {
  bool ascii = e.type == 2;
  header(img, e, e.type, ascii ? 0x1A : 0x6F, 0xFFFF);
  std::map<int, std::vector<uint16_t>> rows;  // lead byte (0: one-byte row) -> row
  std::map<int, std::vector<uint16_t>> blocks;
  // Key 0 is free for the one-byte row because both types refuse low lead bytes below. It always
  // exists and sorts first, so it lands at unit 0.
  rows[0].assign(256, 0xFFFF);
  std::vector<int> cls(256, 0);
  for (const Pair& p : pairs) {
    if (ascii && p.code < 0x80) continue;
    uint16_t value;
    if (p.bytes.size() == 1) {
      uint8_t b = p.bytes[0];
      if (ascii && b < 0x80) continue;
      rows[0][b] = static_cast<uint16_t>(p.code);
      // A byte already seen as a lead byte stays class 2, so the result doesn't depend on which
      // pair came first.
      if (cls[b] == 0) cls[b] = 1;
      value = b;
    } else if (p.bytes.size() == 2) {
      uint8_t b1 = p.bytes[0], b2 = p.bytes[1];
      // Besides keeping key 0 free, this makes every two-byte value at least 0x4000, so a reverse
      // value below 256 can only be a single byte.
      if (ascii ? b1 < 0x80 : b1 <= 0x3F) continue;
      auto& row = rows[b1];
      if (row.empty()) row.assign(256, 0xFFFF);
      row[b2] = static_cast<uint16_t>(p.code);
      cls[b1] = 2;
      value = static_cast<uint16_t>(b1 << 8 | b2);
    } else {
      continue;
    }
    auto& blk = blocks[p.code >> 8];
    if (blk.empty()) blk.assign(256, 0xFFFF);
    blk[p.code & 0xFF] = value;
  }
  // A lead byte's one-byte mapping cannot be read: drop it from the reverse side.
  // (The shifted type reads the two in different modes: no clash there.)
  if (ascii)
    for (auto& [h, blk] : blocks)
      for (auto& v : blk)
        if (v != 0xFFFF && v < 256 && cls[v] == 2) v = 0xFFFF;
  // Classes are 0 for unused, 1 for a single byte and 2 for a lead byte. They are final only after
  // the whole pass over the pairs, which is why the reverse clean-up above can't be done inside
  // that loop.
  for (int b = 128; b < 256; ++b) img.put8(1248 + b, cls[b]);
  std::size_t at = kM;
  for (auto& [lead, row] : rows) {
    // Lead bytes without a row keep the 0xFFFF set by header. Each row takes 512 bytes, so the
    // second one is at unit 128.
    img.put16(736 + 2 * lead, unit(e.file, at - kM, 4));
    for (int i = 0; i < 256; ++i) img.put16(at + 2 * i, row[i]);
    at += 512;
  }
  uint16_t empty = unit(e.file, at - kM, 4);
  for (int i = 0; i < 256; ++i) img.put16(at + 2 * i, 0xFFFF);
  at += 512;
  for (int h = 0; h < 256; ++h) img.put16(224 + 2 * h, empty);
  for (auto& [h, blk] : blocks) {
    img.put16(224 + 2 * h, unit(e.file, at - kM, 4));
    for (int i = 0; i < 256; ++i) img.put16(at + 2 * i, blk[i]);
    at += 512;
  }
}

// Type 3: byte classes, node trees by lead byte, reverse entries with prefixes.
void build_multi(Image& img, const Entry& e, std::vector<Pair> pairs) {
  header(img, e, 3, 0x1A, 0xFFFF);
  std::vector<int> len_of(256, 0);
  std::vector<Pair> kept;
  for (const Pair& p : pairs) {
    uint8_t b = p.bytes[0];
    if (p.code < 0x80 || b < 0x80) continue;
    int n = static_cast<int>(p.bytes.size());
    // The first pair seen fixes the length for its lead byte. This also keeps the tree
    // unambiguous: a node's slots are either all codes or all child numbers.
    if (len_of[b] && len_of[b] != n) continue;  // one length per lead byte
    bool ascii_inside = false;
    for (uint8_t x : p.bytes) ascii_inside |= x < 0x80;
    if (ascii_inside) continue;
    len_of[b] = n;
    kept.push_back(p);
  }
  // The class is the sequence length, or 255 for a byte that starts nothing.
  for (int b = 128; b < 256; ++b) img.put8(1248 + b, len_of[b] ? len_of[b] : 255);
  // Nodes: one per prefix of two or more bytes' sequences.
  std::map<std::string, std::map<uint8_t, uint32_t>> children;  // prefix -> next byte -> code (leaf)
  for (const Pair& p : kept) {
    if (p.bytes.size() == 1) {
      // A one-byte character stores its code where other lead bytes store a node number; the class
      // value 1 tells them apart.
      img.put16(736 + 2 * p.bytes[0], p.code);
      continue;
    }
    for (std::size_t i = 1; i < p.bytes.size(); ++i) {
      std::string pre(p.bytes.begin(), p.bytes.begin() + static_cast<std::ptrdiff_t>(i));
      // For 8F A2 AF, node "8F" gets A2 with a placeholder 0 and node "8F A2" gets AF with the
      // code. The placeholder is replaced by the child's number when the nodes are written.
      children[pre][p.bytes[i]] = i + 1 == p.bytes.size() ? p.code : 0;
    }
  }
  std::map<std::string, uint16_t> node_no;
  std::size_t at = kM;
  // Numbers all nodes before any is written: a prefix sorts ahead of its extensions, so a parent
  // is written before its children and must already know where they go.
  for (auto& [pre, kids] : children) {
    std::size_t count = kids.rbegin()->first - kids.begin()->first + 1;
    node_no[pre] = unit(e.file, at - kM, 4);
    // A node is a count, the first byte value and one 16-bit slot per value in the span, rounded
    // up to a multiple of 4 so unit accepts the next offset. Three slots need 10 bytes and take
    // 12.
    at += (4 + 2 * count + 3) / 4 * 4;
  }
  for (auto& [pre, kids] : children) {
    std::size_t node = kM + 4u * node_no[pre];
    uint8_t first = kids.begin()->first;
    std::size_t count = kids.rbegin()->first - first + 1;
    img.put16(node, count);
    img.put16(node + 2, first);
    for (std::size_t i = 0; i < count; ++i) img.put16(node + 4 + 2 * i, 0xFFFF);
    for (auto& [x, code] : kids) {
      std::string next = pre;
      next += static_cast<char>(x);
      auto it = node_no.find(next);
      img.put16(node + 4 + 2 * (x - first), it != node_no.end() ? it->second : code);
    }
    if (pre.size() == 1) img.put16(736 + 2 * static_cast<uint8_t>(pre[0]), node_no[pre]);
  }
  // Reverse blocks, then the prefix records.
  std::map<std::string, uint16_t> prefix_no;
  std::map<int, std::vector<std::pair<uint16_t, uint16_t>>> blocks;
  std::vector<std::string> prefixes;
  for (const Pair& p : kept) {
    uint16_t pn = 0, v;
    if (p.bytes.size() == 1) {
      v = p.bytes[0];
    } else {
      // A reverse entry has room for only the last two bytes, so whatever precedes them goes to a
      // shared record. 8F A2 AF becomes prefix "8F" and value A2AF; a two-byte character uses the
      // empty prefix, which gets a record too.
      std::string pre(p.bytes.begin(), p.bytes.end() - 2);
      auto it = prefix_no.find(pre);
      if (it == prefix_no.end()) {
        it = prefix_no.emplace(pre, static_cast<uint16_t>(prefixes.size())).first;
        prefixes.push_back(pre);
      }
      pn = it->second;
      v = static_cast<uint16_t>(p.bytes[p.bytes.size() - 2] << 8 | p.bytes.back());
    }
    auto& blk = blocks[p.code >> 8];
    if (blk.empty()) blk.assign(256, {0xFFFF, 0xFFFF});
    blk[p.code & 0xFF] = {pn, v};
  }
  // Writes a block at the current end, moves the end on by its 1024 bytes and returns the block's
  // unit number.
  auto put_block = [&](const std::vector<std::pair<uint16_t, uint16_t>>& blk) {
    uint16_t k = unit(e.file, at - kM, 4);
    for (int i = 0; i < 256; ++i) {
      img.put16(at + 4 * i, blk[i].first);
      img.put16(at + 4 * i + 2, blk[i].second);
    }
    at += 1024;
    return k;
  };
  uint16_t empty = put_block(std::vector<std::pair<uint16_t, uint16_t>>(256, {0xFFFF, 0xFFFF}));
  for (int h = 0; h < 256; ++h) img.put16(224 + 2 * h, empty);
  // Prefix record numbers are relative to M in 16-byte units: renumber.
  std::size_t prefix_base = (at + 1024 * blocks.size() - kM + 15) / 16;
  // Until here the prefix fields are plain indexes. The records come after all the blocks, so
  // their base is worked out from the block count before the first block is written; adding a
  // write in between would put the numbers out of step. Values below 256 are single bytes and keep
  // 0, and 0xFFFF marks an empty cell.
  for (auto& [h, blk] : blocks) {
    for (auto& [pn, v] : blk)
      if (pn != 0xFFFF && v >= 256) pn = unit(e.file, (prefix_base + pn) * 16, 16);
    img.put16(224 + 2 * h, put_block(blk));
  }
  for (std::size_t i = 0; i < prefixes.size(); ++i) {
    std::size_t rec = kM + (prefix_base + i) * 16;
    for (std::size_t j = 0; j < prefixes[i].size(); ++j) img.put8(rec + j, static_cast<uint8_t>(prefixes[i][j]));
    // The length sits in the last two bytes of the 16-byte record, after the prefix bytes.
    img.put16(rec + 14, prefixes[i].size());
  }
}

// Numbers two- and four-byte sequences in one unbroken series. A second byte has 191 positions
// from 40 to FE, so 81 40 is 1 and FE FE is 125 * 191 + 190 + 1 = 24066; 81 30 81 30 then follows
// as 24067. The input must have exactly two or four bytes.
uint32_t gb_linear(const std::vector<uint8_t>& b) {
  if (b.size() == 2) return (b[0] - 0x81) * 191 + (b[1] - 0x40) + 1;
  return 24067 + (b[0] - 0x81) * 12600 + (b[1] - 0x30) * 1260 + (b[2] - 0x81) * 10 + (b[3] - 0x30);
}

// Covers the keys start to end, both included. For kind 2, value is the result for start and the
// rest count up from it; for kind 1 it is the index of start's result in the value table.
struct Range {
  uint32_t start, end, kind, value;
};

// Ranges over (key -> value) pairs in key order: runs where both step by one
// become kind 2, everything else kind 1 with its values in `table`.
std::vector<Range> make_ranges(const std::map<uint32_t, uint32_t>& m, std::vector<uint16_t>* table) {
  std::vector<Range> out;
  auto it = m.begin();
  while (it != m.end()) {
    auto run_end = it;
    auto nx = std::next(run_end);
    while (nx != m.end() && nx->first == run_end->first + 1 && nx->second == run_end->second + 1) {
      run_end = nx;
      ++nx;
    }
    uint32_t len = run_end->first - it->first + 1;
    // Keys 10 to 20 mapping to 100 to 110 become {10, 20, 2, 100}, so key 13 gives 100 + 3.
    // Shorter runs go into the table.
    if (len >= 8) {
      out.push_back({it->first, run_end->first, 2, it->second});
      it = std::next(run_end);
      continue;
    }
    // A table range over consecutive keys, up to the next long linear run.
    Range r{it->first, it->first, 1, static_cast<uint32_t>(table->size())};
    table->push_back(static_cast<uint16_t>(it->second));
    auto prev = it;
    for (++it; it != m.end() && it->first == prev->first + 1; prev = it, ++it) {
      auto probe = it;
      uint32_t lin = 1;
      // Looks ahead from the current key and stops counting at 8. The limit matches the one above,
      // so the run that ends this table range is the one the outer loop then stores as kind 2.
      for (auto q = std::next(probe); q != m.end() && q->first == std::prev(q)->first + 1 &&
                                      q->second == std::prev(q)->second + 1 && lin < 8;
           ++q)
        ++lin;
      if (lin >= 8) break;
      table->push_back(static_cast<uint16_t>(it->second));
      r.end = it->first;
    }
    out.push_back(r);
  }
  return out;
}

void build_gb18030(Image& img, const Entry& e, const std::vector<Pair>& pairs) {
  header(img, e, 10, 0x1A, 0xFFFF);
  std::map<uint32_t, uint32_t> fwd, rev;  // linear number -> code, code -> linear number
  for (const Pair& p : pairs) {
    if (p.code < 0x80 || (p.bytes.size() != 2 && p.bytes.size() != 4)) continue;
    uint32_t l = gb_linear(p.bytes);
    // 0xFFFF must stay unused as a forward key, since the closing range added below takes it.
    if (l < 1 || l > 65534) continue;
    fwd[l] = p.code;
    rev[p.code] = l;
  }
  std::vector<uint16_t> fv, rv;
  std::vector<Range> fr = make_ranges(fwd, &fv), rr = make_ranges(rev, &rv);
  fr.push_back({0xFFFF, 0xFFFF, 0, 0});  // stops every forward walk
  std::vector<uint16_t> w;
  auto put_ranges = [&](const std::vector<Range>& rs) {
    uint32_t at = static_cast<uint32_t>(w.size());
    for (const Range& r : rs) {
      if (r.value > 0xFFFF) fail(e.file, "range value above 16 bits");
      w.insert(w.end(), {static_cast<uint16_t>(r.start), static_cast<uint16_t>(r.end),
                         static_cast<uint16_t>(r.kind), static_cast<uint16_t>(r.value)});
    }
    return at;
  };
  // Bucket k holds the first range that ends at or after key k * 512, or the last range if there
  // is none. A walk for key 600 can start at bucket 1 without missing its range.
  auto put_buckets = [&](const std::vector<Range>& rs) {
    uint32_t at = static_cast<uint32_t>(w.size());
    for (uint32_t k = 0; k < 128; ++k) {
      std::size_t r = 0;
      while (r + 1 < rs.size() && rs[r].end < k * 512) ++r;
      w.push_back(static_cast<uint16_t>(r));
    }
    return at;
  };
  auto put_values = [&](const std::vector<uint16_t>& v) {
    uint32_t at = static_cast<uint32_t>(w.size());
    w.insert(w.end(), v.begin(), v.end());
    return at;
  };
  uint32_t RR = put_ranges(rr), RB = put_buckets(rr), RV = put_values(rv);
  uint32_t FR = put_ranges(fr), FB = put_buckets(fr), FV = put_values(fv);
  const uint32_t g = kM;
  img.put16(38, g);
  // These six fields are positions in w counted in 16-bit words, not bytes; w itself starts 32
  // bytes after g.
  img.put32(g + 0, RR);
  img.put32(g + 4, RB);
  img.put32(g + 8, RV);
  img.put32(g + 16, FR);
  img.put32(g + 20, FB);
  img.put32(g + 24, FV);
  for (std::size_t i = 0; i < w.size(); ++i) img.put16(g + 32 + 2 * i, w[i]);
}

// The file is closed even after a short write, and a failing close counts as failure because
// buffered data may only reach the disk then. The directory must already exist.
bool write_file(const std::string& path, const void* data, std::size_t n) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, n, f) == n;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ucv_gen <output directory>\n");
    return 2;
  }
  std::string dir = argv[1];
  for (const Entry& e : kEntries) {
    std::vector<Pair> pairs = round_trip_pairs(e);
    Image img(1760);
    switch (e.type) {
      case 1:
      case 8:
        build_single(img, e, pairs);
        break;
      case 2:
      case 4:
        build_double(img, e, pairs);
        break;
      case 3:
        build_multi(img, e, pairs);
        break;
      default:
        build_gb18030(img, e, pairs);
    }
    if (!write_file(dir + "/" + e.file, img.d.data(), img.d.size())) fail(e.file, "cannot write");
  }
  if (!write_file(dir + "/aliases", kAliases, std::strlen(kAliases))) fail("aliases", "cannot write");
  return 0;
}
