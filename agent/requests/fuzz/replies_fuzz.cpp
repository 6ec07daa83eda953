// Fuzz target over inquiry replies: every parser of the demand inquiries
// (the topic-status parsers with a topic-string cache, which they fill),
// the cached definition records and the manager record reads the same
// received message. Nothing may be written outside a row or record (each
// sits between guard bytes) and the namelist continuation must end.
//
// Input: the message data of one reply, taken over as a received message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/ConfigFacts.h"
#include "juv/ras1.h"
#include "requests/VYD_GetChannelDefinitions.h"
#include "requests/VYD_GetChannelInfo.h"
#include "requests/VYD_GetChannelStatus.h"
#include "requests/VYD_GetConnApp.h"
#include "requests/VYD_GetCurrentQMStatus.h"
#include "requests/VYD_GetListenerStatus.h"
#include "engine/VYD_GetManager_Data.h"
#include "requests/VYD_GetNamelistInfo.h"
#include "requests/VYD_GetQueueDefinitions.h"
#include "requests/VYD_GetQueueInfo.h"
#include "requests/VYD_GetQueueStatus.h"
#include "requests/VYD_GetSubInfo.h"
#include "requests/VYD_GetTopicInfo.h"
#include "requests/VYD_TopicStringCollection.h"
#include "zbaccess/PCFMessage.h"

