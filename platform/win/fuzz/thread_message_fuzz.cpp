// Fuzz target: what another process sends on the Unix socket that carries
// thread messages. Each input is one connection's bytes, sent to this
// process's own listener; the listener must answer a whole request with a
// 4-byte result and anything shorter with nothing, queue exactly the
// messages it reports as posted, and never hang on a short or long one.
//
// Input: the bytes sent on one connection.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win/message.h"

namespace {

std::string Setup() {
  char pattern[] = "/tmp/vyd_msg_fuzz_XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  setenv("VYD_RUNTIME_DIR", pattern, 1);
  static std::string dir = pattern;
  std::atexit([] { rmdir(dir.c_str()); });
  MSG m;
  PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);  // gives this thread its queue and starts the listener
  return dir + "/" + std::to_string(getpid()) + ".sock";
}

// Reads until the listener closes; -1 when it does not within 5 seconds.
int ReadReply(int fd, unsigned char* reply, std::size_t room) {
  std::size_t got = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // libFuzzer's timer signal interrupts the wait now and then; that is no
    // hang of the listener.
    const int ready = poll(&p, 1, 5000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    ssize_t n = recv(fd, reply + got, room - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return static_cast<int>(got);
    got += static_cast<std::size_t>(n);
    if (got == room) return static_cast<int>(got);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = Setup();
  if (size > 4096) return 0;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) std::abort();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
  if (size > 0 && send(fd, data, size, MSG_NOSIGNAL) < 0 && errno != EPIPE && errno != ECONNRESET) std::abort();
  shutdown(fd, SHUT_WR);
  unsigned char reply[8];
  const int n = ReadReply(fd, reply, sizeof reply);
  close(fd);
  // A request is 32 bytes; the answer is its 4-byte result, or nothing.
  if (n < 0 || (size >= 32 && n != 4) || (size < 32 && n != 0)) std::abort();
  std::uint32_t result = 0;
  if (n == 4) std::memcpy(&result, reply, 4);
  int queued = 0;
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) ++queued;
  if (queued != (n == 4 && result == 0 ? 1 : 0)) std::abort();
  return 0;
}
