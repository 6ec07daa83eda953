// Exception objects: type codes, codes, and logging themselves once.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "exc_support.h"
#include "foundation/MessageTranException.h"
#include "foundation/PCFOverflowException.h"
#include "foundation/TolvaQuiescing.h"
#include "foundation/ZBNewException.h"
#include "foundation/ZBQueueException.h"
#include "foundation/ZBShutdown.h"
#include "juv/ras1.h"

namespace {

using exc_test::AsConn;
using exc_test::AsQueue;
using exc_test::CapturedLog;
using exc_test::FakeConn;
using exc_test::FakeQueue;

// Gives each test a fresh log_ and puts fakes behind the ZB layer, so exceptions can name
// connections and queues that were never opened. TearDown clears the hooks so that a later test
// does not find the fakes still installed.
class ExceptionObjects : public ::testing::Test {
 protected:
  void SetUp() override { SetZBLayerHooks(exc_test::FakeHooks()); }
  void TearDown() override { SetZBLayerHooks(nullptr); }
  CapturedLog log_;
};

TEST_F(ExceptionObjects, type_state_and_codes_per_class) {
  FakeConn conn;
  struct Row {
    std::unique_ptr<TolvaException> e;
    int type, state, cc, rc;
  };
  // Argument order differs between constructors: ZBQueueException takes the operation before the
  // two codes, ZBException and ZBShutdown take the codes first and the operation last.
  // MessageTranException is given no codes yet reports 2 and 9002; its argument 1252 shows in
  // neither.
  Row rows[] = {
      {std::make_unique<TolvaException>(12), 1, 12, 0, 0},
      {std::make_unique<ZBQueueException>(nullptr, ZBOP_GET, 2, 2033), 3, 1, 2, 2033},
      {std::make_unique<ZBException>(2, 2085, AsConn(&conn), ZBOP_OPEN), 4, 1, 2, 2085},
      {std::make_unique<PCFOverflowException>(nullptr, 70000), 5, 7, 0, 0},
      {std::make_unique<MessageTranException>(1252), 6, 23, 2, 9002},
      {std::make_unique<TolvaQuiescing>(8, 0), 7, 2, 0, 0},
      {std::make_unique<ZBShutdown>(2, 2059, nullptr, ZBOP_INQ), 9, 1, 2, 2059},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.e->Type(), r.type);
    EXPECT_EQ(r.e->State(), r.state) << r.type;
    EXPECT_EQ(r.e->CompCode(), r.cc) << r.type;
    EXPECT_EQ(r.e->Reason(), r.rc) << r.type;
  }
  ZBNewException oom;
  EXPECT_EQ(oom.Type(), 2);
  EXPECT_EQ(oom.State(), 3);
  EXPECT_EQ(oom.CompCode(), 0);
}

// Message n is printed with the id 100 + n, so message 1 is VYDMI101E. Codes are in hex: 2033 = 7
// * 256 + 15 * 16 + 1 = 0X7F1. Neither the second LogError nor Handle adds a line.
TEST_F(ExceptionObjects, zb_exception_logs_message_1_once_with_hex_codes) {
  ZBException e(2, 2033, nullptr, ZBOP_GET);
  e.LogError();
  e.LogError();
  e.Handle(0);
  std::string err = log_.Errors();
  EXPECT_EQ(log_.Count("VYDMI101E"), 1);
  EXPECT_NE(err.find("VYDMI101E ZB API Error. Operation=ZBGET CC=0X2 RS=0X7F1\r\n"), std::string::npos) << err;
  EXPECT_TRUE(e.Logged());
}

// The flag has to travel with the object because C++ may copy an exception when it is thrown or
// caught by value; otherwise one failure could be logged once per copy.
TEST_F(ExceptionObjects, copies_carry_the_logged_flag) {
  ZBException e(2, 2033, nullptr, ZBOP_GET);
  e.LogError();
  ZBException copy(e);
  copy.LogError();
  EXPECT_EQ(log_.Count("VYDMI101E"), 1);
}