namespace {

// Holds a parser's target between two 16-byte runs of 0xA5. A write just past either end of the
// value changes a guard byte, and Check turns that into an abort. The trailing guard is a byte
// array, so it starts right where T ends, with no gap in which a one-byte overrun could hide.
template <typename T>
struct Guarded {
  unsigned char before[16];
  T value;
  unsigned char after[16];
  // Fills the guards only. The value stays unset, so a parser that needs a prepared record must be
  // given one, as the two definition records below are.
  Guarded() {
    std::memset(before, 0xA5, sizeof before);
    std::memset(after, 0xA5, sizeof after);
  }
  // Called straight after a parser, so that an abort points at the parser that has just run.
  void Check() const {
    for (unsigned char c : before)
      if (c != 0xA5) std::abort();
    for (unsigned char c : after)
      if (c != 0xA5) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A static local is initialised once, so tracing is configured on the first input and not again
  // for later ones.
  static const bool quiet = RAS1_Configure("*:none");
  (void)quiet;
  // Inputs above 1,048,576 bytes are skipped, which also keeps the cast of size to a 32-bit length
  // exact.
  if (size > (1u << 20)) return 0;
  ConfigFacts::SetConnectionCCSID(819);
  ZBMessage received(data, static_cast<std::int32_t>(size));
  // One reply object serves all the parsers below, so each must cope with a message meant for
  // another inquiry.
  PCFMessage reply(0);
  reply << received;
  // Passed wherever a parser reports acceptance but not read here: a refused reply is as good a
  // test as an accepted one.
  int accepted = 0;

  Guarded<vyd_qmq_data_row> queueRow;
  ParseQueueInfo(&reply, "*", &queueRow.value, &accepted);
  queueRow.Check();
  Guarded<VYD_GetQueueDetails_Data> queueDetails;
  ParseQueueDetails(&reply, "*", &queueDetails.value, &accepted);
  queueDetails.Check();
  Guarded<vyd_qmq_qu_st_row> statusRow;
  ParseQueueStatus(&reply, "ALIAS", &statusRow.value, &accepted);
  statusRow.Check();
  Guarded<vyd_qmq_hdl_st_row> handleRow;
  ParseQueueHandleStatus(&reply, "*", &handleRow.value);
  handleRow.Check();
  Guarded<vyd_qmch_data_row> channelRow;
  ParseChannelInfo(&reply, "*", &channelRow.value, &accepted);
  channelRow.Check();
  auto* channelDetails = new Guarded<VYD_GetChannelDetails_Data>;
  ParseChannelDetails(&reply, "*", &channelDetails->value, &accepted);
  channelDetails->Check();
  delete channelDetails;
  Guarded<vyd_qmchan_st_row> channelStatus;
  ParseChannelStatus(&reply, "*", &channelStatus.value);
  channelStatus.Check();
  Guarded<vyd_qmnamels_row> namelist;
  // Carries the continuation between calls: 0 starts the namelist, a nonzero value on return asks
  // for another call, and 0 on return ends it.
  std::int32_t index = 0;
  int rows = 0;
  do {
    ParseNameList(&reply, "*", &namelist.value, &index);
    namelist.Check();
    // The limit of 2,097,152 rows is twice the largest input in bytes, so a list giving at most
    // one row per input byte cannot reach it.
    if (++rows > (1 << 21)) std::abort();  // a continuation that never ends
  } while (index != 0);
  Guarded<VYD_GetQueueDefinitions_Data> queueDefinition;
  // Must come before the parse, since Guarded leaves the record's contents unset.
  VYD_GetQueueDefinitions_Data__Init(&queueDefinition.value);
  queueDefinition.value.Parse_Q_Data(&reply);
  queueDefinition.Check();
  Guarded<VYD_GetChannelDefinitions_Data> channelDefinition;
  VYD_GetChannelDefinitions_Data__Init(&channelDefinition.value);
  channelDefinition.value.Parse_Channel_Data(&reply);
  channelDefinition.Check();
  Guarded<vyd_qmconnapp_row> connection;
  ParseConnAppStatus(&reply, &connection.value);
  connection.Check();
  Guarded<vyd_qmconnobj_row> handle;
  ParseConnObjStatus(&reply, &handle.value);
  handle.Check();
  (void)GetConnInfoType(&reply);
  Guarded<vyd_qmcurstat_row> qmStatus;
  ParseCurrentQMStatus(&reply, &qmStatus.value);
  qmStatus.Check();
  Guarded<vyd_qmlsstatus_row> listener;
  ParseListenerStatus(&reply, &listener.value);
  listener.Check();
  // Writes into the row ParseListenerStatus has just used, hence the second check of the same
  // guards.
  ParseListenerInfo(&reply, &listener.value);
  listener.Check();
  Guarded<vyd_qmsubdef_row> subscription;
  ParseSubInfo(&reply, &subscription.value, &accepted);
  subscription.Check();
  // Starts with null pointers because the caller frees the four texts with delete[], which does
  // nothing for a text the parser left unset.
  VYD_SubDetail detail{nullptr, nullptr, nullptr, nullptr};
  ParseSubInfo(&reply, &detail, &accepted);
  delete[] detail.subName;
  delete[] detail.topicString;
  delete[] detail.selector;
  delete[] detail.userData;
  Guarded<vyd_qmsubst_row> subscriptionStatus;
  ParseSubInfo(&reply, &subscriptionStatus.value, &accepted);
  subscriptionStatus.Check();
  Guarded<vyd_qmpubsub_row> pubsub;
  ParsePubSubStatusInfo(&reply, &pubsub.value, &accepted);
  pubsub.Check();
  Guarded<vyd_qmtpcdef_row> topic;
  ParseTopicInfo(&reply, &topic.value, &accepted);
  topic.Check();
  Guarded<char[16]> topicString;
  // The capacity passed is the 16 bytes of the array itself, so a longer topic string in the reply
  // must still end within them.
  ParseTopicInfo2(&reply, topicString.value, sizeof topicString.value, &accepted);
  topicString.Check();
  // Static, so the cache outlives one input: later inputs meet the topic strings that earlier ones
  // put there.
  static VYD_TopicStringCollection topicStrings;
  g_topicStrings = &topicStrings;
  Guarded<vyd_qmtpcst_row> topicStatus;
  ParseTopicStatusInfo1(&reply, &topicStatus.value, &accepted);
  topicStatus.Check();
  Guarded<vyd_qmtpcsub_row> subscriber;
  ParseTopicStatusInfo2(&reply, &subscriber.value, &accepted);
  subscriber.Check();
  // The cache is detached before the publisher parser, which therefore runs with no topic-string
  // cache set.
  g_topicStrings = nullptr;
  Guarded<vyd_qmtpcpub_row> publisher;
  ParseTopicStatusInfo3(&reply, &publisher.value, &accepted);
  publisher.Check();
  auto* manager = new VYD_GetManager_Data;
  manager->Parse_Mgr_Data(&reply);
  manager->setZBVersion(&reply);
  delete manager;
  return 0;
}
