/*
 * Turns each manager record into a series of rows, one for each parameter in a static descriptor
 * table that gives the place, width and display kind of the value. The sample needs the origin
 * node looked up beforehand; it requests a record list, fills and adds one row per record and list
 * position, then frees the list. The record's command level picks which of two overlapping lists
 * applies and how some values are shown. Compile-time checks hold both lists to the same length,
 * so a single loop bound serves either level.
 */
#include "tables/agents/vyd_qman_def_agent.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "foundation/Conversions.h"
#include "tables/common/DerivedColumns.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "tables/common/OriginManagerName.h"
#include "requests/VYD_FreeData.h"
#include "requests/VYD_GetManager.h"
#include "engine/VYD_GetManager_Data.h"

RAS1_UNIT("vyd_qman_def_agent");

namespace {

constexpr int kEnumerationTable = 2;  // the QMAN_DEF names of VYD_Enumerate
constexpr std::int32_t kOldReleaseLevel = VYD_GetManager_Data::kOldReleaseLevel;

// Where a parameter's value sits in the record, and how it is shown.
struct Parameter {
  // Handed to VYD_Enumerate along with the value, and stored in the row as both parm_name and
  // parm_desc.
  std::int32_t id;
  std::size_t offset;  // in VYD_ManagerFields
  // Bytes taken from the record: the full array width for a text, 4 for a number.
  int length;
  int kind;            // VYD_ENUM_TEXT, VYD_ENUM_INT_NAMED or VYD_ENUM_INT
  int kindOldRelease;  // the kind at command level 110
  bool oldRelease;     // listed at command level 110
  bool current;        // listed at every other level
};

// TEXT takes its length from the field, so it follows a change of the array's width, while NAMED
// and NUMBER assume a four-byte field. All three list a parameter at both levels with one kind;
// entries that differ by level are written out in full.
#define TEXT(id, field) \
  Parameter { id, offsetof(VYD_ManagerFields, field), static_cast<int>(sizeof(VYD_ManagerFields::field)), \
              VYD_ENUM_TEXT, VYD_ENUM_TEXT, true, true }
#define NAMED(id, field) \
  Parameter { id, offsetof(VYD_ManagerFields, field), 4, VYD_ENUM_INT_NAMED, VYD_ENUM_INT_NAMED, true, true }
#define NUMBER(id, field) Parameter{id, offsetof(VYD_ManagerFields, field), 4, VYD_ENUM_INT, VYD_ENUM_INT, true, true}

// offsetof is dependable only for standard-layout types, so a virtual function or mixed member
// access in VYD_ManagerFields stops the build here instead of upsetting the offsets.
static_assert(std::is_standard_layout_v<VYD_ManagerFields>);

// In the order of the full list; the two version texts lead the list of
// command level 110 and are absent from the full one.
constexpr Parameter kParameters[] = {
    {25, offsetof(VYD_ManagerFields, connectionName), 48, VYD_ENUM_TEXT, VYD_ENUM_TEXT, true, false},
    {26, offsetof(VYD_ManagerFields, connectionPartner), 48, VYD_ENUM_TEXT, VYD_ENUM_TEXT, true, false},
    TEXT(1, qmgrName),
    NAMED(2, authorityEvent),
    NUMBER(3, ccsid),
    TEXT(4, commandQueue),
    NUMBER(5, commandLevel),
    TEXT(6, deadLetterQueue),
    TEXT(7, description),
    NAMED(8, inhibitEvent),
    NAMED(9, localEvent),
    NUMBER(10, maxHandles),
    NUMBER(11, maxMsgLength),
    NUMBER(12, maxPriority),
    NUMBER(13, maxUncommitted),
    NAMED(14, performanceEvent),
    NAMED(15, platform),
    NAMED(16, remoteEvent),
    NAMED(17, startStopEvent),
    NAMED(18, syncpoint),
    NUMBER(19, triggerInterval),
    TEXT(20, defaultXmitQueue),
    NAMED(21, channelAutoDef),
    NAMED(22, channelAutoDefEvent),
    TEXT(23, channelAutoDefExit),
    NAMED(24, distributionLists),
    TEXT(27, clusterWorkloadExit),
    TEXT(28, clusterWorkloadData),
    NAMED(29, clusterWorkloadLength),
    TEXT(30, qmgrIdentifier),
    TEXT(31, repositoryName),
    TEXT(32, repositoryNamelist),
    {33, offsetof(VYD_ManagerFields, configurationEvent), 4, VYD_ENUM_INT_NAMED, VYD_ENUM_INT_NAMED, false, true},
    TEXT(36, sslCrlNamelist),
    TEXT(37, sslKeyRepository),
    TEXT(38, sslCryptoHardware),
    NAMED(96, accountingConnOverride),
    NUMBER(97, accountingInterval),
    NAMED(98, zbiAccounting),
    NAMED(99, queueAccounting),
    NAMED(101, activityRecording),
    NAMED(107, channelEvent),
    NUMBER(108, clusterWorkloadMruChannels),
    NAMED(109, clusterWorkloadUseQ),
    {110, offsetof(VYD_ManagerFields, commandEvent), 4, VYD_ENUM_INT_NAMED, VYD_ENUM_INT_NAMED, false, true},
    NAMED(113, ipAddressVersion),
    NAMED(114, loggerEvent),
    NAMED(121, autoClusterSenderMonitoring),
    NAMED(122, channelMonitoring),
    NAMED(123, queueMonitoring),
    NAMED(129, traceRouteRecording),
    NAMED(130, channelInitiatorControl),
    NAMED(131, commandServerControl),
    NAMED(133, sslEvent),
    NAMED(134, sslFipsRequired),
    NUMBER(135, sslResetCount),
    NAMED(136, autoClusterSenderStatistics),
    NAMED(137, channelStatistics),
    NUMBER(138, statisticsInterval),
    NAMED(139, zbiStatistics),
    NAMED(140, queueStatistics),
    {147, offsetof(VYD_ManagerFields, treeLifetime), 4, VYD_ENUM_INT_NAMED, VYD_ENUM_INT, true, true},
    TEXT(148, parentQmgr),
    NAMED(149, maxPropertiesLength),
    NAMED(150, pubSubMode),
    {151, offsetof(VYD_ManagerFields, pubSubMaxMsgRetryCount), 4, VYD_ENUM_INT_NAMED, VYD_ENUM_INT, true, true},
    NAMED(152, pubSubNpMsg),
    NAMED(153, pubSubNpResponse),
    NAMED(154, pubSubSyncpoint),
    {155, offsetof(VYD_ManagerFields, markBrowseInterval), 4, VYD_ENUM_INT_NAMED, VYD_ENUM_INT, true, true},
};

#undef TEXT
#undef NAMED
#undef NUMBER

// Counts the table itself, which is longer than either list: 66 shared entries, 2 for level 110
// alone and 2 for the other levels alone make 70.
constexpr int kListed = static_cast<int>(sizeof kParameters / sizeof kParameters[0]);

// The index-th parameter of the list for the command level, or null.
const Parameter* Nth(bool oldRelease, int index) {
  for (const Parameter& p : kParameters) {
    // Entries not listed at this level are skipped without using up the index. Index 0 is
    // therefore id 25 at level 110 but id 1 at other levels, and id 1 has index 2 at level 110. An
    // index past the end of the list runs out of entries and gives null.
    if (!(oldRelease ? p.oldRelease : p.current)) continue;
    if (index-- == 0) return &p;
  }
  return nullptr;
}

constexpr int CountListed(bool oldRelease) {
  int n = 0;
  for (const Parameter& p : kParameters) n += (oldRelease ? p.oldRelease : p.current) ? 1 : 0;
  return n;
}
// TakeSample runs to kParameterCount at either level, so both lists must have exactly that length.
// With a shorter list Nth would return null for the last indexes, and zeroed rows would be added.
static_assert(CountListed(true) == vyd_qman_def_agent::kParameterCount);
static_assert(CountListed(false) == vyd_qman_def_agent::kParameterCount);
// A new parameter for both levels raises kParameterCount by one. A pair of new entries, one for
// each side, raises it by one as well, but also turns the 2 here into 3.
static_assert(kListed == vyd_qman_def_agent::kParameterCount + 2);

}  // namespace

