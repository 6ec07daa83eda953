/*
 * Reads the clock and the host name from the system and writes trace lines to standard error. The
 * host lookup and the trace depth are process-wide variables without a lock: the lookup set last
 * serves later CxSystemHostName calls, and each CxDebugEnter needs its CxDebugLeave to bring the
 * indent back.
 */
#include "CxSystem.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace fyrccl {

double CxSystemTimeMillis() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The integer division drops the part below a millisecond: 5 s and 123456789 ns give 5123.
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec / 1000000);
}

static CxHostLookup g_hostLookup = getaddrinfo;

void CxSystemSetHostLookup(CxHostLookup lookup) { g_hostLookup = lookup ? lookup : getaddrinfo; }

CxError CxSystemHostName(char* buffer, size_t size) {
    constexpr int kNoName = 40;
    if (buffer == nullptr || size == 0) return CxErrorRuntime(22);
    buffer[0] = '\0';
    char name[256];
    if (gethostname(name, sizeof name) != 0 || name[0] == '\0') return CxErrorRuntime(kNoName);
    // gethostname need not terminate a name it had to cut.
    name[sizeof name - 1] = '\0';
    std::snprintf(buffer, size, "%s", name);
    if (std::strchr(name, '.') != nullptr) return CxErrorOk();

    // A name the resolver does not know is still this host's name: it stays
    // as it is.
    addrinfo hints{};
    // Asks for the canonical name, which getaddrinfo puts in the first entry of the list.
    hints.ai_flags = AI_CANONNAME;
    hints.ai_family = AF_UNSPEC;
    addrinfo* found = nullptr;
    if (g_hostLookup(name, nullptr, &hints, &found) != 0 || found == nullptr) return CxErrorOk();
    if (found->ai_canonname != nullptr && std::strchr(found->ai_canonname, '.') != nullptr)
        std::snprintf(buffer, size, "%s", found->ai_canonname);
    // Comes after the copy, as ai_canonname belongs to the list.
    freeaddrinfo(found);
    return CxErrorOk();
}

static int g_debugDepth = 0;

static void DebugLine(const char* tag, const char* format, va_list args) {
    // Pads an empty text to the depth, which gives the indent. No newline is added, so the format
    // must bring its own.
    std::fprintf(stderr, "%*s%s", g_debugDepth, "", tag);
    std::vfprintf(stderr, format, args);
    std::fflush(stderr);
}

void CxDebugEnter(const char* format, ...) {
    va_list args;
    va_start(args, format);
    DebugLine("ENTER ", format, args);
    va_end(args);
    g_debugDepth += 3;
}

void CxDebugLeave(const char* format, ...) {
    // Lowered before printing, so LEAVE lines up with its ENTER. The floor of 0 matters because a
    // negative width would pad again.
    g_debugDepth -= 3;
    if (g_debugDepth < 0) g_debugDepth = 0;
    va_list args;
    va_start(args, format);
    DebugLine("LEAVE ", format, args);
    va_end(args);
}

void CxDebugPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    DebugLine("... ", format, args);
    va_end(args);
}

}  // namespace fyrccl
