// Message table: next-fit ids, growth, wrap-around, waiting when full, and
// row ownership.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/LDAPMsgTable.h"
#include "session/LDAPThreadError.h"

namespace {

// Row 0 is counted in free_rows but is not handed out as an id, so a table of 256 rows gives ids 1
// to 255 and then has free_rows at 1.
TEST(MsgTable, NextFitGrowthAndWrap) {
  LDAPMsgTable* t = ldap_msg_table_init(256);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->free_rows, 256);
  for (int want = 1; want <= 255; ++want) ASSERT_EQ(ldap_msg_table_get_next_msgid(t), want);
  EXPECT_EQ(t->capacity, 256u);
  EXPECT_EQ(ldap_msg_table_get_next_msgid(t), 256);  // grown to 512
  EXPECT_EQ(t->capacity, 512u);
  for (int id = 1; id <= 10; ++id) ldap_msg_table_release_msgid(t, id);
  ldap_msg_table_release_msgid(t, 256);
  ldap_msg_table_release_msgid(t, 256);  // twice counts once
  ldap_msg_table_release_msgid(t, 70000);
  ldap_msg_table_release_msgid(t, -1);
  // 256 ids were taken and 11 released, so 512 - 256 + 11 = 267; the second release of 256 and the
  // ids 70000 and -1 leave the count alone.
  EXPECT_EQ(t->free_rows, 512 - 255 + 10);
  EXPECT_EQ(ldap_msg_table_get_next_msgid(t), 257);  // next fit, not reuse
  ldap_msg_table_free(t);

  t = ldap_msg_table_init(256);
  for (int want = 1; want <= 255; ++want) ldap_msg_table_get_next_msgid(t);
  // Ten freed rows bring free_rows to 11, so the next call finds room by wrapping and the table
  // does not grow.
  for (int id = 1; id <= 10; ++id) ldap_msg_table_release_msgid(t, id);
  EXPECT_EQ(ldap_msg_table_get_next_msgid(t), 1);  // last id 255 at the end: wrap to 1
  EXPECT_EQ(ldap_msg_table_get_next_msgid(t), 2);
  ldap_msg_table_free(t);
}

// Next fit against a plain scan of the rows, over allocations and releases
// that leave holes on both sides of the last id, across growth steps.
TEST(MsgTable, NextFitMatchesAPlainScanOfTheRows) {
  LDAPMsgTable* t = ldap_msg_table_init(MSG_TABLE_STEP);
  ASSERT_NE(t, nullptr);
  std::uint32_t state = 12345, last = 0;
  // A fixed seed and unsigned wrap-around make the same sequence on each run, so a failing step
  // can be repeated.
  auto next_random = [&] { return state = state * 1103515245u + 12345u; };
  for (int step = 0; step < 20000; ++step) {
    // About two steps in three allocate, so the table fills and grows; with fewer than two free
    // rows only row 0 is left and a step must allocate.
    if (next_random() % 3 != 0 || t->free_rows < 2) {
      std::uint32_t want = 0;
      if (t->free_rows >= 2) {  // else the table grows and the scan continues past the old end
        for (std::uint32_t i = last + 1; i < t->capacity && want == 0; ++i)
          if (!(t->rows[i].flags & ROW_IN_USE)) want = i;
        // The wrapped half includes last itself, which may have been released since. With last at
        // 5 and only rows 3 and 5 free, the answer is 3.
        for (std::uint32_t i = 1; i <= last && want == 0; ++i)
          if (!(t->rows[i].flags & ROW_IN_USE)) want = i;
      }
      int id = ldap_msg_table_get_next_msgid(t);
      // At a growth step want stays 0 and the id goes unchecked, but it still becomes the start of
      // the next scan.
      if (want != 0) {
        ASSERT_EQ(id, static_cast<int>(want)) << "step " << step;
      }
      last = static_cast<std::uint32_t>(id);
    } else {
      // The id falls in 1 to capacity - 1, never row 0, and may name a row that is already free.
      ldap_msg_table_release_msgid(t, static_cast<int>(1 + next_random() % (t->capacity - 1)));
    }
  }
  EXPECT_GT(t->capacity, MSG_TABLE_STEP);
  ldap_msg_table_free(t);
}

TEST(MsgTable, FullTableWaitsUntilARowIsFreed) {
  LDAPMsgTable* t = ldap_msg_table_init(MSG_TABLE_MAX);
  ASSERT_NE(t, nullptr);
  // Takes MSG_TABLE_MAX - 2 ids, leaving row 0 and the last row.
  for (std::uint32_t i = 1; i < MSG_TABLE_MAX - 1; ++i) ldap_msg_table_get_next_msgid(t);
  EXPECT_EQ(t->free_rows, 2);
  EXPECT_EQ(ldap_msg_table_get_next_msgid(t), static_cast<int>(MSG_TABLE_MAX - 1));
  std::atomic<int> got{0};
  // got stays 0 while the call blocks, as 0 is no id a caller can be given.
  std::thread waiter([&] { got = ldap_msg_table_get_next_msgid(t); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(got.load(), 0);
  // The only usable free row is now 4242, so the waiter must get exactly that id.
  ldap_msg_table_release_msgid(t, 4242);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.load() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(got.load(), 4242);
  waiter.join();
  ldap_msg_table_free(t);
}

TEST(MsgTable, RowOwnershipAndBadIds) {
  LDAP* ld = ldap_init("h", 0);
  ASSERT_NE(ld, nullptr);
  LDAPMsgTable* t = ld->ld_defconn->lconn_table;
  int id = ldap_msg_table_get_next_msgid(t);
  t->rows[id].request = ldap_alloc_message(ld->ld_defconn);
  int want = id;
  // The first successful call makes this thread the owner of the row, which the second thread then
  // runs into.
  EXPECT_EQ(verify_msgid_n_acquire_row(ld, t, &want, 0), 0);
  std::thread other([&] {
    int same = id;
    EXPECT_EQ(verify_msgid_n_acquire_row(ld, t, &same, 0), -1);
    EXPECT_EQ(ldap_get_errno(ld), 82);
    int big = 70000;
    EXPECT_EQ(verify_msgid_n_acquire_row(ld, t, &big, 0), 89);
    int zero = 0;
    EXPECT_EQ(verify_msgid_n_acquire_row(ld, t, &zero, 1), 89);
    int any = -1;
    EXPECT_EQ(verify_msgid_n_acquire_row(ld, t, &any, 0), 0);  // nothing unowned: id 0
    EXPECT_EQ(any, 0);
    // The call before wrote 0 over the wildcard, so it is set again.
    any = -1;
    EXPECT_EQ(verify_msgid_n_acquire_row(ld, t, &any, 1), 89);
  });
  other.join();
  ldap_unbind(ld);
}

}  // namespace
