// The error-log reader thread: follows the queue manager's error-log file
// ("errors/ZBERR01.LOG" below the directory start-up set through
// PZZBTasks::SetZBMLogDir) and hands each new line on, until the exception
// handler's shutdown flag is set.
#ifndef HISTORY_ERRLOGDAEMON_H
#define HISTORY_ERRLOGDAEMON_H

#include <cstdint>
#include <functional>
#include <string>

// Thread routine. `argument` is the address of start-up's 49-character
// queue-manager name, valid until all threads have ended. Reads the file
// every ErrLogDaemon_Interval seconds (checking the shutdown flag every
// second). Returns 0.
std::int32_t ErrLogDaemon(void* argument);

// Where the lines go (null: the program trace, flag 0x01). Set before the
// thread starts.
void ErrLogDaemon_SetSink(std::function<void(const std::string& qmgr, const std::string& line)> sink);
// Seconds between reads (default 60); for tests.
void ErrLogDaemon_SetInterval(int seconds);
// Reads the new lines of `path` beyond `*offset` into the sink and moves
// `*offset`; a file shorter than *offset (rotated) is read from the start.
// Returns the number of lines read.
int ErrLogDaemon_ReadNew(const std::string& path, const std::string& qmgr, std::int64_t* offset);

#endif  // HISTORY_ERRLOGDAEMON_H
