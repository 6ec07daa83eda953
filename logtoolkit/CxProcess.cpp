#include "CxProcess.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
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
    int rc = ENOENT;
    if (std::strchr(program, '/') != nullptr) {
        rc = posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ);
    } else {
        // Searched in the absolute entries of PATH only: an empty or relative
        // entry stands for the current directory or one below it, which
        // others may be able to write, and a program they put there would
        // run as this process's user.
        const char* path = std::getenv("PATH");
        std::string list = path ? path : "/bin:/usr/bin";
        int err = ENOENT;
        for (size_t begin = 0; begin <= list.size();) {
            size_t end = list.find(':', begin);
            if (end == std::string::npos) end = list.size();
            std::string dir = list.substr(begin, end - begin);
            begin = end + 1;
            if (dir.empty() || dir[0] != '/') continue;
            if (dir.back() != '/') dir += '/';
            rc = posix_spawn(&pid, (dir + program).c_str(), nullptr, nullptr, argv.data(), environ);
            if (rc == 0) break;
            // As a search does: a directory without the program, or one that
            // may not be looked into, passes to the next.
            if (rc == EACCES) err = EACCES;
            else if (rc != ENOENT && rc != ENOTDIR) break;
            rc = err;
        }
    }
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
