/*
 * Turns a message number and its inserts into one stamped line of the operator log. LogMessage and
 * LogError differ only in the stream they choose; both pass their arguments to SendMessage, which
 * looks up the format with Text, formats it, escapes the result and writes it. When flow tracing
 * is on, the line goes to the trace instead of the stream. The line is built wholly in local
 * buffers, so threads share only the message table and the streams, and the stream is locked just
 * for the write.
 */
#include "foundation/Log.h"

#include <cstring>
#include <ctime>

#include "foundation/EscapedText.h"
#include "foundation/UTF8Helpers.h"
#include "juv/bss1.h"
#include "juv/ras1.h"

RAS1_UNIT("Log");

// Null until a Log is assigned to it, so code that logs through it must run after that assignment
// or test it first.
Log* g_log = nullptr;

namespace {

// The message catalogue: message N is entry N-1. Each text fits a
// 120-character slot. Numbers the agent never issues carry an empty text.
const char kCatalogue[Log::kMessageCount][120] = {
    /*   1 */ "VYDMI101E ZB API Error. Operation=%s CC=%#X RS=%#X",
    /*   2 */ "VYDMI102E Error accessing queue %s Operation=%s CC=%#X RS=%#X",
    /*   3 */ "VYDMI103E Error allocating new storage for %s",
    /*   4 */ "VYDMI104I Monitoring ended because of event: %s",
    /*   5 */ "VYDMI105E %s exception thrown",
    /*   6 */ "VYDMI106I Initialization completed, System %s QMgr %s Waiting for Server initiation message",
    /*   7 */ "VYDMI107I Monitoring started for %s, ReplytoQ is %s",
    /*   8 */ "VYDMI108I Channel and queue masks reset by server",
    /*   9 */ "VYDMI109E ZB inquire command error. CC=%#X Reason=%#X",
    /*  10 */ "VYDMI110E ZB version not available because %s. RC=%#X",
    /*  11 */ "VYDMI111I Terminate command processed. Waiting for server initiation message",
    /*  12 */ "VYDMI112E Unable to allocate remote queue",
    /*  13 */ "VYDMI113E Unable to connect to QMgr %s",
    /*  14 */ "VYDMI114E %s signal received, ignored",
    /*  15 */ "VYDMI115E Start time for QMgr %s not available, because %s. RC=%#X",
    /*  16 */ "VYDMI116E QMgr command server not responding",
    /*  17 */ "VYDMI117I QMgr %s is not defined or monitored",
    /*  18 */ "VYDMI118I Queue %s is not a transmit queue",
    /*  19 */ "VYDMI119I Error validating reply-to queue manager",
    /*  20 */ "VYDMI120I Channel %s is not running",
    /*  21 */ "VYDMI121I Unable to find sender/server channel for %s",
    /*  22 */ "VYDMI122E Message received with unsupported CCSID=%i, ignored",
    /*  23 */ "",  // not used by the agent
    /*  24 */ "VYDMI124E Environment error - Unable to create event due to reason %s, RC=%#X",
    /*  25 */ "VYDMI125I System %s, QMgr %s, initialization completed.",
    /*  26 */ "VYDMI126I Will retry in one minute...",
    /*  27 */ "VYDMI127I DLQ Name inquire failed.",
    /*  28 */ "VYDMI128I ZB monitoring terminating...",
    /*  29 */ "VYDMI129E SET GROUP option %s is invalid. Reason: %s",
    /*  30 */ "VYDMI130E SET GROUP setting %s is not supported",
    /*  31 */ "VYDMI131E LIKE GROUP %s was not defined. Command ignored",
    /*  32 */ "VYDMI132E SET MANAGER option %s is invalid: %s",
    /*  33 */ "VYDMI133E SET MANAGER setting %s is not supported",
    /*  34 */ "VYDMI134E LIKE MANAGER %s was not defined. Command ignored",
    /*  35 */ "VYDMI135I Multiple manager is not supported",
    /*  36 */ "VYDMI136E Manager %s exists, STATUS(ADD) is invalid. SET MANAGER ignored",
    /*  37 */ "VYDMI137E PERFORM INCLUDE option %s is invalid. Reason: %s",
    /*  38 */ "VYDMI138E PERFORM STARTMON option %s is invalid. Reason: %s",
    /*  39 */ "VYDMI139I PERFORM STARTUP is not supported",
    /*  40 */ "VYDMI140I PERFORM SHUTDOWN is not supported",
    /*  41 */ "VYDMI141E Invalid command: %s",
    /*  42 */ "VYDMI142E Cannot open command file %s.",
    /*  43 */ "VYDMI143E Command file ended with a \"-\", continuation is expected.",
    /*  44 */ "VYDMI144E SET QUEUE option %s is invalid. Reason: %s",
    /*  45 */ "VYDMI145E SET CHANNEL option %s is invalid. Reason: %s",
    /*  46 */ "VYDMI146E Queue %s exists, STATUS(ADD) is invalid. SET QUEUE ignored",
    /*  47 */ "VYDMI147E Channel %s exists, STATUS(ADD) is invalid. SET CHANNEL ignored",
    /*  48 */ "VYDMI148E Queue %s does not exist, STATUS(DELETE) is invalid. SET QUEUE ignored",
    /*  49 */ "VYDMI149E Channel %s does not exist, STATUS(DELETE) is invalid. SET CHANNEL ignored",
    /*  50 */ "VYDMI150E SET QUEUE setting %s is not supported",
    /*  51 */ "VYDMI151E SET CHANNEL setting %s is not supported",
    /*  52 */ "VYDMI152E SET QUEUE refers to a MGRNAME %s that does not exist. SET QUEUE ignored",
    /*  53 */ "VYDMI153E SET QUEUE refers to a GROUP %s that does not exist. SET QUEUE ignored",
    /*  54 */ "VYDMI154E SET CHANNEL refers to a MGRNAME %s that does not exist. SET CHANNEL ignored",
    /*  55 */ "VYDMI155E SET CHANNEL refers to a GROUP %s that does not exist. SET CHANNEL ignored",
    /*  56 */ "VYDMI156E SET QUEUE refers to a queue mask %s that does not exist in %s. SET QUEUE ignored",
    /*  57 */ "VYDMI157E SET CHANNEL refers to a channel mask %s that does not exist in %s. SET CHANNEL ignored",
    /*  58 */ "VYDMI158E No MGRNAME or GROUP defined for %s, %s is ignored",
    /*  59 */ "VYDMI159E Channel %s already exists. SET CHANNEL command ignored",
    /*  60 */ "VYDMI160E Component %s invalid table index, value=%s",
    /*  61 */ "VYDMI161E Component %s is missing required table index values",
    /*  62 */ "VYDMI162E %s encountered unexpected value=%i",
    /*  63 */ "VYDMI163I Message deleted. QMgr=%s, Q=%s, Msgid=%s, Correlid=%s",
    /*  64 */ "VYDMI164I Message retried. QMgr=%s, Q=%s, DestQMgr=%s, DestQ=%s, Msgid=%s, Correlid=%s",
    /*  65 */ "VYDMI165W %s invoked for unsupported platform",
    /*  66 */ "VYDMI166I No SET MANAGER command in command file. Default manager monitored",
    /*  67 */ "VYDMI167I No PERFORM STARTMON command in command file. Monitoring not initiated",
    /*  68 */ "VYDMI168W No queue manager provided with -n command. Default manager monitored",
    /*  69 */ "VYDMI169E Environment error - Unable to create thread",
    /*  70 */ "VYDMI170E Persistent Data Store %s failure, RC=%d",
    /*  71 */ "VYDMI171I Node %s is online",
    /*  72 */ "VYDMI172I Node %s is offline",
    /*  73 */ "VYDMI173E Event arrived from %s, failed with status %d",
    /*  74 */ "VYDMI174I Event communication queue ended with return code %i",
    /*  75 */ "VYDMI175E Abend in event processing intercepted",
    /*  76 */ "VYDMI176E Invalid message retrieved from event communication queue - type=%i",
    /*  77 */ "VYDMI177E Invalid message format detected in event notification message",
    /*  78 */ "VYDMI178E SET AGENT command option %s is invalid: %s",
    /*  79 */ "VYDMI179E Value specified for SET AGENT is too long. Value truncated.",
    /*  80 */ "VYDMI180E SET EVENTQ%s option %s is invalid: %s",
    /*  81 */ "VYDMI181E SET EVENTQ%s %s is not supported",
    /*  82 */ "VYDMI182I Maximum delayed events queued awaiting online status; older events will roll off",
    /*  83 */ "VYDMI183E Excessive IPC Dequeue failures.  Event communication terminated",
    /*  84 */ "VYDMI184E Error in opening %s file",
    /*  85 */ "VYDMI185E Error in writing to %s file. Write is not successful or data lost",
    /*  86 */ "VYDMI186E SET EVENTQ%s refers to a %s %s that does not exist. SET EVENTQ%s ignored",
    /*  87 */ "VYDMI187I Agent %s the server (%s)",
    /*  88 */ "VYDMI188I ZB command invoked for QMgr=%s",
    /*  89 */ "VYDMI189I Command text: %s",
    /*  90 */ "VYDMI190I Selvane ZB command completed for QMgr=%s",
    /*  91 */ "VYDMI191I Response text: %s",
    /*  92 */ "VYDMI192I ZB command completion status: CCCRC=%i, CompCode=%i, Reason=%i",
    /*  93 */ "VYDMI193E Error in establishing Commitment Control. RC=%d errno=%d",
    /*  94 */ "VYDMI194E Error in issuing _Rcommit command. RC=%d errno=%d",
    /*  95 */ "VYDMI195E Error in issuing _Rrollbck command. RC=%d errno=%d",
    /*  96 */ "VYDMI196I QMgr %s is inactive. Operation=%s CC=%#X RC=%#X",
    /*  97 */ "VYDMI197I QMgr command server is available.",
    /*  98 */ "VYDMI198I Messages deleted. QMgr=%s, Q=%s, Groupid=%s",
    /*  99 */ "VYDMI199I Messages retried. QMgr=%s, Q=%s, DestQMgr=%s, DestQ=%s, Groupid=%s",
    /* 100 */ "VYDMI200W Report display row limit exceeded - ROWLIM(%d).",
    /* 101 */ "VYDMI201W Failed to notify offline status",
    /* 102 */ "VYDMI202I PDS insert function reinitialized for table %s",
    /* 103 */ "VYDMI203W %d events lost in Event Log for queue manager %s",
    /* 104 */ "VYDMI204W Directory name %s is too long and ignored. The maximum allowed length is %d.",
    /* 105 */ "VYDMI205E SET EVENTLOG option %s is invalid. Reason: %s",
    /* 106 */ "VYDMI206W Invalid event message encountered and ignored",
    /* 107 */ "VYDMI207W SAMPINT is increased to %d seconds because value specified in configuration file (%d) is too small.",
    /* 108 */ "VYDMI208I Error Log monitoring feature turned off",
    /* 109 */ "VYDMI209E Situation %s for message statistics attribute group must specify single queue name.",
    /* 110 */ "VYDMI210E Collection of message statistics failed. QMgr=%s, Queue=%s, Userid=%s, RS=%d",
    /* 111 */ "VYDMI211E Request for queue status failed. RC=%i, CompCode=%i, Reason=%i, Queue=%s, QMgr=%s",
    /* 112 */ "VYDMI212E Request for connection information failed. RC=%i, CompCode=%i, Reason=%i, ConnectionID=%s",
    /* 113 */ "VYDMI213E SET QACCESS option %s is invalid. Reason: %s. SET QACCESS ignored",
    /* 114 */ "VYDMI214E SET QACCESS setting %s is not supported",
    /* 115 */ "VYDMI215E Queue %s exists, STATUS(ADD) is invalid. SET QACCESS ignored",
    /* 116 */ "VYDMI216E Queue %s dose not exist, STATUS(DELETE) is invalid. SET QACCESS ignored",
    /* 117 */ "VYDMI217E Request for displaying qmstatus failed. RC=%i, CompCode=%i, Reason=%i",
    /* 118 */ "VYDMI218E Request for displaying lsstatus failed. RC=%i, CompCode=%i, Reason=%i",
    /* 119 */ "",  // not used by the agent
    /* 120 */ "",  // not used by the agent
    /* 121 */ "",  // not used by the agent
    /* 122 */ "",  // not used by the agent
    /* 123 */ "VYDMI223E Request for channel status failed. RC=%i, CompCode=%i, Reason=%i, Channel=%s, QMgr=%s",
    /* 124 */ "VYDMI224E Request for namelist data failed. RC=%i, CompCode=%i, Reason=%i, Namelist=%s, QMgr=%s",
    /* 125 */ "VYDMI225E Request for queue data failed. RC=%i, CompCode=%i, Reason=%i, Queue=%s, QMgr=%s",
    /* 126 */ "VYDMI226E Request for channel data failed. RC=%i, CompCode=%i, Reason=%i, Channel=%s, QMgr=%s",
    /* 127 */ "VYDMI227E Request for clusqmgr data failed. RC=%i, CompCode=%i, Reason=%i, Channel=%s, QMgr=%s",
    /* 128 */ "VYDMI228E No queue manager name in parameters and no default queue manager defined on system; vydagent cannot continue.",
    /* 129 */ "VYDMI229E Request for subscription data failed. RC=%i, CompCode=%i, Reason=%i, Subscription=%s, QMgr=%s",
    /* 130 */ "VYDMI230E Request for topic data failed. RC=%i, CompCode=%i, Reason=%i, Topic=%s, QMgr=%s",
    /* 131 */ "VYDMI231E Request for pubsub data failed. RC=%i, CompCode=%i, Reason=%i, PubSubType=%d, QMgr=%s",
    /* 132 */ "VYDMI232E Request for displaying listener failed. RC=%i, CompCode=%i, Reason=%i",
    /* 133 */ "VYDMI233E Queue full condition is detected for the event output queue %s. Stop copying events from queue %s",
    /* 134 */ "VYDMI234W Queue full condition is relieved for the event output queue %s. Resume copying events from queue %s",
    /* 135 */ "VYDMI235I QMgr %s is standby. Operation=%s CC=%#X RC=%#X",
    /* 136 */ "",
};

}  // namespace

