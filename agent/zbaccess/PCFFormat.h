// Byte layout of PCF messages: the 36-byte header and the typed parameter
// structures, their type codes, field offsets and minimum lengths, and the
// parameter ids the message model itself looks for.
//
// Every integer is 32 bits in the message's integer encoding (native after
// translation). Structures start on 4-byte boundaries in messages we build,
// but received data is outside input, so fields are always read and written
// through memcpy (Load32/Store32), never through casted pointers.
#ifndef ZBACCESS_PCFFORMAT_H
#define ZBACCESS_PCFFORMAT_H

#include <cstdint>
#include <cstring>

namespace pcf {

// Header (ZBCFH) field offsets and size.
inline constexpr std::int32_t kHeaderType = 0;
inline constexpr std::int32_t kHeaderStrucLength = 4;
inline constexpr std::int32_t kHeaderVersion = 8;
inline constexpr std::int32_t kHeaderCommand = 12;
inline constexpr std::int32_t kHeaderMsgSeqNumber = 16;
inline constexpr std::int32_t kHeaderControl = 20;
inline constexpr std::int32_t kHeaderCompCode = 24;
inline constexpr std::int32_t kHeaderReason = 28;
inline constexpr std::int32_t kHeaderParameterCount = 32;
inline constexpr std::int32_t kHeaderLength = 36;
inline constexpr std::int32_t kHeaderWords = 9;

// Header types.
inline constexpr std::int32_t kTypeCommand = 1;
inline constexpr std::int32_t kTypeResponse = 2;
inline constexpr std::int32_t kTypeEvent = 7;

// Structure types.
inline constexpr std::int32_t kInteger = 3;           // ZBCFIN
inline constexpr std::int32_t kString = 4;            // ZBCFST
inline constexpr std::int32_t kIntegerList = 5;       // ZBCFIL
inline constexpr std::int32_t kStringList = 6;        // ZBCFSL
inline constexpr std::int32_t kByteString = 9;        // ZBCFBS
inline constexpr std::int32_t kIntegerFilter = 13;    // ZBCFIF
inline constexpr std::int32_t kStringFilter = 14;     // ZBCFSF
inline constexpr std::int32_t kByteStringFilter = 15; // ZBCFBF
inline constexpr std::int32_t kGroup = 20;            // ZBCFGR
inline constexpr std::int32_t kInteger64 = 23;        // ZBCFIN64
inline constexpr std::int32_t kInteger64List = 25;    // ZBCFIL64

// Fields common to every structure.
inline constexpr std::int32_t kType = 0;
inline constexpr std::int32_t kStrucLength = 4;
inline constexpr std::int32_t kParameter = 8;
// Smallest structure of a type we do not know: Type, StrucLength, Parameter.
inline constexpr std::int32_t kMinUnknown = 12;

// Integer (3): Value at 12, length 16.
inline constexpr std::int32_t kIntegerValue = 12;
inline constexpr std::int32_t kIntegerLength = 16;
// String (4): CodedCharSetId 12, StringLength 16, String 20.
inline constexpr std::int32_t kStringCcsid = 12;
inline constexpr std::int32_t kStringLength = 16;
inline constexpr std::int32_t kStringData = 20;
// Integer list (5): Count 12, Values 16.
inline constexpr std::int32_t kListCount = 12;
inline constexpr std::int32_t kListValues = 16;
// String list (6): CodedCharSetId 12, Count 16, StringLength 20, Strings 24.
inline constexpr std::int32_t kStringListCcsid = 12;
inline constexpr std::int32_t kStringListCount = 16;
inline constexpr std::int32_t kStringListLength = 20;
inline constexpr std::int32_t kStringListData = 24;
// Byte string (9): StringLength 12, String 16.
inline constexpr std::int32_t kBytesLength = 12;
inline constexpr std::int32_t kBytesData = 16;
// Integer filter (13): Operator 12, FilterValue 16, length 20.
inline constexpr std::int32_t kFilterOperator = 12;
inline constexpr std::int32_t kIntegerFilterValue = 16;
inline constexpr std::int32_t kIntegerFilterLength = 20;
// String filter (14): Operator 12, CodedCharSetId 16, FilterValueLength 20, FilterValue 24.
inline constexpr std::int32_t kStringFilterCcsid = 16;
inline constexpr std::int32_t kStringFilterLength = 20;
inline constexpr std::int32_t kStringFilterData = 24;
// Byte-string filter (15): Operator 12, FilterValueLength 16, FilterValue 20.
inline constexpr std::int32_t kBytesFilterLength = 16;
inline constexpr std::int32_t kBytesFilterData = 20;
// Group (20): ParameterCount 12, nested structures from 16.
inline constexpr std::int32_t kGroupCount = 12;
inline constexpr std::int32_t kGroupHeaderLength = 16;
// 64-bit integer (23): Reserved 12, Value 16, length 24.
inline constexpr std::int32_t kInteger64Reserved = 12;
inline constexpr std::int32_t kInteger64Value = 16;
inline constexpr std::int32_t kInteger64Length = 24;
// 64-bit integer list (25): Count 12, Values 16.

// CodedCharSetId of text that must not be converted.
inline constexpr std::int32_t kCcsidEmbedded = -1000;
// The message model's own native integer encoding.
inline constexpr std::int32_t kEncodingNative = 546;

// Parameter ids the message model looks for.
inline constexpr std::int32_t kNamelistName = 2010;   // ZBCA_NAMELIST_NAME
inline constexpr std::int32_t kQMgrName = 2015;       // ZBCA_Q_MGR_NAME
inline constexpr std::int32_t kQName = 2016;          // ZBCA_Q_NAME
inline constexpr std::int32_t kEscapeText = 3014;     // ZBCACF_ESCAPE_TEXT
inline constexpr std::int32_t kChannelName = 3501;    // ZBCACH_CHANNEL_NAME

// Commands whose replies name a resource.
inline constexpr std::int32_t kCmdInquireQMgr = 2;
inline constexpr std::int32_t kCmdInquireQ = 13;
inline constexpr std::int32_t kCmdResetQStats = 17;
inline constexpr std::int32_t kCmdInquireChannel = 25;
inline constexpr std::int32_t kCmdInquireNamelist = 36;
inline constexpr std::int32_t kCmdEscape = 38;
inline constexpr std::int32_t kCmdInquireChannelStatus = 42;
inline constexpr std::int32_t kCmdInquireClusterQMgr = 70;

// Four blanks, the padding of texts and bytes.
inline constexpr std::int32_t kBlankWord = 0x20202020;

// L rounded up to a multiple of 4 (0 for 0).
constexpr std::int32_t Pad4(std::int32_t length) { return (length + 3) & ~3; }

inline std::int32_t Load32(const unsigned char* at) {
  std::int32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
inline void Store32(unsigned char* at, std::int32_t v) { std::memcpy(at, &v, sizeof v); }
inline std::int64_t Load64(const unsigned char* at) {
  std::int64_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
inline void Store64(unsigned char* at, std::int64_t v) { std::memcpy(at, &v, sizeof v); }

// Checks the structure at `s` against its type's minimum, its own length
// fields and the `available` bytes that remain in its bound. Gives its
// StrucLength when it is well formed, 0 when not. A group is checked by its
// 16-byte header only (its extent is GetPCFGroupLength's business). A string
// list of zero-width items may count at most `available` of them. Reads
// native integers and never more than `available` bytes.
std::int32_t CheckedStrucLength(const unsigned char* s, std::int32_t available);

// Offset of the first of the `count` top-level structures behind the header
// of `data` (`length` bytes) with that type and parameter id, each group
// stepped over whole; -1 when there is none before the first malformed one.
std::int32_t FindTopLevel(const unsigned char* data, std::int32_t length, std::int32_t count, std::int32_t type,
                          std::int32_t id);

// Converts the structure at `s` in place from `encoding` (integers) and
// `ccsid` (texts whose own CodedCharSetId is 0) to native integers and the
// connection's character set; a group is converted with every structure
// nested in it. Never touches more than `available` bytes. Gives the bytes
// converted (a group's extent), 0 when the structure is malformed.
// `convertText`: in, whether texts are converted; out, false once a text
// could not be (a MessageTranException is then registered).
std::int32_t TranslateStructure(unsigned char* s, std::int32_t available, std::int32_t encoding,
                                std::int32_t ccsid, bool& convertText);

}  // namespace pcf

#endif  // ZBACCESS_PCFFORMAT_H
