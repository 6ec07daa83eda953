// Behaviour of the zbm calls beyond the conformance table: records, connections,
// inquiries, groups, context, remote queues, dynamic queues, disconnect.
#include <functional>

#include "fixture.h"
#include "zbm/admin.h"

namespace {

using zbm::FieldText;

TEST(records, new_records_carry_the_defaults) {
  ZBMD md = zbm::NewMD();
  EXPECT_EQ(std::string(md.StrucId, 4), "MD  ");
  EXPECT_EQ(md.Version, 1);
  EXPECT_EQ(md.MsgType, 8);
  EXPECT_EQ(md.Expiry, -1);
  EXPECT_EQ(md.Encoding, 546);
  EXPECT_EQ(md.Priority, -1);
  EXPECT_EQ(md.MsgSeqNumber, 1);
  EXPECT_EQ(md.OriginalLength, -1);
  ZBOD od = zbm::NewOD(ZBOT_Q, "ABC");
  EXPECT_EQ(FieldText(od.ObjectName), "ABC");
  // The length of 6 takes in the zero byte after the asterisk, so the check covers the terminator
  // too.
  EXPECT_EQ(std::string(od.DynamicQName, 6), std::string("AZB.*\0", 6));
  const auto* raw = reinterpret_cast<const unsigned char*>(&od);
  // Reads three 4-byte fields by offset instead of by name, which pins the record's layout along
  // with the default value.
  for (int off : {352, 372, 392}) {
    ZBLONG v;
    std::memcpy(&v, raw + off, 4);
    EXPECT_EQ(v, -3) << off;
  }
  EXPECT_EQ(zbm::NewPMO().LaterLevel, 9);
  EXPECT_EQ(zbm::NewGMO().MatchOptions, 3);
  EXPECT_EQ(zbm::NewMDE().StrucLength, 72);
}

// The agent tags a message by a checksum over its whole descriptor; a new
// descriptor with persistence 0 is known to give 0xDA10FA7E, which pins every
// default byte of the record.
TEST(records, new_descriptor_bytes_give_the_known_tag) {
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Eight shift steps, one per bit of the table index, using the reflected CRC-32 polynomial.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  ZBMD md = zbm::NewMD();
  md.Persistence = 0;
  md.Expiry = 0;  // left out of the tag: it counts down while the message waits
  // The four extra bytes stay zero but go through the loop below as well, so they are part of the
  // checksum's input and change its result.
  unsigned char bytes[sizeof md + 4] = {};
  std::memcpy(bytes, &md, sizeof md);
  uint32_t v = 0;
  // The table is built for right shifts while the register moves left, so a stock CRC-32 routine
  // cannot stand in for this loop. The index stays within 0 to 255, because both v >> 24 and b fit
  // in a byte.
  for (unsigned char b : bytes) v = (v << 8) ^ table[(v >> 24) ^ b];
  EXPECT_EQ(v, 0xDA10FA7Eu);
}

TEST_F(ZbmTest, blank_name_connects_to_default_and_unknown_names_fail) {
  Result r;
  EXPECT_EQ(Connect("NOSUCH", &r), 0);
  EXPECT_EQ(r, (Result{2, ZBRC_Q_MGR_NAME_ERROR}));
  ZBHCONN h = Connect("QM1", &r);
  EXPECT_EQ(r, (Result{0, 0}));
  // A second connect to the same manager gets a handle of its own instead of sharing the
  // fixture's.
  EXPECT_NE(h, hc);
  ZBDISC(&h, &r.cc, &r.rc);
  EXPECT_EQ(h, 0);
  zbm::SetDefaultQueueManager("");
  Connect("", &r);
  EXPECT_EQ(r, (Result{2, ZBRC_Q_MGR_NAME_ERROR}));
}

TEST_F(ZbmTest, queue_manager_inquiry_answers_in_selector_order) {
  ZBOD od = zbm::NewOD(ZBOT_Q_MGR);
  ZBHOBJ h = 0;
  Result r;
  ZBOPEN(hc, &od, ZBOO_INQUIRE, &h, &r.cc, &r.rc);
  ASSERT_EQ(r, (Result{0, 0}));
  // Character and integer selectors are mixed on purpose. Each kind fills its own array in
  // selector order: ints receives the CCSID, platform and command level, while chars receives the
  // manager name in bytes 0 to 47 and the dead-letter queue in bytes 48 to 95.
  const ZBLONG sel[] = {ZBCA_Q_MGR_NAME, ZBIA_CODED_CHAR_SET_ID, ZBIA_PLATFORM, ZBCA_DEAD_LETTER_Q_NAME,
                        ZBIA_COMMAND_LEVEL};
  ZBLONG ints[3] = {};
  char chars[96];
  ZBINQ(hc, h, 5, sel, 3, ints, 96, chars, &r.cc, &r.rc);
  ASSERT_EQ(r, (Result{0, 0}));
  EXPECT_EQ(FieldText(chars, 48), "QM1");
  // The last byte of the field is a blank, not a terminator, so character attributes must be read
  // by length.
  EXPECT_EQ(chars[47], ' ');
  EXPECT_EQ(FieldText(chars + 48, 48), "SYSTEM.DEAD.LETTER.QUEUE");
  EXPECT_EQ(ints[0], 1208);
  EXPECT_EQ(ints[1], ZBPL_WINDOWS);
  EXPECT_EQ(ints[2], 910);
  // Short arrays: what fits is filled and a warning says so.
  ZBINQ(hc, h, 5, sel, 2, ints, 96, chars, &r.cc, &r.rc);
  EXPECT_EQ(r, (Result{1, ZBRC_INT_ATTR_COUNT_TOO_SMALL}));
  // 50 bytes hold the 48-byte name and just 2 bytes of the next one.
  ZBINQ(hc, h, 5, sel, 3, ints, 50, chars, &r.cc, &r.rc);
  EXPECT_EQ(r, (Result{1, ZBRC_CHAR_ATTRS_TOO_SHORT}));
  const ZBLONG bad[] = {9999};
  ZBINQ(hc, h, 1, bad, 3, ints, 0, nullptr, &r.cc, &r.rc);
  // An unknown selector fails the call with completion code 2, whereas the short arrays above gave
  // a warning with 1.
  EXPECT_EQ(r, (Result{2, ZBRC_SELECTOR_ERROR}));
  // A queue-manager object cannot be opened for input.
  ZBHOBJ h2 = 0;
  ZBOPEN(hc, &od, ZBOO_INPUT_SHARED, &h2, &r.cc, &r.rc);
  EXPECT_EQ(r, (Result{2, ZBRC_OPTION_NOT_VALID_FOR_TYPE}));
}

TEST_F(ZbmTest, queue_inquiry_reports_live_state) {
  ASSERT_EQ(zbm::DefineAliasQueue("QM1", "A1", "Q1"), 0);
  ZBHOBJ out = Open("Q1", ZBOO_OUTPUT);
  ZBHOBJ in1 = Open("Q1", ZBOO_INPUT_SHARED | ZBOO_INQUIRE);
  ZBHOBJ in2 = Open("Q1", ZBOO_INPUT_SHARED);
  Put(out, "a");
  Put(out, "b");
  const ZBLONG sel[] = {ZBIA_CURRENT_Q_DEPTH, ZBIA_MAX_Q_DEPTH, ZBIA_Q_TYPE, ZBIA_OPEN_INPUT_COUNT};
  ZBLONG v[4] = {};
  Result r;
  ZBINQ(hc, in1, 4, sel, 4, v, 0, nullptr, &r.cc, &r.rc);
  ASSERT_EQ(r, (Result{0, 0}));
  // The expected values follow the selector order: two messages put, a maximum depth of 5, a local
  // queue, and two input handles. The output handle does not count towards the last.
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[1], 5);
  EXPECT_EQ(v[2], ZBQT_LOCAL);
  EXPECT_EQ(v[3], 2);
  Close(in2);
  ZBINQ(hc, in1, 4, sel, 4, v, 0, nullptr, &r.cc, &r.rc);
  EXPECT_EQ(v[3], 1);

