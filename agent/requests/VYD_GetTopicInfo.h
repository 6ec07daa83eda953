// Topic inquiries on demand: topic objects (Inquire Topic, 174) as QMTPCDEF
// rows or as the topic string of one topic, and topic status (Inquire Topic
// Status, 183) as QMTPCST (status type 1295), QMTPCSUB (1296, subscribers)
// and QMTPCPUB (1297, publishers) rows; one reply per call.
//
// A walk starts with the caller's request pointer cleared to nil and ends
// with the call that returns 0, which has deleted the request. A caller that
// stops earlier deletes the request itself. The calling thread blocks on its
// own request; it must not hold the resource lock.
//
// A topic string that a 256-character column cannot carry faithfully (256
// characters or more, or a leading or trailing blank; for QMTPCST also "/")
// is kept whole in the topic-string cache (g_topicStrings), and the status
// rows carry its 40-character id in TOPICID; UTOPICSTR then keeps its last
// 256 characters. A topic-status query "+<id>" or "#<id>" names such a topic
// again.
//
// The origin columns, MAXROW, MAXNODE, UQUERYSTR and STATUS (and the TOPICID
// of a QMTPCPUB row) are the caller's; every other column is reset before
// each reply is read.
#ifndef REQUESTS_VYD_GETTOPICINFO_H
#define REQUESTS_VYD_GETTOPICINFO_H

#include <cstdint>

#include "tables/gen/vyd_qmtpcdef_row.h"
#include "tables/gen/vyd_qmtpcpub_row.h"
#include "tables/gen/vyd_qmtpcst_row.h"
#include "tables/gen/vyd_qmtpcsub_row.h"

class DemandRequest;
class PCFMessage;

// The longest topic string a command sends; longer query texts are cut.
inline constexpr int kTopicStringCapacity = 10240;
// Reply limit of the detail and publisher inquiries.
inline constexpr std::int32_t kTopicDetailReplyLimit = 2000;
// Status types of Inquire Topic Status.
inline constexpr std::int32_t kTopicStatusTopic = 1295;
inline constexpr std::int32_t kTopicStatusSubscribers = 1296;
inline constexpr std::int32_t kTopicStatusPublishers = 1297;

// QMTPCDEF rows of the topic objects named by `topicName` (generic; at most
// 48 characters used); `topicString` adds an equality filter when not empty;
// `filter` is a filter text (may be empty or null) whose GEN replaces the
// name. `replyLimit`: replies beyond that count are dropped; 0 or below keeps
// every reply, so that a filter without a MAX line still shows its rows.
int VYD_GetTopicInfo(vyd_qmtpcdef_row* row, DemandRequest** request, const char* topicName,
                     const char* topicString, const char* qmgr, const char* filter, std::int32_t replyLimit);

// The topic string of each topic object named `topicName`, into `buffer`:
// at most bufferSize - 1 characters, always terminated.
int VYD_GetTopicDetail(char* buffer, std::int32_t bufferSize, DemandRequest** request, const char* topicName,
                       const char* qmgr);

// Topic-status rows. `query` is a filter text (begins with a line feed), a
// topic id reference ("+" or "#" and 40 id characters), a topic-string
// pattern ("sports+" asks for "sports/+"), or empty/null/blank-led for
// `topicString`. `subId` (48 hexadecimal characters, may be null) adds an
// equality filter on the subscription id.
int VYD_GetTopicStatusInfo1(vyd_qmtpcst_row* row, DemandRequest** request, const char* topicString,
                            const char* qmgr, std::int32_t statusType, const char* query, std::int32_t replyLimit);
int VYD_GetTopicStatusInfo2(vyd_qmtpcsub_row* row, DemandRequest** request, const char* topicString,
                            const char* subId, const char* qmgr, std::int32_t statusType, const char* query,
                            std::int32_t replyLimit);
// Publishers: no query, no subscription id, reply limit 2000.
int VYD_GetTopicStatusInfo3(vyd_qmtpcpub_row* row, DemandRequest** request, const char* topicString,
                            const char* qmgr, std::int32_t statusType);

// Builders: build and execute the request; null when there is nothing to
// read (message 130 logged for a failure). The texts are used as they are
// while the request runs.
DemandRequest* MakeRequestTopic(const char* topicName, const char* topicString, const char* qmgr,
                                const char* filter, std::int32_t replyLimit);
DemandRequest* MakeRequestTopicStatus(std::int32_t statusType, const char* topicString, const char* qmgr,
                                      const char* query, std::int32_t replyLimit, const char* subId);

// Parsers: reset the target's own columns, then fill them from one reply;
// *filled is 1 when the reply carried at least one listed parameter. Replies
// with completion code 2 fill nothing, except in ParseTopicInfo, which reads
// them like any other.
void ParseTopicInfo(PCFMessage* reply, vyd_qmtpcdef_row* row, int* filled);
void ParseTopicInfo2(PCFMessage* reply, char* buffer, std::int32_t bufferSize, int* filled);
void ParseTopicStatusInfo1(PCFMessage* reply, vyd_qmtpcst_row* row, int* filled);
void ParseTopicStatusInfo2(PCFMessage* reply, vyd_qmtpcsub_row* row, int* filled);
void ParseTopicStatusInfo3(PCFMessage* reply, vyd_qmtpcpub_row* row, int* filled);

#endif  // REQUESTS_VYD_GETTOPICINFO_H
