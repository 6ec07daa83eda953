// The expiry a requester compares in a subscription filter text is a decimal
// number of seconds; the command carries it in tenths. Texts that only a
// looser number reader takes for a number ("0x10", "inf") must not become
// another comparison than the decimal one typed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "requests/DisplaySubDemandCmd.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/PCFMessageIterator.h"

namespace {

// The integer filter on the expiry (1244) the subscription command carries:
// its value, or nothing when it carries none.
bool ExpiryFilter(PCFMessage* message, std::int32_t* value) {
  PCFMessageIterator p(message);
  for (std::int32_t i = 0; i < message->NumberParameters() && !p.AtEnd(); ++i, p.Next()) {
    if (p.Parameter() != 1244 || p.Type() != pcf::kIntegerFilter) continue;
    std::int32_t words[5] = {};
    std::memcpy(words, p.CurrentStructure(), sizeof words);
    *value = words[4];
    return true;
  }
  return false;
}

TEST(JMSFilterExpiry, only_decimal_seconds_become_tenths) {
  struct Case {
    const char* val;
    std::int32_t tenths;
  } cases[] = {
      {"2.55", 25},
      {" 3", 30},
      {"-1.5", -15},
      {".5", 5},
      {"7s", 70},
      {"1.2.3", 12},
      {"0x10", 0},   // decimal reading stops at the "x"
      {"inf", 0},
      {"-infinity", 0},
      {"nan", 0},
      {"99999999999", 2147483647},
      {"QMSUBDEF.EXPIRY.ENUM.-1", -1},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("\nGEN:*\nKEY:QMSUBDEF.EXPIRY\nOPE:JMS_OP_GT\nVAL:") + c.val + "\nMAX:5\n";
    DisplaySubDemandCmd command("*", "", -1, "", "", "", text.c_str(), 60, 0);
    std::unique_ptr<PCFMessage> message(command.PCFCommand());
    ASSERT_NE(message, nullptr) << c.val;
    std::int32_t value = -12345;
    ASSERT_TRUE(ExpiryFilter(message.get(), &value)) << c.val;
    EXPECT_EQ(value, c.tenths) << c.val;
  }
}

}  // namespace