  ZBHOBJ alias = Open("A1", ZBOO_INQUIRE);
  const ZBLONG asel[] = {ZBIA_Q_TYPE, ZBCA_BASE_Q_NAME};
  char base[48];
  // An alias opened for inquiry answers for itself, giving its own type and the name of its base
  // queue.
  ZBINQ(hc, alias, 2, asel, 1, v, 48, base, &r.cc, &r.rc);
  ASSERT_EQ(r, (Result{0, 0}));
  EXPECT_EQ(v[0], ZBQT_ALIAS);
  EXPECT_EQ(FieldText(base, 48), "Q1");
  // Depth belongs to the base queue, not the alias.
  const ZBLONG dsel[] = {ZBIA_CURRENT_Q_DEPTH};
  ZBINQ(hc, alias, 1, dsel, 1, v, 0, nullptr, &r.cc, &r.rc);
  EXPECT_EQ(r, (Result{1, ZBRC_SELECTOR_NOT_FOR_TYPE}));
  // The call completes with a warning, and the slot of the selector that does not apply is set to
  // -1.
  EXPECT_EQ(v[0], -1);
}

// Builds one member of a two-message group. Version 2 is what makes the group fields count. Member
// 2 carries the flag value 0x10 and member 1 carries 0x08, which the test below checks on the way
// out.
ZBMD GroupMember(int seq) {
  ZBMD md = zbm::NewMD();
  md.Version = 2;
  std::memcpy(md.GroupId, "GROUP-0001", 10);
  md.MsgSeqNumber = seq;
  md.MsgFlags = seq == 2 ? 0x10 : 0x08;
  std::memcpy(md.Format, ZBFMT_STRING, 8);
  return md;
}

