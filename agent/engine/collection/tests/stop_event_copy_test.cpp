// An event copy meeting a stop of the agent. The stop may begin while the
// queue manager hands an event over: the copy put that follows is then
// skipped, and the event is already off its queue. Its copy must still reach
// the copy queue, made as the reader goes away.
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "cycle_fixture.h"
#include "engine/collection/GOZEventQueue.h"
#include "engine/collection/GOZEventQueueSet.h"
#include "zbaccess/ZBInterface.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/pcf.h"

namespace cycletest {
namespace {

std::atomic<int> g_conversions{0};
std::atomic<int> g_stopAtConversion{0};

std::string Pad48(const std::string& s) {
  std::string out = s;
  out.resize(48, ' ');
  return out;
}

class StopEventCopy : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "SYSTEM.ADMIN.PERFM.EVENT"), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "EVENT.COPY"), 0);
    g_conversions = 0;
    g_stopAtConversion = 0;
    // The events below are labelled with another encoding, so every get
    // converts them; the chosen conversion begins the stop.
    zbm::RegisterFormatConverter(ZBFMT_EVENT, [](std::vector<uint8_t>&, int32_t, int32_t, int32_t, int32_t) {
      const int n = ++g_conversions;
      if (n == g_stopAtConversion) TolvaExceptionHandler::Get()->SetShutdown();
      return true;
    });
    Make();
    manager_->SetConnection(new ZBInterface(kQmgr));
    ASSERT_TRUE(handler_->NoException());
    manager_->SetEventQueueNames(2, "SYSTEM.ADMIN.PERFM.EVENT", "EVENT.COPY");
  }
  void TearDown() override {
    delete set_;
    set_ = nullptr;
    CycleFixture::TearDown();
  }
  static void PutEvent(const std::string& queue) {
    zbm::pcf::Message m;
    m.header.type = zbm::pcf::kEvent;
    m.header.command = 45;
    m.header.compCode = 1;
    m.header.reason = 2224;
    m.params = {zbm::pcf::Param::Str(2015, Pad48(kQmgr)), zbm::pcf::Param::Str(2016, Pad48(queue))};
    ZBMD md = zbm::NewMD();
    std::memcpy(md.Format, ZBFMT_EVENT, 8);
    md.Encoding = 273;  // so that a converting get converts it
    const std::vector<uint8_t> data = zbm::pcf::Encode(m);
    ASSERT_EQ(zbm::PutRaw(kQmgr, "SYSTEM.ADMIN.PERFM.EVENT", md,
                          std::string_view(reinterpret_cast<const char*>(data.data()), data.size())),
              0);
  }
  std::size_t Depth(const char* queue) {
    auto contents = zbm::QueueContents(kQmgr, queue);
    return contents ? contents->size() : 0;
  }

  GOZEventQueueSet* set_ = nullptr;
};

// In remove mode (0x2084) and in browse mode (0x2008): every event read has
// its copy once the reader is gone, the one read as the stop began too.
TEST_F(StopEventCopy, the_copy_of_an_event_read_as_the_stop_begins_is_not_lost) {
  for (std::int32_t options : {0x2084, 0x2008}) {
    SCOPED_TRACE(options);
    handler_->InitSignals();
    for (const char* queue : {"SYSTEM.ADMIN.PERFM.EVENT", "EVENT.COPY"}) {
      ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, queue), 0);
      ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, queue), 0);
    }
    manager_->DeleteEventMessages();
    PutEvent("APP.ONE");
    PutEvent("APP.TWO");
    PutEvent("APP.THREE");
    g_conversions = 0;
    g_stopAtConversion = 2;
    set_ = new GOZEventQueueSet(manager_->Connection(), options, manager_);
    set_->Collect();
    EXPECT_EQ(g_conversions.load(), 2);
    const std::size_t read = manager_->EventMessages().size();
    EXPECT_EQ(read, 2u);
    delete set_;  // as the stop takes the readers down
    set_ = nullptr;
    EXPECT_EQ(Depth("EVENT.COPY"), read) << "an event read has no copy";
    EXPECT_EQ(Depth("SYSTEM.ADMIN.PERFM.EVENT"), options == 0x2084 ? 3 - read : 3u);
  }
}

}  // namespace
}  // namespace cycletest
