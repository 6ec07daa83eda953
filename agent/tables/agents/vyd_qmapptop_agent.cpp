#include "tables/agents/vyd_qmapptop_agent.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "engine/DemandRequest.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "tables/common/OriginManagerName.h"
#include "tables/common/TableAgentCommon.h"

RAS1_UNIT("vyd_qmapptop_agent");

namespace {

std::string Terminated(const char* field, std::size_t width) { return std::string(field, strnlen(field, width)); }

}  // namespace

void vyd_qmapptop_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmapptop_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  mode_ = 1;
  applType_ = -2;
  connId_[0] = objName_[0] = applTag_[0] = '\0';
  maxRow_ = 200;
  rowCounter_ = 0;
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) {
    if (info == nullptr || info->attributeName == nullptr) continue;
    const char* name = info->attributeName;
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("GetFilterInfo: columnName=[%s]\n", name);
    if (!IsPrefilterEqual(info)) continue;
    std::int32_t value = 0;
    if (std::strcmp(name, "TMODE") == 0) {
      if (FilterInteger(info, &value) && value > 0) mode_ = value;
    } else if (std::strcmp(name, "APPLTYPE") == 0) {
      applType_ = FilterInteger(info, &value) && value > 0 ? value : -2;
    } else if (std::strcmp(name, "CONNID") == 0) {
      CopyFilterValue(connId_, sizeof connId_, info);
      // Ids are compared and shown in upper case: "ab01" is the node "AB01".
      UpperHexDigits(connId_);
    } else if (std::strcmp(name, "OBJNAME") == 0) {
      CopyFilterValue(objName_, sizeof objName_, info);
    } else if (std::strcmp(name, "APPLTAG") == 0) {
      CopyFilterValue(applTag_, sizeof applTag_, info);
    } else if (std::strcmp(name, "MAXROW") == 0) {
      if (FilterInteger(info, &value) && (value > 0 || value == -1)) maxRow_ = value;
      if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("passed MAXROW filter=%d, MAXROW in code=%d\n", value, maxRow_);
    }
  }
}

void vyd_qmapptop_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmapptop_agent::TakeSampleDestructor"); }

void vyd_qmapptop_agent::GetAppTopFilter(std::int32_t* mode, std::int32_t* applType, std::int32_t* maxRow,
                                         char* connId, char* objName, char* applTag) {
  *mode = mode_;
  *applType = applType_;
  *maxRow = maxRow_;
  std::memcpy(connId, connId_, std::strlen(connId_));
  std::memcpy(objName, objName_, std::strlen(objName_));
  std::memcpy(applTag, applTag_, std::strlen(applTag_));
}

int vyd_qmapptop_agent::AddData(const void* rows, int count) {
  return static_cast<int>(AddData(static_cast<char*>(const_cast<void*>(rows)), count));
}

bool vyd_qmapptop_agent::OfferLimited(vyd_qmapptop_row& row) {
  if (maxRow_ != -1 && rowCounter_ >= maxRow_) return false;
  AddData(reinterpret_cast<char*>(&row), 1);
  ++rowCounter_;
  return true;
}