// Ids 156 to 158 fall outside the ranges and are tested singly: 156 is in group 3, 157 in group 2
// and 158 in group 1. The first test has no lower bound, so 0 comes back only for ids from 159 up.
// Every id in kParameters lands in group 1.
std::int32_t vyd_qman_def_agent::GroupOf(std::int32_t id) {
  if (id <= 43 || (id >= 96 && id <= 155) || id == 158) return 1;
  if ((id >= 44 && id <= 69) || id == 157) return 2;
  if ((id >= 70 && id <= 95) || id == 156) return 3;
  return 0;
}

void vyd_qman_def_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qman_def_agent::TakeSampleConstructor");
  // A null result is kept as it is; TakeSample then returns without rows.
  origin_ = VYD_FindOriginNode(DestinationNode());
}

void vyd_qman_def_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qman_def_agent::TakeSampleDestructor"); }

void vyd_qman_def_agent::FillRow(vyd_qman_def_row& row, const VYD_Originnode_Data& origin,
                                 const VYD_GetManager_Data& record, int index) {
  // The caller reuses one row for all parameters, so without this a short value would keep the
  // tail of a longer one before it.
  std::memset(&row, 0, sizeof row);
  const Parameter* p = Nth(record.CommandLevel() == kOldReleaseLevel, index);
  // The caller is not told of an index beyond the list; it just gets the cleared row.
  if (p == nullptr) return;
  // Parameter 147, for instance, is VYD_ENUM_INT at level 110 and VYD_ENUM_INT_NAMED at every
  // other level.
  const int kind = record.CommandLevel() == kOldReleaseLevel ? p->kindOldRelease : p->kind;
  // These copies take the whole width of the column, so each source must be at least that wide.
  std::memcpy(row.originnode, origin.OriginNode(), sizeof row.originnode);
  std::memcpy(row.qmname, record.qmgrName, sizeof row.qmname);
  std::memcpy(row.host_name, record.hostName, sizeof row.host_name);
  std::memcpy(row.reposnl, record.repositoryNamelist, sizeof row.reposnl);
  row.parm_name = p->id;
  row.parm_desc = p->id;
  row.grouptype = GroupOf(p->id);
  // The table's offsets count from the start of VYD_ManagerFields, which need not be where the
  // record object starts, so the conversion has to come before the byte arithmetic.
  const auto* fields = static_cast<const VYD_ManagerFields*>(&record);
  const char* source = reinterpret_cast<const char*>(fields) + p->offset;
  // Starts out empty, so that parm_type stays all zero when no name is written for the value.
  char name[VYD_ENUM_NAME_SIZE] = {0};
  VYD_Enumerate(row.parm_value, sizeof row.parm_value, source, p->length, kind, kEnumerationTable, p->id, name);
  // The column keeps a terminator after the name.
  std::memcpy(row.parm_type, name, strnlen(name, sizeof row.parm_type - 1));
  const int ccsid = origin.CCSID();
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("vyd14agt -> TakeSample(): CCSID=%d\n", ccsid);
  // The configured name (1) and the old release's registry texts (25, 26)
  // are the agent's own, like every number it prints.
  const bool fromManager = kind == VYD_ENUM_TEXT && p->id != 1 && p->id != 25 && p->id != 26;
  // Gets both the printed value and the raw bytes. The description (7) is passed as text from the
  // manager; maxHandles (10), being a number, and qmgrName (1) are not.
  DefinitionValueUtf8(row.uparm_val, sizeof row.uparm_val, row.parm_value, sizeof row.parm_value, source, p->length,
                      fromManager, ccsid);
}

void vyd_qman_def_agent::TakeSample() {
  RAS1_ENTRY("vyd_qman_def_agent::TakeSample");
  if (origin_ == nullptr) return;
  const OriginManagerName name(*origin_);
  VYD_GetManager_Data* list = nullptr;
  VYD_GetManager(name.Text(), &list, 1);
  vyd_qman_def_row row;
  // The list is linked through a more general type, so the cast relies on every element being a
  // VYD_GetManager_Data. A list left null gives no rows.
  for (VYD_GetManager_Data* record = list; record != nullptr;
       record = static_cast<VYD_GetManager_Data*>(record->next)) {
    for (int i = 0; i < kParameterCount; ++i) {
      FillRow(row, *origin_, *record, i);
      AddData(reinterpret_cast<char*>(&row), 1);
    }
  }
  // Released once from the head and only after the loop, which still reads next from each record.
  VYD_FreeData1(list);
}
