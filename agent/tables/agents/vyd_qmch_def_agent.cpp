/*
 * Turns each channel definition record into a run of rows, driven by kAttributeTable: an entry
 * says where a value lies in the record, how to read it and which records it belongs to.
 * TakeSample fetches the records, Selected drops those the request rules out, and RecordRows walks
 * the table, asking Applies about each entry and letting FillAttribute write the value columns.
 * One row buffer serves all attributes of a record, so whoever receives it through emit must take
 * what it needs before returning.
 */
#include "tables/agents/vyd_qmch_def_agent.h"

#include <cstddef>
#include <cstring>

#include "foundation/Conversions.h"
#include "tables/common/DerivedColumns.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetChannelInfo.h"
#include "tables/common/ChannelExitList.h"
#include "tables/common/TableAgentCommon.h"

RAS1_UNIT("vyd_qmch_def_agent");

namespace {

constexpr int kText = VYD_ENUM_TEXT;
constexpr int kEnum = VYD_ENUM_INT_NAMED;
constexpr int kInt = VYD_ENUM_INT;
constexpr int kEnumTable = 1;            // "QMCH_DEF."
constexpr int kNone = -1;                // the record never fills the source
constexpr int kListLength = 999;         // an exit list as the record holds it
// The ten bits TypeBit can return plus 0x040. Applies compares a mask with this value as a whole,
// so such a descriptor passes before transport or channel type is looked at.
constexpr unsigned kEveryRecord = 0x7FF;
// Keeps a descriptor for records of transport type 100: with any other transport, Applies turns it
// down.
constexpr unsigned kTransportBit = 0x800;
// No channel type maps to this bit. In a mask it lets the descriptor through for transport type
// 100 as well as for the others.
constexpr unsigned kAlsoTransportBit = 0x040;
constexpr std::int32_t kSpecialTransport = 100;
constexpr std::int32_t kClusterEntry = 254;

// One entry of the attribute table. The length also decides the route in RecordRows: kListLength
// marks an exit list that is split into pieces, any other length gives exactly one row.
struct Descriptor {
  int attribute;
  int source;  // offset in the channel-detail record, or kNone
  int length;
  int kind;
  unsigned mask;
};

// The cast to int lets an offset share its field with kNone, which is negative.
#define AT(field) static_cast<int>(offsetof(VYD_GetChannelDetails_Data, field))

// In the order the rows of one channel come.
const Descriptor kAttributeTable[vyd_qmch_def_agent::kDescriptors] = {
    {1, AT(channelName), 20, kText, 0x7FF},
    {2, AT(channelType), 4, kEnum, 0x7FF},
    {3, AT(connectionName), 264, kText, 0x7EE},
    {4, AT(transportType), 4, kEnum, 0x7FF},
    {41, kNone, 8, kText, 0x80F},
    {5, AT(description), 64, kText, 0x7BF},
    {6, AT(batchSize), 4, kInt, 0x7CF},
    {7, AT(maximumMessageLength), 4, kInt, 0x7FF},
    {8, AT(xmitQName), 48, kText, 0x04C},
    {9, AT(dataConversion), 4, kEnum, 0x78C},
    {10, AT(disconnectInterval), 4, kInt, 0x7DC},
    {11, AT(longRetryCount), 4, kInt, 0x78C},
    {12, AT(longRetryInterval), 4, kInt, 0x78C},
    {13, AT(mcaName), 20, kText, 0x78E},
    {14, AT(mcaType), 4, kEnum, 0x78E},
    {15, AT(mcaUserId), 12, kText, 0x79F},
    {16, AT(modeName), 8, kText, 0x7AE},
    {17, AT(msgExitUserData), kListLength, kText, 0x78F},
    {18, AT(msgExitNames), kListLength, kText, 0x78F},
    {19, kNone, 12, kText, 0x52E},
    {20, AT(putAuthority), 4, kEnum, 0x2D3},
    {32, AT(qmgrName), 48, kText, 0x020},
    {21, AT(rcvExitUserData), kListLength, kText, 0x7BF},
    {22, AT(rcvExitNames), kListLength, kText, 0x7FF},
    {23, AT(secExitUserData), 32, kText, 0x7BF},
    {24, AT(secExitName), 128, kText, 0x7FF},
    {25, AT(sendExitUserData), kListLength, kText, 0x7BF},
    {26, AT(sendExitNames), kListLength, kText, 0x7FF},
    {27, AT(sequenceNumberWrap), 4, kInt, 0x7CF},
    {28, AT(shortRetryCount), 4, kInt, 0x78C},
    {29, AT(shortRetryInterval), 4, kInt, 0x78C},
    {30, AT(tpName), 64, kText, 0x7FE},
    {31, AT(userId), 12, kText, 0x52E},
    {33, kNone, 4, kEnum, 0x80F},
    {34, kNone, 4, kInt, 0x80F},
    {35, AT(longRetryCount), 4, kInt, 0xF8E},
    {36, AT(shortRetryInterval), 4, kInt, 0xF8E},
    {37, AT(longRetryInterval), 4, kInt, 0xF8E},
    {38, kNone, 4, kText, 0x80E},
    {39, kNone, 4, kText, 0x80F},
    {40, kNone, 8, kText, 0x80E},
    {42, AT(batchInterval), 4, kInt, 0x78C},
    {43, AT(heartbeatInterval), 4, kInt, 0x7BF},
    {48, AT(nonPersistentMsgSpeed), 4, kEnum, 0x78F},
    {44, AT(msgRetryExitUserData), 32, kText, 0x283},
    {45, AT(msgRetryExitName), 128, kText, 0x283},
    {46, AT(msgRetryCount), 4, kInt, 0x283},
    {47, AT(msgRetryInterval), 4, kInt, 0x283},
    {49, AT(clusterName), 48, kText, 0x780},
    {50, AT(clusterNamelist), 48, kText, 0x180},
    {51, AT(networkPriority), 4, kInt, 0x680},
    {52, AT(clusterQmgrName), 48, kText, 0x600},
    {53, AT(qmgrType), 4, kEnum, 0x600},
    {54, AT(suspendState), 4, kEnum, 0x600},
    {55, AT(qmgrDefinitionType), 4, kEnum, 0x600},
    {56, AT(qmgrIdentifier), 48, kText, 0x600},
    {57, AT(batchHeartbeat), 4, kInt, 0x78C},
    {58, AT(localAddress), 48, kText, 0x7AE},
    {59, AT(keepAliveInterval), 4, kEnum, 0x7FF},
    {60, AT(sslClientAuth), 4, kEnum, 0x69B},
    {61, AT(sslCipherSpec), 32, kText, 0x7BF},
    {62, AT(sslPeerName), 256, kText, 0x7BF},
    {63, AT(headerCompression), 4, kEnum, 0x7BF},
    {64, AT(messageCompression), 4, kEnum, 0x7BF},
    {65, AT(channelMonitoring), 4, kEnum, 0x79F},
    {66, AT(channelStatistics), 4, kEnum, 0x78F},
    {67, AT(clusterWorkloadPriority), 4, kInt, 0x780},
    {68, AT(clusterWorkloadRank), 4, kInt, 0x780},
    {69, AT(clusterWorkloadWeight), 4, kInt, 0x780},
    {70, AT(sharingConversations), 4, kEnum, 0x030},
    {71, AT(propertyControl), 4, kEnum, 0x78C},
    {72, AT(maximumInstances), 4, kEnum, 0x010},
    {73, AT(maximumInstancesPerClient), 4, kEnum, 0x010},
    {74, AT(clientChannelWeight), 4, kEnum, 0x020},
    {75, AT(connectionAffinity), 4, kEnum, 0x020},
};

#undef AT

// What a source the record never fills reads as: empty text, or 0.
const char kEmptySource[kListLength] = {0};

// The channel-type bit of the mask; 0 for a type no attribute applies to.
unsigned TypeBit(std::int32_t channelType, std::int32_t definitionType) {
  // A cluster entry is split by its definition type, so a mask can tell the two sorts apart:
  // attribute 20, mask 0x2D3, holds 0x200 but not 0x400 and is shown for definition type 3 alone,
  // while attribute 52, mask 0x600, is shown for both.
  switch (channelType) {
    case 1: return 0x004;
    case 2: return 0x008;
    case 3: return 0x001;
    case 4: return 0x002;
    case 6: return 0x020;
    case 7: return 0x010;
    case 8: return 0x080;
    case 9: return 0x100;
    case kClusterEntry: return definitionType == 3 ? 0x200 : 0x400;
    default: return 0;
  }
}

}  // namespace

