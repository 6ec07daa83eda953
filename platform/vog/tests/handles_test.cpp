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

// The agent stops (Shutdown) while requesters close their own requests, or
// two threads close one request: each object is destroyed once, and a close
// that comes second touches nothing (ASan reports a double destruction).
TEST(Handles, closes_racing_with_shutdown_or_each_other_destroy_each_object_once) {
  for (bool withShutdown : {true, false}) {
    SCOPED_TRACE(withShutdown ? "close against shutdown" : "close against close");
    for (int round = 0; round < 50; ++round) {
      ToyManager manager;
      std::vector<wygoz*> objects;
      for (int i = 0; i < 8; ++i) {
        RequestDetail r;
        objects.push_back(manager.Open(&r, nullptr));
        ASSERT_NE(objects.back(), nullptr);
      }
      std::atomic<bool> go{false};
      std::vector<std::thread> closers;
      for (int t = 0; t < (withShutdown ? 1 : 2); ++t) {
        closers.emplace_back([&] {
          while (!go.load()) std::this_thread::yield();
          for (wygoz* object : objects) manager.Close(object);
        });
      }
      go.store(true);
      if (withShutdown) manager.Shutdown();
      for (auto& t : closers) t.join();
      manager.lock();
      EXPECT_EQ(manager.List().Size(), 0u);
      manager.unlock();
    }
  }
}

// Two threads sample one request at once: the samples take turns, and each
// answer is its own sample's rows, whole.
TEST(Handles, one_request_sampled_from_two_threads_answers_each_with_its_own_rows) {
  vog::ResetForTest();
  static ToyManager* manager = new ToyManager("TWICE");  // lives to exit, like a real table
  ASSERT_EQ(TableManager::RegisterWithManager(manager), 0u);
  ToyTable::rowsToProduce = {MakeToyRow("a", 1), MakeToyRow("b", 2), MakeToyRow("c", 3)};
  {
    vog::TestRequest request("TWICE");
    ASSERT_TRUE(request.ok());
    std::atomic<int> partial{0};
    std::vector<std::thread> samplers;
    for (int t = 0; t < 2; ++t)
      samplers.emplace_back([&] {
        for (int i = 0; i < 300; ++i)
          if (request.Sample().size() != 3) partial.fetch_add(1);
      });
    for (auto& t : samplers) t.join();
    EXPECT_EQ(partial.load(), 0);
  }
  ToyTable::rowsToProduce.clear();
  vog::ResetForTest();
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