TEST_F(ZbmTest, group_fields_reach_a_version1_caller_in_an_extension_header) {
  ZBHOBJ out = Open("Q1", ZBOO_OUTPUT);
  ZBHOBJ in = Open("Q1", ZBOO_INPUT_SHARED | ZBOO_BROWSE);
  ZBMD m1 = GroupMember(1), m2 = GroupMember(2);
  ASSERT_EQ(Put(out, "first", 0, &m1), (Result{0, 0}));
  ASSERT_EQ(Put(out, "second", 0, &m2), (Result{0, 0}));

  ZBMD v1 = zbm::NewMD();
  std::string data;
  // A version-1 descriptor has no room for the group fields, so they arrive as a header in front
  // of the data. The descriptor's format then names that header, and the format of the text moves
  // into the header's own Format field.
  ASSERT_EQ(Get(in, ZBGMO_BROWSE_FIRST, &data, &v1), (Result{0, 0}));
  EXPECT_EQ(std::string(v1.Format, 8), ZBFMT_MD_EXTENSION);
  ASSERT_EQ(data.size(), sizeof(ZBMDE) + 5);
  ZBMDE e;
  // Copied out because the string's buffer need not be aligned for the record.
  std::memcpy(&e, data.data(), sizeof e);
  EXPECT_EQ(std::string(e.StrucId, 4), "MDE ");
  EXPECT_EQ(std::string(e.Format, 8), ZBFMT_STRING);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e.GroupId), 10), "GROUP-0001");
  EXPECT_EQ(e.MsgSeqNumber, 1);
  EXPECT_EQ(data.substr(sizeof e), "first");
  // The caller's version-2 part stays as it was.
  EXPECT_EQ(v1.MsgSeqNumber, 1);
  EXPECT_EQ(v1.GroupId[0], 0);

  ZBMD v2 = zbm::NewMD();
  v2.Version = 2;
  // The browse cursor stands on the first message, so this reads the second. With a version-2
  // descriptor the data comes without an extension header.
  ASSERT_EQ(Get(in, ZBGMO_BROWSE_NEXT, &data, &v2), (Result{0, 0}));
  EXPECT_EQ(data, "second");
  EXPECT_EQ(v2.MsgSeqNumber, 2);
  EXPECT_EQ(v2.MsgFlags, 0x10);
  EXPECT_EQ(std::string(v2.Format, 8), ZBFMT_STRING);

  // A message got with its extension header and put back as it came keeps its group.
  ZBMD back = zbm::NewMD();
  // With options 0 this get removes the first message, where the browses above left it in place.
  ASSERT_EQ(Get(in, 0, &data, &back), (Result{0, 0}));
  ZBHOBJ out2 = Open("SYSTEM.DEAD.LETTER.QUEUE", ZBOO_OUTPUT);
  // The descriptor is still version 1 and its format names the extension, so the put has to take
  // the header off the data and move its fields into the stored descriptor. The checks below find
  // the bare text, the group id and the original format.
  ASSERT_EQ(Put(out2, data, 0, &back), (Result{0, 0}));
  auto c = zbm::QueueContents("QM1", "SYSTEM.DEAD.LETTER.QUEUE");
  ASSERT_EQ(c->size(), 1u);
  EXPECT_EQ(std::string(c->front().data.begin(), c->front().data.end()), "first");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->front().md.GroupId), 10), "GROUP-0001");
  EXPECT_EQ(std::string(c->front().md.Format, 8), ZBFMT_STRING);
}

