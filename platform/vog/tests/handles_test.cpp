#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ToyTable.h"
#include "vog/harness.h"

namespace {

TEST(Handles, use_handle_returns_the_object_until_it_is_closed) {
  ToyManager manager;
  RequestDetail r;
  wygoz* object = manager.Open(&r, nullptr);
  ASSERT_NE(object, nullptr);
  wygoz::HandleType h = object->Handle();
  wygoz* used = wygoz::UseHandle(h);
  EXPECT_EQ(used, object);
  EXPECT_EQ(wygoz::UseHandle(h), object);  // uses of one thread nest
  used->Drop();
  used->Drop();
  used->Drop();  // one Drop too many does nothing
  manager.Close(object);
  EXPECT_EQ(wygoz::UseHandle(h), nullptr);
  EXPECT_EQ(wygoz::UseHandle(0), nullptr);
}

TEST(Handles, close_waits_for_users_and_later_uses_see_nothing) {
  // Bounded stress: users take and drop the object while it closes; ASan
  // catches any use after the close destroyed it.
  for (int round = 0; round < 20; ++round) {
    ToyManager manager;
    RequestDetail r;
    wygoz* object = manager.Open(&r, nullptr);
    ASSERT_NE(object, nullptr);
    wygoz::HandleType h = object->Handle();
    std::atomic<bool> closed{false};
    std::atomic<int> afterClose{0};
    std::vector<std::thread> users;
    for (int t = 0; t < 4; ++t) {
      users.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
          bool wasClosed = closed.load();
          wygoz* w = wygoz::UseHandle(h);
          if (w == nullptr) break;
          if (wasClosed) afterClose.fetch_add(1);
          ToyRow row = MakeToyRow("X", i);
          w->InsertRow(reinterpret_cast<char*>(&row));
          w->ClearCount();
          w->Drop();
        }
      });
    }
    std::this_thread::yield();
    manager.Close(object);
    closed.store(true);
    for (auto& t : users) t.join();
    EXPECT_EQ(afterClose.load(), 0);
    EXPECT_EQ(wygoz::UseHandle(h), nullptr);
  }
}

// Only the six compare codes make a request: any other is refused before a
// table object exists, so no table can take it for one it knows.
TEST(Handles, a_request_with_an_unknown_compare_code_is_refused) {
  struct Case {
    int code;
    bool opens;
  } cases[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, true},
               {5, true},  {6, true},  {7, false}, {-1, false}, {0x7FFF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ToyManager manager;
    RequestDetail r;
    // The unknown code sits behind a valid one, in a later group.
    r.conditions = {vog::Cond("NAME", IntfOper_EQ, "QM1"),
                    vog::OrCond("COUNT", static_cast<_IntfOper>(c.code), "1")};
    wygoz* object = manager.Open(&r, nullptr);
    EXPECT_EQ(object != nullptr, c.opens);
    manager.lock();
    EXPECT_EQ(manager.List().Size(), c.opens ? 1u : 0u);
    manager.unlock();
    if (object != nullptr) manager.Close(object);
  }
}

TEST(Handles, a_use_excludes_other_threads_until_drop) {
  ToyManager manager;
  RequestDetail r;
  wygoz* object = manager.Open(&r, nullptr);
  wygoz::HandleType h = object->Handle();
  ASSERT_EQ(wygoz::UseHandle(h), object);
  std::atomic<bool> got{false};
  std::thread other([&] {
    wygoz* w = wygoz::UseHandle(h);
    got.store(true);
    if (w != nullptr) w->Drop();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got.load());
  object->Drop();
  other.join();
  EXPECT_TRUE(got.load());
  manager.Close(object);
}

}  // namespace