bool vyd_qmch_def_agent::Applies(int index, std::int32_t channelType, std::int32_t transportType,
                                 std::int32_t definitionType) {
  // An index outside the table applies to nothing, so the table is not read beyond its ends.
  if (index < 0 || index >= kDescriptors) return false;
  const unsigned mask = kAttributeTable[index].mask;
  if (mask == kEveryRecord) return true;
  // The transport is tested before the type. For transport 100 and channel type 1, attribute 6 has
  // mask 0x7CF: 0x040 is set, and so is the type's 0x004, so it applies. Attribute 5 has mask
  // 0x7BF, with neither transport bit, and is left out although its type bit is set.
  if (transportType == kSpecialTransport) {
    if ((mask & (kTransportBit | kAlsoTransportBit)) == 0) return false;
  } else if ((mask & kTransportBit) != 0) {
    return false;
  }
  // An unknown channel type has bit 0 and fails here, so such a record shows just the attributes
  // whose mask is kEveryRecord.
  return (mask & TypeBit(channelType, definitionType)) != 0;
}

// Attribute numbers do not follow the index: index 4 holds attribute 41. An index outside the
// table gives 0, which no descriptor uses.
int vyd_qmch_def_agent::AttributeOf(int index) {
  return index >= 0 && index < kDescriptors ? kAttributeTable[index].attribute : 0;
}

