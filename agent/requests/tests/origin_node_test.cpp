// The origin-node name: queue-manager name, host or agent name, ":ZB".
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/MessageManRequest.h"
#include "engine/MessageManServer.h"
#include "engine/VYD_Originnode_Data.h"

namespace {

// The name sits in a fixed 128-byte field padded with blanks, so it is read by length and cut
// after its last non-blank. An all-blank field gives npos + 1 = 0 and thus an empty text.
std::string Node(const VYD_Originnode_Data& d) {
  std::string s(d.OriginNode(), 128);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

TEST(OriginNode, names_from_host_variable_or_agent_name) {
  unsetenv("WYGOZ_HOSTNAME");
  VYD_Originnode_Data plain("QM1", "host01", 11, 1, 1208);
  EXPECT_EQ(Node(plain), "QM1::ZB");
  EXPECT_EQ(std::string(plain.QMgrName(), 3), "QM1");
  EXPECT_EQ(plain.Platform(), 11);
  EXPECT_EQ(plain.CCSID(), 1208);

  setenv("WYGOZ_HOSTNAME", "host01", 1);
  // The queue-manager part ends at its first blank, so " TRAILING" never reaches the name.
  VYD_Originnode_Data hosted("QM1 TRAILING", "host01", 11, 1, 1208);
  EXPECT_EQ(Node(hosted), "QM1:host01:ZB");
  // Queue-manager part and host name together stay within 28 characters.
  VYD_Originnode_Data longName(std::string(40, 'Q').c_str(), "h", 11, 1, 0);
  // "host01" takes 6 of the 28 characters and leaves 22 for the forty Qs; the colons and "ZB" are
  // not counted.
  EXPECT_EQ(Node(longName), std::string(22, 'Q') + ":host01:ZB");
  unsetenv("WYGOZ_HOSTNAME");
}

TEST(MessageMan, requests_without_a_known_operation_fail_and_inactive_answers_2059) {
  MessageManServer server(nullptr);
  MessageManRequest request(1);
  request.CompletionEvent().post();  // lets operator<< return without a collection thread
  server << &request;
  EXPECT_EQ(server.Pending(), 1);
  server.Process();
  EXPECT_EQ(server.Pending(), 0);
  EXPECT_EQ(request.CompletionCode(), 2);
  EXPECT_EQ(request.Reason(), 9100);

  MessageManRequest waiting(2);
  waiting.CompletionEvent().post();
  server << &waiting;
  // Process is not called for this request: the inactive path itself must give it its reason.
  server.ProcessManagerInactive();
  EXPECT_EQ(waiting.Reason(), 2059);
}

}  // namespace
