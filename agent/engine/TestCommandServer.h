// The probe that checks that the command server answers: the same
// queue-manager inquiry, whose reply is only counted. A time-out sets the
// caller's flag to 1 and registers nothing.
#ifndef ENGINE_TESTCOMMANDSERVER_H
#define ENGINE_TESTCOMMANDSERVER_H

#include "engine/DisplayZBManagerCommand.h"

class TestCommandServer : public DisplayZBManagerCommand {
 public:
  // `timedOut` (the caller's, 0 when submitted) must outlive the command.
  TestCommandServer(int& timedOut, std::int32_t timeoutSeconds);
  ~TestCommandServer() override;

  void TimeoutProcessing() override;
  int ProcessSample(Sample* sample) override;
  bool ReadsTexts() const override { return false; }

 private:
  int& timedOut_;  // not owned
};

#endif  // ENGINE_TESTCOMMANDSERVER_H