void vyd_qmch_def_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmch_def_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  chltype_ = 0;
  inquiryType_ = 0;
  const FilterGroups groups(*this);
  SingleNamePrefilter name(groups, "CHNAME", chname_, sizeof chname_),
      cluster(groups, "CLUSTER", cluster_, sizeof cluster_), qmgr(groups, "CLUSQMGR", clusqmgr_, sizeof clusqmgr_);
  int typeCount = 0;
  bool typeUsable = true;
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) {
    // Only a plain "equal" narrows the inquiry: "CHNAME NE X" must not ask
    // for X alone, nor "CHLTYPE NE 1" for senders alone.
    if (name.Take(info) || cluster.Take(info) || qmgr.Take(info)) continue;
    if (IsFilterOn(info, "CHLTYPE")) {
      ++typeCount;
      if (IsPrefilterEqual(info) && groups.MayNarrow(info) && info->value != nullptr && info->valueLength == 4) {
        // The value is taken as the four raw bytes of an integer, so the null and length tests
        // must come before the copy.
        std::memcpy(&chltype_, info->value, 4);
      } else {
        typeUsable = false;
      }
    }
  }
  name.Finish();
  cluster.Finish();
  qmgr.Finish();
  // By now chltype_ may hold the value of one condition among several, so it must be cleared, not
  // just ignored: Selected would otherwise drop records that another condition lets in.
  if (typeCount > 1 || !typeUsable) chltype_ = 0;
  // The type has the first say: 254 asks for cluster entries, any other value for channels.
  // Without a type, a cluster queue manager name is enough to ask for cluster entries alone, since
  // Selected rejects everything else once that name is set. With neither, 0 stays and both
  // inquiries run.
  if (chltype_ != 0) {
    inquiryType_ = chltype_ == kClusterEntry ? 2 : 1;
  } else if (clusqmgr_[0] != '\0') {
    inquiryType_ = 2;
  }
}

void vyd_qmch_def_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmch_def_agent::TakeSampleDestructor"); }

bool vyd_qmch_def_agent::Selected(const VYD_GetChannelDetails_Data& record) const {
  // Type 9 is not compared, because TakeSample may answer it from cluster entries, whose own type
  // is 254. A channel of another type that gets through this way still shows its own type in its
  // row.
  if (chltype_ != 0 && chltype_ != 9 && chltype_ != record.channelType) return false;
  if (clusqmgr_[0] == '\0') return true;  // the cluster name alone selects nothing
  if (record.channelType != kClusterEntry) return false;
  if (cluster_[0] != '\0' && !FieldBeginsWith(record.clusterName, sizeof record.clusterName, cluster_)) return false;
  return FieldBeginsWith(record.clusterQmgrName, sizeof record.clusterQmgrName, clusqmgr_);
}

