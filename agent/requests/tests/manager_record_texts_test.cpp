// The manager record lives across the queue manager's replies: each text a
// reply carries replaces the one before whole, however short the new one
// (a peer that sends texts at their own length instead of padded).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/VYD_GetManager_Data.h"
#include "zbaccess/PCFMessage.h"
#include "zbm/pcf.h"

namespace {

using zbm::pcf::Param;

PCFMessage* Reply(std::vector<Param> params) {
  zbm::pcf::Message m;
  m.header.type = zbm::pcf::kResponse;
  m.header.command = 2;
  m.params = std::move(params);
  auto bytes = zbm::pcf::Encode(m);
  return new PCFMessage(ZBMessage(bytes.data(), static_cast<std::int32_t>(bytes.size())));
}

TEST(ManagerRecordTexts, a_shorter_text_leaves_no_tail_of_the_one_before) {
  struct Case {
    std::int32_t id;
    const char* before;
    const char* after;
    const char* (*field)(const VYD_GetManager_Data&);
    std::size_t width;
  };
  const Case cases[] = {
      {2014, "Payments queue manager of the main site", "Spare",
       [](const VYD_GetManager_Data& d) -> const char* { return d.description; }, 64},
      {2003, "SYSTEM.ADMIN.COMMAND.QUEUE", "CMDQ",
       [](const VYD_GetManager_Data& d) -> const char* { return d.commandQueue; }, 48},
      {2006, "SYSTEM.DEAD.LETTER.QUEUE", "DLQ",
       [](const VYD_GetManager_Data& d) -> const char* { return d.deadLetterQueue; }, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    VYD_GetManager_Data data;
    for (const char* text : {c.before, c.after}) {
      std::unique_ptr<PCFMessage> reply(Reply({Param::Str(c.id, text)}));
      data.Parse_Mgr_Data(reply.get());
    }
    std::string expected(c.after);
    expected.resize(c.width, ' ');
    EXPECT_EQ(std::string(c.field(data), c.width), expected);
  }
  // The dead-letter queue's name, as the counters compare it, is the new one.
  VYD_GetManager_Data data;
  for (const char* text : {"SYSTEM.DEAD.LETTER.QUEUE", "DLQ"}) {
    std::unique_ptr<PCFMessage> reply(Reply({Param::Str(2006, text)}));
    data.Parse_Mgr_Data(reply.get());
  }
  EXPECT_STREQ(data.DeadLetterQueue(), "DLQ");
}

}  // namespace
