// Shared set-up of the command-exchange tests: a stand-in queue manager
// with its command server, the monitored manager resource with connection
// and command server, and a manual clock so that time-outs pass at once.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "engine/QueueMessageProcessorClock.h"
#include "engine/Sample.h"
#include "engine/SystemCommand.h"
#include "engine/SystemCommandServer.h"
#include "engine/ZBManagerResource.h"
#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/ZBInterface.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "zbm/defaults.h"

namespace eng2test {

inline constexpr const char* kQmgr = "QMX";
inline constexpr const char* kReplyQueue = "VYD.GOZ.AGENT.QUEUE";
inline constexpr const char* kCommandQueue = "SYSTEM.ADMIN.COMMAND.QUEUE";

// A command of any PCF code whose replies are recorded by name.
struct Record {
  std::vector<std::string> names;  // ResourceName of each sample
  std::vector<int> reasons;        // header Reason of each sample
  int timeouts = 0;
  int deleted = 0;
};

class RecordingCommand : public SystemCommand {
 public:
  RecordingCommand(Record& record, std::int32_t command, std::int32_t nameId, std::string name,
                   std::int32_t timeoutSeconds = 60)
      : SystemCommand(timeoutSeconds), record_(record), command_(command), nameId_(nameId), name_(std::move(name)) {}
  ~RecordingCommand() override { ++record_.deleted; }

  int ProcessSample(Sample* sample) override {
    char name[49];
    sample->ResourceName(name, sizeof name);
    record_.names.emplace_back(name);
    record_.reasons.push_back(sample->Message()->Reason());
    return 1;
  }
  PCFMessage* PCFCommand() override {
    if (command_ < 0) return nullptr;
    auto* m = new PCFMessage(PCFMessage::kCommandSize);
    m->SetCommand(command_);
    if (nameId_ != 0) m->NewParameter2(nameId_, name_.c_str());
    return m;
  }
  void TimeoutProcessing() override {
    ++record_.timeouts;
    SystemCommand::TimeoutProcessing();
  }

 private:
  Record& record_;
  std::int32_t command_;  // < 0: no message can be built
  std::int32_t nameId_;
  std::string name_;
};

class CommandFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    zbm::QueueManagerOptions options;
    options.commandServer = true;
    ASSERT_EQ(zbm::CreateQueueManager(kQmgr, options), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kReplyQueue), 0);
    handler_ = TolvaExceptionHandler::Get();
    handler_->Remove();
    QueueMessageProcessorClock::Install(&clock_);
    manager_ = new ZBManagerResource(kQmgr, kReplyQueue);
    g_monitoredManager = manager_;
    manager_->SetConnection(new ZBInterface(kQmgr));
    manager_->SetCommandServer(new SystemCommandServer(kCommandQueue, kReplyQueue, nullptr, manager_->Connection()));
    ASSERT_TRUE(handler_->NoException());
    manager_->SetCommandLevel(910);
  }

  void TearDown() override {
    handler_->Remove();
    delete manager_;
    handler_->Remove();
    g_monitoredManager = nullptr;
    QueueMessageProcessorClock::Install(nullptr);
    zbm::Reset();
  }

  SystemCommandServer& Server() { return *manager_->CommandServer(); }

  // Puts a hand-made reply for `command` on the reply queue.
  static void PutReply(const SystemCommand& command, std::int32_t cmd, int control, int sequence, int compCode,
                       int reason, const char* queueName = nullptr, const char* format = "ZBADMIN ") {
    PCFMessage reply(PCFMessage::kCommandSize);
    reply.SetType(2);
    reply.SetCommand(cmd);
    reply.SetControl(control);
    reply.SetSeqNumber(sequence);
    reply.SetCompCode(compCode);
    reply.SetReasonCode(reason);
    if (queueName != nullptr) reply.NewParameter2(2016, queueName);
    ZBMD md = zbm::NewMD();
    std::memcpy(md.CorrelId, command.CorrelId(), 24);
    zbm::SetField(md.Format, format);
    md.MsgType = 2;
    ASSERT_EQ(zbm::PutRaw(kQmgr, kReplyQueue, md,
                          std::string_view(reinterpret_cast<const char*>(reply.Data()), reply.DataLength())),
              0);
  }

  std::size_t ReplyQueueDepth() { return zbm::QueueContents(kQmgr, kReplyQueue)->size(); }

  // A record for a command that may still be queued when the test ends: the
  // tear-down deletes it with the manager, and its destructor counts into
  // the record, which must still be there then.
  Record& KeptRecord() { return kept_.emplace_back(); }

  ManualProcessorClock clock_;
  TolvaExceptionHandler* handler_ = nullptr;
  ZBManagerResource* manager_ = nullptr;
  std::list<Record> kept_;
};

}  // namespace eng2test
