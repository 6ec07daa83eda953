#include "tables/agents/vyd_qmq_def_agent.h"

#include <cstddef>
#include <cstring>

#include "foundation/Conversions.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetQueueInfo.h"
#include "tables/common/DerivedColumns.h"
#include "tables/common/TableAgentCommon.h"

RAS1_UNIT("vyd_qmq_def_agent");

namespace {

using Record = VYD_GetQueueDetails_Data;

constexpr int kText = VYD_ENUM_TEXT;
constexpr int kNamed = VYD_ENUM_INT_NAMED;
constexpr int kNumber = VYD_ENUM_INT;

// Queue-type bits; kAll shows the attribute for every type.
constexpr std::uint32_t L = 1, M = 2, A = 4, R = 8, C = 16, kAll = 0;

struct Attribute {
  int number;
  std::size_t offset;  // of the field in the record
  int length;
  int kind;
  std::uint32_t types;
};

#define FIELD(f) offsetof(Record, f), static_cast<int>(sizeof(Record::f))

// Several record fields are shared by attributes of different queue types;
// the type bits make each attribute read its field only where it means it.
const Attribute kAttributes[] = {
    {1, FIELD(qName), kText, kAll},
    {2, FIELD(description), kText, kAll},
    {3, FIELD(queueType), kNamed, kAll},
    {4, FIELD(usage), kNamed, L | M},
    {5, FIELD(definitionType), kNamed, L | M},
    {6, FIELD(defaultPersistence), kNamed, kAll},
    {7, FIELD(defaultPriority), kNumber, kAll},
    {8, FIELD(inhibitPut), kNamed, kAll},
    {9, FIELD(inhibitGet), kNamed, L | M | A},
    {10, FIELD(maximumMessageLength), kNumber, L | M},
    {11, FIELD(maximumDepth), kNumber, L | M},
    {12, FIELD(depthHighLimit), kNumber, L | M},
    {13, FIELD(depthLowLimit), kNumber, L | M},
    {14, FIELD(depthMaximumEvent), kNamed, L | M},
    {36, FIELD(depthHighEvent), kNamed, L | M},
    {37, FIELD(depthLowEvent), kNamed, L | M},
    {16, FIELD(serviceInterval), kNumber, L | M},
    {15, FIELD(serviceIntervalEvent), kNamed, L | M},
    {17, FIELD(triggerControl), kNamed, L | M},
    {18, FIELD(triggerType), kNamed, L | M},
    {19, FIELD(triggerDepth), kNumber, L | M},
    {20, FIELD(triggerMessagePriority), kNumber, L | M},
    {21, FIELD(triggerData), kText, L | M},
    {22, FIELD(relatedName2), kText, L | M},  // initiation queue
    {23, FIELD(relatedName3), kText, L | M},  // process
    {24, FIELD(defaultInputOpenOption), kNamed, L | M},
    {25, FIELD(messageDeliverySequence), kNamed, L | M},
    {26, FIELD(shareability), kNamed, L | M},
    {27, FIELD(retentionInterval), kNumber, L | M},
    {29, FIELD(hardenGetBackout), kNamed, L | M},
    {30, FIELD(typeNumber), kNumber, L | M},  // backout threshold
    {31, FIELD(relatedName1), kText, L | M},  // backout requeue queue
    {32, FIELD(relatedName1), kText, R},      // remote queue manager
    {33, FIELD(relatedName2), kText, R},      // remote queue
    {34, FIELD(relatedName3), kText, R},      // transmission queue
    {35, FIELD(relatedName1), kText, A},      // base queue
    {38, FIELD(scope), kNamed, L | A | R},
    {39, FIELD(distributionLists), kNamed, L | M},
    {41, FIELD(clusterName), kText, L | A | R | C},
    {42, FIELD(clusterNamelist), kText, L | A | R},
    {43, FIELD(relatedName1), kText, C},  // cluster queue manager
    {44, FIELD(typeNumber), kNamed, C},   // cluster queue type
    {45, FIELD(defaultBind), kNamed, L | A | R | C},
    {46, FIELD(relatedName2), kText, C},  // queue-manager identifier
    {49, FIELD(nonPersistentMessageClass), kNamed, L | M},
    {50, FIELD(queueAccounting), kNamed, L | M},
    {51, FIELD(queueMonitoring), kNamed, L | M},
    {52, FIELD(queueStatistics), kNamed, L | M},
    {53, FIELD(clusterWorkloadPriority), kNumber, L | A | R | C},
    {54, FIELD(clusterWorkloadRank), kNumber, L | A | R | C},
    {55, FIELD(clusterWorkloadUseQueue), kNamed, L},
    {57, FIELD(typeNumber), kNamed, A},  // base type
    {58, FIELD(defaultReadAhead), kNamed, L | M | A | C},
    {59, FIELD(defaultPutResponse), kNamed, kAll},
    {60, FIELD(propertyControl), kNamed, L | M | A | C},
};

#undef FIELD

bool Applies(const Attribute& a, std::int32_t queueType) {
  return a.types == kAll || vyd_qmq_def_agent::QueueTypeSelected(a.types, queueType) == 1;
}

}  // namespace

