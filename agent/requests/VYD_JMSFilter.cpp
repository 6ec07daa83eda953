#include "requests/VYD_JMSFilter.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/Conversions.h"
#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("VYD_JMSFilter");

namespace {

enum ValueKind { kString, kEnumeration, kEnumerationOrInteger, kEnumerationOrSeconds, kInteger };

struct KeyRow {
  const char* key;
  std::int32_t parameter;
  ValueKind kind;
};

// Keys of the four publish/subscribe tables and the PCF parameter each one
// filters on.
constexpr KeyRow kKeys[] = {
    {"QMTPCST.UTOPICSTR", 2094, kString},
    {"QMTPCST.DEFPRESP", 184, kEnumeration},
    {"QMTPCST.DEFPSIST", 185, kEnumeration},
    {"QMTPCST.DEFPRTY", 6, kEnumerationOrInteger},
    {"QMTPCST.ADMINNODE", 2105, kString},
    {"QMTPCST.DURSUB", 175, kEnumeration},
    {"QMTPCST.MDURMDL", 2096, kString},
    {"QMTPCST.MNDURMDL", 2097, kString},
    {"QMTPCST.PUBCOUNT", 215, kInteger},
    {"QMTPCST.SUBCOUNT", 204, kInteger},
    {"QMTPCDEF.UTOPICSTR", 2094, kString},
    {"QMTPCDEF.DEFPRESP", 184, kEnumeration},
    {"QMTPCDEF.DEFPSIST", 185, kEnumeration},
    {"QMTPCDEF.DEFPRTY", 6, kEnumerationOrInteger},
    {"QMTPCDEF.DURSUB", 175, kEnumeration},
    {"QMTPCDEF.MDURMDL", 2096, kString},
    {"QMTPCDEF.MNDURMDL", 2097, kString},
    {"QMTPCDEF.UTPCDESC", 2093, kString},
    {"QMTPCDEF.ALTDATE", 2027, kString},
    {"QMTPCDEF.ALTTIME", 2028, kString},
    {"QMSUBDEF.SUBID", 7016, kString},
    {"QMSUBDEF.SUBTYPE", 1289, kEnumeration},
    {"QMSUBDEF.DEST", 3154, kString},
    {"QMSUBDEF.DESTCLAS", 1273, kEnumeration},
    {"QMSUBDEF.DESTQMGR", 3153, kString},
    {"QMSUBDEF.DURABLE", 1274, kEnumeration},
    {"QMSUBDEF.EXPIRY", 1244, kEnumerationOrSeconds},
    {"QMSUBDEF.PUBAPPID", 3135, kString},
    {"QMSUBDEF.UTOPICSTR", 2094, kString},
    {"QMSUBDEF.TOPICOBJ", 2092, kString},
    {"QMTPCSUB.UTOPICSTR", 2094, kString},
    {"QMTPCSUB.SUBID", 7016, kString},
    {"QMTPCSUB.DURABLE", 1274, kEnumeration},
    {"QMTPCSUB.SUBTYPE", 1289, kEnumeration},
    {"QMTPCSUB.SUBUSER", 3156, kString},
    {"QMTPCSUB.ACTCONN", 7006, kString},
    {"QMTPCSUB.NUMMSGS", 1290, kInteger},
};

// A key's table is chosen by the first of these names that occurs in it.
constexpr const char* kTables[] = {"QMTPCST", "QMTPCDEF", "QMSUBDEF", "QMTPCSUB"};

struct OperatorRow {
  const char* name;
  std::int32_t code;
};

constexpr OperatorRow kOperators[] = {
    {"JMS_OP_LT", 1},  {"JMS_OP_EQ", 2},  {"JMS_OP_GT", 4},  {"JMS_OP_GE", 6},   {"JMS_OP_NE", 5},   {"JMS_OP_LE", 3},
    {"JMS_OP_LK", 18}, {"JMS_OP_NL", 21}, {"JMS_OP_CT", 10}, {"JMS_OP_EX", 13}, {"JMS_OP_CTG", 26}, {"JMS_OP_EXG", 29},
};

struct EnumRow {
  const char* text;
  std::int32_t value;
};

// The values an enumerated key accepts; a value is looked up here whatever
// its key.
constexpr EnumRow kEnumerations[] = {
    {"QMTPCST.DEFPRESP.ENUM.1", 1},   {"QMTPCST.DEFPRESP.ENUM.2", 2},   {"QMTPCST.DEFPRESP.ENUM.-1", 0},
    {"QMTPCST.DEFPSIST.ENUM.1", 1},   {"QMTPCST.DEFPSIST.ENUM.0", 0},   {"QMTPCST.DEFPSIST.ENUM.-1", -1},
    {"QMTPCST.DURSUB.ENUM.1", 1},     {"QMTPCST.DURSUB.ENUM.2", 2},     {"QMTPCST.DURSUB.ENUM.-1", 0},
    {"QMTPCDEF.DEFPRESP.ENUM.1", 1},  {"QMTPCDEF.DEFPRESP.ENUM.2", 2},  {"QMTPCDEF.DEFPRESP.ENUM.0", 0},
    {"QMTPCDEF.DEFPSIST.ENUM.1", 1},  {"QMTPCDEF.DEFPSIST.ENUM.0", 0},  {"QMTPCDEF.DEFPSIST.ENUM.-1", -1},
    {"QMTPCDEF.DEFPRTY.ENUM.-2", -2}, {"QMTPCDEF.DURSUB.ENUM.1", 1},    {"QMTPCDEF.DURSUB.ENUM.2", 2},
    {"QMTPCDEF.DURSUB.ENUM.0", 0},    {"QMSUBDEF.SUBTYPE.ENUM.1", 1},   {"QMSUBDEF.SUBTYPE.ENUM.2", 2},
    {"QMSUBDEF.SUBTYPE.ENUM.3", 3},   {"QMSUBDEF.DESTCLAS.ENUM.1", 1},  {"QMSUBDEF.DESTCLAS.ENUM.2", 2},
    {"QMSUBDEF.DURABLE.ENUM.1", 1},   {"QMSUBDEF.DURABLE.ENUM.2", 2},   {"QMSUBDEF.EXPIRY.ENUM.-1", -1},
    {"QMTPCSUB.DURABLE.ENUM.1", 1},   {"QMTPCSUB.DURABLE.ENUM.2", 2},   {"QMTPCSUB.SUBTYPE.ENUM.1", 1},
    {"QMTPCSUB.SUBTYPE.ENUM.2", 2},   {"QMTPCSUB.SUBTYPE.ENUM.3", 3},
};

// The key's row, compared exactly and with case; null when none.
const KeyRow* FindKey(const char* key) {
  for (const KeyRow& row : kKeys)
    if (std::strcmp(row.key, key) == 0) return &row;
  return nullptr;
}

// The leading decimal integer (blanks skipped, optional sign), 0 when there
// is none, held to the 32-bit range.
std::int32_t LeadingInteger(const char* text) {
  errno = 0;
  long long v = std::strtoll(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// Tenths of a second of a decimal number of seconds, truncated toward zero
// and held to the 32-bit range.
std::int32_t Tenths(const char* text) {
  // Decimal digits with an optional sign and fraction only: strtod would
  // also read "0x10" as 16 and "inf" or "nan" as numbers, a filter other
  // than the decimal one the requester typed (a decimal reader stops at the
  // "x" and takes 0).
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  const char* digits = p;
  if (*digits == '+' || *digits == '-') ++digits;
  if (!(*digits >= '0' && *digits <= '9') && !(*digits == '.' && digits[1] >= '0' && digits[1] <= '9')) return 0;
  std::string decimal(p, static_cast<std::size_t>(digits - p));
  for (const char* q = digits; (*q >= '0' && *q <= '9') || *q == '.'; ++q) {
    if (*q == '.' && decimal.find('.') != std::string::npos) break;
    decimal += *q;
  }
  double seconds = std::strtod(decimal.c_str(), nullptr);
  // 2.55 seconds must give 25, not 25.4999... rounded the other way.
  double tenths = std::trunc(seconds * 10.0 + (seconds >= 0 ? 1e-9 : -1e-9));
  if (!(tenths == tenths)) return 0;
  if (tenths >= 2147483647.0) return INT32_MAX;
  if (tenths <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(tenths);
}

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

enum class LineRead { kTaken, kStop, kTooLong };

// Reads one line "label value\n" at *cursor into `field`. kStop when the
// label does not follow or the value is empty; kTooLong, with the field
// untouched, when the value does not fit in `capacity` characters.
LineRead ReadLine(const char** cursor, const char* label, char* field, int capacity) {
  const char* p = *cursor;
  while (IsWhite(*p)) ++p;
  std::size_t labelLength = std::strlen(label);
  if (std::strncmp(p, label, labelLength) != 0) return LineRead::kStop;
  p += labelLength;
  const char* end = std::strchr(p, '\n');
  std::size_t length = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
  if (length == 0) return LineRead::kStop;
  if (length > static_cast<std::size_t>(capacity)) return LineRead::kTooLong;
  std::memcpy(field, p, length);
  field[length] = '\0';
  *cursor = p + length;
  return LineRead::kTaken;
}

// The 24 bytes of an id given as its 48 hexadecimal digits; false, with
// nothing read, for a text that is no id.
bool IdBytes(unsigned char bytes[24], const char* text) {
  if (!VYD_IsHexText(text, 48)) return false;
  VYD_CharsToHex(bytes, text, 24, 48);
  return true;
}

// What a comparison with an id text that is no id leaves of the command: no
// id is unequal to it, so "not equal" holds for every object and the filter
// is left out (0); any other comparison holds for none (-1).
int NoId(std::int32_t op) { return op == 5 ? 0 : -1; }

}  // namespace

VYD_JMSFilter::VYD_JMSFilter() {
  gen_[0] = '\0';
  key_[0] = '\0';
  ope_[0] = '\0';
  val_[0] = '\0';
  max_[0] = '\0';
}

int VYD_JMSFilter::parse(const char* text) {
  if (text == nullptr || text[0] != '\n') return 0;
  struct Line {
    const char* label;
    char* field;
    int capacity;
  };
  const Line lines[] = {{"GEN:", gen_, kGenCapacity},
                        {"KEY:", key_, kKeyCapacity},
                        {"OPE:", ope_, kOpeCapacity},
                        {"VAL:", val_, kValCapacity},
                        {"MAX:", max_, kMaxCapacity}};
  for (const Line& line : lines) line.field[0] = '\0';
  const char* cursor = text;
  for (const Line& line : lines) {
    const LineRead read = ReadLine(&cursor, line.label, line.field, line.capacity);
    if (read == LineRead::kStop) break;
    if (read == LineRead::kTooLong) {
      // Cut to its field, a name would name another object (its prefix)
      // and a value would make another comparison: the whole text is
      // refused and nothing of it is kept.
      for (const Line& kept : lines) kept.field[0] = '\0';
      if (RAS1_FLAGS() & RAS1_ERROR)
        RAS1_PRINTF("Filter text refused: the %s value is longer than %d characters\n", line.label, line.capacity);
      return -1;
    }
  }
  if (RAS1_FLAGS() & RAS1_DETAIL) {
    RAS1_PRINTF("GEN:%s", gen_);
    RAS1_PRINTF("KEY:%s", key_);
    RAS1_PRINTF("OPE:%s", ope_);
    RAS1_PRINTF("VAL:%s", val_);
    RAS1_PRINTF("MAX:%s", max_);
  }
  return 1;
}

std::int32_t VYD_JMSFilter::getMax() const { return LeadingInteger(max_); }

std::int32_t VYD_JMSFilter::getKeyId() const {
  for (const char* table : kTables) {
    if (std::strstr(key_, table) == nullptr) continue;
    std::size_t tableLength = std::strlen(table);
    for (const KeyRow& row : kKeys)
      if (std::strncmp(row.key, table, tableLength) == 0 && row.key[tableLength] == '.' &&
          std::strcmp(row.key, key_) == 0)
        return row.parameter;
    return -1;
  }
  return -1;
}

std::int32_t VYD_JMSFilter::getOperator() const {
  for (const OperatorRow& row : kOperators)
    if (std::strcmp(row.name, ope_) == 0) return row.code;
  return -1;
}

int VYD_JMSFilter::getValue(char* text, std::int32_t* number) const {
  const KeyRow* row = FindKey(key_);
  ValueKind kind = row != nullptr ? row->kind : kString;
  switch (kind) {
    case kEnumeration:
    case kEnumerationOrInteger:
    case kEnumerationOrSeconds:
      for (const EnumRow& e : kEnumerations)
        if (std::strcmp(e.text, val_) == 0) {
          *number = e.value;
          return 2;
        }
      if (val_[0] == '\0' || kind == kEnumeration) return -1;
      *number = kind == kEnumerationOrInteger ? LeadingInteger(val_) : Tenths(val_);
      return 2;
    case kInteger:
      if (val_[0] == '\0') return -1;
      *number = LeadingInteger(val_);
      return 2;
    case kString:
      break;
  }
  std::memcpy(text, val_, std::strlen(val_) + 1);
  return 1;
}

int VYD_AppendJMSFilter(PCFMessage* command, const VYD_JMSFilter& filter, JMSFilterCommand kind) {
  if (command == nullptr) return 0;
  char value[VYD_JMSFilter::kValCapacity + 1] = "";
  std::int32_t number = 0;
  std::int32_t key = filter.getKeyId();
  std::int32_t op = filter.getOperator();
  int valueKind = filter.getValue(value, &number);
  if (key <= 0 || op <= 0 || valueKind <= 0) return 0;
  if (valueKind == 2) {
    command->NewFilter3(key, number, op);
    return 1;
  }
  unsigned char bytes[24];
  const bool subscriptionId = key == 7016 && kind != JMSFilterCommand::kTopic;
  const bool connectionId = key == 7006 && kind == JMSFilterCommand::kTopicStatus;
  if (subscriptionId) {
    if (!IdBytes(bytes, value)) return NoId(op);
    command->NewCFBSFilter(key, bytes, 24, op);
    return 1;
  }
  if (connectionId) {
    if (std::strlen(value) > 1 || op == 2) {
      if (!IdBytes(bytes, value)) return NoId(op);
    } else {
      std::memset(bytes, 0, sizeof bytes);
      bytes[0] = ' ';
    }
    command->NewCFBSFilter(key, bytes, 24, op);
    return 1;
  }
  if (key == 2094) {
    // One blank stands for the empty topic string, which cannot be typed.
    if (std::strcmp(value, " ") == 0) value[0] = '\0';
    if (kind == JMSFilterCommand::kTopicStatus) key = 2108;
  }
  command->NewFilter(key, value, static_cast<std::int32_t>(std::strlen(value)), op, 1208);
  return 1;
}