// A descriptor's CCSID 0 names the queue manager's own: the message is
// stored, and handed to readers, with that real value.
TEST_F(ZbmTest, put_with_ccsid_0_stores_the_queue_managers_ccsid) {
  zbm::QueueManagerOptions options;
  // Differs from the 1208 that QM1 reports above, so the stored value shows whose CCSID was used.
  options.ccsid = 819;
  ASSERT_EQ(zbm::CreateQueueManager("QM819", options), 0);
  ASSERT_EQ(zbm::DefineLocalQueue("QM819", "Q1"), 0);
  Result r;
  ZBHCONN conn = Connect("QM819", &r);
  ASSERT_EQ(r, (Result{0, 0}));
  ZBHOBJ out = Open("Q1", ZBOO_OUTPUT, nullptr, conn);
  ZBMD byDefault = zbm::NewMD();
  ZBMD own = zbm::NewMD();
  // An explicit CCSID is the counter-case: it must be stored unchanged.
  own.CodedCharSetId = 37;
  ASSERT_EQ(Put(out, "a", 0, &byDefault, conn), (Result{0, 0}));
  ASSERT_EQ(Put(out, "b", 0, &own, conn), (Result{0, 0}));
  auto stored = zbm::QueueContents("QM819", "Q1");
  ASSERT_TRUE(stored.has_value());
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ((*stored)[0].md.CodedCharSetId, 819);
  EXPECT_EQ((*stored)[1].md.CodedCharSetId, 37);
  ZBDISC(&conn, &r.cc, &r.rc);
}

TEST_F(ZbmTest, pass_all_context_copies_the_saved_context) {
  ZBMD orig = zbm::NewMD();
  zbm::SetField(orig.UserIdentifier, "ORIGUSER");
  zbm::SetField(orig.PutApplName, "original app");
  zbm::SetField(orig.PutDate, "20240305");
  zbm::SetField(orig.PutTime, "07080900");
  orig.PutApplType = 11;
  // PutRaw stores the descriptor's context as given, which plants a user, application and time
  // that do not come from this connection.
  ASSERT_EQ(zbm::PutRaw("QM1", "Q1", orig, "event"), 0);
  ASSERT_EQ(zbm::DefineLocalQueue("QM1", "COPY", 10), 0);

  // The context is saved on the input handle by the get, so this handle needs the save option and
  // the get must come before the put that passes the context on.
  ZBHOBJ in = Open("Q1", ZBOO_INPUT_EXCLUSIVE | ZBOO_SAVE_ALL_CONTEXT);
  ZBHOBJ copy = Open("COPY", ZBOO_OUTPUT | ZBOO_PASS_ALL_CONTEXT);
  ZBMD md = zbm::NewMD();
  std::string data;
  ASSERT_EQ(Get(in, 0, &data, &md), (Result{0, 0}));
  // Names the input handle whose saved context the put copies.
  ZBPMO pmo = zbm::NewPMO(ZBPMO_PASS_ALL_CONTEXT, in);
  Result r;
  ZBPUT(hc, copy, &md, &pmo, ZBLONG(data.size()), data.data(), &r.cc, &r.rc);
  ASSERT_EQ(r, (Result{0, 0}));
  auto c = zbm::QueueContents("QM1", "COPY");
  ASSERT_EQ(c->size(), 1u);
  const ZBMD& s = c->front().md;
  EXPECT_EQ(FieldText(s.UserIdentifier), "ORIGUSER");
  EXPECT_EQ(FieldText(s.PutApplName), "original app");
  // The date and time fields fill their 8 bytes with no terminator, hence the explicit lengths.
  EXPECT_EQ(std::string(s.PutDate, 8), "20240305");
  EXPECT_EQ(std::string(s.PutTime, 8), "07080900");
  EXPECT_EQ(s.PutApplType, 11);
  // A context handle that does not exist is refused.
  pmo = zbm::NewPMO(ZBPMO_PASS_ALL_CONTEXT, 999);
  ZBPUT(hc, copy, &md, &pmo, 1, "x", &r.cc, &r.rc);
  EXPECT_EQ(r, (Result{2, ZBRC_CONTEXT_HANDLE_ERROR}));
}

