// The queue manager's own PCF codec: command and reply messages of its
// command server, and event messages.
//
// A PCF message is a 36-byte header and typed parameter structures; every
// integer is 32 bits in the byte order of the message's encoding, every
// structure length a multiple of 4, padding bytes blanks (0x20). This codec
// works on a value model (Message / Param) and turns it into bytes and back.
// It is the queue manager's side of the exchange and shares no code with the
// programs that talk to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zbm::pcf {

// Structure types.
enum : int32_t {
  kInteger = 3,
  kString = 4,
  kIntegerList = 5,
  kStringList = 6,
  kByteString = 9,
  kIntegerFilter = 13,
  kStringFilter = 14,
  kByteStringFilter = 15,
  kGroup = 20,
  kInteger64 = 23,
  kInteger64List = 25,
};

// Header types.
enum : int32_t { kCommand = 1, kResponse = 2, kEvent = 7 };

// Encodings of the message descriptor: integers in the machine's order
// (little-endian here) or in network order.
constexpr int32_t kEncodingNative = 546;
constexpr int32_t kEncodingBigEndian = 273;
// True when integers of this encoding are big-endian.
bool IsBigEndian(int32_t encoding);

struct Param {
  int32_t type = kInteger;
  int32_t id = 0;
  int32_t value = 0;                 // kInteger; operator of a filter
  int64_t value64 = 0;               // kInteger64
  int32_t filterValue = 0;           // kIntegerFilter
  int32_t ccsid = 0;                 // kString, kStringList, kStringFilter
  std::string text;                  // kString, kByteString, filters: the bytes without padding
  std::vector<int32_t> ints;         // kIntegerList
  std::vector<int64_t> ints64;       // kInteger64List
  std::vector<std::string> strings;  // kStringList items, each padded to itemLength when encoded
  int32_t itemLength = 0;            // kStringList: item width; 0 = the longest item
  std::vector<Param> group;          // kGroup: the nested structures

  static Param Int(int32_t id, int32_t v);
  static Param Int64(int32_t id, int64_t v);
  // A string of exactly text.size() characters (pad the text first for a fixed width).
  static Param Str(int32_t id, std::string_view text, int32_t ccsid = 0);
  static Param Bytes(int32_t id, std::string_view bytes);
  static Param IntList(int32_t id, std::vector<int32_t> v);
  static Param StrList(int32_t id, std::vector<std::string> v, int32_t itemLength = 0);
  static Param Group(int32_t id, std::vector<Param> nested);
};

struct Header {
  int32_t type = kCommand;
  int32_t strucLength = 36;
  int32_t version = 1;
  int32_t command = 0;
  int32_t msgSeqNumber = 1;
  int32_t control = 1;  // 1 = last message of its set
  int32_t compCode = 0;
  int32_t reason = 0;
  int32_t parameterCount = 0;  // filled by Encode; as read by Decode
};

struct Message {
  Header header;
  std::vector<Param> params;

  // First top-level parameter with this id (any type), or null.
  const Param* Find(int32_t id) const;
};

// First parameter of the list with this id (any type), or null.
const Param* FindParam(const std::vector<Param>& params, int32_t id);

// Bytes of the message; ParameterCount is taken from params.size().
std::vector<uint8_t> Encode(const Message& m, bool bigEndian = false);

// Reads a message. Every count and length is checked against the type's
// minimum, the structure's own length and the bytes that remain; groups
// nest at most 16 deep. False (with a reason in *error) for a malformed
// message; out is then unspecified.
bool Decode(const uint8_t* data, std::size_t size, bool bigEndian, Message& out, std::string* error = nullptr);

// Converts every text of the structures (strings, string lists and string
// filters, in nested groups too) from the character set it names (0: `from`)
// into `to`; a text marked -1000 is not converted. The items of a list are
// padded to one width with the target's blank. False when some text could
// not be converted; that text is left as it was, the others are converted.
bool ConvertTexts(std::vector<Param>& params, int32_t from, int32_t to);

// Rounds up to a multiple of 4.
constexpr std::size_t Pad4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

}  // namespace zbm::pcf
