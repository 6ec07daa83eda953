// Handlers of SET GROUP, SET MANAGER, SET QUEUE, SET CHANNEL, SET EVENTQIN,
// SET EVENTQOUT and SET QACCESS, and their lookups. All work on the
// container pGOZBaseContainer points at; parse_cmd calls the handlers with
// the joined statement.
#pragma once

#include "config/GOZCISetChannel.h"
#include "config/GOZCISetGroup.h"
#include "config/GOZCISetManager.h"
#include "config/GOZCISetQueue.h"

// SET GROUP. `likePass` is 0 from parse_cmd; in a LIKE pass `likeName` names
// the group to start from.
void parse_group(const char* statement, int likePass = 0, const char* likeName = nullptr);
// SET MANAGER, with the same LIKE convention.
void parse_manager(const char* statement, int likePass = 0, const char* likeName = nullptr);

// Copy of the first group named `name` (found = 1), else of the default
// group (found = 0).
void find_grp(GOZCISetGroup& out, const char* name, int& found);
// Copy of the first manager named or nicknamed `name` (found = 1), else a
// new manager built from the default group (found = 0).
void find_mgr(GOZCISetManager& out, const char* name, int& found);
// 1 for a name with "*" longer than one character, 2 when a manager of that
// name exists, else 0.
int validate_name(const char* name);

void parse_queue(const char* statement);
void parse_channel(const char* statement);
void parse_EventQIn(const char* statement);
void parse_EventQOut(const char* statement);
// `which` 1 for EVENTQIN, 2 for EVENTQOUT.
void parse_EventQ(const char* statement, int which);
void parse_qaccess(const char* statement);

// Position in the container's list of the record with the same mask and
// owner name, or -1 (found = 0).
int find_queue_index(const GOZCISetQueue& record, int& found);
int find_channel_index(const GOZCISetChannel& record, int& found);
