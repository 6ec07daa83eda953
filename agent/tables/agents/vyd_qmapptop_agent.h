// QMAPPTOP: the application topology as nodes of a graph: the queue
// manager, one application node per connection and one node per queue an
// application holds open. The request's TMODE chooses the view (1
// applications, 2 one connection with its queues and their other users, 3
// every connection with its queues, 4 one queue with its users), APPLTYPE,
// CONNID and OBJNAME narrow it, MAXROW caps the rows of a sample. Every row
// echoes those values so the framework's filter lets it pass.
#pragma once

#include <cstdint>

#include "requests/VYD_GetAppTopData.h"
#include "tables/gen/vyd_qmapptop.h"

class VYD_Originnode_Data;

class vyd_qmapptop_agent : public vyd_qmapptop_base, public VYD_AppTopAgent {
 public:
  vyd_qmapptop_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmapptop_agent() override;
  void TakeSample() override;

  // What the queue search reads and counts of this sample.
  void GetAppTopFilter(std::int32_t* mode, std::int32_t* applType, std::int32_t* maxRow, char* connId,
                       char* objName, char* applTag) override;
  int GetRowCounter() override { return rowCounter_; }
  void SetRowCounter() override { ++rowCounter_; }
  using vyd_qmapptop_base::AddData;
  int AddData(const void* rows, int count) override;

 private:
  void TakeSampleConstructor();
  void TakeSampleDestructor();
  // Offers a row counted against MAXROW; false once the limit is reached.
  bool OfferLimited(vyd_qmapptop_row& row);

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  std::int32_t mode_ = 1;
  std::int32_t applType_ = -2;  // -2: any type
  char connId_[49] = {0};
  char objName_[49] = {0};
  char applTag_[29] = {0};
  std::int32_t maxRow_ = 200;  // -1: no limit
  std::int32_t rowCounter_ = 0;
};
