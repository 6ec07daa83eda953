// One PCF reply kept as state: the message, the moment it was taken and the
// Type word of its header. A sample owns its message; samples are moved,
// never copied, so a reply passes from the receiving command through the
// sample into a monitored resource without duplication.
#ifndef ENGINE_SAMPLE_H
#define ENGINE_SAMPLE_H

#include <cstdint>
#include <ctime>

#include "foundation/PZMemoryManager.h"

class PCFMessage;

class Sample : public PZMemoryManager {
 public:
  // An empty PCF command message (256 bytes, at most 524288, default
  // header); type 0; time now. When the message cannot be allocated the
  // sample holds none.
  Sample();
  // Takes ownership of `message` (may be null); type := its header Type.
  explicit Sample(PCFMessage* message);
  Sample(const Sample&) = delete;
  Sample& operator=(const Sample&) = delete;
  // Deletes the message when there is one.
  ~Sample();

  // Moves `other` into this sample: this message is deleted, time, type and
  // message are taken from `other`, which is left without a message.
  Sample& operator<<(Sample& other);

  // The reply's name parameter (2015, 2016, 3501 or 2010 by the reply's
  // command) into `destination`, at most size - 1 characters, trailing
  // blanks and NULs removed, terminated. `size` is the destination's size
  // (49 queue and manager names, 21 channel names); empty when absent.
  void ResourceName(char* destination, int size);
  // The string parameter 3506 (connection name) under the same rule.
  void ConnectionName(char* destination, int size);
  // Integer 20 / 1511 / 7 when the reply's name parameter is 2016 / 3501 /
  // 2016; 0 otherwise or when absent.
  std::int32_t QueueType();
  std::int32_t ChannelType();
  std::int32_t QueueDefType();
  // Integer `parameter` when the reply's name parameter is `nameParameter`,
  // else 0; 0 when absent.
  std::int32_t Find1(std::int32_t nameParameter, std::int32_t parameter);
  // When the reply has an integer `parameter`: stores it in *value and
  // returns 1; otherwise returns 0 and leaves *value alone.
  int Find2(std::int32_t parameter, std::int32_t* value);
  // When the reply has a string `parameter`: points *text at its blank-
  // padded, unterminated characters inside the message (valid while the
  // message lives) and returns its length; otherwise *text := null, 0.
  std::int32_t Find3(std::int32_t parameter, const char** text);
  // The same string `parameter` as a terminated name: at most 48
  // characters, less trailing blanks; empty when the reply has none.
  void FindName(std::int32_t parameter, char (&name)[49]);

  // The reply; null after it was moved out. Owned by the sample.
  PCFMessage* Message() const { return message_; }
  std::time_t Time() const { return time_; }
  std::int32_t Type() const { return type_; }

 private:
  PCFMessage* message_;  // owned; null once moved out
  std::time_t time_;     // when the sample was made, seconds
  std::int32_t type_;    // header Type at construction (0 default sample)
};

#endif  // ENGINE_SAMPLE_H
