// Child processes: CreateProcess with waitable process handles, exit codes and
// TerminateProcess, plus an argument-vector spawn with captured standard
// output. No shell is ever involved: every argument reaches the program as it
// was given.
//
// A process handle (PROCESS_INFORMATION::hProcess) is signalled when the child
// has ended; wait on it with WaitForSingleObject (win/sync.h) and close it with
// CloseHandle. hThread stands for the child's main thread and is signalled at
// the same moment. Children are reaped by the library: do not call waitpid on
// them (a child reaped elsewhere reports exit code ERROR_WAIT_NO_CHILDREN). A
// SIGCHLD ignored, or with SA_NOCLDWAIT, from the start is set back to its
// default before a child is started, so that the kernel does not reap it.
// Exit codes: the child's exit status; a child ended by a signal reports
// 128 + the signal number, except after TerminateProcess, which reports the
// code given to it.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "win/sync.h"
#include "win/types.h"

#define CREATE_NEW_CONSOLE 0x00000010u
#define CREATE_NEW_PROCESS_GROUP 0x00000200u
#define CREATE_NO_WINDOW 0x08000000u
#define DETACHED_PROCESS 0x00000008u

#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_USESTDHANDLES 0x00000100u

// Accepted for the callers' sake; only cb is looked at (it may be 0).
struct STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
typedef STARTUPINFOA STARTUPINFO;
typedef STARTUPINFOA* LPSTARTUPINFOA;
typedef STARTUPINFOA* LPSTARTUPINFO;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;  // the child's pid
  DWORD dwThreadId;   // alias of the child's main thread for PostThreadMessage (win/message.h)
};
typedef PROCESS_INFORMATION* LPPROCESS_INFORMATION;

// Starts a program. The argument vector comes from `command_line`, split by
// the Windows rules (blanks separate arguments; "double quotes" group;
// backslashes are literal except before a quote: 2n backslashes + quote give n
// backslashes and toggle quoting, 2n+1 give n and a literal quote). The
// program is `application` when given, else the first argument, searched on
// PATH when it has no "/". `environment` (NULL: inherit) is a block of
// "NAME=value\0" strings ending with an empty one; `current_directory` NULL
// keeps ours. CREATE_NEW_PROCESS_GROUP puts the child in a process group of
// its own; other flags and the inheritance flag are accepted and ignored (only
// standard input, output and error are passed on). The child's standard
// streams are ours. Failure: FALSE with ERROR_FILE_NOT_FOUND (no such
// program), ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER (empty command), or
// ERROR_NOT_ENOUGH_MEMORY.
BOOL CreateProcess(LPCSTR application, LPSTR command_line, LPSECURITY_ATTRIBUTES process_sa,
                   LPSECURITY_ATTRIBUTES thread_sa, BOOL inherit_handles, DWORD creation_flags, LPVOID environment,
                   LPCSTR current_directory, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION info);
BOOL CreateProcessA(LPCSTR application, LPSTR command_line, LPSECURITY_ATTRIBUTES process_sa,
                    LPSECURITY_ATTRIBUTES thread_sa, BOOL inherit_handles, DWORD creation_flags,
                    LPVOID environment, LPCSTR current_directory, LPSTARTUPINFOA startup,
                    LPPROCESS_INFORMATION info);

// Ends the child behind `process` (SIGKILL); its exit code becomes `exit_code`.
// A child that had already ended keeps its code, and the call fails with
// ERROR_ACCESS_DENIED, as on Windows.
BOOL TerminateProcess(HANDLE process, UINT exit_code);
// STILL_ACTIVE while the child runs, then its exit code.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code);
// The child's pid, or 0 with ERROR_INVALID_HANDLE.
DWORD GetProcessId(HANDLE process);

// Replaces the calling process's program by `path` (not searched; a relative
// path is taken from the current directory) with the argument vector `argv`
// (ending with a null pointer) and the current environment, as the C
// runtime's _execv does. The pid stays, so posts to this process's main
// thread reach the new program once it has a message queue. The new program
// starts with default signal dispositions and nothing blocked, except that a
// hang-up ignored since this process began (nohup) and still ignored stays
// ignored; the same holds for every child started here. Returns only on
// failure: -1 with errno set.
intptr_t _execv(const char* path, const char* const* argv);

namespace win {

// Opens /dev/null on each standard stream (0, 1, 2) that the process was
// started without. Called first thing in main: otherwise the next file or
// pipe opened takes the free number, the program's console output lands in
// it (a lock file, a history file, a signal pipe) and the children started
// later get it as their standard stream. False when /dev/null cannot be had.
bool OpenMissingStandardStreams();

// Splits a command line by the Windows rules described at CreateProcess.
std::vector<std::string> SplitCommandLine(const std::string& command_line);

// The program a search for `file` finds as SpawnProcess searches: the file
// itself when it names a path, else in each absolute directory of `path`
// (PATH when null) the file with each suffix in turn; the first that is a
// regular file this process may run, or "" when there is none. A caller
// hands it to CheckProgramOfOwn before it is started.
std::string SearchProgram(const std::string& file, const char* path = nullptr,
                          std::initializer_list<const char*> suffixes = {""});

struct SpawnOptions {
  bool capture_stdout = false;    // child's standard output into a pipe (read with ReadChildOutput)
  bool new_process_group = false;
  const char* current_directory = nullptr;
  // Non-zero: the child gets this signal when the thread that started it
  // ends, also when this process is killed outright (SIGKILL, the OOM
  // killer); a child whose starter is gone before it runs does not run. For
  // a child this process owns and that must not outlive it (an agent, a
  // helper working on our files); the starting thread must stay until the
  // child has ended.
  int parent_death_signal = 0;
};

// Starts argv[0] (searched on PATH when it has no "/") with exactly the given
// arguments. On success fills *info (as CreateProcess does) and, with
// capture_stdout, *stdout_fd with the read end of the pipe (caller closes it).
// Failure as CreateProcess.
BOOL SpawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options, PROCESS_INFORMATION* info,
                  int* stdout_fd = nullptr);

// Runs argv to its end, collecting its standard output into *output (at most
// max_output bytes are kept; the rest is read and dropped so the child never
// blocks). *exit_code gets the exit code. Returns false (last error set) when
// the program could not be started, or, with ERROR_TIMEOUT, when it had not
// ended after `wait_ms` milliseconds: it is then ended (*output keeps what it
// wrote). Output that a program's own children still write after it ended is
// not waited for.
bool RunAndCapture(const std::vector<std::string>& argv, std::string* output, DWORD* exit_code,
                   size_t max_output = 1 << 20, DWORD wait_ms = INFINITE);

// How a program run by RunChild ended.
enum class ChildOutcome {
  kNotStarted,  // could not be started (last error set)
  kEnded,       // ended by itself; the exit code is valid
  kTimedOut,    // still running after the limit: ended
  kStopped,     // still running when `stop` said so: ended
};

// Starts argv with `options` and waits for it, for at most `wait_ms`
// (INFINITE: no limit), in slices of 100 ms between which `stop` (when
// given) is asked. With `output` its standard output is collected (at most
// `max_output` bytes kept, the rest read and dropped so that it never
// blocks), and what a child it started writes after it ended is not waited
// for. `*exit_code` is set for kEnded. A child that did not end by itself
// has been ended and waited for when this returns.
ChildOutcome RunChild(const std::vector<std::string>& argv, SpawnOptions options, DWORD wait_ms,
                      const std::function<bool()>& stop, DWORD* exit_code, std::string* output = nullptr,
                      size_t max_output = 1 << 20);

}  // namespace win
