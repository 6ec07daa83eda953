// fber_get_next_nb PDUs per second over a socket pair, and message-id
// allocation with 1,000, 10,000 and 65,000 requests outstanding (time per
// allocation and the table's memory). The ratios show how the cost of one
// allocation grows with the requests outstanding.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "ber/BerElement.h"
#include "ber/Sockbuf.h"
#include "ber/fber_encode.h"
#include "session/LDAPMsgTable.h"
#include "session/fber_nb.h"
#include "ratio_reporter.h"

namespace {

std::string entry_pdu() {
  BerElement* ber = fber_alloc();
  // The message has two attributes, cn with two values and mail with one.
  fber_printf_raw(ber, "{it{s{{s[ss]}{s[s]}}}}", 300L, 0x64ul, "uid=user1,ou=people,o=test", "cn", "User 1", "U1",
                  "mail", "u1@test");
  std::string s(ber->ber_buf, ber->ber_ptr);
  fber_free(ber);
  return s;
}

void pdu_reader_socketpair(benchmark::State& state) {
  int fd[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, fd);
  Sockbuf sb;
  sb.sb_sd = fd[0];
  std::string one = entry_pdu();
  std::string batch;
  for (int i = 0; i < 256; ++i) batch += one;
  long pdus = 0;
  for (auto _ : state) {
    // Writing needs its own thread: if the batch is larger than the socket buffer, write blocks
    // until the loop below has read some of it.
    std::thread writer([&] {
      std::size_t off = 0;
      while (off < batch.size()) {
        ssize_t n = write(fd[1], batch.data() + off, batch.size() - off);
        if (n <= 0) break;
        // write may accept only part of the data, so the next call goes on from off.
        off += static_cast<std::size_t>(n);
      }
    });
    // Must match the 256 PDUs in the batch. With fewer reads, bytes would be left over for the
    // next iteration; with more, the loop would wait for data that never comes.
    for (int i = 0; i < 256; ++i) {
      BerElement* ber = fber_alloc_sized(0);
      ber->ber_tag = -1;
      // Declared outside the wait loop, so its value carries over between calls for the same PDU.
      long st = 0;
      long tag;
      timeval tv{1, 0};
      while ((tag = fber_get_next_nb(&sb, ber, &st)) == FBER_WOULD_BLOCK_READ) fber_select(&sb, &tv);
      benchmark::DoNotOptimize(tag);
      fber_free(ber);
      ++pdus;
    }
    // Joined before the next pass, so two writers never mix their bytes on the socket.
    writer.join();
  }
  state.SetItemsProcessed(pdus);
  ber_sockbuf_release(&sb);
  close(fd[0]);
  close(fd[1]);
}

void msgid_allocation(benchmark::State& state) {
  const int outstanding = static_cast<int>(state.range(0));
  LDAPMsgTable* t = ldap_msg_table_init(MSG_TABLE_STEP);
  // These ids are not released, so they stay outstanding. The timed loop gives back each id it
  // takes, which keeps the number constant.
  for (int i = 0; i < outstanding; ++i) ldap_msg_table_get_next_msgid(t);
  for (auto _ : state) {
    int id = ldap_msg_table_get_next_msgid(t);
    benchmark::DoNotOptimize(id);
    ldap_msg_table_release_msgid(t, id);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["table_bytes"] = static_cast<double>(t->capacity * sizeof(LDAPMsgRow));
  ldap_msg_table_free(t);
}

BENCHMARK(pdu_reader_socketpair);
BENCHMARK(msgid_allocation)->Arg(1000)->Arg(10000)->Arg(65000);

}  // namespace

int main(int argc, char** argv) {
  return benchratio::Main(argc, argv, [](const benchratio::RatioReporter& r) {
    // Each step is set against the one below it. From 10,000 to 65,000 there are 6.5 times as many
    // requests: a ratio near 1 means a flat cost, one near 6.5 linear growth.
    r.PrintRatio("msgid_allocation/10000", "msgid_allocation/1000");
    r.PrintRatio("msgid_allocation/65000", "msgid_allocation/10000");
  });
}