TEST_F(ZbmTest, alternate_user_is_recorded_as_the_user) {
  ZBOD od = zbm::NewOD(ZBOT_Q, "Q1");
  zbm::SetField(od.AlternateUserId, "ALTUSR");
  ZBHOBJ out = Open("", ZBOO_OUTPUT | ZBOO_ALTERNATE_USER_AUTHORITY, nullptr, 0, &od);
  // The put names no user. The one given at the open stays with the handle and is recorded here.
  ASSERT_EQ(Put(out, "a"), (Result{0, 0}));
  ZBOD od1 = zbm::NewOD(ZBOT_Q, "Q1");
  zbm::SetField(od1.AlternateUserId, "PUT1USR");
  ZBMD md = zbm::NewMD();
  // A put-one opens its queue itself, so the alternate-user option goes into the put options
  // instead of the open options.
  ZBPMO pmo = zbm::NewPMO(ZBPMO_ALTERNATE_USER_AUTHORITY);
  Result r;
  ZBPUT1(hc, &od1, &md, &pmo, 1, "b", &r.cc, &r.rc);
  ASSERT_EQ(r, (Result{0, 0}));
  // Uses the same handle as the first message, yet its user is stored blank: the no-context option
  // wins over the alternate user.
  ASSERT_EQ(Put(out, "c", ZBPMO_NO_CONTEXT), (Result{0, 0}));
  auto c = zbm::QueueContents("QM1", "Q1");
  ASSERT_EQ(c->size(), 3u);
  EXPECT_EQ(FieldText((*c)[0].md.UserIdentifier), "ALTUSR");
  EXPECT_EQ(FieldText((*c)[1].md.UserIdentifier), "PUT1USR");
  EXPECT_EQ(FieldText((*c)[2].md.UserIdentifier), "");
}

TEST_F(ZbmTest, remote_queue_put_waits_on_transmission_queue_with_header) {
  // A local queue with the remote manager's name serves as the transmission queue. R1 points to
  // QM2 and resolves here, while R2 points to QM9, for which there is no such queue, so opening it
  // fails below.
  ASSERT_EQ(zbm::DefineLocalQueue("QM1", "QM2", 100), 0);
  ASSERT_EQ(zbm::DefineRemoteQueue("QM1", "R1", "TARGET.Q", "QM2"), 0);
  ASSERT_EQ(zbm::DefineRemoteQueue("QM1", "R2", "TARGET.Q", "QM9"), 0);
  ZBHOBJ out = Open("R1", ZBOO_OUTPUT);
  // A version-2 group member, chosen so that the stored message needs an extension header as well.
  ZBMD md = GroupMember(1);
  ASSERT_EQ(Put(out, "payload", 0, &md), (Result{0, 0}));
  auto c = zbm::QueueContents("QM1", "QM2");
  ASSERT_EQ(c->size(), 1u);
  const auto& m = c->front();
  EXPECT_EQ(std::string(m.md.Format, 8), ZBFMT_XMIT_Q_HEADER);
  // The layout is transmission header, extension header, then the 7 bytes of "payload".
  ASSERT_EQ(m.data.size(), sizeof(ZBXQH) + sizeof(ZBMDE) + 7);
  ZBXQH x;
  std::memcpy(&x, m.data.data(), sizeof x);
  EXPECT_EQ(std::string(x.StrucId, 4), "XQH ");
  EXPECT_EQ(FieldText(x.RemoteQName), "TARGET.Q");
  EXPECT_EQ(FieldText(x.RemoteQMgrName), "QM2");
  ZBMD inner;
  // The header embeds just the version-1 part of the descriptor. The rest of inner stays unset and
  // must not be read.
  std::memcpy(&inner, x.MsgDesc, ZBMD_V1_LENGTH);
  EXPECT_EQ(std::string(inner.StrucId, 4), "MD  ");
  EXPECT_EQ(std::string(inner.Format, 8), ZBFMT_MD_EXTENSION);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data.data()) + sizeof x, 4), "MDE ");
  Result r;
  Open("R1", ZBOO_INPUT_SHARED, &r);
  EXPECT_EQ(r, (Result{2, ZBRC_OPTION_NOT_VALID_FOR_TYPE}));
  Open("R2", ZBOO_OUTPUT, &r);
  EXPECT_EQ(r, (Result{2, ZBRC_UNKNOWN_REMOTE_Q_MGR}));
  ZBOD od = zbm::NewOD(ZBOT_Q, "X");
  // Naming an unknown manager in the descriptor gives a different reason code from a remote
  // definition that points to one.
  zbm::SetField(od.ObjectQMgrName, "QM7");
  Open("", ZBOO_OUTPUT, &r, 0, &od);
  EXPECT_EQ(r, (Result{2, ZBRC_UNKNOWN_OBJECT_Q_MGR}));
}

