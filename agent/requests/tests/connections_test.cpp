// Connection inquiries: reply → row tables for connections and handles
// (hex forms, byte strings read only in full, the reply kind of "all"
// replies), the command's connection id bytes, and the walks against the
// stand-in with real applications holding queues open.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "demand_fixture.h"
#include "engine/DemandRequest.h"
#include "requests/DisplayConnAppCommand.h"
#include "requests/VYD_GetConnApp.h"
#include "zbaccess/PCFMessage.h"
#include "zbm/defaults.h"
#include "zbm/pcf.h"
#include "zbm/zbm.h"

namespace {

using demandtest::Col;
using zbm::pcf::Param;

// Encodes the parameters under a response header and wraps the bytes as a received message, so the
// parsers under test read the encoded form and not a structure built by hand.
std::unique_ptr<PCFMessage> Reply(std::vector<Param> params) {
  zbm::pcf::Message m;
  m.header.type = zbm::pcf::kResponse;
  m.params = std::move(params);
  auto bytes = zbm::pcf::Encode(m);
  return std::make_unique<PCFMessage>(ZBMessage(bytes.data(), static_cast<std::int32_t>(bytes.size())));
}

// Builds the string byte by byte so that zero bytes count: Bytes({1, 0, 0, 0}) has size 4, where a
// plain literal would end at its first zero.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// A full id of 24 bytes. It starts with a zero byte and has bytes above 0x7F, so code that stops
// at a terminator or sign-extends a char gives a wrong text.
const std::string kId = Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB,
                               0xCC, 0xDD, 0xEE, 0xFF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF});
// The same id as 48 upper-case digits, two for each byte.
const char* kIdText = "00112233445566778899AABBCCDDEEFF0123456789ABCDEF";

