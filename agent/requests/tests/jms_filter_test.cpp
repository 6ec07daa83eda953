// The filter text of the publish/subscribe situations: how it is split into
// its five fields, what each getter makes of them, and the one PCF filter
// parameter each command carries for it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "requests/VYD_JMSFilter.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/PCFMessageIterator.h"

namespace {

using namespace pcf;

// Builds a filter text with the leading line feed that parse requires. The first null value ends
// it, so a null VAL also drops MAX: G, K, O, null, null becomes a line feed, then GEN:G, KEY:K and
// OPE:O, each on its own line.
std::string Text(const char* gen, const char* key, const char* ope, const char* val, const char* max) {
  std::string t = "\n";
  const char* labels[] = {"GEN:", "KEY:", "OPE:", "VAL:", "MAX:"};
  const char* values[] = {gen, key, ope, val, max};
  for (int i = 0; i < 5 && values[i] != nullptr; ++i) t += std::string(labels[i]) + values[i] + "\n";
  return t;
}

// The result tells whether the text was accepted as a filter at all, not whether it is complete: a
// leading line feed is enough for 1, even with no field found. Users of the getters must therefore
// expect empty fields.
TEST(JMSFilterParse, fields_stop_at_the_first_missing_or_empty_line) {
  struct Case {
    std::string text;
    int result;
    const char* gen;
    const char* key;
    const char* ope;
    const char* val;
    const char* max;
  };
  // An empty GEN hides the KEY line after it, while an empty KEY leaves the GEN before it in
  // place. Blank lines before and between the labels are skipped, but blanks inside a value are
  // kept, so a VAL of one blank is not empty and the scan goes on to MAX. Labels match in upper
  // case only.
  const Case cases[] = {
      {Text("SUB*", "QMSUBDEF.DURABLE", "JMS_OP_EQ", "QMSUBDEF.DURABLE.ENUM.1", "15"), 1, "SUB*",
       "QMSUBDEF.DURABLE", "JMS_OP_EQ", "QMSUBDEF.DURABLE.ENUM.1", "15"},
      {"GEN:SUB*\nKEY:X\n", 0, "", "", "", "", ""},  // not led by a line feed
      {"", 0, "", "", "", "", ""},
      {"\nGEN:\nKEY:QMSUBDEF.DURABLE\n", 1, "", "", "", "", ""},
      {"\nGEN:A*\nKEY:\nOPE:JMS_OP_EQ\n", 1, "A*", "", "", "", ""},
      {"\n \t\r\nGEN: spaced name \n\n\nKEY:K\nOPE:O\nVAL: \nMAX:3", 1, " spaced name ", "K", "O", " ", "3"},
      {"\nGEN:A\nOPE:JMS_OP_EQ\n", 1, "A", "", "", "", ""},  // labels come in their order only
      {"\ngen:A\n", 1, "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    VYD_JMSFilter f;
    EXPECT_EQ(c.result, f.parse(c.text.c_str())) << c.text;
    EXPECT_STREQ(c.gen, f.getGen()) << c.text;
    EXPECT_STREQ(c.key, f.key()) << c.text;
    EXPECT_STREQ(c.ope, f.ope()) << c.text;
    EXPECT_STREQ(c.val, f.val()) << c.text;
    EXPECT_STREQ(c.max, f.max()) << c.text;
  }
  VYD_JMSFilter f;
  // A null text gives 0, just like one without the leading line feed, and is not the -1 of a text
  // that is too long.
  EXPECT_EQ(0, f.parse(nullptr));
}

// Three results have to be kept apart: 1 for a text taken, 0 for one that is no filter text, and
// -1 for one with a value over its capacity. The capacities are 256, 63, 31, 1024 and 11
// characters.
TEST(JMSFilterParse, values_fit_up_to_their_capacity_and_a_longer_one_refuses_the_text) {
  // Each line at its capacity is taken whole.
  const std::string gen(256, 'g'), key(63, 'k'), ope(31, 'o'), val(1024, 'v');
  VYD_JMSFilter whole;
  ASSERT_EQ(1, whole.parse(Text(gen.c_str(), key.c_str(), ope.c_str(), val.c_str(), "12345678901").c_str()));
  EXPECT_EQ(gen, whole.getGen());
  EXPECT_EQ(key, whole.key());
  EXPECT_EQ(ope, whole.ope());
  EXPECT_EQ(val, whole.val());
  EXPECT_STREQ("12345678901", whole.max());
  // The text keeps all eleven digits; only the conversion to a number stops at the largest 32-bit
  // value.
  EXPECT_EQ(2147483647, whole.getMax()) << "held to 32 bits";

  // One character more in any line refuses the whole text: cut, a name
  // would name its prefix and a value or limit would be another one.
  for (int longer = 0; longer < 5; ++longer) {
    // Rebuilt in each round, so that exactly one line is a character too long and the other four
    // sit at their limit.
    std::string fields[] = {gen, key, ope, val, "12345678901"};
    fields[longer] += 'x';
    VYD_JMSFilter f;
    EXPECT_EQ(-1, f.parse(Text(fields[0].c_str(), fields[1].c_str(), fields[2].c_str(), fields[3].c_str(),
                               fields[4].c_str())
                              .c_str()))
        << "line " << longer;
    // Lines before the long one were already read when it is met, and they must be emptied too.
    for (const char* field : {f.getGen(), f.key(), f.ope(), f.val(), f.max()})
      EXPECT_STREQ("", field) << "line " << longer << ": nothing of it is kept";
  }
  // A long value after the line where the scan stops is not part of the
  // filter.
  VYD_JMSFilter stopped;
  // 500 characters are far beyond the 31 an operator may have, but the empty KEY ended the scan
  // before that line.
  EXPECT_EQ(1, stopped.parse(("\nGEN:A*\nKEY:\nOPE:" + std::string(500, 'o') + "\n").c_str()));
  EXPECT_STREQ("A*", stopped.getGen());
}

TEST(JMSFilterGetters, key_operator_value_and_limit) {
  struct Case {
    const char* key;
    const char* ope;
    const char* val;  // null: no VAL line (nor MAX)
    const char* max;
    int keyId;
    int op;
    int kind;
    int number;  // kind 2
    int limit;
  };
  // An expiry is counted in tenths and cut, so 2.55 gives 25, while its ENUM.-1 stays -1 and is
  // not scaled. ENUM.-1 depends on the key: 0 for DEFPRESP, -1 for DEFPSIST. DURABLE takes no free
  // text, so YES gives kind -1, whereas PUBCOUNT reads abc as 0 and NUMMSGS reads 12x as 12.
  // Unknown keys and operators give -1, but their value is still handed out as text.
  const Case cases[] = {
      {"qmsubdef.DURABLE", "JMS_OP_EQ", "QMSUBDEF.DURABLE.ENUM.1", "15", -1, 2, 1, 0, 15},
      {"QMSUBDEF.EXPIRY", "JMS_OP_GT", "2.55", "1", 1244, 4, 2, 25, 1},
      {"QMSUBDEF.EXPIRY", "JMS_OP_GT", "QMSUBDEF.EXPIRY.ENUM.-1", "1", 1244, 4, 2, -1, 1},
      {"QMSUBDEF.EXPIRY", "JMS_OP_GT", nullptr, nullptr, 1244, 4, -1, 0, 0},
      {"QMTPCDEF.DEFPRTY", "JMS_OP_LE", "QMTPCDEF.DEFPRTY.ENUM.-2", " 7", 6, 3, 2, -2, 7},
      {"QMTPCDEF.DEFPRTY", "JMS_OP_LE", "7", "x", 6, 3, 2, 7, 0},
      {"QMTPCST.DEFPRESP", "JMS_OP_NE", "QMTPCST.DEFPRESP.ENUM.-1", "-4", 184, 5, 2, 0, -4},
      {"QMTPCST.DEFPSIST", "JMS_OP_NE", "QMTPCST.DEFPSIST.ENUM.-1", "0", 185, 5, 2, -1, 0},
      {"QMSUBDEF.DURABLE", "JMS_OP_EQ", "YES", "1", 1274, 2, -1, 0, 1},
      {"QMTPCST.PUBCOUNT", "JMS_OP_GE", "abc", "1", 215, 6, 2, 0, 1},
      {"QMTPCST.PUBCOUNT", "JMS_OP_GE", nullptr, nullptr, 215, 6, -1, 0, 0},
      {"QMTPCSUB.NUMMSGS", "JMS_OP_LT", "12x", "1", 1290, 1, 2, 12, 1},
      {"QMSUBDEF.NOSUCH", "JMS_OP_LK", "A*", "1", -1, 18, 1, 0, 1},
      {"QMSUBDEF.SUBID", "JMS_OP_NOPE", "00AB", "1", 7016, -1, 1, 0, 1},
      {"QMTPCSUB.ACTCONN", "JMS_OP_EXG", "X", "1", 7006, 29, 1, 0, 1},
      {"XQMTPCST.UTOPICSTR", "JMS_OP_CTG", "a/b", "1", -1, 26, 1, 0, 1},
      {"QMTPCDEF.ALTTIME", "JMS_OP_NL", "10.*", "1", 2028, 21, 1, 0, 1},
  };
  for (const Case& c : cases) {
    std::string text = c.val != nullptr ? Text("G", c.key, c.ope, c.val, c.max) : Text("G", c.key, c.ope, nullptr, nullptr);
    VYD_JMSFilter f;
    ASSERT_EQ(1, f.parse(text.c_str()));
    EXPECT_EQ(c.keyId, f.getKeyId()) << c.key;
    EXPECT_EQ(c.op, f.getOperator()) << c.ope;
    // The buffer needs one character beyond the capacity for the terminating zero. The odd start
    // values make a result that was never written show up as a mismatch.
    char value[VYD_JMSFilter::kValCapacity + 1] = "?";
    std::int32_t number = 12345;
    EXPECT_EQ(c.kind, f.getValue(value, &number)) << c.key << " " << (c.val ? c.val : "(none)");
    // The kind says which output counts: 1 the text, 2 the number, -1 neither. That is why the
    // checks below look at one output only.
    if (c.kind == 2) {
      EXPECT_EQ(c.number, number) << c.key << " " << c.val;
    }
    if (c.kind == 1) {
      EXPECT_STREQ(c.val, value);
    }
    EXPECT_EQ(c.limit, f.getMax()) << (c.max ? c.max : "(none)");
  }
}

// The filter structure a command carries, read back from the message.
struct Emitted {
  // A type of 0 stands for a message without any parameter, which is how the tests recognize that
  // nothing was appended.
  int type = 0;
  int parameter = 0;
  int op = 0;
  int ccsid = 0;
  int integer = 0;
  std::string value;
};

// Runs text, parse and append in one go and decodes the first parameter of the message. The value
// is copied into the result because the message ends with this function.
Emitted Emit(const char* key, const char* ope, const char* val, JMSFilterCommand kind, int* appended) {
  VYD_JMSFilter f;
  f.parse(Text("G", key, ope, val, "5").c_str());
  PCFMessage m(PCFMessage::kCommandSize);
  *appended = VYD_AppendJMSFilter(&m, f, kind);
  Emitted e;
  PCFMessageIterator it(&m);
  if (it.AtEnd()) return e;
  const unsigned char* s = it.CurrentStructure();
  // Copies the four bytes out instead of casting the pointer, so the read does not depend on the
  // alignment of the structure.
  auto word = [s](int at) {
    std::int32_t v;
    std::memcpy(&v, s + at, 4);
    return v;
  };
  e.type = word(kType);
  e.parameter = word(kParameter);
  e.op = word(kFilterOperator);
  if (e.type == kIntegerFilter) e.integer = word(kIntegerFilterValue);
  if (e.type == kStringFilter) {
    // The character set id is the word directly before the length.
    e.ccsid = word(kStringFilterLength - 4);
    e.value.assign(reinterpret_cast<const char*>(s + kStringFilterData), word(kStringFilterLength));
  }
  // An id may contain zero bytes, so the value is taken by its stored length and never as a
  // zero-terminated string.
  if (e.type == kByteStringFilter)
    e.value.assign(reinterpret_cast<const char*>(s + kBytesFilterData), word(kBytesFilterLength));
  return e;
}

TEST(JMSFilterCommand, each_key_becomes_one_filter_parameter) {
  using K = JMSFilterCommand;
  const std::string id48 = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
  std::string idBytes;
  // Turns each pair of hex digits into one byte, 48 digits into 24 bytes: "01" becomes 1 and "AB"
  // becomes 171.
  for (int i = 0; i < 24; ++i) idBytes += static_cast<char>(std::stoi(id48.substr(2 * i, 2), nullptr, 16));
  // An ACTCONN value of X is sent to the topic status command as a blank and 23 zero bytes, which
  // together have the 24 bytes of an id.
  const std::string blankConn = std::string(" ") + std::string(23, '\0');
  struct Case {
    const char* key;
    const char* ope;
    std::string val;
    K kind;
    int type;  // 0: nothing appended
    int parameter;
    std::string value;
  };
  // The command decides along with the key. SUBID goes as bytes to the subscription and topic
  // status commands but as plain text to the topic command, and UTOPICSTR is parameter 2108 for
  // topic status but 2094 for the others. A topic string of one blank is sent as an empty string.
  // An unusable value, key or operator appends nothing and returns 0.
  const Case cases[] = {
      {"QMSUBDEF.SUBID", "JMS_OP_EQ", id48, K::kSubscription, 15, 7016, idBytes},
      {"QMTPCSUB.SUBID", "JMS_OP_EQ", id48, K::kTopicStatus, 15, 7016, idBytes},
      {"QMSUBDEF.SUBID", "JMS_OP_EQ", id48, K::kTopic, 14, 7016, id48},
      {"QMTPCSUB.ACTCONN", "JMS_OP_EQ", id48, K::kTopicStatus, 15, 7006, idBytes},
      {"QMTPCSUB.ACTCONN", "JMS_OP_NE", "X", K::kTopicStatus, 15, 7006, blankConn},
      {"QMTPCSUB.ACTCONN", "JMS_OP_NE", "X", K::kSubscription, 14, 7006, "X"},
      {"QMTPCST.UTOPICSTR", "JMS_OP_EQ", "a/b", K::kTopicStatus, 14, 2108, "a/b"},
      {"QMTPCST.UTOPICSTR", "JMS_OP_EQ", " ", K::kTopicStatus, 14, 2108, ""},
      {"QMTPCDEF.UTOPICSTR", "JMS_OP_EQ", " ", K::kTopic, 14, 2094, ""},
      {"QMSUBDEF.UTOPICSTR", "JMS_OP_LK", "a/*", K::kSubscription, 14, 2094, "a/*"},
      {"QMSUBDEF.DEST", "JMS_OP_EQ", "Q1", K::kSubscription, 14, 3154, "Q1"},
      {"QMSUBDEF.DURABLE", "JMS_OP_EQ", "QMSUBDEF.DURABLE.ENUM.2", K::kSubscription, 13, 1274, ""},
      {"QMSUBDEF.DURABLE", "JMS_OP_EQ", "YES", K::kSubscription, 0, 0, ""},
      {"QMSUBDEF.NOSUCH", "JMS_OP_EQ", "x", K::kSubscription, 0, 0, ""},
      {"QMSUBDEF.DEST", "JMS_OP_XX", "Q1", K::kSubscription, 0, 0, ""},
  };
  for (const Case& c : cases) {
    int appended = -1;
    Emitted e = Emit(c.key, c.ope, c.val.c_str(), c.kind, &appended);
    EXPECT_EQ(c.type != 0 ? 1 : 0, appended) << c.key;
    EXPECT_EQ(c.type, e.type) << c.key << " " << c.val;
    if (c.type == 0) continue;
    EXPECT_EQ(c.parameter, e.parameter) << c.key;
    // An integer filter leaves the text empty; its number comes from the ENUM.2 of the one such
    // case, so another integer case would need its own expected number.
    if (c.type == 13) {
      EXPECT_EQ(2, e.integer);
    } else {
      EXPECT_EQ(c.value, e.value) << c.key << " " << c.val;
    }
    if (c.type == 14) {
      EXPECT_EQ(1208, e.ccsid);
    }
  }
}

// An id comparison whose value is no id cannot be sent as bytes: read pair
// by pair it would name another object. "Not equal" holds for every object
// and is left out; any other comparison holds for none, and the command must
// not be sent (-1).
TEST(JMSFilterCommand, an_id_value_that_is_no_id_sends_no_filter) {
  using K = JMSFilterCommand;
  // Ends in 00, so the last of its 24 bytes is zero. Blanks after the 48 digits are accepted; a
  // 49th digit, a G among the digits or just 46 digits make it no id.
  const std::string id = "0123456789ABCDEF0123456789ABCDEF0123456789ABCD00";
  const struct {
    const char* key;
    const char* ope;
    std::string val;
    K kind;
    int result;
  } cases[] = {
      {"QMSUBDEF.SUBID", "JMS_OP_EQ", id + "   ", K::kSubscription, 1},
      {"QMSUBDEF.SUBID", "JMS_OP_EQ", id.substr(0, 47) + "G", K::kSubscription, -1},
      {"QMSUBDEF.SUBID", "JMS_OP_EQ", id + "0", K::kSubscription, -1},
      {"QMTPCSUB.SUBID", "JMS_OP_GT", id.substr(0, 46), K::kTopicStatus, -1},
      {"QMTPCSUB.SUBID", "JMS_OP_NE", id.substr(0, 46), K::kTopicStatus, 0},
      {"QMTPCSUB.ACTCONN", "JMS_OP_EQ", "AB", K::kTopicStatus, -1},
  };
  for (const auto& c : cases) {
    int result = 0;
    Emitted e = Emit(c.key, c.ope, c.val.c_str(), c.kind, &result);
    EXPECT_EQ(result, c.result) << c.key << " " << c.ope << " " << c.val;
    // Results 0 and -1 both leave the message without a filter, so a caller has to look at the
    // result to know whether the command may still be sent.
    EXPECT_EQ(e.type != 0, c.result == 1) << c.key << " " << c.ope << " " << c.val;
  }
}

}  // namespace
