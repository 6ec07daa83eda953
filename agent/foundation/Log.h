// Numbered message log of the agent.
//
// Message N (1..136) is catalogue entry N-1, a printf format beginning with
// its identifier "VYDMI<100+N><E|W|I>". LogMessage writes one line to stream
// 0 (standard output), LogError to stream 1 (standard error): the local time
// as "%x %X ", the formatted text (at most 1023 characters, control
// characters escaped by VYD_EscapeInto), "\r\n", written in one piece so
// that lines of several threads never mix. While
// the trace unit "Log" has its flow bit (0x40) on, the line goes to the
// program trace instead of the stream.
#pragma once

#include <cstdarg>
#include <cstdio>

class Log {
 public:
  static constexpr int kMessageCount = 136;

  // Streams default to standard output and standard error; tests may pass
  // their own files, which must outlive the Log.
  explicit Log(FILE* out = stdout, FILE* err = stderr);
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Formats message `number` with the arguments its conversions consume
  // (extra arguments are ignored) and writes it to standard output.
  void LogMessage(int number, ...);
  // The same on standard error.
  void LogError(int number, ...);
  // The common writer: `stream` 0 or 1. A number outside 1..136 or a bad
  // stream index writes nothing.
  void SendMessage(int stream, int number, va_list args);

  // Catalogue text of message `number`, or null outside 1..136.
  const char* Text(int number) const;

 private:
  const char* messageText_[kMessageCount];  // entry i: text of message i+1
  FILE* streams_[2];                        // 0 output, 1 errors; not owned
};

// The process-wide log, set by the start-up code; null until then.
extern Log* g_log;
