// The error-log thread: makes the process's ErrLogCollector and reads the
// queue manager's error log every ERRLOGCYCLE seconds until the exception
// handler's shutdown flag is set. It never touches the queue-manager
// connection.
#ifndef HISTORY_ERRLOGDAEMON_H
#define HISTORY_ERRLOGDAEMON_H

#include <cstdint>

// Thread routine. `argument` is start-up's 49-character buffer with the
// monitored queue manager's name, valid until the thread has ended. With ERRLOGCYCLE 0 it logs message 108 and returns
// at once. The collector stays for the life of the process. Returns 0.
std::int32_t ErrLogDaemon(void* argument);

// Seconds the thread waits before its first read (5); tests shorten it.
void ErrLogDaemon_SetStartDelay(int seconds);

#endif  // HISTORY_ERRLOGDAEMON_H
