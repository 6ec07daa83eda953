// Several connections on several threads against one queue manager.
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "fixture.h"

namespace {

// Runs producers and consumers on parallel threads and checks that a waiting get is woken, that
// messages are neither lost nor delivered twice, and that message ids differ. Each worker thread
// makes its own connection with ZbmTest::Connect and disconnects before it ends. Containers shared
// between threads are filled under a mutex and read only after every thread has been joined.
TEST_F(ZbmTest, waiting_get_is_woken_by_a_put_from_another_connection) {
  ZBHOBJ in = Open("Q1", ZBOO_INPUT_SHARED);
  std::thread producer([] {
    ZBHCONN h = ZbmTest::Connect();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ZBOD od = zbm::NewOD(ZBOT_Q, "Q1");
    ZBMD md = zbm::NewMD();
    ZBPMO pmo = zbm::NewPMO();
    ZBLONG cc, rc;
    ZBPUT1(h, &od, &md, &pmo, 4, "wake", &cc, &rc);
    ZBDISC(&h, &cc, &rc);
  });
  std::string data;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Get(in, ZBGMO_WAIT, &data, nullptr, 1024, 5000), (Result{0, 0}));
  // The bound lies between the put, after about 50 ms, and the end of the 5000 ms interval, so a
  // get that notices the message only at its timeout fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(data, "wake");
  producer.join();
}

TEST_F(ZbmTest, commit_wakes_a_waiting_get) {
  ZBHOBJ in = Open("Q1", ZBOO_INPUT_SHARED);
  std::thread producer([] {
    ZBHCONN h = ZbmTest::Connect();
    ZBOD od = zbm::NewOD(ZBOT_Q, "Q1");
    ZBMD md = zbm::NewMD();
    ZBPMO pmo = zbm::NewPMO(ZBPMO_SYNCPOINT);
    ZBLONG cc, rc;
    ZBPUT1(h, &od, &md, &pmo, 2, "uw", &cc, &rc);
    // The message is already put but uncommitted during this pause. The main thread has time to
    // block, so it is the commit that must release it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ZBCMIT(h, &cc, &rc);
    ZBDISC(&h, &cc, &rc);
  });
  std::string data;
  EXPECT_EQ(Get(in, ZBGMO_WAIT, &data, nullptr, 1024, -1), (Result{0, 0}));
  EXPECT_EQ(data, "uw");
  producer.join();
}

TEST_F(ZbmTest, producers_and_consumers_on_their_own_connections_lose_nothing) {
  constexpr int kProducers = 4, kConsumers = 3, kEach = 150;
  ASSERT_EQ(zbm::DefineLocalQueue("QM1", "BUSY", kProducers * kEach), 0);
  std::atomic<int> received{0};
  std::mutex mu;
  std::multiset<std::string> seen;
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([p] {
      ZBHCONN h = ZbmTest::Connect();
      ZBOD od = zbm::NewOD(ZBOT_Q, "BUSY");
      ZBHOBJ o;
      ZBLONG cc, rc;
      ZBOPEN(h, &od, ZBOO_OUTPUT, &o, &cc, &rc);
      for (int i = 0; i < kEach; ++i) {
        std::string s = std::to_string(p) + ":" + std::to_string(i);
        ZBMD md = zbm::NewMD();
        // Messages 0, 3, 6 and so on go through a unit of work committed at once, which is 50 of
        // each producer's 150.
        ZBPMO pmo = zbm::NewPMO(i % 3 == 0 ? ZBPMO_SYNCPOINT : 0);
        ZBPUT(h, o, &md, &pmo, ZBLONG(s.size()), s.data(), &cc, &rc);
        EXPECT_EQ(cc, 0);
        if (i % 3 == 0) ZBCMIT(h, &cc, &rc);
      }
      ZBDISC(&h, &cc, &rc);
    });
  }
  for (int c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&] {
      ZBHCONN h = ZbmTest::Connect();
      ZBOD od = zbm::NewOD(ZBOT_Q, "BUSY");
      ZBHOBJ o;
      ZBLONG cc, rc, len;
      ZBOPEN(h, &od, ZBOO_INPUT_SHARED, &o, &cc, &rc);
      // Consumers stop on the shared count, because an empty queue may only mean that the
      // producers are behind. The 100 ms interval brings a consumer that got nothing back to this
      // check.
      while (received.load() < kProducers * kEach) {
        ZBMD md = zbm::NewMD();
        ZBGMO gmo = zbm::NewGMO(ZBGMO_WAIT, 100);
        char buf[64];
        ZBGET(h, o, &md, &gmo, sizeof buf, buf, &len, &cc, &rc);
        if (cc == 0) {
          ++received;
          std::lock_guard lk(mu);
          seen.insert(std::string(buf, size_t(len)));
        } else {
          EXPECT_EQ(rc, ZBRC_NO_MSG_AVAILABLE);
        }
      }
      ZBDISC(&h, &cc, &rc);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(received.load(), kProducers * kEach);
  // The texts "p:i" are all different, so a message delivered twice would make the set smaller
  // than the multiset.
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());
  EXPECT_EQ(Depth("BUSY"), 0);
}

TEST_F(ZbmTest, message_ids_are_unique_across_connections) {
  std::vector<std::thread> threads;
  std::mutex mu;
  std::set<std::string> ids;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      ZBHCONN h = ZbmTest::Connect();
      ZBOD od = zbm::NewOD(ZBOT_Q, "SYSTEM.DEAD.LETTER.QUEUE");
      ZBLONG cc, rc;
      for (int i = 0; i < 100; ++i) {
        // A fresh descriptor for each put keeps the id returned by the last one from being passed
        // in as the caller's own.
        ZBMD md = zbm::NewMD();
        ZBPMO pmo = zbm::NewPMO();
        ZBPUT1(h, &od, &md, &pmo, 1, "x", &cc, &rc);
        std::lock_guard lk(mu);
        ids.insert(std::string(reinterpret_cast<char*>(md.MsgId), 24));
      }
      ZBDISC(&h, &cc, &rc);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ids.size(), 400u);
}

}  // namespace
