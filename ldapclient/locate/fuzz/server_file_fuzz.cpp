// Arbitrary bytes as a server-information file: read it and select from
// what was read. No read outside the buffer, no leak, no crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "locate/server_info_file.h"
#include "locate/server_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!f) return 0;
  ServerInfo* list = nullptr;
  int rc = server_file_read_stream(f, &list);
  std::fclose(f);
  if (rc != 0) return 0;
  ServerInfo* picked = nullptr;
  if (list) server_file_select(list, list->service, list->domain, "o=a", &picked);
  server_list_free(picked);
  server_list_free(list);
  return 0;
}
