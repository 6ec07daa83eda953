// Internal to the win library: the link between child processes started by
// CreateProcess and the message channel.
#pragma once

#include "win/types.h"

namespace win::detail {

// The pid of the live child whose main-thread alias is `alias` (an identifier
// that is 2 modulo 4, handed out in PROCESS_INFORMATION::dwThreadId); false
// when there is none (never was, or the child has ended).
bool child_of_alias(DWORD alias, DWORD* pid);

}  // namespace win::detail