// Each case names its reply parameters and checks the row parsed from them; parameters left out of
// a reply show the field's default.
TEST(ConnAppParser, connection_rows) {
  struct Case {
    const char* what;
    std::vector<Param> params;
    std::function<void(const vyd_qmconnapp_row&)> check;
  } cases[] = {
      {"id, options and markers",
       {Param::Bytes(7006, kId), Param::Int(1108, 0x2100), Param::Int(1024, 77), Param::Str(3058, "putter")},
       [](const vyd_qmconnapp_row& r) {
         EXPECT_EQ(std::string(r.connid, 48), kIdText);
         // The 48 digits are also split over two fields: the first 32 (16 bytes) go to extconn and
         // the last 16 (8 bytes) to conn.
         EXPECT_EQ(std::string(r.extconn, 32), std::string(kIdText, 32));
         EXPECT_EQ(std::string(r.conn, 16), std::string(kIdText + 32, 16));
         // Options become eight hex digits with leading zeros, so 0x2100 reads 00002100.
         EXPECT_EQ(std::string(r.connopts, 8), "00002100");
         EXPECT_EQ(r.pid, 77);
         EXPECT_EQ(Col(r.appltag), "putter");
         // From here on the reply carries nothing for the fields: numbers default to -1, astate to
         // 255, times to zero bytes and text to blanks.
         EXPECT_EQ(r.tid, -1);
         EXPECT_EQ(r.appltype, -1);
         EXPECT_EQ(r.astate, 255);
         EXPECT_EQ(std::string(r.uowstd_t, 16), std::string(16, '\0'));
         EXPECT_EQ(std::string(r.trvoreg, 8), std::string(8, ' '));
       }},
      {"unit-of-work ids in full",
       {Param::Bytes(7008, std::string(16, 'N')), Param::Bytes(7009, Bytes({1, 0, 0, 0, 2, 0, 0, 0})),
        Param::Bytes(7005, Bytes({0xAB, 0x01})), Param::Str(3060, "2026-12-14"), Param::Str(3061, "10.11.12")},
       [](const vyd_qmconnapp_row& r) {
         // Copied as raw bytes, unlike exturid below, which is turned into hex digits.
         EXPECT_EQ(std::string(r.nid, 16), std::string(16, 'N'));
         // The eight bytes are two 4-byte numbers, low byte first: 1,0,0,0 gives 1 and 2,0,0,0
         // gives 2, joined by a dot.
         EXPECT_EQ(Col(r.qmurid), "1.2");
         EXPECT_EQ(std::string(r.exturid, 6), "AB01  ");
         // This time is set because both its date and its time came; the next one had neither and
         // keeps its zero bytes.
         EXPECT_NE(std::string(r.uowstd_t, 16), std::string(16, '\0'));
         EXPECT_EQ(std::string(r.uowlogd_t, 16), std::string(16, '\0'));
       }},
      {"short unit-of-work ids are not read",
       {Param::Bytes(7008, "NNN"), Param::Bytes(7009, Bytes({1, 2, 3})), Param::Str(3062, "2026-12-14")},
       [](const vyd_qmconnapp_row& r) {
         // Three bytes where 16 are needed, and three where 8 are needed below: a partial value is
         // dropped whole and the field stays blank.
         EXPECT_EQ(std::string(r.nid, 16), std::string(16, ' '));
         EXPECT_EQ(std::string(r.qmurid, 32), std::string(32, ' '));
         EXPECT_EQ(std::string(r.uowlogd_t, 16), std::string(16, '\0'));  // a date without its time
       }},
      {"short connection id: only its bytes",
       {Param::Bytes(7006, Bytes({0xFE, 0x01}))},
       [](const vyd_qmconnapp_row& r) { EXPECT_EQ(std::string(r.connid, 6), "FE01  "); }},
      {"numbers of another type are not read as 0",
       {Param::Str(1, "6"), Param::Str(1024, "77"), Param::Bytes(1025, "\x01\x02\x03\x04"), Param::Str(1108, "2100"),
        Param::Str(1128, "1"), Param::Str(1132, "1"), Param::Str(1308, "0")},
       [](const vyd_qmconnapp_row& r) {
         // A 0 here could be taken for a value the queue manager sent, so a parameter of the wrong
         // type must leave the same default as a missing one.
         EXPECT_EQ(r.appltype, -1);
         EXPECT_EQ(r.pid, -1);
         EXPECT_EQ(r.tid, -1);
         EXPECT_EQ(std::string(r.connopts, 8), std::string(8, ' '));
         EXPECT_EQ(r.uowstate, -1);
         EXPECT_EQ(r.urtype, -1);
         EXPECT_EQ(r.astate, 255);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vyd_qmconnapp_row row;
    // The X filling exposes any checked field the parser fails to set, since no expected value
    // consists of X.
    std::memset(&row, 'X', sizeof row);
    // The temporary reply lives until the end of this statement, so the raw pointer is good for
    // the call only.
    ParseConnAppStatus(Reply(c.params).get(), &row);
    c.check(row);
    // The parser leaves the queue manager name alone; filling it is up to the caller.
    EXPECT_EQ(std::string(row.qmname, 4), "XXXX");
  }
}

TEST(ConnObjParser, handle_rows_and_reply_kinds) {
  vyd_qmconnobj_row row;
  std::memset(&row, 'X', sizeof row);
  ParseConnObjStatus(Reply({Param::Bytes(7006, kId), Param::Str(3046, "APP.IN"), Param::Int(1016, 1),
                            Param::Int(1022, 0x2012), Param::Bytes(7016, Bytes({0x0A, 0xB0}))})
                         .get(),
                     &row);
  EXPECT_EQ(std::string(row.connid, 48), kIdText);
  EXPECT_EQ(Col(row.objname), "APP.IN");
  EXPECT_EQ(row.objtype, 1);
  EXPECT_EQ(std::string(row.openopts, 8), "00002012");
  EXPECT_EQ(std::string(row.subid, 6), "0AB0  ");
  // Defaults for what the reply lacks. Note that qsgdisp uses -2, not -1.
  EXPECT_EQ(row.hstate, -1);
  EXPECT_EQ(row.qsgdisp, -2);
  EXPECT_EQ(row.reada, 255);
  EXPECT_EQ(row.astate, 255);

  // Numbers of another type keep their defaults: a handle whose object
  // type came as text is no handle of type 0.
  ParseConnObjStatus(Reply({Param::Bytes(7006, kId), Param::Str(1016, "1"), Param::Str(1028, "1"),
                            Param::Str(1022, "16"), Param::Str(63, "0"), Param::Str(1308, "0"), Param::Str(189, "0")})
                         .get(),
                     &row);
  // The row still held 1 from the first reply, so this also shows that the parser resets its
  // fields on each call instead of keeping old values.
  EXPECT_EQ(row.objtype, -1);
  EXPECT_EQ(row.hstate, -1);
  EXPECT_EQ(std::string(row.openopts, 8), std::string(8, ' '));
  EXPECT_EQ(row.qsgdisp, -2);
  EXPECT_EQ(row.astate, 255);
  EXPECT_EQ(row.reada, 255);

  // Parameter 1110 gives the reply kind. For 1113 the object type (1016) decides: nonzero means a
  // handle (1112), zero or missing means a connection (1111). A definite 1111 or 1112 stands
  // whatever the object type, and without 1110 the kind is 0.
  struct Kind {
    std::vector<Param> params;
    std::int32_t kind;
  } kinds[] = {
      {{Param::Int(1110, 1113), Param::Int(1016, 1)}, 1112},
      {{Param::Int(1110, 1113)}, 1111},
      {{Param::Int(1110, 1113), Param::Int(1016, 0)}, 1111},
      {{Param::Int(1110, 1112)}, 1112},
      {{Param::Int(1110, 1111), Param::Int(1016, 1)}, 1111},
      {{Param::Int(1016, 1)}, 0},
  };
  for (const Kind& k : kinds) EXPECT_EQ(GetConnInfoType(Reply(k.params).get()), k.kind);
}

TEST(DisplayConnAppCommand, connection_id_bytes_and_descriptions) {
  unsigned char bytes[24];
  DisplayConnAppCommand upper(kIdText, 2, 60);
  upper.convertConnectionID(bytes);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 24), kId);
  std::string lower(kIdText);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  DisplayConnAppCommand(lower.c_str(), 2, 60).convertConnectionID(bytes);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 24), kId);
  DisplayConnAppCommand("1G2", 2, 60).convertConnectionID(bytes);  // no digit and the end count as 0
  // The pair "1G" gives 0x10, and "2" paired with the end gives 0x20. The remaining 22 bytes are
  // written as zero, so a short text still fills all 24.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 24), Bytes({0x10, 0x20}) + std::string(22, '\0'));

  // Takes an rvalue so that a command can be built in the call. The description is an array the
  // caller must release with delete[]; a null one is shown as text so that the comparison fails
  // instead of crashing.
  auto describe = [](DisplayConnAppCommand&& c) {
    char* text = c.GetCommandDescription();
    std::string s = text != nullptr ? text : "(null)";
    delete[] text;
    return s;
  };
  EXPECT_EQ(describe(DisplayConnAppCommand("*", 1, 60)), "DISPLAY CONN(*) TYPE(CONN) ALL");
  EXPECT_EQ(describe(DisplayConnAppCommand("AB", 2, 60)), "DISPLAY CONN(AB) TYPE(HANDLE) ALL");
  // An inquiry type the command does not know yields an empty description, not a null pointer.
  EXPECT_EQ(describe(DisplayConnAppCommand("AB", 5, 60)), "");
  EXPECT_EQ(describe(DisplayConnAppCommand(7, "APP.IN", 1, 60)),
            "DISPLAY CONN(*) TYPE(HANDLE) ALL WHERE( OBJNAME EQ APP.IN )");
}

