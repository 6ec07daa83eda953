/*
 * Turns the conditions and texts of a publish/subscribe request into values an inquiry can ask
 * for, and writes texts into fixed-width row columns. On the way in, a condition becomes a bounded
 * filter text, a generic name, a row limit or a topic string. On the way out, columns are
 * blank-filled first and then overwritten from their start. Topic look-ups go through the
 * process-wide g_topicStrings and answer "not found" while it is null.
 */
#include "tables/common/PubSubTableCommon.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/UTF8Helpers.h"
#include "requests/VYD_JMSFilter.h"
#include "requests/VYD_TopicStringCollection.h"
#include "vog/goz.h"

namespace {

constexpr char kFilterTextMark[] = "FILTERSTR:";

}  // namespace

bool IsEqualWithValue(const FLT1_FILTERINFO* info) {
  return info->compareCode == IntfOper_EQ && info->value != nullptr && info->valueLength > 0;
}

bool IsPrefixFunction(const FLT1_FILTERINFO* info) { return info->functionCode == 6 || info->functionCode == 7; }

bool PubSubFilterText::Take(const FLT1_FILTERINFO* info) {
  const char* text = nullptr;
  int rest = 0;
  if (!ParmaText(info, kFilterTextMark, &text, &rest)) return false;
  ++count;
  // A later filter text starts afresh, so neither the value nor the refusal of an earlier one
  // survives; count still records both for Finish.
  value[0] = '\0';
  refused = false;
  // The text ends at a NUL; trailing blanks are padding.
  std::size_t length = rest > 0 ? strnlen(text, static_cast<std::size_t>(rest)) : 0;
  while (length > 0 && text[length - 1] == ' ') --length;
  if (length > kPubSubFilterTextCapacity) {
    refused = true;
    return true;
  }
  GOZ_CopyUnpad(value, text, static_cast<int>(length));
  return true;
}

void Utf8NameToAsk(char* field, std::size_t fieldSize, const FLT1_FILTERINFO* info, std::size_t width) {
  CopyFilterValue(field, fieldSize, info);
  // Sizes below 2 would leave no room for "*" and the terminator, and the subtraction for keep
  // could wrap; the plain copy made above then stands.
  if (field == nullptr || fieldSize < 2 || width < 2 || info == nullptr || info->value == nullptr ||
      info->valueLength <= 0)
    return;
  // The value as the filter reads it: up to a zero byte, trailing blanks dropped.
  const char* text = info->value;
  std::size_t length = strnlen(text, static_cast<std::size_t>(info->valueLength));
  while (length > 0 && text[length - 1] == ' ') --length;
  // A cut leaves at most three bytes of the column unused (a character of
  // four bytes that did not fit).
  if (length + 3 < width) return;
  // One byte is kept for "*" within both the column width and the field. With width 10 and a field
  // of 11, a 10-byte ASCII value keeps 9 bytes plus "*", while a 7-byte value keeps all 7 plus
  // "*".
  std::size_t keep = std::min(width, fieldSize - 1) - 1;
  if (keep > length) keep = length;
  // Back to the start of the character the cut would split.
  while (keep > 0 && keep < length && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  std::memcpy(field, text, keep);
  field[keep] = '*';
  field[keep + 1] = '\0';
}

bool LimitFromFilterText(const char* filterText, std::int32_t* limit) {
  VYD_JMSFilter filter;
  // On a failed parse *limit keeps what the caller put there.
  if (filter.parse(filterText) != 1) return false;
  const std::int32_t max = filter.getMax();
  // No MAX line reads as 0; it must not keep every row away.
  *limit = max == 0 ? kNoRowLimit : max;
  return true;
}

bool HaveTopicStrings() { return g_topicStrings != nullptr; }

bool TopicStringOfId(const char* id, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return false;
  buffer[0] = '\0';
  VYD_TopicStringCollection* collection = g_topicStrings;
  if (collection == nullptr) return false;
  if (collection->getTopicstrByUUID(id, buffer, size) == 1) return true;
  // A failed look-up may have written to the buffer, so it is emptied again.
  buffer[0] = '\0';
  return false;
}

std::optional<std::string> TopicToAsk(const char* id, const char* topicString) {
  if (id == nullptr || id[0] == '\0') {
    if (topicString == nullptr) return std::string();
    return std::string(topicString, strnlen(topicString, kPubSubTopicCapacity));
  }
  std::vector<char> topic(kPubSubTopicCapacity + 1, '\0');
  if (!TopicStringOfId(id, topic.data(), topic.size())) return std::nullopt;
  return std::string(topic.data());
}

void PadColumn(char* column, std::size_t width, const char* text) {
  BlankColumn(column, width);
  CopyTextColumn(column, width, text);
}

void PadUtf8Column(char* column, std::size_t width, const char* text) {
  BlankColumn(column, width);
  if (column == nullptr || text == nullptr) return;
  // Looking one byte past the width lets UTF8HeadLength see that the text goes on and must be cut.
  const std::size_t length = strnlen(text, width + 1);
  const int keep = UTF8HeadLength(text, static_cast<int>(length), static_cast<int>(width));
  if (keep > 0) std::memcpy(column, text, static_cast<std::size_t>(keep));
}

bool MayBeColumnTail(const char* value, std::size_t width) {
  if (value == nullptr) return false;
  const std::size_t length = strnlen(value, width + 1);
  // For width 10, lengths 7 to 10 qualify; a longer text measures 11 and fails the first test.
  return length <= width && length + 3 >= width;
}

void Utf8Column(char* column, std::size_t width, const char* text, int ccsid) {
  PutUTF8Column(column, static_cast<int>(width), text, static_cast<int>(std::strlen(text)), ccsid);
}

void ColumnText(const char* column, std::size_t width, char* out, std::size_t outSize) {
  if (out == nullptr || outSize == 0) return;
  std::size_t n = width < outSize - 1 ? width : outSize - 1;
  std::memcpy(out, column, n);
  while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\0')) --n;
  // Terminated here first, so that an inner NUL can only shorten the text further.
  out[n] = '\0';
  // A NUL inside the column ends the text there.
  out[strnlen(out, n)] = '\0';
}
