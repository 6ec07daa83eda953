// Puts a request straight into a handle's message table, as the operation
// calls do, for tests that script the server's answers to it.
#pragma once

#include <gtest/gtest.h>

#include "ber/fber_encode.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/LDAPMsgTable.h"
#include "session/ldap_connect.h"

namespace testpeer {

// Sends a request of the given operation tag (naming "o=x") on the thread's
// connection of `ld`; its message id.
inline int send_request(LDAP* ld, unsigned long op = 0x63) {
  LDAPConn* lc = get_default_connection(ld);
  int id = ldap_msg_table_get_next_msgid(lc->lconn_table);
  LDAPMessage* m = ldap_alloc_message(lc);
  m->lm_msgid = id;
  m->lm_ber = ldap_alloc_ber(ld, 0);
  fber_printf_raw(m->lm_ber, "{it{s}}", static_cast<long>(id), op, "o=x");
  m->lm_msgtype = static_cast<int>(op);
  EXPECT_EQ(ldap_msg_table_send_message(lc->lconn_table, ld, m), 0);
  return id;
}

}  // namespace testpeer
