// Thread message queues: PostThreadMessage, PeekMessage, GetMessage and
// PostQuitMessage, within this process and from another process of the same
// user.
//
// A thread gets its queue on its first PeekMessage or GetMessage, as on
// Windows; posting to a thread without a queue (or to an unknown identifier)
// fails with ERROR_INVALID_THREAD_ID. Thread identifiers are the 32-bit
// GetCurrentThreadId values, which are multiples of 4. A thread's queue and
// the messages in it go when the thread ends.
//
// Posts from another process. Once a thread of a process has a queue, the
// process listens on a Unix-domain socket "<pid>.sock" in the user's private
// runtime directory (see PrivateRuntimeDirectory). A poster addresses
// (pid, thread id) with win::PostThreadMessageToProcess; thread id 0
// (win::kMainThreadOfProcess) names the process's main thread (the thread the
// process started with). Both ends check the other's credentials: the poster
// accepts only a listener that is the addressed pid and runs as the same user
// (or root); the listener accepts posts only from the same user or root. No
// shell and no world-writable path is involved. A listener that cannot start
// (no descriptor or thread to be had) is tried again by later message calls
// of the process, and one whose socket file went away (the directory was
// cleaned) names itself again within a second or two. A process that ended
// without removing its socket file (killed outright) leaves it behind; the
// next listener to start removes those of pids that no longer run. Peers
// are served side by side; each has 2 s for its whole request.
//
// A process started through CreateProcess (win/process.h) reports in
// PROCESS_INFORMATION::dwThreadId an identifier that PostThreadMessage of the
// starting process routes to the child's main thread; such identifiers are
// 2 modulo 4, so they never clash with real thread identifiers, and they stop
// working once the child has ended. The post fails (ERROR_INVALID_THREAD_ID)
// while the child's main thread has no queue yet, as on Windows.
#pragma once

#include <string>

#include "win/types.h"

typedef struct HWND__* HWND;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;

struct POINT {
  LONG x;
  LONG y;
};

struct MSG {
  HWND hwnd;       // always NULL: there are no windows
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;      // milliseconds since boot when posted
  POINT pt;        // always 0,0
};
typedef MSG* LPMSG;
typedef MSG* PMSG;

#define WM_NULL 0x0000u
#define WM_QUIT 0x0012u
#define WM_USER 0x0400u
#define WM_APP 0x8000u

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
#define PM_NOYIELD 0x0002u

#define ERROR_INVALID_WINDOW_HANDLE 1400L

// Queues a message for thread `thread_id` (a thread of this process with a
// queue, or a child identifier from CreateProcess). Returns at once.
// Failure: FALSE with ERROR_INVALID_THREAD_ID (no such thread or no queue),
// or the error of the cross-process post.
BOOL PostThreadMessage(DWORD thread_id, UINT msg, WPARAM w, LPARAM l);
BOOL PostThreadMessageA(DWORD thread_id, UINT msg, WPARAM w, LPARAM l);

// Takes the oldest message of the calling thread's queue whose number lies in
// [filter_min, filter_max] (0, 0: any), creating the queue on first use. TRUE
// and *msg filled when one was there (removed with PM_REMOVE, left with
// PM_NOREMOVE); FALSE when none. `hwnd` must be NULL: with a window handle
// nothing matches (FALSE, ERROR_INVALID_WINDOW_HANDLE).
BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove);
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove);

// As PeekMessage with PM_REMOVE, but waits for a matching message. Returns
// FALSE for WM_QUIT, TRUE for any other message, -1 on error (null msg or a
// window handle).
BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max);
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max);

// Posts WM_QUIT with wParam = exit_code to the calling thread's own queue
// (creating it). It is queued behind messages already there.
void PostQuitMessage(int exit_code);

namespace win {

// Thread id meaning "the main thread of the target process" in
// PostThreadMessageToProcess.
constexpr DWORD kMainThreadOfProcess = 0;

// Posts to thread `thread_id` (or kMainThreadOfProcess) of process `pid`,
// which must run as the same user (or the poster is root). Posting to this
// process's own pid takes the local path. Waits at most about 2 s for the
// target to accept. Failure: FALSE with ERROR_INVALID_THREAD_ID (no such
// process listening, or no such thread with a queue there),
// ERROR_ACCESS_DENIED (runtime directory not private, or the listener's
// credentials are wrong), ERROR_TIMEOUT.
BOOL PostThreadMessageToProcess(DWORD pid, DWORD thread_id, UINT msg, WPARAM w, LPARAM l);

// The user's private runtime directory, created (mode 0700) when missing:
// $VYD_RUNTIME_DIR when set, else $XDG_RUNTIME_DIR/vyd, else /tmp/vyd-<uid>.
// It is used only when it is a real directory (not a symlink) owned by the
// effective user with no group or other access; otherwise false, *error says
// why, and the last error is ERROR_ACCESS_DENIED. The message channel and the
// default event log live there.
bool PrivateRuntimeDirectory(std::string* path, std::string* error = nullptr);

}  // namespace win
