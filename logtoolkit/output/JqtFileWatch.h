// Tells without a look at the name that a log file still has it: the kernel
// reports to a watch every move and link-count change of the open file and
// every move of a directory on its path. A watch that saw anything, or that
// could not be set up, sends the caller back to looking at the name.
//
// Where the kernel offers it, the watch is asked without a system call: a
// poll of the watch's instance waits in an io_uring whose completion work is
// left for its creator to run (which it never does), and the kernel marks
// that work as pending in memory shared with the process at the moment a
// report arrives. Elsewhere the instance is read (non-blocking) per question.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fyrccl {

// All zero (as in a zeroed record) is no watch.
struct JqtFileWatch {
    int fd;                 // inotify instance while active
    uint8_t active;
    uint8_t refused;        // the file could not be watched: not tried again
    uint64_t forkEra;       // the process it belongs to (see Quiet)
    // The io_uring polling the instance, while ring is not null.
    int ringFd;
    void* ring;             // shared mapping of its rings
    size_t ringSize;
    const uint32_t* ringFlags;  // marks pending completion work
    const uint32_t* cqHead;     // completions posted while head != tail
    const uint32_t* cqTail;
};

// Watches the file open as file, reached by the absolute name, and the
// directories on its way; any earlier watch is dropped first. Without a
// watch (the kernel refuses one; the name or a directory on its way is a
// link, "." or ".."; the file lives on a file system that other machines
// change too) Quiet stays false, and later starts do nothing until Stop.
// The caller looks at the name after this call, so that a change between
// the two is either seen by that look or reported later.
void JqtFileWatchStart(JqtFileWatch* watch, const char* name, int file);
// Whether nothing was reported since the watch started. False without a
// watch, after any report, and in a forked child (whose copy of the
// instance would share the reports with its parent): the caller then looks
// at the name and starts the watch again.
bool JqtFileWatchQuiet(JqtFileWatch* watch);
// Whether the watch has reported anything since it started, where that is
// told without a system call (a watch polled through a ring); false
// elsewhere. Takes nothing from the watch: Quiet answers as before.
bool JqtFileWatchReported(const JqtFileWatch* watch);
// For tests: JqtFileWatchReported answers with reported(watch) while it is
// set (null restores the ring's answer), so that what follows a report runs
// where the kernel offers no ring. Set while no handler writes.
void JqtFileWatchReportedSet(bool (*reported)(const JqtFileWatch* watch));
// Drops the watch; the next file may be watched again.
void JqtFileWatchStop(JqtFileWatch* watch);

}  // namespace fyrccl
