// Fuzz target over the filter text of the publish/subscribe situations: the
// text is split, every getter runs, and the filter parameter is appended to
// each of the three commands that carry one. Fields must stay terminated
// within their capacities, and a text refused for a longer value leaves them
// all empty.
//
// Input: the filter text (a terminator is added).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "requests/VYD_JMSFilter.h"
#include "zbaccess/PCFMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  VYD_JMSFilter filter;
  const int parsed = filter.parse(text.c_str());
  // A refused text leaves nothing of itself behind.
  if (parsed < 0 && (filter.getGen()[0] != '\0' || filter.key()[0] != '\0' || filter.ope()[0] != '\0' ||
                     filter.val()[0] != '\0' || filter.max()[0] != '\0'))
    std::abort();
  if (parsed != 1) return 0;
  if (std::strlen(filter.getGen()) > VYD_JMSFilter::kGenCapacity ||
      std::strlen(filter.val()) > VYD_JMSFilter::kValCapacity)
    std::abort();
  char value[VYD_JMSFilter::kValCapacity + 1];
  std::int32_t number = 0;
  filter.getValue(value, &number);
  (void)filter.getMax();
  for (JMSFilterCommand kind :
       {JMSFilterCommand::kTopic, JMSFilterCommand::kSubscription, JMSFilterCommand::kTopicStatus}) {
    PCFMessage command(PCFMessage::kCommandSize);
    VYD_AppendJMSFilter(&command, filter, kind);
  }
  return 0;
}
