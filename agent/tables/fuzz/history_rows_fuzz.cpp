// Fuzz target: the data rows of the history files the tables read back.
// The column dictionaries are the ones the agent writes; the data file is
// the input, so every row, its origin node, names, times and (for the event
// log) the message parts and their lengths come from outside. QMQ_LH and
// QMCH_LH are sampled for the queues and channels the seeds name; the event
// log is sampled through QMEVENTH and through QMEV_DET, which puts the
// logged message together again and walks it. Nothing may be read or
// written outside a row, a copy or the rebuilt message.
//
// Input: byte 0 picks the file (0 QMQ_LH, 1 QMCH_LH, 2 QMEVENTH); the rest
// is its data file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "history/HistoryFiles.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "tables/agents/vyd_qmch_lh_agent.h"
#include "tables/agents/vyd_qmev_det_agent.h"
#include "tables/agents/vyd_qmeventh_agent.h"
#include "tables/agents/vyd_qmq_lh_agent.h"
#include "tables/common/HistoryDictionary.h"
#include "vog/harness.h"

namespace {

std::string g_dir;

void WriteFile(const std::string& path, const void* data, std::size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

bool Setup() {
  RAS1_Configure("*:none");
  char pattern[] = "/tmp/vyd_hist_rows_fuzz_XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  g_dir = pattern;
  setenv("WYGOZ_HIST_DIR", pattern, 1);
  unsetenv("WYGOZ_HOSTNAME");
  std::atexit([] { std::system(("rm -rf '" + g_dir + "'").c_str()); });
  VYD_SetOriginNode(new VYD_Originnode_Data("QM1", "host01", 11, 1, 437));
  if (vyd_qmq_lh_init() != 0 || vyd_qmch_lh_init() != 0 || vyd_qmeventh_init() != 0 || vyd_qmev_det_init() != 0)
    std::abort();
  const std::string queues = HistoryDictionary(vyd_qmq_lh_base::Description());
  const std::string channels = HistoryDictionary(vyd_qmch_lh_base::Description());
  WriteFile(g_dir + "/QMQ_LH.hdr", queues.data(), queues.size());
  WriteFile(g_dir + "/QMCH_LH.hdr", channels.data(), channels.size());
  // The event log writes its own dictionary with its first row.
  std::string blank(sizeof(vyd_qmeventh_row), ' ');
  HistoryFiles("QMEVENTH", static_cast<int>(blank.size())).PutRow(blank.data());
  return true;
}

void Sample(const char* table, std::vector<RequestCondition> conditions) {
  vog::TestRequest::Options options;
  options.conditions = std::move(conditions);
  vog::TestRequest request(table, options);
  if (!request.ok()) std::abort();
  (void)request.Sample();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = Setup();
  (void)ready;
  if (size < 1 || size > 64 * 1024) return 0;
  switch (data[0] % 3) {
    case 0:
      WriteFile(g_dir + "/QMQ_LH", data + 1, size - 1);
      Sample("QMQ_LH", {vog::Cond("QNAME", IntfOper_EQ, "APP.IN"),
                        vog::Cond("SDATE_TIME", IntfOper_GE, "1260101000000000")});
      break;
    case 1:
      WriteFile(g_dir + "/QMCH_LH", data + 1, size - 1);
      Sample("QMCH_LH", {vog::Cond("CHNAME", IntfOper_EQ, "TO.QM2")});
      break;
    default:
      WriteFile(g_dir + "/QMEVENTH", data + 1, size - 1);
      Sample("QMEVENTH", {vog::Cond("EVDAT_TIME", IntfOper_GE, "1260101000000000")});
      Sample("QMEV_DET", {vog::Cond("EVENT_ID", IntfOper_EQ, "H0000001"),
                          vog::Cond("EVDAT_TIME", IntfOper_EQ, "1261201101010000")});
      break;
  }
  return 0;
}