// Applications of the stand-in: each connects on its own thread and keeps
// its queue open until the test ends.
class ConnectionWalk : public demandtest::DemandFixture {
 protected:
  struct App {
    ZBHCONN hconn = 0;
    std::vector<ZBHOBJ> handles;
  };

  // The queues must exist before a test calls Start, whose opens would otherwise fail.
  void SetUp() override {
    DemandFixture::SetUp();
    ASSERT_EQ(zbm::DefineLocalQueue(demandtest::kQmgr, "Q1"), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(demandtest::kQmgr, "Q2"), 0);
  }
  // Closes the handles and then disconnects while the base fixture is still up. The calls come
  // from the test's thread, although each connection was made on a thread that has since ended.
  void TearDown() override {
    for (App& a : apps_) {
      ZBLONG cc, rc;
      for (ZBHOBJ& h : a.handles) ZBCLOSE(a.hconn, &h, 0, &cc, &rc);
      ZBDISC(&a.hconn, &cc, &rc);
    }
    DemandFixture::TearDown();
  }

  // Connects, tags the connection and opens the queues in the order given. A failed ASSERT leaves
  // only the thread's lambda, so Start still records and returns what was opened up to then.
  App Start(const char* tag, std::vector<std::pair<std::string, ZBLONG>> opens) {
    App app;
    // Joined at once: the thread serves to give the connection a thread of its own, and app can be
    // filled without a lock because nobody reads it before the join.
    std::thread([&] {
      ZBLONG cc, rc;
      ZBCONN(demandtest::kQmgr, &app.hconn, &cc, &rc);
      ASSERT_EQ(cc, 0);
      zbm::SetApplication(app.hconn, tag);
      for (auto& [queue, options] : opens) {
        ZBOD od = zbm::NewOD(ZBOT_Q, queue);
        ZBHOBJ h = 0;
        ZBOPEN(app.hconn, &od, options, &h, &cc, &rc);
        ASSERT_EQ(cc, 0) << queue;
        app.handles.push_back(h);
      }
    }).join();
    // Keeps a copy for TearDown; the caller gets another for its connection handle.
    apps_.push_back(app);
    return app;
  }