void vyd_qmapptop_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmapptop_agent::TakeSample");
  if (origin_ == nullptr) return;
  vyd_qmapptop_row row;
  std::memset(&row, 0, sizeof row);
  std::memcpy(row.originnode, origin_->OriginNode(), sizeof row.originnode);
  std::memcpy(row.qmname, origin_->QMgrName(), sizeof row.qmname);
  row.objtype = VYD_APPTOP_OBJ_QUEUE;
  rowCounter_ = 0;
  VYD_KeySet appKeys;
  VYD_KeySet queueKeys;
  const OriginManagerName qmgr(*origin_);
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF(
        "Before VYD_GetAppTopData: TTOPMODE=[%d],TAPPTYPE=[%d], TCONNID=[%s],TOBJNAME=[%s] length=%d,TAPPTAG=[%s],"
        "TMAXROW=[%d]\n",
        mode_, applType_, connId_, objName_, static_cast<int>(std::strlen(objName_)), applTag_, maxRow_);

  if (mode_ == 4) {
    VYD_FindAppConnByQueue(&row, &appKeys, &queueKeys, qmgr.Text(), objName_, connId_, 4, this);
  } else {
    DemandRequest* request = nullptr;
    bool first = true;
    // Queues searched in this sample: a connection holding one queue through
    // many handles has it searched once, not once a handle (a later search
    // of it would find only links already shown).
    std::set<std::string> searched;
    // In mode 2 the walk's queue nodes only name the queues to search, and
    // the search builds the rows anew: the depth of each handle's queue is
    // not inquired, one inquiry a handle for rows never shown.
    // In mode 3 each queue is inquired for its depth once a sample, however
    // many handles hold it: a busy site's thousands of handles would
    // otherwise cost thousands of inquiries for the same few figures.
    std::map<std::string, std::pair<std::int32_t, std::int32_t>> depths;
    auto next = [&]() {
      int got = 0;
      if (mode_ == 2) got = VYD_GetTopByAppNames(&row, &request, qmgr.Text(), connId_);
      else if (mode_ == 3) got = VYD_GetTopAppObjAllNames(&row, &request, qmgr.Text());
      else return VYD_GetAppTopData(&row, &request, qmgr.Text(), mode_, applType_, connId_, objName_, 1, nullptr);
      row.tmode = mode_;
      if (got == 1 && mode_ == 3 && Terminated(row.ntype, sizeof row.ntype) == kAppTopQueue) {
        const std::string queue = Terminated(row.nname, sizeof row.nname);
        auto known = depths.find(queue);
        if (known == depths.end()) {
          VYD_GetQueueNodeInfo(&row);
          known = depths.emplace(queue, std::pair{row.qdepthrpct, row.qpctfull}).first;
        }
        row.qdepthrpct = known->second.first;
        row.qpctfull = known->second.second;
      }
      return got;
    };
    while (next() == 1) {
      if (RAS1_FLAGS() & RAS1_DETAIL) PrintSelf();
      if (first) {
        // The queue-manager node heads the graph and is never cut by MAXROW.
        first = false;
        vyd_qmapptop_row head = row;
        VYD_FormatReturnData(0, &head, nullptr);
        VYD_FormatReturnData(3, &head, nullptr);
        GetAppTopFilter(&head.tmode, &head.appltype, &head.maxrow, head.connid, head.objname, head.appltag);
        AddData(reinterpret_cast<char*>(&head), 1);
        ++rowCounter_;
        if (RAS1_FLAGS() & RAS1_DETAIL)
          RAS1_PRINTF("Adding a QMgr header node here. idx_topMode=%d, objname filter=[%s]\n", mode_, objName_);
      }
      bool stop = false;
      const std::string type = Terminated(row.ntype, sizeof row.ntype);
      if (mode_ == 1 || mode_ == 3) {
        if (row.nuuid[0] == '\0') continue;  // a handle on something other than a queue
        if (mode_ == 1 && applType_ != -2 && row.appltype != applType_) continue;
        GetAppTopFilter(&row.tmode, &row.appltype, &row.maxrow, row.connid, row.objname, row.appltag);
        stop = !OfferLimited(row);
      } else if (type == kAppTopApp) {
        GetAppTopFilter(&row.tmode, &row.appltype, &row.maxrow, row.connid, row.objname, row.appltag);
        stop = !OfferLimited(row);
        if (!stop && (RAS1_FLAGS() & RAS1_DETAIL)) RAS1_PRINTF("Adding an App Node=[%.48s]\n", row.nuuid);
      } else if (type == kAppTopQueue) {
        char queue[49];
        std::memcpy(queue, row.nname, 48);
        queue[48] = '\0';
        if (!searched.insert(queue).second) continue;
        const int found = VYD_FindAppConnByQueue(&row, &appKeys, &queueKeys, qmgr.Text(), queue, connId_, 2, this);
        if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("VYD_FindAppConnByQueue(%s)=%d\n", queue, found);
      } else if (RAS1_FLAGS() & RAS1_DETAIL) {
        RAS1_PRINTF("NodeType=[%s] is wrong.It should like %s or %s\n", type.c_str(), kAppTopApp, kAppTopQueue);
      }
      if (stop) break;
    }
    // A walk stopped early is not read further.
    delete request;
  }
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("To free memory already.\n");
}
