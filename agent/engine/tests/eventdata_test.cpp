// Event records filled from event messages, copied and compared.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/GOZEventData.h"
#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"

namespace {

// Builds event messages in memory, has GOZEventData::PCFInit read them and checks the fields of
// the resulting record. Event collects the parameters, with Padded filling each text up to its
// width with blanks; a text already that long passes through uncut, which the test of over-long
// texts relies on. The remaining tests copy a filled record with or without a new reason, and
// compare names that may have trailing blanks.
std::string Padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// An event message of `reason`, as the queue manager puts it on an event
// queue: strings blank-padded to their width.
struct Event {
  PCFMessage message{PCFMessage::kCommandSize};
  explicit Event(std::int32_t reason) {
    message.SetType(7);
    message.SetCommand(44);
    message.SetReasonCode(reason);
  }
  // The padded size is passed as the length, so the blanks belong to the value: QM1 at width 48 is
  // sent as 3 letters and 45 blanks. Returning the event lets calls be chained, and their order is
  // the order of the parameters.
  Event& Text(std::int32_t id, const std::string& text, std::size_t width) {
    std::string padded = Padded(text, width);
    message.NewParameter3(id, padded.c_str(), static_cast<std::int32_t>(padded.size()), 0);
    return *this;
  }
  Event& Number(std::int32_t id, std::int32_t value) {
    message.NewParameter1(id, value);
    return *this;
  }
};

TEST(GOZEventData, queue_event_fills_names_and_numbers) {
  Event event(2053);
  event.Text(2015, "QM1", 48).Text(2016, "PAYROLL.IN", 48).Number(1020, 3).Number(1, 11).Number(1013, 0x9514)
      .Text(3024, "payroll.exe", 28).Number(77, 5);
  GOZEventData data;
  data.PCFInit(&event.message);
  // The reason comes from the message header, where the Event constructor set it, and not from a
  // parameter.
  EXPECT_EQ(data.iReason, 2053);
  EXPECT_STREQ(data.szQMgrName, "QM1");
  EXPECT_STREQ(data.szResourceName, "PAYROLL.IN");
  EXPECT_EQ(data.iResourceNameParm, 2016);
  EXPECT_EQ(data.iReasonQualifier, 3);
  EXPECT_EQ(data.iApplType, 11);
  EXPECT_EQ(data.iErrorIdentifier, 0x9514);
  EXPECT_STREQ(data.szApplName, "payroll.exe");
  // No parameter 3506 was sent, so the sub-resource stays empty.
  EXPECT_STREQ(data.szSubResourceName, "");
}

struct NameOrderCase {
  const char* label;
  // Parameters in the order they are added to the message, since some cases depend on that order.
  std::vector<std::pair<std::int32_t, std::string>> names;
  const char* expectedName;
  std::int32_t expectedParm;
};

// 2016 wins over 2002 whichever comes first, unless it is blank. Between 3501 and 3029 the later
// one wins. The parameter id must always match the name that was kept, and is 0 when there is
// none.
TEST(GOZEventData, resource_name_comes_from_the_strongest_parameter) {
  const NameOrderCase cases[] = {
      {"base queue before queue", {{2002, "BASE.Q"}, {2016, "ALIAS.Q"}}, "ALIAS.Q", 2016},
      {"queue before base queue", {{2016, "ALIAS.Q"}, {2002, "BASE.Q"}}, "ALIAS.Q", 2016},
      {"base queue alone", {{2002, "BASE.Q"}}, "BASE.Q", 2002},
      {"blank queue name gives way to the base", {{2016, ""}, {2002, "BASE.Q"}}, "BASE.Q", 2002},
      {"a later name overwrites", {{3501, "TO.QMB"}, {3029, "BRIDGE"}}, "BRIDGE", 3029},
      {"none", {}, "", 0},
  };
  for (const NameOrderCase& c : cases) {
    Event event(2001);
    for (const auto& [id, text] : c.names) event.Text(id, text, id == 3501 ? 20 : 48);
    GOZEventData data;
    data.PCFInit(&event.message);
    EXPECT_STREQ(data.szResourceName, c.expectedName) << c.label;
    EXPECT_EQ(data.iResourceNameParm, c.expectedParm) << c.label;
  }
}

// Parameter 3506 goes to a field of its own and must not displace the channel name or its id 3501.
TEST(GOZEventData, channel_event_carries_the_connection_as_sub_resource) {
  Event event(2283);
  event.Text(3501, "TO.QMB", 20).Text(3506, "10.1.2.3(1414)", 264).Text(2015, "QM1", 48);
  GOZEventData data;
  data.PCFInit(&event.message);
  EXPECT_STREQ(data.szResourceName, "TO.QMB");
  EXPECT_EQ(data.iResourceNameParm, 3501);
  EXPECT_STREQ(data.szSubResourceName, "10.1.2.3(1414)");
}

TEST(GOZEventData, over_long_texts_are_cut_to_their_fields) {
  Event event(2053);
  // Each text is longer than its field: 60 characters are cut to 48, 40 to 28 and 300 to 264. The
  // cut text must still be terminated, as the checks read it as a C string.
  event.Text(2015, std::string(60, 'M'), 60).Text(3024, std::string(40, 'A'), 40).Text(3506, std::string(300, 'C'), 300);
  GOZEventData data;
  data.PCFInit(&event.message);
  EXPECT_EQ(std::string(data.szQMgrName), std::string(48, 'M'));
  EXPECT_EQ(std::string(data.szApplName), std::string(28, 'A'));
  EXPECT_EQ(std::string(data.szSubResourceName), std::string(264, 'C'));
}

TEST(GOZEventData, PCFInit_starts_from_an_empty_record) {
  Event first(2053);
  first.Text(2016, "OLD", 48).Number(1020, 9);
  GOZEventData data;
  data.PCFInit(&first.message);
  // This event has no parameters, so a name or qualifier found afterwards could only be left over
  // from the first one. A null message empties the record as well, taking the reason from 2054 to
  // 0.
  Event second(2054);
  data.PCFInit(&second.message);
  EXPECT_EQ(data.iReason, 2054);
  EXPECT_STREQ(data.szResourceName, "");
  EXPECT_EQ(data.iReasonQualifier, 0);
  data.PCFInit(nullptr);
  EXPECT_EQ(data.iReason, 0);
}

TEST(GOZEventData, fields_taken_are_traced) {
  // Tracing is switched on for this class before the capture starts, and the text is fetched
  // before the capture stops. The setting is then replaced so that it does not carry over into
  // later tests.
  RAS1_Configure("GOZEventData:flow");
  RAS1_CaptureStart();
  Event event(2053);
  event.Text(2016, "PAYROLL.IN", 48).Number(1, 11);
  GOZEventData data;
  data.PCFInit(&event.message);
  std::string trace = RAS1_CaptureText();
  RAS1_CaptureStop();
  RAS1_Configure("*:0x80");
  EXPECT_NE(trace.find("PCF Resource Name = PAYROLL.IN"), std::string::npos) << trace;
  EXPECT_NE(trace.find("PCF Appl Type = 11"), std::string::npos) << trace;
}

TEST(GOZEventData, copy_with_reason_zero_keeps_the_source_reason) {
  Event event(2053);
  event.Text(2016, "Q", 48).Text(2015, "QM1", 48);
  GOZEventData source;
  source.PCFInit(&event.message);
  // 0 as the second argument means no replacement. Another value, such as 1002053 below, changes
  // the reason while the names are still copied.
  GOZEventData same(source, 0);
  EXPECT_EQ(same.iReason, 2053);
  EXPECT_STREQ(same.szResourceName, "Q");
  GOZEventData replaced(source, 1002053);
  EXPECT_EQ(replaced.iReason, 1002053);
  EXPECT_STREQ(replaced.szQMgrName, "QM1");
}

struct CompareCase {
  const char* a;
  const char* b;
  int expected;
};

// Texts match in these cases when one ends where the other ends or has a blank. AB MORE matches
// AB, since AB ends at the blank. "AB " and "AB X" share that blank, and then an end meets an X,
// so they differ.
TEST(GOZEventData, CompareStr_ignores_what_follows_a_blank) {
  const CompareCase cases[] = {
      {"", "", 1},
      {"ABC", "ABC   ", 1},
      {"ABC   ", "ABC", 1},
      {"ABC", "ABCD", 0},
      {"ABCD", "ABC", 0},
      {"AB MORE", "AB", 1},
      {"AB ", "AB X", 0},
      {"ABC", "ABD", 0},
      {"", "   ", 1},
      {"", "A", 0},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(GOZEventData::CompareStr(c.a, c.b), c.expected) << "'" << c.a << "' vs '" << c.b << "'";
  }
  // Null does not count as an empty text: on either side it gives 0, although two empty texts give
  // 1.
  EXPECT_EQ(GOZEventData::CompareStr(nullptr, ""), 0);
  EXPECT_EQ(GOZEventData::CompareStr("", nullptr), 0);
}

}  // namespace