TEST_F(ZbmTest, permanent_dynamic_queue_survives_close_unless_deleted) {
  ASSERT_EQ(zbm::DefineModelQueue("QM1", "PERM.MODEL", 2), 0);
  ZBOD od = zbm::NewOD(ZBOT_Q, "PERM.MODEL");
  // Without an asterisk the name is taken as it stands, so a second open of the model asks for the
  // same queue.
  zbm::SetField(od.DynamicQName, "KEEP.ME");
  ZBHOBJ h = Open("", ZBOO_OUTPUT | ZBOO_INPUT_SHARED, nullptr, 0, &od);
  ASSERT_NE(h, 0);
  EXPECT_EQ(FieldText(od.ObjectName), "KEEP.ME");
  Put(h, "x");
  ZBHOBJ h2 = h;
  EXPECT_EQ(Close(h2), (Result{0, 0}));
  // The queue and its message outlast the close that created no delete request.
  EXPECT_EQ(Depth("KEEP.ME"), 1);
  Result r;
  ZBOD again = od;
  // The first open replaced ObjectName with KEEP.ME, so the model's name has to be put back to try
  // creating the queue again.
  zbm::SetField(again.ObjectName, "PERM.MODEL");
  Open("", ZBOO_OUTPUT, &r, 0, &again);
  EXPECT_EQ(r, (Result{2, ZBRC_OBJECT_ALREADY_EXISTS}));
  ZBHOBJ h3 = Open("KEEP.ME", ZBOO_INPUT_SHARED);
  // A plain delete is refused while a message remains, and the handle stays usable, as the purge
  // on the next line shows.
  EXPECT_EQ(Close(h3, ZBCO_DELETE), (Result{2, ZBRC_Q_NOT_EMPTY}));
  EXPECT_EQ(Close(h3, ZBCO_DELETE_PURGE), (Result{0, 0}));
  // Here -1 means that the queue is gone, as opposed to 0 for an empty one.
  EXPECT_EQ(Depth("KEEP.ME"), -1);
}

// An orderly disconnect commits what its unit of work holds (the syncpoint
// get is gone, the syncpoint put stays), and takes its temporary queues along.
TEST_F(ZbmTest, disconnect_commits_and_drops_temporary_queues) {
  ZBHCONN other = Connect();
  ZBHOBJ out = Open("Q1", ZBOO_OUTPUT, nullptr, other);
  ZBHOBJ in = Open("Q1", ZBOO_INPUT_SHARED, nullptr, other);
  ASSERT_EQ(zbm::PutRaw("QM1", "Q1", zbm::NewMD(), "committed"), 0);
  ASSERT_EQ(Put(out, "pending", ZBPMO_SYNCPOINT, nullptr, other), (Result{0, 0}));
  // Takes "committed", because "pending" belongs to a unit of work that is still open.
  ASSERT_EQ(Get(in, ZBGMO_SYNCPOINT, nullptr, nullptr, 1024, 0, nullptr, other), (Result{0, 0}));
  ZBOD od = zbm::NewOD(ZBOT_Q, "SYSTEM.DEFAULT.MODEL.QUEUE");
  ZBHOBJ dyn = Open("", ZBOO_INPUT_EXCLUSIVE, nullptr, other, &od);
  ASSERT_NE(dyn, 0);
  std::string dynName = FieldText(od.ObjectName);
  // rfind with position 0 tests for a prefix. The prefix comes from the default dynamic name,
  // AZB.*.
  EXPECT_EQ(dynName.rfind("AZB.", 0), 0u);
  // Keeps the old value, since ZBDISC sets the variable to 0 and the last check needs the dead
  // handle.
  const ZBHCONN gone = other;
  Result r;
  ZBDISC(&other, &r.cc, &r.rc);
  ASSERT_EQ(r, (Result{0, 0}));
  EXPECT_EQ(other, 0);
  auto c = zbm::QueueContents("QM1", "Q1");
  ASSERT_EQ(c->size(), 1u);
  EXPECT_EQ(std::string(c->front().data.begin(), c->front().data.end()), "pending");
  EXPECT_FALSE(c->front().uncommittedPut);
  // A backout would have raised this count, as the next test shows with 1.
  EXPECT_EQ(c->front().md.BackoutCount, 0);
  EXPECT_FALSE(zbm::ObjectAttributes("QM1", zbm::ObjectKind::Queue, dynName).has_value());
  // The handles died with the connection.
  EXPECT_EQ(Get(in, 0, nullptr, nullptr, 1024, 0, nullptr, gone), (Result{2, ZBRC_HCONN_ERROR}));
}