TEST_F(ExceptionObjects, out_of_memory_takes_first_class_index_only) {
  ZBNewException e;
  e.Handle(kOomZBMessageUniqueifier);
  e.Handle(kOomPCFMessage);
  EXPECT_EQ(e.ClassIndex(), 17);
  EXPECT_EQ(log_.Count("VYDMI103E"), 1);
  EXPECT_NE(log_.Errors().find("Error allocating new storage for ZBMessageUniqueifier"), std::string::npos);
}

TEST_F(ExceptionObjects, out_of_memory_class_names_at_the_table_edges) {
  struct Case {
    int index;
    // 300 and -4 give Unknown, 30 is accepted but has an empty name, and the name at 10 ends in a
    // blank. Each text includes the line end, so "for \r\n" matches only if no name was printed.
    const char* text;
  } cases[] = {{300, "for Unknown\r\n"}, {30, "for \r\n"}, {10, "for EventQueueSet \r\n"}, {-4, "for Unknown\r\n"}};
  for (const Case& c : cases) {
    log_.Clear();
    // An object keeps the first index it is given, so each case needs a new one. The cleared log
    // keeps an earlier Unknown line from satisfying the last case.
    ZBNewException e;
    e.Handle(c.index);
    EXPECT_NE(log_.Errors().find(c.text), std::string::npos) << c.index << ": " << log_.Errors();
  }
}

TEST_F(ExceptionObjects, shutdown_timeout_logs_16_and_26_otherwise_96) {
  FakeConn conn;
  std::strcpy(conn.name, "QMGR.A");
  {
    ZBShutdown timeout(2, 0, nullptr, ZBOP_TIMEOUT);
    timeout.LogError();
  }
  EXPECT_EQ(log_.Count("VYDMI116E QMgr command server not responding"), 1);
  EXPECT_EQ(log_.Count("VYDMI126I Will retry in one minute..."), 1);
  // Has to be checked before the second exception below writes message 96 itself.
  EXPECT_EQ(log_.Count("VYDMI196I"), 0);
  {
    ZBShutdown gone(2, 2059, AsConn(&conn), ZBOP_CONN);
    gone.LogError();
  }
  EXPECT_NE(log_.Errors().find("VYDMI196I QMgr QMGR.A is inactive. Operation=ZBCONN CC=0X2 RC=0X80B"),
            std::string::npos)
      << log_.Errors();
}

TEST_F(ExceptionObjects, connection_is_cleaned_up_by_every_object_that_names_it) {
  FakeConn conn;
  {
    ZBException e(2, 2019, AsConn(&conn), ZBOP_GET);
    ZBException copy(e);
    EXPECT_STREQ(copy.QMgrName(), "QM1");
  }
  // Original and copy each count one cleanup, so a connection may be cleaned up more than once for
  // a single failure. An exception with a null connection adds none.
  EXPECT_EQ(conn.cleanups, 2);
  { ZBException none(2, 2019, nullptr, ZBOP_GET); }
  EXPECT_EQ(conn.cleanups, 2);
}

TEST_F(ExceptionObjects, agent_probe_queue_open_failure_is_not_logged) {
  FakeConn conn;
  FakeQueue probe{&conn, "", "VYD.GOZ.AGENT.QUEUE.0001"};
  ZBQueueException quiet(AsQueue(&probe), ZBOP_OPEN, 2, 2085);
  EXPECT_EQ(quiet.Connection(), AsConn(&conn));
  RAS1_CaptureStart();
  RAS1_Configure("ZBQueueException:detail");
  quiet.LogError();
  RAS1_Configure(nullptr);
  std::string trace = RAS1_CaptureText();
  RAS1_CaptureStop();
  RAS1_CaptureReset();
  EXPECT_EQ(log_.Count("VYDMI102E"), 0);
  EXPECT_NE(trace.find("(Info Only) Can't open queue VYD.GOZ.AGENT.QUEUE.0001 as it is not known."),
            std::string::npos)
      << trace;
  // The trace line counts as logging: the flag is set although VYDMI102E was not written.
  EXPECT_TRUE(quiet.Logged());

  // Same operation and codes with an ordinary queue: here the failure does reach the error log.
  FakeQueue other{&conn, "APP.Q", ""};
  ZBQueueException loud(AsQueue(&other), ZBOP_OPEN, 2, 2085);
  loud.LogError();
  EXPECT_NE(log_.Errors().find("VYDMI102E Error accessing queue APP.Q Operation=ZBOPEN CC=0X2 RS=0X825"),
            std::string::npos)
      << log_.Errors();
}