  // Gives the id in the form the rows use, two upper-case digits for each byte. The loop variable
  // is unsigned because a negative char would print as more than two digits.
  static std::string IdText(ZBHCONN h) {
    std::string id = zbm::ConnectionId(h);
    std::string text;
    char hex[3];
    for (unsigned char c : id) {
      std::snprintf(hex, sizeof hex, "%02X", c);
      text += hex;
    }
    return text;
  }

  std::vector<App> apps_;
};

TEST_F(ConnectionWalk, connections_and_handles_of_real_applications) {
  App putter = Start("putter", {{"Q1", ZBOO_OUTPUT}, {"Q2", ZBOO_OUTPUT}});
  Start("getter", {{"Q1", ZBOO_INPUT_SHARED}});
  const std::string putterId = IdText(putter.hconn);
  StartServing();

  // Every connection, the agent's own among them.
  std::vector<vyd_qmconnapp_row> apps;
  {
    vyd_qmconnapp_row row;
    // A null request starts a walk. Calls return 1 for each row, and at the end the request must
    // be null again, which the check after the loop confirms.
    DemandRequest* request = nullptr;
    while (VYD_GetConnApp(&row, &request, demandtest::kQmgr) == 1) apps.push_back(row);
    EXPECT_EQ(request, nullptr);
  }
  ASSERT_GE(apps.size(), 4u);  // two applications, the agent, the command server
  const vyd_qmconnapp_row* p = nullptr;
  // The pointer into the vector stays valid because no rows are added after this.
  for (const auto& a : apps)
    if (Col(a.appltag) == "putter") p = &a;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p->connid, 48), putterId);
  EXPECT_GT(p->pid, 0);
  EXPECT_GT(p->tid, 0);
  EXPECT_EQ(p->appltype, 6);
  EXPECT_NE(Col(p->userid), "");

  // Runs either handle inquiry to its end and collects the rows. The inquiry is passed in as fn,
  // which must follow the same protocol: null request first, 1 for each row.
  auto handles = [&](auto fn) {
    std::vector<vyd_qmconnobj_row> rows;
    vyd_qmconnobj_row row;
    DemandRequest* request = nullptr;
    while (fn(&row, &request) == 1) rows.push_back(row);
    EXPECT_EQ(request, nullptr);
    return rows;
  };
  auto ofPutter = handles([&](vyd_qmconnobj_row* r, DemandRequest** q) {
    return VYD_GetConnObj(r, q, demandtest::kQmgr, putterId.c_str());
  });
  ASSERT_EQ(ofPutter.size(), 2u);
  EXPECT_EQ(Col(ofPutter[0].objname), "Q1");
  EXPECT_EQ(Col(ofPutter[1].objname), "Q2");
  // The text is hexadecimal, so 00000010 stands for 16.
  EXPECT_EQ(std::string(ofPutter[0].openopts, 8), "00000010");
  EXPECT_EQ(ofPutter[0].objtype, 1);

  auto ofQ1 = handles([](vyd_qmconnobj_row* r, DemandRequest** q) {
    return VYD_GetConnObjByObject(r, q, demandtest::kQmgr, "Q1", 1);
  });
  // Selection is by object across connections: the putter's and the getter's handles on Q1 match,
  // while the putter's handle on Q2 does not.
  ASSERT_EQ(ofQ1.size(), 2u);
  EXPECT_EQ(std::string(ofQ1[0].connid, 48), putterId);
  EXPECT_EQ(std::string(ofQ1[1].openopts, 8), "00000002");

  // One connection with its handles, told apart by reply kind.
  VYD_ConnRow row;
  DemandRequest* request = nullptr;
  // Works in both directions: it goes in as the inquiry wanted and comes back from each call as
  // the kind of the reply just read.
  std::int32_t kind = DisplayConnAppCommand::kOneBoth;
  std::vector<std::int32_t> kinds;
  while (VYD_GetConnAppbyConnId(&row, &request, demandtest::kQmgr, putterId.c_str(), &kind) == 1) {
    kinds.push_back(kind);
    // The kind says which part of the row to read: app for a connection reply, obj for a handle
    // reply.
    if (kind == kConnReply) {
      EXPECT_EQ(Col(row.app.appltag), "putter");
    }
    if (kind == kHandleReply) {
      EXPECT_EQ(row.obj.objtype, 1);
    }
  }
  // The connection comes first, followed by one reply for each of the two queues the putter holds
  // open.
  EXPECT_EQ(kinds, (std::vector<std::int32_t>{kConnReply, kHandleReply, kHandleReply}));

  // An id that names no connection: message 112 and no rows.
  demandtest::CapturedLog log;
  vyd_qmconnapp_row one;
  EXPECT_EQ(VYD_GetAppByConn(&one, &request, demandtest::kQmgr, "00FF"), 0);
  EXPECT_EQ(request, nullptr);
  EXPECT_EQ(log.Count("VYDMI212E"), 1);
  // Nor does a text that is no id, even where its digits read pair by pair
  // ("0G" as the byte 00) would give the putter's id.
  std::string noDigit = putterId;
  // Index 33 is the second digit of byte 16. It has to be 0 for the test to mean anything: only
  // then would a G read as 0 give back the putter's own id.
  ASSERT_EQ(noDigit[33], '0');
  noDigit[33] = 'G';
  EXPECT_EQ(VYD_GetAppByConn(&one, &request, demandtest::kQmgr, noDigit.c_str()), 0);
  EXPECT_EQ(request, nullptr);
  // The unchanged id is found, so the refusal above was due to the G alone. One row is taken
  // without running on to the end, which leaves the request for the caller to delete.
  EXPECT_EQ(VYD_GetAppByConn(&one, &request, demandtest::kQmgr, putterId.c_str()), 1);
  EXPECT_EQ(Col(one.appltag), "putter");
  delete request;  // a walk stopped early
}

}  // namespace
