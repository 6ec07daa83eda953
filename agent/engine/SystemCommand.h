// The processor of one PCF command: it builds the command (PCFCommand),
// recognises its replies by correlation id and format "ZBADMIN ", counts
// them until the last one, and hands each reply to its subclass as a Sample.
//
// Ownership: the caller owns a command until SystemCommandServer::Submit
// queues it (Submit returns 1); from then on the server owns and deletes it.
// A command Submit did not queue stays the caller's to delete.
#ifndef ENGINE_SYSTEMCOMMAND_H
#define ENGINE_SYSTEMCOMMAND_H

#include <cstdint>
#include <set>

#include "engine/QueueMessageProcessor.h"

class PCFMessage;
class Sample;

class SystemCommand : public QueueMessageProcessor {
 public:
  // A time-out of 0 becomes 60 seconds.
  explicit SystemCommand(std::int32_t timeoutSeconds);
  ~SystemCommand() override;

  // 1 when the correlation id equals ours in all 24 bytes and the format is
  // "ZBADMIN ".
  int OKToProcess(ZBMessage* message) override;
  // Takes the reply over, drops one whose sequence number was taken before
  // (sent again), handles error replies (message 9, the partial collection
  // flag for 33844), hands good replies (and 2101) to ProcessSample, counts;
  // 1 when the command has finished.
  int Process(ZBMessage* message) override;

  // Takes one reply; the sample (and its message) is deleted by the caller
  // afterwards unless the reply was moved out of it.
  virtual int ProcessSample(Sample* sample) = 0;
  // Whether the command reads its replies' texts: one that only needs its
  // reply to come takes one whose texts could not be converted.
  virtual bool ReadsTexts() const { return true; }
  // A new command message the caller owns, or null.
  virtual PCFMessage* PCFCommand() = 0;
  // The command server is discarded with this command still pending (the
  // connection was lost): a command that somebody waits for answers them
  // now as manager inactive, since no reply will ever reach it. Nothing
  // for a command nobody waits for.
  virtual void CompleteManagerInactive() {}

  const unsigned char* CorrelId() const { return correlId_; }
  void SetCorrelId(const unsigned char* id24);
  // 12 characters, blank when none; terminated.
  const char* AltUserId() const { return altUserId_; }
  // Copies at most 12 characters (blank-padded).
  void SetAltUserId(const char* id);
  std::int32_t RepliesReceived() const { return repliesReceived_; }
  std::int32_t RepliesExpected() const { return repliesExpected_; }
  // Where replies this command dropped unread are counted (the server's
  // tally while it owns the command); null counts nowhere.
  void CountLostRepliesIn(long* tally) { lostReplies_ = tally; }

 protected:
  // The reply count at which the last reply (control 1), numbered
  // `sequence`, ends the set. A last reply without a number ends it with
  // itself: nothing more is coming, and waiting on would only end in the
  // time-out.
  std::int32_t LastReplyCount(std::int32_t sequence) const { return sequence > 0 ? sequence : repliesReceived_ + 1; }
  // True when a reply numbered `sequence` was taken before: a command server
  // restarted in the middle of an answer sends replies again, and taken
  // twice they would show twice. Notes the number otherwise. Unnumbered
  // replies (0) cannot be told apart and are never repeats.
  bool RepeatedReply(std::int32_t sequence) { return sequence > 0 && !takenSequences_.insert(sequence).second; }

  std::int32_t repliesReceived_ = 0;
  std::int32_t repliesExpected_ = 0;  // 0 until the last reply tells
  unsigned char correlId_[24];        // the put's message id, zero before
  char altUserId_[13];                // blanks and a terminator when none
  std::set<std::int32_t> takenSequences_;  // numbers of the replies taken (RepeatedReply)
  long* lostReplies_ = nullptr;            // not owned; see CountLostRepliesIn
};

#endif  // ENGINE_SYSTEMCOMMAND_H
