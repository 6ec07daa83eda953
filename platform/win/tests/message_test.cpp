/*
 * Posts messages to threads of this process and of others, and checks what arrives, in what order,
 * and which error a refusal gives. Posts inside the process are local; those between processes
 * pass through a listener on a socket named after the pid in the private runtime directory, so a
 * child program does the posting where that path is to be tested. A thread can receive only once
 * it has a queue, which its first PeekMessage creates. The tests share one runtime directory and
 * the main thread's queue, so each has to take out what it posts and put the directory setting
 * back.
 */
#include "win/message.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "win/error.h"
#include "win/process.h"
#include "win/thread.h"
#include "helpers/private_runtime_dir.h"

namespace {

// Every test runs against a fresh private runtime directory.
private_runtime_dir::PrivateDir* g_dir = private_runtime_dir::Install();

// Creates the caller's queue.
void make_queue() {
  // The peek is made for its side effect. PM_NOREMOVE leaves a message that is already queued
  // where it is.
  MSG m;
  PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);
}

// Posts until the target has its queue (it may still be starting).
bool post_until_accepted(DWORD tid, UINT msg, WPARAM w) {
  // 1,000 tries with 5 ms between them give the target about 5 seconds.
  for (int i = 0; i < 1000; ++i) {
    if (PostThreadMessage(tid, msg, w, 0)) return true;
    // Only this error can mean that the queue does not exist yet; with another one, trying again
    // would not help.
    if (GetLastError() != ERROR_INVALID_THREAD_ID) return false;
    Sleep(5);
  }
  return false;
}

TEST(Message, post_needs_a_queue_and_peek_honours_remove_and_filter) {
  DWORD tid = 0;
  std::thread t([&] { tid = GetCurrentThreadId(); });
  t.join();
  EXPECT_FALSE(PostThreadMessage(tid, WM_USER, 0, 0));  // thread ended, never had a queue
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));

  make_queue();
  DWORD me = GetCurrentThreadId();
  ASSERT_TRUE(PostThreadMessage(me, WM_USER + 1, 11, -1));
  ASSERT_TRUE(PostThreadMessage(me, WM_USER + 2, 22, 0));
  MSG m{};
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 1);
  EXPECT_EQ(m.lParam, -1);
  // The range has the same first and last message, so it matches exactly one.
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));  // filter skips the first
  EXPECT_EQ(m.wParam, 22u);
  // The first message is still there: neither the peek without removal nor the filtered one took
  // it.
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 1);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  // An empty queue returns FALSE as well, so the last error is what shows that the window handle
  // was refused.
  EXPECT_FALSE(PeekMessage(&m, reinterpret_cast<HWND>(1), 0, 0, PM_REMOVE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(Message, get_message_waits_and_returns_false_for_quit) {
  std::atomic<DWORD> tid{0};
  int seen = 0;
  WPARAM quit_code = 0;
  std::thread worker([&] {
    MSG m;
    PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);
    // Published only after the peek above made the queue, so the test thread, which waits for a
    // nonzero id, cannot post too early.
    tid = GetCurrentThreadId();
    while (GetMessage(&m, nullptr, 0, 0) == TRUE) ++seen;
    // GetMessage fills in the quit message too, so its wParam can be read after the loop has
    // ended.
    quit_code = m.wParam;
  });
  while (tid == 0) Sleep(1);
  Sleep(20);  // let the worker block in GetMessage
  ASSERT_TRUE(PostThreadMessage(tid, WM_USER, 0, 0));
  ASSERT_TRUE(PostThreadMessage(tid, WM_USER, 0, 0));
  ASSERT_TRUE(PostThreadMessage(tid, WM_QUIT, 9, 0));
  worker.join();
  // Three messages were posted, but the quit ends the loop before it is counted.
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(quit_code, 9u);
  EXPECT_FALSE(PostThreadMessage(tid, WM_USER, 0, 0));  // the queue went with the thread
}

TEST(Message, post_quit_message_queues_behind_earlier_messages) {
  make_queue();
  ASSERT_TRUE(PostThreadMessage(GetCurrentThreadId(), WM_USER, 0, 0));
  // The message posted before comes out first, with TRUE; the quit follows with FALSE and carries
  // the 3.
  PostQuitMessage(3);
  MSG m;
  EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), FALSE);
  EXPECT_EQ(m.wParam, 3u);
}