// A name of one blank counts as unset, so the dynamic name is used. Without a queue the name
// printed is a single blank, which together with the blanks around it in the message makes the
// three in a row expected below.
TEST_F(ExceptionObjects, queue_name_falls_back_to_dynamic_name_then_blank) {
  FakeQueue model{nullptr, " ", "AMQ.5A1B"};
  ZBQueueException e(AsQueue(&model), ZBOP_GET, 2, 2016);
  e.LogError();
  ZBQueueException none(nullptr, ZBOP_PUT, 2, 2051);
  none.LogError();
  std::string err = log_.Errors();
  EXPECT_NE(err.find("Error accessing queue AMQ.5A1B Operation=ZBGET"), std::string::npos) << err;
  EXPECT_NE(err.find("Error accessing queue   Operation=ZBPUT"), std::string::npos) << err;
}

TEST_F(ExceptionObjects, quiescing_logs_14_when_ignored_else_4) {
  TolvaQuiescing(kQuiesceCtrlBreak, 1).LogError();
  TolvaQuiescing(kQuiesceAccessViolation, 0).LogError();
  std::string err = log_.Errors();
  EXPECT_NE(err.find("VYDMI114E Ctrl-Break Detected signal received, ignored"), std::string::npos) << err;
  EXPECT_NE(err.find("VYDMI104I Monitoring ended because of event: Memory Access Violation"), std::string::npos);
}

// The first two share message 5 and differ in the text put into it, which follows the state: 22
// for the plain exception, 7 for the overflow. The translation exception has message 22, which
// shows its CCSID.
TEST_F(ExceptionObjects, plain_overflow_and_translation_messages) {
  TolvaException(22).LogError();
  PCFOverflowException(nullptr, 5).LogError();
  MessageTranException(1252).LogError();
  std::string err = log_.Errors();
  EXPECT_NE(err.find("VYDMI105E Command Server not responding exception thrown"), std::string::npos) << err;
  EXPECT_NE(err.find("VYDMI105E PCFMessage Overflow exception thrown"), std::string::npos);
  EXPECT_NE(err.find("VYDMI122E Message received with unsupported CCSID=1252, ignored"), std::string::npos);
}

// Numbers just past the last name, such as state 24 after 23, yield an empty string and not null,
// which EXPECT_STREQ tells apart.
TEST_F(ExceptionObjects, name_tables_spot_checks) {
  EXPECT_STREQ(TolvaException::StateName(0), "Undefined");
  EXPECT_STREQ(TolvaException::StateName(11), "SystemCommandServer creation failed");
  EXPECT_STREQ(TolvaException::StateName(23), "Message Translation Exception");
  EXPECT_STREQ(TolvaException::StateName(24), "");
  EXPECT_STREQ(ZBException::OperationName(1), "ZBPUT");
  EXPECT_STREQ(ZBException::OperationName(10), "TIMEOUT");
  EXPECT_STREQ(ZBException::OperationName(11), "");
  EXPECT_STREQ(TolvaQuiescing::ReasonText(1), "ZB Manager Quiescing");
  EXPECT_STREQ(TolvaQuiescing::ReasonText(20), "Input data has been stored into the HFT monitor mode ring buffer");
  EXPECT_STREQ(TolvaQuiescing::ReasonText(25), "Secure attention key");
  EXPECT_STREQ(TolvaQuiescing::ReasonText(26), "");
  EXPECT_STREQ(ZBNewException::ClassName(22), "TestCommandServer");
  EXPECT_STREQ(ZBNewException::ClassName(242), "");
}

}  // namespace
