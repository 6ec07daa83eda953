// The command server as the agent sees it: the reply queue (the
// QueueMessageServer part), the command queue and the commands submitted
// and not yet finished.
//
// Used by the collection thread only. Destroying the server deletes every
// pending command; a pending command somebody waits for (an inquiry, a take
// action) first completes its request as manager inactive (9/2/2059), so no
// caller is left waiting.
#ifndef ENGINE_SYSTEMCOMMANDSERVER_H
#define ENGINE_SYSTEMCOMMANDSERVER_H

#include "engine/QueueMessageProcessorQueue.h"
#include "engine/QueueMessageServer.h"

class PCFMessage;
class SystemCommand;

class SystemCommandServer : public QueueMessageServer {
 public:
  // Opens the reply queue, then (when nothing is registered) the command
  // queue for output (0x2010). An open failure of the command queue is
  // logged and stays registered; CommandQueue() is then null.
  SystemCommandServer(const char* commandQueueName, const char* replyQueueName, const char* modelQueueName,
                      ZBInterface* connection);
  ~SystemCommandServer() override;

  // Puts the command and queues it. 1: queued, the server owns the command.
  // 0: not queued (no message, or the put failed); the caller still owns
  // the command and deletes it. A queue exception is removed when
  // `removeQueueException` is non-zero; every other exception stays
  // registered for the caller.
  int Submit(SystemCommand* command, int removeQueueException);
  // The put itself (used by Submit).
  void TryBlock1(SystemCommand* command);
  // Reads replies until every waited-for command has finished or expired.
  // When the reply queue cannot be read, every waited-for command is given
  // up at once, its caller answered as manager inactive (9/2/2059): nothing
  // would read the queue again before the next pass, and the caller would
  // wait that long, far past the command's time-out. The failure stays
  // registered. A command's time-out does not end the reading while other
  // commands are still waited for; it stays registered once they are done.
  void ProcessSysCommandMessages(int wait);
  // 1 when the command queue is open for input (a command server reads it).
  int TestCommandServer();

  ZBOpenQueue* CommandQueue() const { return commandQueue_; }
  QueueMessageProcessorQueue& Submitted() { return submitted_; }
  // Submits that queued nothing since the server was made. A pass compares
  // it before and after: a command that never reached the command queue
  // gets no answer, whatever became of the exception that said why.
  long FailedSubmits() const { return failedSubmits_; }
  // Replies that came but could not be read (a code page the agent does
  // not know), each ending its command without its answers. A pass
  // compares it as it compares FailedSubmits.
  long LostReplies() const { return lostReplies_; }
  // Both together: commands of this server that went without (all) their
  // answers.
  long Unanswered() const { return failedSubmits_ + lostReplies_; }

 private:
  // Deletes the pending commands (with `awaitedOnly`, only those somebody
  // waits for), each answering its caller as manager inactive first.
  void GiveUpPending(bool awaitedOnly);

  PCFMessage* submitMessage_ = nullptr;   // owned, only during a submit
  QueueMessageProcessorQueue submitted_;  // owns the pending commands
  ZBOpenQueue* commandQueue_ = nullptr;   // owned; null when not open
  long failedSubmits_ = 0;
  long lostReplies_ = 0;  // counted by the commands it owns
};

#endif  // ENGINE_SYSTEMCOMMANDSERVER_H
