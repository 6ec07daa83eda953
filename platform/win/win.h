// Every area of the win stand-in at once.
#pragma once

#include "win/error.h"
#include "win/registry.h"
#include "win/sync.h"
#include "win/sysinfo.h"
#include "win/thread.h"
#include "win/types.h"
