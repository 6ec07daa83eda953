// The one way the LDAP client opens a file named from outside: by
// configuration, an environment variable, the registry or a caller. Before
// any byte is read the file is checked to be a regular file, and it is
// opened without blocking, so that a FIFO, a device or a directory in its
// place gives a clear error at once instead of a hang or an empty read.
// Reads stop at the limit the caller can use.
//
// Results are 0 or an errno value: the open's own (ENOENT, EACCES, ELOOP,
// ...), EISDIR for a directory, EINVAL for any other file that is not a
// regular file, EFBIG for a file larger than the caller's limit, EPERM for a
// private file that others could read or that is not the caller's.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Opens path for reading. A symbolic link in the last place is followed only
// when this user or root made it (EPERM otherwise). *out receives a stream that reads blocking again
// (the caller closes it with fclose); it is null on failure.
int ldap_file_open_read(const char* path, std::size_t max_bytes, std::FILE** out);

// Reads the whole file into *out (replaced; empty on failure).
int ldap_file_read_all(const char* path, std::size_t max_bytes, std::string* out);

// Whether a file that is code this library loads, or names code to load, may
// be trusted with the process: it must be no FIFO or directory, and no other
// user than this one or root may have made it, a link to it or changed it
// (see win::CheckProgramOfOwn). A relative name with a directory in it is
// refused (EINVAL) when `absolute_if_placed` is set: it would be found from
// whatever directory the caller happens to run in.
int ldap_file_check_trusted(const char* path, bool absolute_if_placed);

// Opens path for writing (appending, or truncating when append is false),
// creating it with the given mode (0600 for anything that may hold names,
// filters or secrets, such as trace lines). An existing file must be a
// regular file of this user's, not reached through a symbolic link (EPERM,
// ELOOP): the name may lie in a shared directory such as /tmp, where another
// user could have placed either in advance. It keeps its mode.
int ldap_file_open_write(const char* path, bool append, unsigned mode, std::FILE** out);

// Replaces the whole file at path without a reader or another writer ever
// seeing it half written: the new content goes into a fresh file beside it
// (*out, *temp_path), and ldap_file_commit_replace puts that file in path's
// place in one step. An existing path must be a regular file or a symbolic
// link (replaced by the new file, never followed); the new file gets the
// old file's mode without write access for others or set-id bits, else
// `mode`. Two writers at once leave one whole file of the two.
int ldap_file_open_replace(const char* path, unsigned mode, std::FILE** out, std::string* temp_path);
// Writes out and closes f, then renames temp_path to path: 0 or an errno
// value (ENOSPC for a full disk). On failure the temporary file is removed
// and path is left as it was. Closes f in every case.
int ldap_file_commit_replace(std::FILE* f, const std::string& temp_path, const char* path);

// Reads a file that holds a secret (a stash file) into *out, as
// ldap_file_read_all does, after checking the file itself: the name is no
// symbolic link, the file is owned by the process's user, and neither its
// group nor others have any access to it (ELOOP or EPERM otherwise).
int ldap_file_read_private(const char* path, std::size_t max_bytes, std::string* out);

// Text for a result of the calls above, for trace lines: "not a regular
// file" for EINVAL, else the system's text. Written into buffer when the
// system needs room (strerror's own buffer is shared between threads).
const char* ldap_file_error_text(int rc, char* buffer, std::size_t size);