namespace {

// Value text, enumeration name and UTF-8 form of one attribute row.
void FillAttribute(vyd_qmch_def_row& row, int attribute, const void* source, int length, int kind, int ccsid) {
  row.parm_name = attribute;
  row.parm_desc = attribute;
  // Starts as an empty string, so the strlen below has a terminator to find even if no name is
  // written.
  char name[VYD_ENUM_NAME_SIZE] = "";
  VYD_Enumerate(row.parm_value, sizeof row.parm_value, source, length, kind, kEnumTable, attribute, name);
  // The whole column is rewritten for every row, so no byte of an earlier
  // attribute's name reaches the framework's filters.
  std::memset(row.parm_type, 0, sizeof row.parm_type);
  if (kind == kEnum) {
    const std::size_t n = std::strlen(name);
    // At most one byte less than the column is copied. Together with the clearing above, this
    // leaves a zero after even the longest name.
    std::memcpy(row.parm_type, name, n < sizeof row.parm_type - 1 ? n : sizeof row.parm_type - 1);
  }
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("vyd13agt -> TakeSample(): CCSID=%d\n", ccsid);
  // Must follow VYD_Enumerate, because the value text that call wrote to parm_value is one of the
  // inputs here, next to the raw source bytes.
  DefinitionValueUtf8(row.uparm_val, sizeof row.uparm_val, row.parm_value, sizeof row.parm_value,
                      static_cast<const char*>(source), length, kind == kText, ccsid);
}

}  // namespace

void vyd_qmch_def_agent::RecordRows(const VYD_GetChannelDetails_Data& record, int ccsid, vyd_qmch_def_row& row,
                                    const std::function<void(vyd_qmch_def_row&)>& emit) {
  const char* base = reinterpret_cast<const char*>(&record);
  for (int i = 0; i < kDescriptors; ++i) {
    if (!Applies(i, record.channelType, record.transportType, record.qmgrDefinitionType)) continue;
    const Descriptor& d = kAttributeTable[i];
    // A descriptor without a source still gives a row. It reads zeros from a buffer as long as the
    // longest length in the table, so d.length bytes are always there: attribute 33, for instance,
    // is formatted from four zero bytes.
    const char* source = d.source == kNone ? kEmptySource : base + d.source;
    if (d.length != kListLength) {
      FillAttribute(row, d.attribute, source, d.length, d.kind, ccsid);
      emit(row);
      continue;
    }
    // A list longer than the value column comes as numbered pieces.
    SplitExitList(source, d.length, sizeof row.parm_value, [&](const char* text, int length) {
      FillAttribute(row, d.attribute, text, length, kText, ccsid);
      emit(row);
    });
  }
}

void vyd_qmch_def_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmch_def_agent::TakeSample");
  if (origin_ == nullptr) return;
  if (chname_[0] == '\0') std::strcpy(chname_, "*");
  VYD_ChannelInquiryState state{};
  VYD_GetChannelDetails_Data* record = nullptr;
  vyd_qmch_def_row row;
  bool first = true;
  for (;;) {
    int more = VYD_GetChannelDetails(&record, &state, chname_, origin_->QMgrName(), inquiryType_);
    // Just the first fetch may switch inquiries; later on, 0 is the normal end of the records.
    // Without the test on first, a sample that had already shown channels would go on to add the
    // cluster entries.
    if (more == 0 && first && chltype_ == 9) {
      // A cluster sender known only as a cluster queue-manager entry: ask
      // for the entries, and from now on start there.
      inquiryType_ = 2;
      // Both pointers go back to the null they started with, so the next call begins a new inquiry
      // instead of continuing the one that has ended.
      state.request = nullptr;
      state.record = nullptr;
      more = VYD_GetChannelDetails(&record, &state, chname_, origin_->QMgrName(), inquiryType_);
    }
    first = false;
    if (more == 0) break;
    // A nonzero return without a record is not the end of the inquiry, so the loop asks again.
    if (record == nullptr) continue;
    // Every row of a record starts clean: nothing of an earlier channel or
    // sample stays in the columns the agent does not write.
    std::memset(&row, 0, sizeof row);
    row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
    if (!Selected(*record)) continue;
    // These copies take the full width of the column and add no terminator, so the record's fields
    // must be at least as wide as the columns.
    std::memcpy(row.chname, record->channelName, sizeof row.chname);
    std::memcpy(row.cluster, record->clusterName, sizeof row.cluster);
    std::memcpy(row.clusqmgr, record->clusterQmgrName, sizeof row.clusqmgr);
    // A cluster entry that answers a request for type 9 shows 9 instead of its own 254; otherwise
    // the row would not meet the very condition that asked for it.
    row.chltype = chltype_ == 9 && inquiryType_ == 2 ? 9 : record->channelType;
    RecordRows(*record, origin_->CCSID(), row,
               [this](vyd_qmch_def_row& r) { AddData(reinterpret_cast<char*>(&r), 1); });
  }
}