// A manager that is stopping takes no commit (2162): a disconnect then backs
// out, and a message taken under syncpoint is back on its queue.
TEST_F(ZbmTest, disconnect_while_the_manager_stops_backs_out) {
  ZBHCONN other = Connect();
  ZBHOBJ in = Open("Q1", ZBOO_INPUT_SHARED, nullptr, other);
  ASSERT_EQ(zbm::PutRaw("QM1", "Q1", zbm::NewMD(), "kept"), 0);
  ASSERT_EQ(Get(in, ZBGMO_SYNCPOINT, nullptr, nullptr, 1024, 0, nullptr, other), (Result{0, 0}));
  zbm::SetQueueManagerState("QM1", zbm::QmgrState::Stopping);
  Result r;
  ZBDISC(&other, &r.cc, &r.rc);
  // Set back before the checks, so that an assertion which returns early does not leave the
  // manager stopping.
  zbm::SetQueueManagerState("QM1", zbm::QmgrState::Running);
  // The disconnect reports plain success even though the work was backed out, so the caller learns
  // of it just from the queue.
  EXPECT_EQ(r, (Result{0, 0}));
  auto c = zbm::QueueContents("QM1", "Q1");
  ASSERT_EQ(c->size(), 1u);
  EXPECT_EQ(c->front().md.BackoutCount, 1);
}

// Each call below has one thing wrong with it and is otherwise usable, so that the reason code can
// be pinned to that fault.
TEST_F(ZbmTest, bad_records_are_refused) {
  ZBHOBJ out = Open("Q1", ZBOO_OUTPUT | ZBOO_INPUT_SHARED);
  ZBMD md = zbm::NewMD();
  md.StrucId[0] = 'X';
  EXPECT_EQ(Put(out, "x", 0, &md), (Result{2, ZBRC_MD_ERROR}));
  ZBMD ok = zbm::NewMD();
  ZBGMO gmo = zbm::NewGMO();
  gmo.StrucId[0] = 'X';
  ZBLONG len;
  Result r;
  char buf[4];
  ZBGET(hc, out, &ok, &gmo, 4, buf, &len, &r.cc, &r.rc);
  EXPECT_EQ(r, (Result{2, ZBRC_GMO_ERROR}));
  ZBGMO g2 = zbm::NewGMO();
  // The descriptor and options are good here, which leaves the negative length as the cause.
  ZBGET(hc, out, &ok, &g2, -1, buf, &len, &r.cc, &r.rc);
  EXPECT_EQ(r, (Result{2, ZBRC_BUFFER_LENGTH_ERROR}));
  ZBOD od = zbm::NewOD(ZBOT_Q, "Q1");
  od.StrucId[0] = 'X';
  Open("", ZBOO_OUTPUT, &r, 0, &od);
  EXPECT_EQ(r, (Result{2, ZBRC_OD_ERROR}));
  Open("Q1", ZBOO_INPUT_SHARED | ZBOO_INPUT_EXCLUSIVE, &r);
  EXPECT_EQ(r, (Result{2, ZBRC_OPTIONS_ERROR}));
  EXPECT_EQ(Put(out, "x", ZBPMO_SYNCPOINT | ZBPMO_NO_SYNCPOINT), (Result{2, ZBRC_OPTIONS_ERROR}));
  // Browse first and browse next exclude each other, as do the two input modes and the two
  // syncpoint options above.
  EXPECT_EQ(Get(out, ZBGMO_BROWSE_FIRST | ZBGMO_BROWSE_NEXT), (Result{2, ZBRC_OPTIONS_ERROR}));
  ZBLONG cc, rc;
  ZBCMIT(12345678, &cc, &rc);
  EXPECT_EQ((Result{cc, rc}), (Result{2, ZBRC_HCONN_ERROR}));
}


