#include "CxProcess.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace fyrccl {

void CxProcessToNative(char* buffer, size_t length) {
    (void)buffer;
    (void)length;
}

const char* CxProcessGetEnv(const char* name) { return name ? std::getenv(name) : nullptr; }

int CxProcessGetPid() { return static_cast<int>(getpid()); }

CxError CxProcessGetCwd(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return CxErrorRuntime(22);
    if (getcwd(buffer, size) == nullptr) {
        int err = errno;
        buffer[0] = '\0';
        return CxErrorRuntime(err);
    }
    return CxErrorOk();
}

CxError CxProcessStart(CxProcessHandle* process, const char* program, const char* const* arguments) {
    if (process == nullptr || program == nullptr || *program == '\0') return CxErrorRuntime(22);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const char* const* a = arguments; a && *a; ++a) argv.push_back(const_cast<char*>(*a));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program, nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return CxErrorSystem(rc);
    *process = pid;
    return CxErrorOk();
}

CxError CxProcessClose(CxProcessHandle* process) {
    if (process == nullptr) return CxErrorRuntime(22);
    if (*process > 0) {
        int status = 0;
        waitpid(*process, &status, WNOHANG);
        *process = 0;
    }
    return CxErrorOk();
}

}  // namespace fyrccl