TEST(Message, child_process_posts_quit_to_a_thread_of_this_process) {
  make_queue();
  std::string pid = std::to_string(getpid());
  struct Case {
    DWORD tid;
    WPARAM code;
  } cases[] = {{GetCurrentThreadId(), 5}, {win::kMainThreadOfProcess, 6}};
  for (const Case& c : cases) {
    std::string out;
    DWORD code = 99;
    ASSERT_TRUE(win::RunAndCapture({WIN_TEST_CHILD, "post", pid, std::to_string(c.tid), std::to_string(WM_QUIT),
                                    std::to_string(c.code)},
                                   &out, &code));
    EXPECT_EQ(code, 0u) << out;
    MSG m{};
    // The child exits with 0 only after its post was accepted, so the message is already queued
    // and a peek that does not wait is enough.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, c.code);
  }
  // A thread id of this process without a queue is refused across processes too.
  std::string out;
  DWORD code = 0;
  ASSERT_TRUE(win::RunAndCapture({WIN_TEST_CHILD, "post", pid, "4", "18", "0"}, &out, &code));
  EXPECT_EQ(code, 1u);
  // The child prints its last error in decimal, and 1444 is ERROR_INVALID_THREAD_ID.
  EXPECT_EQ(out, "error 1444\n");
}

