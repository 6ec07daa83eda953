// The threads layer of the LDAP client: a POSIX-threads interface over the
// Win32 primitives of platform/win, in namespace hmvyxu1. The LDAP code uses
// error mode 0 (THR_ERRMODE_RETURN) throughout.
#pragma once

#include "runtime/threads/exc_handling.h"
#include "runtime/threads/thr_cancel.h"
#include "runtime/threads/thr_cond.h"
#include "runtime/threads/thr_mutex.h"
#include "runtime/threads/thr_once_key.h"
#include "runtime/threads/thr_thread.h"
#include "runtime/threads/thr_types.h"