// Stores the two streams without opening or testing them. Either may be null: messages for that
// stream are then dropped when they are sent, not refused here.
Log::Log(FILE* out, FILE* err) {
  // The index is one below the message number: entry 0 holds message 1, whose text begins
  // VYDMI101E. Text undoes this shift, so the two must change together.
  for (int i = 0; i < kMessageCount; ++i) messageText_[i] = kCatalogue[i];
  // These positions are the stream numbers that LogMessage (0) and LogError (1) pass on.
  streams_[0] = out;
  streams_[1] = err;
}

// Gives the raw format, with its conversions still unfilled. Null means the number is out of
// range; a number in range whose entry is empty gives an empty string, which callers must not
// confuse with null.
const char* Log::Text(int number) const {
  // Numbers start at 1, so 0 is refused here; without this test it would read the element before
  // the array.
  if (number < 1 || number > kMessageCount) return nullptr;
  return messageText_[number - 1];
}

// The arguments must match the conversions of the catalogue text in number, order and type, and
// the compiler cannot check this because the format is looked up at run time. Message 1, for
// example, needs a C string followed by two integers of int size. Changing a text in the catalogue
// therefore means checking each call that uses its number.
void Log::LogMessage(int number, ...) {
  va_list args;
  va_start(args, number);
  SendMessage(0, number, args);
  // The list must be ended in the function that started it. SendMessage has already consumed it,
  // so it cannot be read again here.
  va_end(args);
}