TEST(Message, quit_posted_to_child_main_thread_ends_it_and_alias_dies_with_it) {
  std::string cmd = std::string(WIN_TEST_CHILD) + " wait-quit 10000";
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcess(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, nullptr, &pi));
  // Pins the form of the ids given out for a child's main thread: 6 would pass, 4 or 8 would not.
  EXPECT_EQ(pi.dwThreadId % 4, 2u);
  ASSERT_TRUE(post_until_accepted(pi.dwThreadId, WM_QUIT, 7));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  // The child returns the wParam of the quit as its exit code, so the 7 posted above comes back
  // here.
  EXPECT_EQ(code, 7u);
  // The process handle is still open, so it is the end of the process and not the closing of its
  // handle that retires the id.
  EXPECT_FALSE(PostThreadMessage(pi.dwThreadId, WM_QUIT, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

TEST(Message, post_to_process_without_queue_fails) {
  std::string cmd = std::string(WIN_TEST_CHILD) + " sleep 5000";
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcess(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
  // This child only sleeps and never makes a queue, so there is nothing to wait for and one try
  // settles it.
  EXPECT_FALSE(win::PostThreadMessageToProcess(pi.dwProcessId, 0, WM_QUIT, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  TerminateProcess(pi.hProcess, 1);
  WaitForSingleObject(pi.hProcess, 5000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

TEST(Message, channel_refused_unless_directory_is_private) {
  make_queue();  // our listener already runs in the good directory
  std::string base = g_dir->dir;
  std::string open_dir = base + "-open", file = base + "-file", link = base + "-link", other = base + "-other";
  ASSERT_EQ(mkdir(open_dir.c_str(), 0700), 0);
  // The mode given to mkdir is cut by the umask, whereas chmod sets exactly the bits the case
  // needs.
  ASSERT_EQ(chmod(open_dir.c_str(), 0755), 0);
  if (FILE* f = std::fopen(file.c_str(), "w")) std::fclose(f);
  ASSERT_EQ(symlink(base.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  // Giving a directory to another user takes privileges, so that case joins the list only when the
  // chown worked.
  bool can_chown = chown(other.c_str(), 65534, 65534) == 0;

  // The link leads to the good directory, so it is refused for being a link and not for what it
  // points to.
  std::vector<std::string> bad = {open_dir, file, link, "/tmp"};
  if (can_chown) bad.push_back(other);
  for (const std::string& dir : bad) {
    setenv("VYD_RUNTIME_DIR", dir.c_str(), 1);
    std::string path, why;
    EXPECT_FALSE(win::PrivateRuntimeDirectory(&path, &why)) << dir;
    EXPECT_FALSE(why.empty());
    // Our own pid is local; any other pid goes through the directory.
    EXPECT_FALSE(win::PostThreadMessageToProcess(1, 0, WM_QUIT, 0, 0)) << dir;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << dir;
  }
  // Later tests use the same directory, so the setting goes back before anything else can fail.
  setenv("VYD_RUNTIME_DIR", base.c_str(), 1);
  rmdir(open_dir.c_str());
  rmdir(other.c_str());
  unlink(file.c_str());
  unlink(link.c_str());
  std::string path;
  // The good directory is accepted again, so a refusal is not remembered.
  ASSERT_TRUE(win::PrivateRuntimeDirectory(&path));
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Message, listener_that_is_not_the_addressed_process_is_refused) {
  make_queue();
  std::string dir;
  ASSERT_TRUE(win::PrivateRuntimeDirectory(&dir));
  // Make our own socket answer under another pid's name.
  std::string ours = dir + "/" + std::to_string(getpid()) + ".sock";
  std::string fake = dir + "/999999.sock";
  // A hard link is a second name for the same socket: whoever connects to 999999 reaches this
  // process, whose pid does not match.
  ASSERT_EQ(link(ours.c_str(), fake.c_str()), 0);
  EXPECT_FALSE(win::PostThreadMessageToProcess(999999, 0, WM_QUIT, 0, 0));
  // A listener did answer, so the error is a denial and not the one for a thread without a queue.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  unlink(fake.c_str());
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// Connects to the message socket of `pid` without waiting; -1 when the
// listener's backlog is full (or nobody listens).
int connect_to_listener_of(DWORD pid) {
  std::string dir;
  if (!win::PrivateRuntimeDirectory(&dir)) return -1;
  std::string path = dir + "/" + std::to_string(pid) + ".sock";
  // Non-blocking, so that a full backlog makes connect fail at once instead of waiting for a
  // place.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // The caller owns the descriptor it gets and has to close it.
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

TEST(Message, peers_that_say_nothing_or_half_a_request_do_not_hold_up_a_post) {
  make_queue();
  // Enough idle peers that serving them one after the other would take far
  // longer than a poster waits.
  std::vector<int> peers;
  for (int i = 0; i < 16; ++i) {
    int fd = connect_to_listener_of(GetCurrentProcessId());
    ASSERT_GE(fd, 0);
    // Eight of the 16 peers send the start of a request and the other eight stay silent.
    if (i % 2 == 1) {
      ASSERT_EQ(send(fd, "VYDM0123456789ab", 16, MSG_NOSIGNAL), 16);  // half a request
    }
    peers.push_back(fd);
  }
  std::string out;
  DWORD code = 99;
  // The post has to come from another process; one from here would be local and never meet the
  // busy listener.
  ASSERT_TRUE(win::RunAndCapture({WIN_TEST_CHILD, "post", std::to_string(GetCurrentProcessId()),
                                  std::to_string(GetCurrentThreadId()), std::to_string(WM_USER + 9), "5"},
                                 &out, &code));
  EXPECT_EQ(code, 0u) << out;
  MSG m{};
  EXPECT_TRUE(PeekMessage(&m, nullptr, WM_USER + 9, WM_USER + 9, PM_REMOVE));
  EXPECT_EQ(m.wParam, 5u);
  // The peers stay connected until now, so the listener had all of them on its hands during the
  // post.
  for (int fd : peers) close(fd);
}

TEST(Message, listener_is_named_again_when_its_directory_was_cleaned_away) {
  make_queue();
  std::string dir;
  ASSERT_TRUE(win::PrivateRuntimeDirectory(&dir));
  // The socket goes with the directory, so other processes cannot reach the listener until it has
  // named itself again.
  std::filesystem::remove_all(dir);  // as a clean-up of /tmp would
  DWORD code = 99;
  // Ten rounds of 500 ms allow at least 5 seconds. The loop ends with the first accepted post, so
  // only one message is queued.
  for (int i = 0; i < 10 && code != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string out;
    ASSERT_TRUE(win::RunAndCapture({WIN_TEST_CHILD, "post", std::to_string(GetCurrentProcessId()),
                                    std::to_string(GetCurrentThreadId()), std::to_string(WM_USER + 8), "4"},
                                   &out, &code));
  }
  EXPECT_EQ(code, 0u);
  MSG m{};
  EXPECT_TRUE(PeekMessage(&m, nullptr, WM_USER + 8, WM_USER + 8, PM_REMOVE));
}

// Waits until every thread of `pid` has stopped (a stop signal takes effect
// a moment after it was sent).
bool all_threads_stopped(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    bool stopped = true;
    // If the task directory cannot be read, the loop below has no rounds and stopped stays true;
    // the error code keeps that from counting as success.
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      std::string stat;
      if (FILE* f = std::fopen((task.path() / "stat").c_str(), "r")) {
        char buf[512];
        stat.assign(buf, std::fread(buf, 1, sizeof buf, f));
        std::fclose(f);
      }
      // The name in brackets may itself hold spaces and brackets, so the last closing one is
      // searched, and the state letter stands two places on: in "12 (a b) T" the bracket is at 7
      // and the T at 9. A file that could not be read leaves the text empty and counts as not
      // stopped.
      size_t paren = stat.rfind(')');
      stopped = stopped && paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
    }
    if (stopped && !ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Message, post_to_a_process_that_accepts_nothing_gives_up_in_time) {
  std::string cmd = std::string(WIN_TEST_CHILD) + " wait-quit 20000";
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcess(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
  ASSERT_TRUE(post_until_accepted(pi.dwThreadId, WM_USER, 0));  // its listener runs
  ASSERT_EQ(kill(static_cast<pid_t>(pi.dwProcessId), SIGSTOP), 0);
  // Until the last thread has stopped, the listener could still accept connections and the backlog
  // would not stay full.
  ASSERT_TRUE(all_threads_stopped(static_cast<pid_t>(pi.dwProcessId)));
  // A stopped process accepts no connection: its backlog fills.
  std::vector<int> peers;
  for (int fd; peers.size() < 5000 && (fd = connect_to_listener_of(pi.dwProcessId)) >= 0;) peers.push_back(fd);
  // Shows that the loop ended on a failed connect and not at its cap of 5,000.
  ASSERT_LT(peers.size(), 5000u);

  auto post = std::async(std::launch::async, [&] {
    BOOL ok = win::PostThreadMessageToProcess(pi.dwProcessId, win::kMainThreadOfProcess, WM_USER, 0, 0);
    // The last error belongs to the thread that made the call, so it is read here and handed back
    // with the result.
    return std::make_pair(ok, GetLastError());
  });
  const bool answered = post.wait_for(std::chrono::seconds(6)) == std::future_status::ready;
  // Ending the child frees a post still stuck in connect, so the test ends either way.
  TerminateProcess(pi.hProcess, 1);
  // A stopped process acts on signals other than SIGKILL only once it is continued.
  kill(static_cast<pid_t>(pi.dwProcessId), SIGCONT);
  auto [ok, error] = post.get();
  EXPECT_TRUE(answered);
  EXPECT_FALSE(ok);
  // The full backlog has to end in a timeout, within the 6 seconds waited above.
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_TIMEOUT));
  for (int fd : peers) close(fd);
  WaitForSingleObject(pi.hProcess, 5000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace
