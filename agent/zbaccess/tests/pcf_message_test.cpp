// The PCF builder: header, golden bytes of every structure it writes,
// overflow, lookups, resource names, the escape text and CopyString.
#include <memory>

#include "foundation/PCFOverflowException.h"
#include "foundation/ZBQueueException.h"
#include "pcf_support.h"
#include "zbaccess/PCFFormat.h"

using pcftest::DataOf;
using pcftest::PcfTest;
using pcftest::Raw;

namespace {

using Msg = std::unique_ptr<PCFMessage>;

// Drops the 36-byte header so that a test can compare only the appended structures. The message
// must hold a header: with less than 36 bytes the start iterator would lie past the end.
std::vector<unsigned char> Tail(const PCFMessage& m) {
  auto all = DataOf(m);
  return std::vector<unsigned char>(all.begin() + 36, all.end());
}

TEST_F(PcfTest, new_command_has_default_header_and_admin_descriptor) {
  PCFMessage m(1024);
  // Nine 32-bit fields: type, header length, version, command, sequence number, control,
  // completion code, reason and parameter count. The setters below are called in another order
  // than the fields lie, so a value written to the wrong place shows up.
  EXPECT_EQ(DataOf(m), Raw().I32(1).I32(36).I32(1).I32(0).I32(1).I32(1).I32(0).I32(0).I32(0).bytes());
  EXPECT_EQ(m.MsgType(), 1);
  EXPECT_EQ(m.Feedback(), 0);
  EXPECT_EQ(std::string(m.Format(), 8), "ZBADMIN ");
  EXPECT_EQ(m.Persistence(), 0);
  EXPECT_EQ(m.MaximumSize(), 524288);
  m.SetCommand(13);
  m.SetType(2);
  m.SetSeqNumber(4);
  m.SetControl(0);
  m.SetCompCode(2);
  m.SetReasonCode(2085);
  m.SetVersion(3);
  // Length 36 and parameter count 0 have no setter here and must come through the seven calls
  // unchanged.
  EXPECT_EQ(DataOf(m), Raw().I32(2).I32(36).I32(3).I32(13).I32(4).I32(0).I32(2).I32(2085).I32(0).bytes());
  EXPECT_EQ(m.Command(), 13);
  EXPECT_EQ(m.SequenceNumber(), 4);
  EXPECT_EQ(m.Reason(), 2085);
  // Gives the reset something to drop: the length goes back from 52 to 36, the count from 1 to 0
  // and the type from 2 to the default 1.
  m.NewParameter1(1, 1);
  m.Reset();
  EXPECT_EQ(m.DataLength(), 36);
  EXPECT_EQ(m.NumberParameters(), 0);
  EXPECT_EQ(m.Type(), 1);
}

TEST_F(PcfTest, message_without_header_reads_zero_and_ignores_setters_and_appenders) {
  // Both sizes are below the 36 bytes of a header, so the message starts with no data at all, even
  // where 20 bytes were asked for.
  for (std::int32_t size : {0, 20}) {
    PCFMessage m(size);
    m.SetCommand(13);
    m.SetCompCode(2);
    // The return value is 1 although nothing is written, as the length of 0 below shows.
    EXPECT_EQ(m.NewParameter1(1, 2), 1);
    m.NewParameter2(2016, "Q");
    EXPECT_EQ(m.DataLength(), 0);
    EXPECT_EQ(m.Command(), 0);
    EXPECT_EQ(m.NumberParameters(), 0);
    EXPECT_EQ(m.Type(), 0);
    EXPECT_FALSE(m.IsEvent());
    EXPECT_EQ(m.ResourceNameLength(), 0);
    EXPECT_EQ(m.EscapeText(), nullptr);
    // Without a header the caller's buffer is left as it was. A message that has a header but no
    // name writes an empty string instead, so callers should preset the buffer.
    char name[8] = "keep";
    m.ResourceName(name, 7);
    EXPECT_STREQ(name, "keep");
    EXPECT_TRUE(H()->NoException());
  }
}

// Golden bytes of each structure the builder writes; padding is blanks.
TEST_F(PcfTest, each_structure_type_has_its_golden_bytes) {
  // The negative value and the one with differing bytes would expose a wrong sign or byte order.
  const std::int32_t list[] = {7, -1, 0x10203};
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, which is why the list is
    // handed in as an argument.
    void (*append)(PCFMessage&, const std::int32_t*);
    std::vector<unsigned char> expected;
  };
  // The length field counts the padding, the string length does not. Five characters after 20
  // fixed bytes are padded to 8, giving 28; nine are padded to 12, giving 32. Byte strings have 16
  // fixed bytes, so 3 bytes give 20. String filters have 24 and byte-string filters 20. In the
  // filters the operator is written before the value, although the append calls take it after the
  // value.
  const Case cases[] = {
      {"integer", [](PCFMessage& m, const std::int32_t*) { m.NewParameter1(20, -5); },
       Raw().I32(3).I32(16).I32(20).I32(-5).bytes()},
      {"empty string", [](PCFMessage& m, const std::int32_t*) { m.NewParameter2(2016, ""); },
       Raw().I32(4).I32(20).I32(2016).I32(0).I32(0).bytes()},
      {"string of 5", [](PCFMessage& m, const std::int32_t*) { m.NewParameter2(2016, "ABCDE"); },
       Raw().I32(4).I32(28).I32(2016).I32(0).I32(5).Chars("ABCDE", 8).bytes()},
      {"string with ccsid", [](PCFMessage& m, const std::int32_t*) { m.NewParameter3(3014, "PING QMGRX", 9, 819); },
       Raw().I32(4).I32(32).I32(3014).I32(819).I32(9).Chars("PING QMGR", 12).bytes()},
      {"byte string of 3", [](PCFMessage& m, const std::int32_t*) { m.NewCFBSParameter(7001, "\x01\x00\xff", 3); },
       Raw().I32(9).I32(20).I32(7001).I32(3).Chars(std::string("\x01\x00\xff", 3), 4).bytes()},
      {"integer list", [](PCFMessage& m, const std::int32_t* v) { m.NewParameterList1(1002, 3, v); },
       Raw().I32(5).I32(28).I32(1002).I32(3).I32(7).I32(-1).I32(0x10203).bytes()},
      {"empty integer list", [](PCFMessage& m, const std::int32_t*) { m.NewParameterList1(1002, 0, nullptr); },
       Raw().I32(5).I32(16).I32(1002).I32(0).bytes()},
      {"integer filter", [](PCFMessage& m, const std::int32_t*) { m.NewFilter3(3, 100, 4); },
       Raw().I32(13).I32(20).I32(3).I32(4).I32(100).bytes()},
      {"string filter", [](PCFMessage& m, const std::int32_t*) { m.NewFilter2(2013, "AB", 18); },
       Raw().I32(14).I32(28).I32(2013).I32(18).I32(0).I32(2).Chars("AB", 4).bytes()},
      {"string filter with ccsid", [](PCFMessage& m, const std::int32_t*) { m.NewFilter(2013, "ABCDEFGH", 4, 2, 37); },
       Raw().I32(14).I32(28).I32(2013).I32(2).I32(37).I32(4).Chars("ABCD", 4).bytes()},
      {"byte-string filter", [](PCFMessage& m, const std::int32_t*) { m.NewCFBSFilter(7001, "\x07", 1, 2); },
       Raw().I32(15).I32(24).I32(7001).I32(2).I32(1).Chars("\x07", 4).bytes()},
      {"negative length counts as 0", [](PCFMessage& m, const std::int32_t*) { m.NewParameter3(1, "X", -4, 0); },
       Raw().I32(4).I32(20).I32(1).I32(0).I32(0).bytes()},
  };
  for (const Case& c : cases) {
    PCFMessage m(64);  // small, so most appends grow the buffer
    c.append(m, list);
    EXPECT_EQ(Tail(m), c.expected) << c.name;
    EXPECT_EQ(m.NumberParameters(), 1) << c.name;
    // Each structure must end on a multiple of 4, since the walk rejects lengths that are not.
    EXPECT_EQ(m.DataLength() % 4, 0) << c.name;
    EXPECT_TRUE(m.IsWellFormed()) << c.name;
    EXPECT_TRUE(H()->NoException()) << c.name;
  }
}

TEST_F(PcfTest, appends_follow_each_other_and_grow_the_buffer) {
  // There is room for the header alone, so the very first append has to grow the buffer.
  PCFMessage m(36);
  for (int i = 0; i < 100; ++i) m.NewParameter1(i, i * 3);
  EXPECT_EQ(m.NumberParameters(), 100);
  EXPECT_EQ(m.DataLength(), 36 + 100 * 16);
  EXPECT_GE(m.Capacity(), m.DataLength());
  // Reading everything back shows that earlier structures survive each move to a larger buffer.
  PCFMessageIterator it(&m);
  for (int i = 0; i < 100; ++i, it.Next()) {
    ASSERT_EQ(it.Parameter(), i);
    ASSERT_EQ(it.IntegerValue(), i * 3);
  }
  EXPECT_TRUE(it.AtEnd());
}

// A big reply's buffer is kept for the next one when freed: a smaller reply
// built in it afterwards holds only its own bytes (texts blank-padded, no
// leftovers of the larger one).
TEST_F(PcfTest, buffer_reused_after_a_larger_message_holds_only_the_new_reply) {
  // 201 characters are padded to 204, so each structure takes 224 bytes and 3000 of them 672000,
  // well above the 48036 bytes of the second reply.
  const std::string longText(201, 'L');
  {
    // A maximum of 0 means no limit; the default of 524288 would stop this message early.
    PCFMessage big(36, 0);
    for (int i = 0; i < 3000; ++i) big.NewParameter3(2016, longText.data(), 201, 0);
    ASSERT_GT(big.DataLength(), 600000);
  }
  PCFMessage next(36, 0);
  for (int i = 0; i < 2000; ++i) next.NewParameter3(2016, "S", 1, 0);
  ASSERT_EQ(next.DataLength(), 36 + 2000 * 24);
  PCFMessageIterator it(&next);
  for (int i = 0; i < 2000; ++i, it.Next()) {
    ASSERT_EQ(it.Length(), 24);
    ASSERT_EQ(it.StringLength(), 1);
    // Reads four bytes although the string length is 1, because the three padding bytes are where
    // an old 'L' would remain.
    ASSERT_EQ(std::string(it.String(), 4), "S   ");
  }
  EXPECT_TRUE(it.AtEnd());
}

// With maximum 524288 the buffer is asked for twice the needed length, so the
// first growth past 262144 bytes of data overflows.
TEST_F(PcfTest, append_just_past_the_maximum_registers_overflow_and_is_skipped) {
  PCFMessage m(1024, 524288);
  std::string chunk(1000, 'x');
  std::int32_t before = 0;
  std::int32_t capacityBefore = 0;
  int appended = 0;
  // Ends with the first append that registers an exception. The two saved values then describe the
  // message just before that append, and the counter includes it.
  while (H()->NoException()) {
    before = m.DataLength();
    capacityBefore = m.Capacity();
    m.NewParameter2(3014, chunk.c_str());
    ++appended;
    // Keeps the loop finite: 1000 appends of 1020 bytes would exceed the maximum, so the overflow
    // must come earlier.
    ASSERT_LT(appended, 1000);
  }
  // Must be an assertion that ends the test, because the casts below are valid only for this
  // exception type.
  ASSERT_EQ(H()->ExceptionType(), kPCFOverflowExceptionType);
  PCFMessage* named = nullptr;
  int requested = 0;
  H()->Inspect([&](const TolvaException* e) {
    named = static_cast<const PCFOverflowException*>(e)->Message();
    requested = static_cast<const PCFOverflowException*>(e)->RequestedSize();
    return 0;
  });
  EXPECT_EQ(named, &m);
  // The failing append was the first that had to grow the buffer beyond
  // twice 262144 bytes; it wrote nothing.
  EXPECT_GT(before + 1020, capacityBefore);
  EXPECT_GT(before + 1020, 262144);
  // The request is twice the length needed, not the length itself. With 510 structures stored, for
  // example, the length would be 520236 and the request 2 * 521256 = 1042512.
  EXPECT_EQ(requested, 2 * (before + 1020));
  EXPECT_EQ(m.DataLength(), before);
  EXPECT_EQ(m.NumberParameters(), appended - 1);
  // Skipped while the exception stays registered, even when it would fit.
  m.NewParameter1(1, 1);
  EXPECT_EQ(m.DataLength(), before);
  EXPECT_TRUE(m.IsWellFormed());
  // Removing the exception is enough to make the message usable again; the failed append left
  // nothing to repair.
  H()->Remove();
  m.NewParameter1(1, 1);
  EXPECT_EQ(m.DataLength(), before + 16);
}

// A growing message may be handed a larger block a bigger message left
// behind and then grows inside it without copying: what it holds, where the
// maximum stops it and the counted memory are as with blocks of the exact
// size.
TEST_F(PcfTest, growth_inside_a_larger_released_block_keeps_data_maximum_and_counts) {
  // Taken before either message exists, so that the last check covers the buffers of both.
  const std::uint32_t inUse = PZMemoryManager::inUse();
  {
    PCFMessage big(36, 0);
    std::string chunk(4000, 'b');
    for (int i = 0; i < 600; ++i) big.NewParameter2(3014, chunk.c_str());
    // 600 structures of 4020 bytes make over 2.4 million bytes, so the released block is larger
    // than any request the second message is allowed to make.
    ASSERT_GT(big.Capacity(), 2 * 524288);
  }
  {
    PCFMessage m(1024, 524288);
    std::string chunk(1000, 'x');
    std::int32_t before = 0;
    int appended = 0;
    while (H()->NoException()) {
      before = m.DataLength();
      // Marks each structure with a letter from its number, starting again at 'A' after 26, so
      // that a lost or misplaced one is noticed on reading back.
      chunk[0] = static_cast<char>('A' + appended % 26);
      m.NewParameter2(3014, chunk.c_str());
      ++appended;
      ASSERT_LT(appended, 1000);
    }
    int requested = 0;
    H()->Inspect([&](const TolvaException* e) {
      requested = static_cast<const PCFOverflowException*>(e)->RequestedSize();
      return 0;
    });
    // The limit applies to the size requested, not to the block in hand: the append is refused
    // even if the larger block would have had room.
    EXPECT_EQ(requested, 2 * (before + 1020));
    EXPECT_GT(before + 1020, 262144);
    H()->Remove();
    ASSERT_EQ(m.NumberParameters(), appended - 1);
    PCFMessageIterator it(&m);
    for (int i = 0; i < appended - 1; ++i, it.Next()) {
      ASSERT_EQ(it.StringLength(), 1000);
      ASSERT_EQ(it.String()[0], 'A' + i % 26) << i;
      ASSERT_EQ(it.String()[999], 'x');
    }
    EXPECT_TRUE(it.AtEnd());
  }
  EXPECT_EQ(PZMemoryManager::inUse(), inUse);
}

TEST_F(PcfTest, no_limit_lets_a_message_grow_past_half_a_megabyte) {
  PCFMessage m(36, 0);
  std::string chunk(4000, 'y');
  for (int i = 0; i < 200; ++i) m.NewParameter2(3014, chunk.c_str());
  EXPECT_TRUE(H()->NoException());
  EXPECT_EQ(m.NumberParameters(), 200);
  // 804036 bytes, beyond the default maximum of 524288.
  EXPECT_EQ(m.DataLength(), 36 + 200 * 4020);
}

TEST_F(PcfTest, absurd_length_is_refused_without_allocating) {
  PCFMessage m(36, 0);
  // Read after the message has its own buffer, so only memory taken by the append would change it.
  std::uint32_t inUse = PZMemoryManager::inUse();
  // The length claims far more than the text holds; the append must refuse
  // before it reads any. Hidden from the optimiser, which would otherwise
  // warn about the copy that is never reached.
  const char* text = "x";
  asm volatile("" : "+r"(text));
  // Adding the 20 fixed bytes to 2147483632 exceeds the largest signed 32-bit value, so the size
  // check must not wrap. It applies even though this message has no maximum.
  m.NewParameter3(3014, text, 0x7ffffff0, 0);
  EXPECT_EQ(H()->ExceptionType(), kPCFOverflowExceptionType);
  H()->Remove();
  EXPECT_EQ(m.DataLength(), 36);
  EXPECT_EQ(PZMemoryManager::inUse(), inUse);
}

TEST_F(PcfTest, append_with_an_exception_already_registered_writes_nothing) {
  PCFMessage m(1024);
  // Any registered exception blocks appends, not just an overflow caused by this message.
  H()->Create(1);
  m.NewParameter1(1, 1);
  EXPECT_EQ(m.DataLength(), 36);
  EXPECT_EQ(m.NumberParameters(), 0);
}

TEST_F(PcfTest, find_struc_matches_type_and_id_on_top_level_only) {
  // The header counts four top-level structures; "INNER" belongs to the group. Four structures
  // share the id 2016, so only type and level tell them apart.
  auto raw = Raw().Header(2, 13, 4).Group(8000, 1).Str(2016, "INNER").Int(2016, 5).Bytes(2016, "BB").Str(2016, "Q1");
  std::unique_ptr<PCFMessage> m(pcftest::Receive(raw.bytes()));
  PCFMessageIterator at(m.get());
  // On success the iterator is left on the match. Finding "Q1" rather than "INNER" proves that the
  // group was stepped over.
  ASSERT_TRUE(m->FindStruc(4, 2016, &at));
  EXPECT_EQ(std::string(at.String(), 2), "Q1");
  EXPECT_TRUE(m->FindStruc(3, 2016));
  EXPECT_TRUE(m->FindStruc(20, 8000));
  EXPECT_FALSE(m->FindStruc(4, 9999));
  // The resource name of an inquire-queue reply is the string, not the bytes.
  EXPECT_EQ(m->ResourceType(), 2016);
  EXPECT_EQ(m->ResourceNameLength(), 2);
  char name[49];
  m->ResourceName(name, 48);
  EXPECT_STREQ(name, "Q1");
}

TEST_F(PcfTest, resource_type_follows_the_command) {
  // Pairs of command and the parameter id that names its resource; 0 means the command has none.
  const std::pair<std::int32_t, std::int32_t> table[] = {{2, 2015},  {13, 2016}, {17, 2016}, {25, 3501},
                                                          {42, 3501}, {70, 3501}, {36, 2010}, {38, 0},
                                                          {0, 0},     {99, 0}};
  for (auto [command, id] : table) {
    // No parameters are added, so the id must come from the command alone.
    PCFMessage m(36);
    m.SetCommand(command);
    EXPECT_EQ(m.ResourceType(), id) << command;
  }
}

TEST_F(PcfTest, resource_name_falls_back_to_a_byte_string_and_is_cached) {
  PCFMessage m(256);
  m.SetCommand(42);
  m.NewParameter1(1, 1);
  m.NewCFBSParameter(3501, "CHL.A   ", 8);
  char name[21];
  m.ResourceName(name, 20);
  EXPECT_STREQ(name, "CHL.A");
  // The length is the stored one with its three trailing blanks, while the copied name is trimmed
  // to five characters.
  EXPECT_EQ(m.ResourceNameLength(), 8);
  // The cached position survives growth of the buffer.
  for (int i = 0; i < 100; ++i) m.NewParameter1(2, i);
  m.ResourceName(name, 20);
  EXPECT_STREQ(name, "CHL.A");
  // A reset drops it; a message without one gives an empty name.
  m.Reset();
  // Set again so that the lookup has an id to search for and comes back empty because the
  // parameter is gone.
  m.SetCommand(42);
  m.ResourceName(name, 20);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(m.ResourceNameLength(), 0);
}

TEST_F(PcfTest, escape_text_is_a_terminated_copy) {
  PCFMessage m(256);
  m.SetCommand(38);
  EXPECT_EQ(m.EscapeText(), nullptr);
  m.NewParameter2(3014, "DISPLAY QMGR");
  char* text = m.EscapeText();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "DISPLAY QMGR");
  // The copy belongs to the caller and must be released with the array form of delete.
  delete[] text;
  PCFMessage b(256);
  // Four bytes fill their structure exactly, with no padding or terminator behind them, so the
  // copy has to add its own. No command is set here: the text is found by its parameter id, in a
  // string or a byte string.
  b.NewCFBSParameter(3014, "PING", 4);
  text = b.EscapeText();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "PING");
  delete[] text;
}

TEST_F(PcfTest, copies_are_deep_and_take_over_moves_the_buffer) {
  PCFMessage m(64, 4096);
  m.SetCommand(13);
  m.NewParameter2(2016, "Q.ONE");
  PCFMessage copy(m);
  m.SetCommand(25);
  EXPECT_EQ(copy.Command(), 13);
  // A copy of a PCF message inherits its maximum; one built from a plain message, as below, gets
  // the default.
  EXPECT_EQ(copy.MaximumSize(), 4096);
  EXPECT_NE(copy.Data(), m.Data());
  char name[49];
  copy.ResourceName(name, 48);
  EXPECT_STREQ(name, "Q.ONE");

  ZBMessage plain(copy.Data(), copy.DataLength());
  PCFMessage fromPlain(plain);
  EXPECT_EQ(fromPlain.MaximumSize(), 524288);
  EXPECT_EQ(DataOf(fromPlain), DataOf(copy));

  ZBMessage received(copy.Data(), copy.DataLength());
  // Matches the connection's code page, so the texts give no reason for a conversion.
  received.SetCodedCharSetId(ConfigFacts::ConnectionCCSID());
  const unsigned char* block = received.Data();
  PCFMessage reply(0);
  reply << received;
  // The same address shows that the block changed owner without being copied. The source is left
  // empty, so its data must not be used afterwards.
  EXPECT_EQ(reply.Data(), block);
  EXPECT_EQ(received.Data(), nullptr);
  EXPECT_EQ(received.DataLength(), 0);
  EXPECT_EQ(reply.Command(), 13);

  // Less than a header changes nothing.
  ZBMessage tiny("abc", 3);
  reply << tiny;
  EXPECT_EQ(reply.Command(), 13);
  // A refused message also keeps its own data, so it still has to be dealt with by its owner.
  EXPECT_EQ(tiny.DataLength(), 3);
}

TEST_F(PcfTest, is_event_needs_type_7_and_parameters) {
  PCFMessage m(64);
  m.SetType(7);
  // The type alone is not enough: with a count of 0 there is nothing for an event reader to read.
  EXPECT_FALSE(m.IsEvent());
  m.NewParameter1(2016, 1);
  EXPECT_TRUE(m.IsEvent());
  m.SetType(2);
  EXPECT_FALSE(m.IsEvent());
}

TEST_F(PcfTest, handler_writes_codes_into_a_reply) {
  PCFMessage reply(64);
  H()->Create2(ZBQueueException(nullptr, 2, 2, 2085));
  // Copies completion code and reason from the registered exception into the reply and then clears
  // it. While it stayed registered, appends to the reply would be skipped.
  H()->HandleQueueExp(2, &reply, nullptr);
  EXPECT_EQ(reply.CompCode(), 2);
  EXPECT_EQ(reply.Reason(), 2085);
  EXPECT_TRUE(H()->NoException());
}

TEST(CopyStringTest, cuts_to_limit_and_drops_trailing_blanks_and_nuls) {
  struct Case {
    std::string source;
    // The most characters to copy, not counting the terminator, so the target needs one byte more.
    int limit;
    int length;
    std::string expected;
  };
  // The copy ends at the limit, the given length or a NUL, whichever comes first, and only then
  // loses its trailing blanks. 260 letters and 40 blanks cut at 264 leave four blanks, which are
  // trimmed to 260. Blanks inside the text stay. A length of 999 is harmless for "TERMINATED"
  // because its NUL ends the copy.
  const Case cases[] = {
      {"ABC  ", 49, 5, "ABC"},
      {std::string(300, 'Z'), 264, 300, std::string(264, 'Z')},
      {std::string(260, 'Z') + std::string(40, ' '), 264, 300, std::string(260, 'Z')},
      {"QM1" + std::string(45, ' '), 49, 48, "QM1"},
      {std::string("AB\0\0", 4), 49, 4, "AB"},
      {"A B ", 49, 4, "A B"},
      {"TERMINATED", 49, 999, "TERMINATED"},
      {"TERMINATED", 4, 999, "TERM"},
      {"     ", 49, 5, ""},
      {"XYZ", 0, 3, ""},
      {"XYZ", 49, 0, ""},
  };
  for (const Case& c : cases) {
    // The filler makes a misplaced terminator visible as '#' in the result. At limit 0 the buffer
    // is a single byte, which must become the terminator.
    std::vector<char> out(static_cast<std::size_t>(c.limit) + 1, '#');
    CopyString(out.data(), c.source.data(), c.limit, c.length);
    EXPECT_EQ(std::string(out.data()), c.expected) << c.source << " " << c.limit << " " << c.length;
  }
}

}  // namespace