// A connection holds at most MAXHANDS handles: every kind of open at the
// limit is refused with 2017 and leaves nothing behind, a close gives one
// back, another connection has its own allowance, and a put-one needs a
// handle only while it runs.
TEST_F(ZbmTest, opens_beyond_the_connections_handle_limit_are_refused) {
  ASSERT_EQ(zbm::SetAttribute("QM1", zbm::ObjectKind::Queue, "", ZBIA_MAX_HANDLES, int32_t(2)), 0);
  // Counts the names a connection has open. The 99 for an unknown connection cannot be mistaken
  // for the 1 or 2 expected below.
  auto handlesOf = [](ZBHCONN h) {
    for (const auto& u : zbm::OpenConnections("QM1"))
      if (u.hconn == h) return u.openNames.size();
    return std::size_t(99);
  };
  ZBHOBJ first = Open("Q1", ZBOO_OUTPUT);
  ZBMD md = zbm::NewMD();
  ZBPMO pmo = zbm::NewPMO();
  ZBOD q1 = zbm::NewOD(ZBOT_Q, "Q1");
  Result put1;
  // One of the two handles is in use, so the put-one has exactly one left to borrow.
  ZBPUT1(hc, &q1, &md, &pmo, 1, "x", &put1.cc, &put1.rc);
  EXPECT_EQ(put1, (Result{0, 0})) << "the last free handle serves a put-one";
  EXPECT_EQ(handlesOf(hc), 1u) << "and is free again after it";
  ZBHOBJ second = Open("Q1", ZBOO_INPUT_SHARED);
  ASSERT_NE(second, 0);

  // Pairs a label for the failure message with an attempt. The attempts capture by reference, so
  // q1, md and pmo must stay alive until the loop has run.
  struct Case {
    const char* label;
    std::function<Result()> attempt;
  } cases[] = {
      {"queue", [&] { Result r; Open("Q1", ZBOO_BROWSE, &r); return r; }},
      {"queue manager", [&] {
         ZBOD od = zbm::NewOD(ZBOT_Q_MGR, "");
         ZBHOBJ h = 0;
         Result r;
         ZBOPEN(hc, &od, ZBOO_INQUIRE, &h, &r.cc, &r.rc);
         return r;
       }},
      {"model", [&] {
         ZBOD od = zbm::NewOD(ZBOT_Q, "SYSTEM.DEFAULT.MODEL.QUEUE");
         Result r;
         Open("", ZBOO_INPUT_EXCLUSIVE, &r, 0, &od);
         return r;
       }},
      {"put-one", [&] {
         Result r;
         ZBPUT1(hc, &q1, &md, &pmo, 1, "x", &r.cc, &r.rc);
         return r;
       }},
  };
  // Taken before the attempts, so that a dynamic queue left behind by the refused model open would
  // show up as a difference.
  const auto queuesBefore = zbm::ObjectNames("QM1", zbm::ObjectKind::Queue);
  for (auto& c : cases) {
    EXPECT_EQ(c.attempt(), (Result{2, ZBRC_HANDLE_NOT_AVAILABLE})) << c.label;
    // The count stays at the limit of 2: a refused open neither takes a handle nor frees one.
    EXPECT_EQ(handlesOf(hc), 2u) << c.label;
  }
  EXPECT_EQ(zbm::ObjectNames("QM1", zbm::ObjectKind::Queue), queuesBefore) << "no dynamic queue made";
  // The one message is from the put-one that succeeded before the limit was reached.
  EXPECT_EQ(Depth("Q1"), 1) << "the refused put-one put nothing";

  ZBHCONN other = Connect();
  ZBHOBJ elsewhere = Open("Q1", ZBOO_OUTPUT, nullptr, other);
  EXPECT_NE(elsewhere, 0) << "the limit is per connection";
  EXPECT_EQ(Close(first), (Result{0, 0}));
  Result again;
  // The second handle is still open, so this one takes the place that closing the first set free.
  EXPECT_NE(Open("Q1", ZBOO_BROWSE, &again), 0);
  EXPECT_EQ(again, (Result{0, 0})) << "a close gives the handle back";
  Result r;
  ZBDISC(&other, &r.cc, &r.rc);
}

}  // namespace