void Log::LogError(int number, ...) {
  va_list args;
  va_start(args, number);
  SendMessage(1, number, args);
  va_end(args);
}

// Takes a started argument list and reads it once, leaving its ending to the caller. The order of
// steps matters: the text is cut to size before it is escaped, so that a cut cannot fall inside an
// escape, and the line end is added after escaping, so that it is not escaped itself.
void Log::SendMessage(int stream, int number, va_list args) {
  const char* format = Text(number);
  // Returns before the arguments are touched, and without any output, so a wrong number shows up
  // only as a missing line.
  if (format == nullptr || stream < 0 || stream > 1) return;

  time_t now = BSS1_GetTime();
  struct tm local;
  // Starts empty so that a failed time conversion costs only the stamp: the message itself is
  // still written, from the first column.
  char stamp[32] = "";
  // The date and time follow the locale, and the trailing space separates them from the text. In
  // the C locale the stamp has 8 + 1 + 8 + 1 = 18 characters.
  if (hmvreltm(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%x %X ", &local);

  // The catalogue's formats are fixed texts; output longer than the buffer
  // is cut at 1023 characters, in a UTF-8 locale before a character that
  // would not fit whole, so that the line stays readable text.
  char text[1024];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The result is the length the whole text would have had, not the length stored. The buffer
  // takes 1023 characters and the terminator, so any result from 1024 up means that the text was
  // cut.
  const int formatted = std::vsnprintf(text, sizeof text, format, args);
#pragma GCC diagnostic pop
  // After a formatting error the buffer's content cannot be relied on, so it is emptied and the
  // line goes out with its stamp alone.
  if (formatted < 0) text[0] = '\0';
  // The size is cast to int to keep the comparison signed; otherwise a result of -1 would convert
  // to a huge value and count as an overlong text. A text of exactly 1023 characters is complete
  // and is left as it is.
  if (formatted >= static_cast<int>(sizeof text)) CutLocalText(text, sizeof text - 1);

  // Inserts may hold what a requester typed: one message stays one line.
  // Built on the stack: message 3 reports that memory ran out, and the line
  // must get out then too. Every byte may become a four-byte escape.
  char line[sizeof stamp + 4 * (sizeof text - 1) + 3];
  std::size_t length = std::strlen(stamp);
  // Copied without its terminator, because the escaped text follows directly and brings its own.
  std::memcpy(line, stamp, length);
  // Remembers where the text starts, since length moves on to its end and the trace below prints
  // stamp and text separately.
  const std::size_t textAt = length;
  // The 2 bytes held back are for the line end. With an 18-character stamp the line has 4127 bytes
  // and the escape gets 4107, while the longest text needs 4 * 1023 + 1 = 4093. Even a full stamp
  // of 31 leaves 4094, so nothing is cut here. Enlarging either buffer keeps this true only while
  // the size of line is derived from both.
  length += VYD_EscapeInto(line + length, sizeof line - length - 2, text);
  if (RAS1_FLAGS() & RAS1_FLOW) {
    // Relies on the terminator the escape wrote, so this must come before the line end is copied
    // over it.
    RAS1_PRINTF("%s %s\n", stamp, line + textAt);
    return;
  }
  FILE* out = streams_[stream];
  // Tested only after the trace branch, so a log without this stream can still be traced.
  if (out == nullptr) return;
  // Overwrites the terminator with the line end. From here on the line is no C string and must be
  // handled by its length.
  std::memcpy(line + length, "\r\n", 2);
  length += 2;
  // Threads log at the same time: the line goes out in one piece, so that
  // no other thread's stamp or text lands inside it.
  flockfile(out);
  std::fwrite(line, 1, length, out);
  // Flushed while the lock is still held, so the line is handed on at once rather than waiting in
  // the buffer for later output. The stream lock is recursive, so the locking that fwrite and
  // fflush do themselves cannot block this thread.
  std::fflush(out);
  // No return may be added between taking the lock and this call, or every other thread that logs
  // to the stream would wait forever.
  funlockfile(out);
}