int vyd_qmq_def_agent::QueueTypeSelected(std::uint32_t mask, std::int32_t queueType) {
  std::uint32_t bit = 0;
  switch (queueType) {
    case 1: bit = L; break;
    case 2: bit = M; break;
    case 3: bit = A; break;
    case 6: bit = R; break;
    case 7: bit = C; break;
    default: return 0;
  }
  return (mask & bit) != 0 ? 1 : 0;
}

int vyd_qmq_def_agent::AttributeNumbers(std::int32_t queueType, int* numbers, int capacity) {
  int n = 0;
  for (const Attribute& a : kAttributes) {
    if (!Applies(a, queueType)) continue;
    if (n < capacity) numbers[n] = a.number;
    ++n;
  }
  return n;
}

void vyd_qmq_def_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmq_def_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  const FilterGroups groups(*this);
  SingleNamePrefilter name(groups, "QNAME", qname_, sizeof qname_), cluster(groups, "CLUSTER", cluster_, sizeof cluster_),
      qmgr(groups, "CLUSQMGR", clusqmgr_, sizeof clusqmgr_);
  FLT1_FILTERINFO* info = nullptr;
  // A selector narrows the inquiry only as a plain "equal": any other
  // condition on it must leave every queue to the request's filter.
  while (GetFilterInfo(&info) == 0) {
    if (name.Take(info) || cluster.Take(info)) continue;
    qmgr.Take(info);
  }
  name.Finish();
  cluster.Finish();
  const int clusqmgrConditions = qmgr.Finish();
  if (clusqmgr_[0] == ' ') clusqmgr_[0] = '\0';
  // A request that compares the cluster queue manager otherwise than by one
  // name ("NE", a bound, two alternatives) asks about cluster queues as
  // well: skipping them would leave its filter nothing to keep of them.
  anyClusqmgr_ = clusqmgrConditions > 0 && clusqmgr_[0] == '\0';
}

void vyd_qmq_def_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmq_def_agent::TakeSampleDestructor"); }

bool vyd_qmq_def_agent::Selected(const VYD_GetQueueDetails_Data& r) const {
  if (anyClusqmgr_) return true;
  if (clusqmgr_[0] == '\0') return r.queueType != 7;
  if (r.queueType != 7) return false;
  if (cluster_[0] != '\0' && !FieldBeginsWith(r.clusterName, sizeof r.clusterName, cluster_)) return false;
  return FieldBeginsWith(r.relatedName1, sizeof r.relatedName1, clusqmgr_);
}

void vyd_qmq_def_agent::AddAttributeRows(vyd_qmq_def_row& row, const VYD_GetQueueDetails_Data& r) {
  const char* base = reinterpret_cast<const char*>(&r);
  const int ccsid = origin_->CCSID();
  for (const Attribute& a : kAttributes) {
    if (!Applies(a, r.queueType)) continue;
    row.parm_name = row.parm_desc = a.number;
    char name[VYD_ENUM_NAME_SIZE];
    std::int32_t value = 0;
    const void* field = base + a.offset;
    if (a.kind != kText) {
      std::memcpy(&value, field, sizeof value);
      field = &value;
    }
    VYD_Enumerate(row.parm_value, static_cast<int>(sizeof row.parm_value), field, a.length, a.kind, 0, a.number,
                  name);
    // The whole column is written each row, so no byte of an earlier
    // attribute's name stays behind the terminator.
    std::memset(row.parm_type, 0, sizeof row.parm_type);
    if (a.kind == kNamed) std::memcpy(row.parm_type, name, strnlen(name, sizeof row.parm_type - 1));
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("vyd06agt -> TakeSample(): CCSID=%d\n", ccsid);
    DefinitionValueUtf8(row.uparm_val, sizeof row.uparm_val, row.parm_value, sizeof row.parm_value,
                        static_cast<const char*>(base + a.offset), a.length, a.kind == kText, ccsid);
    AddData(reinterpret_cast<char*>(&row), 1);
  }
}

void vyd_qmq_def_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmq_def_agent::TakeSample");
  if (origin_ == nullptr) return;
  const char* name = qname_[0] != '\0' ? qname_ : "*";
  VYD_QueueDetailsState state{nullptr, nullptr};
  VYD_GetQueueDetails_Data* record = nullptr;
  vyd_qmq_def_row row;
  while (VYD_GetQueueDetails(&record, &state, name, origin_->QMgrName()) == 1) {
    if (record == nullptr || !Selected(*record)) continue;
    // Each queue's rows start from zero bytes: the columns this table does
    // not fill hold 0, never what an earlier row or sample left.
    std::memset(&row, 0, sizeof row);
    row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
    std::memcpy(row.qname, record->qName, 48);
    std::memcpy(row.cluster, record->clusterName, 48);
    if (record->queueType == 7)
      std::memcpy(row.clusqmgr, record->relatedName1, 48);
    else
      BlankColumn(row.clusqmgr, 48);
    AddAttributeRows(row, *record);
  }
}
