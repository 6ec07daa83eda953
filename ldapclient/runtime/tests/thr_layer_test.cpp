// Its own program: it stops and restarts the whole layer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "thr_test_util.h"

namespace hmvyxu1 {
namespace {

// Uses the scheduling query only for its result: it succeeds when the layer has a record for the
// id. The policy and parameters it fills in are dropped.
bool has_record(pthread_t id) {
  int policy = 0;
  sched_param p{};
  return pthread_getschedparam(id, &policy, &p, THR_ERRMODE_RETURN) == 0;
}

TEST(ThrLayer, loader_hooks_adopt_and_release_threads) {
  EXPECT_EQ(layer_entry(nullptr, THR_PROCESS_ATTACH, nullptr), 1);
  pthread_t id = 0;
  // Both flags start at the failing value, so the test cannot pass unless the thread really
  // assigns them.
  bool adopted = false, released = true;
  std::thread([&] {
    // Kept in an outer variable because the id is looked up once more after the thread has ended.
    id = pthread_self();
    EXPECT_EQ(layer_entry(nullptr, THR_THREAD_ATTACH, nullptr), 1);
    adopted = has_record(id);
    EXPECT_EQ(layer_entry(nullptr, THR_THREAD_DETACH, nullptr), 1);
    released = has_record(id);
  }).join();
  EXPECT_TRUE(adopted);
  EXPECT_FALSE(released);
  EXPECT_FALSE(has_record(id));
}

TEST(ThrLayer, adopted_thread_record_goes_when_the_thread_ends) {
  pthread_t id = 0;
  std::thread([&] {
    id = pthread_self();
    EXPECT_EQ(pthread_setcancelstate(1, nullptr, THR_ERRMODE_RETURN), 0);  // adopts
    EXPECT_TRUE(has_record(id));
  }).join();
  // The thread did not call the detach hook itself, so its record has to go as a consequence of
  // the thread ending.
  EXPECT_FALSE(has_record(id));
}

TEST(ThrLayer, stop_frees_the_layer_and_a_later_use_starts_it_again) {
  // Initialised before the stop and used after the restart, which shows that a live mutex outlasts
  // the layer's shutdown.
  pthread_mutex_t m;
  ASSERT_EQ(pthread_mutex_init(&m, nullptr, THR_ERRMODE_RETURN), 0);
  std::function<void*()> body = []() -> void* { return reinterpret_cast<void*>(3); };
  void* v = nullptr;
  // Puts the layer to use before the stop, and the join makes sure the spawned thread has finished
  // by then.
  ASSERT_EQ(pthread_join(test::spawn(&body), &v, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(layer_entry(nullptr, THR_PROCESS_DETACH, nullptr), 1);
  EXPECT_TRUE(has_record(pthread_self())) << "the restart adopts the calling thread";
  // A full spawn and join after the stop shows that the layer can run new threads again, not just
  // answer queries.
  ASSERT_EQ(pthread_join(test::spawn(&body), &v, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(test::exit_value(v), 3);
  EXPECT_EQ(pthread_mutex_lock(&m), 0);
  EXPECT_EQ(pthread_mutex_unlock(&m), 0);
  EXPECT_EQ(pthread_mutex_destroy(&m, THR_ERRMODE_RETURN), 0);
}

}  // namespace
}  // namespace hmvyxu1
