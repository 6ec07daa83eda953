// Every area of the win stand-in at once.
#pragma once

#include "win/error.h"
#include "win/eventlog.h"
#include "win/message.h"
#include "win/process.h"
#include "win/registry.h"
#include "win/service.h"
#include "win/sync.h"
#include "win/sysinfo.h"
#include "win/thread.h"
#include "win/types.h"
