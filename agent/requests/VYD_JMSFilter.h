// The filter text that situations on the publish/subscribe tables carry: a
// line feed, then five labelled lines "GEN:", "KEY:", "OPE:", "VAL:" and
// "MAX:", each ended by a line feed. It narrows a subscription or topic
// inquiry by a generic name, one attribute comparison and a row limit.
//
// The text is outside input. parse reads it once, never past its terminator,
// and refuses a text with a value longer than its field's capacity, so no
// field can overrun and no value is cut into another one. The object holds
// no heap memory; make one on the stack per use.
#ifndef REQUESTS_VYD_JMSFILTER_H
#define REQUESTS_VYD_JMSFILTER_H

#include <cstdint>

class PCFMessage;

class VYD_JMSFilter {
 public:
  // Capacities of the five fields in characters (each field holds one more
  // byte for its terminator).
  static constexpr int kGenCapacity = 256;
  static constexpr int kKeyCapacity = 63;
  static constexpr int kOpeCapacity = 31;
  static constexpr int kValCapacity = 1024;
  static constexpr int kMaxCapacity = 11;

  // All five fields empty.
  VYD_JMSFilter();
  ~VYD_JMSFilter() = default;

  // Splits `text` (terminated; null allowed) into the fields. 0 when the text
  // is absent, empty or does not begin with a line feed: the fields stay as
  // they were. -1 when a value read is longer than its field: all five
  // fields are left empty and the text must not be used, neither as a filter
  // nor as no filter, since its name or comparison cannot be carried whole.
  // Otherwise 1, however many lines were usable: the scan stops at the first
  // label that does not follow or whose value is empty, and that field and
  // all later ones stay empty.
  int parse(const char* text);

  // The generic object name (terminated, possibly empty).
  const char* getGen() const { return gen_; }
  // The leading decimal integer of MAX; 0 when MAX is empty or not a number.
  // Callers take 0 as "no row limit": a filter that names none must not keep
  // every reply away.
  std::int32_t getMax() const;
  // PCF parameter identifier of KEY, -1 when the key is not known.
  std::int32_t getKeyId() const;
  // PCF filter operator of OPE, -1 when the operator is not known.
  std::int32_t getOperator() const;
  // The value kind of KEY with VAL: 1 = string (VAL copied, terminated, into
  // `text`, which holds at least kValCapacity + 1 bytes), 2 = integer (into
  // *number), -1 = no usable value.
  int getValue(char* text, std::int32_t* number) const;

  // The raw fields, for traces and tests.
  const char* key() const { return key_; }
  const char* ope() const { return ope_; }
  const char* val() const { return val_; }
  const char* max() const { return max_; }

 private:
  char gen_[kGenCapacity + 1];  // generic object name
  char key_[kKeyCapacity + 1];  // "TABLE.COLUMN"
  char ope_[kOpeCapacity + 1];  // operator name, "JMS_OP_.."
  char val_[kValCapacity + 1];  // value text or enumeration entry
  char max_[kMaxCapacity + 1];  // row limit as decimal text
};

// The demand commands whose name and filter a filter text may set.
enum class JMSFilterCommand {
  kTopic = 174,         // Inquire Topic
  kSubscription = 176,  // Inquire Subscription
  kTopicStatus = 183,   // Inquire Topic Status
};

// Appends to `command` the one filter parameter that `filter` (parsed with
// result 1) describes for that kind of command; nothing when its key, its
// operator or its value is not usable. Subscription and connection ids go as
// 24-byte byte strings read from their 48 hexadecimal digits (blanks may
// follow); a topic string of one blank is sent empty, and under 2108 for the
// topic-status command. Returns 1 when a parameter was appended, else 0; -1
// when the value of an id comparison is no id and the comparison is one that
// no object can meet (any but "not equal", which every object meets and so
// appends nothing): the command must then not be sent, as it can answer
// nothing.
int VYD_AppendJMSFilter(PCFMessage* command, const VYD_JMSFilter& filter, JMSFilterCommand kind);

#endif  // REQUESTS_VYD_JMSFILTER_H
